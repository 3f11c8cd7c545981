// The capture writer against the yardsticks: its writing throughput (a batch
// of nine 1920 x 1080 frames of text, from Start until the last file is
// closed) as a ratio to FreeImage alone and to TurboJPEG, and the main
// thread's cost of one Append as a ratio to one memcpy of the frame.
#include <boost/filesystem.hpp>
#include <chrono>
#include <memory>
#include <thread>

#include "ImageSaver.h"
#include "writer_bench_common.h"

namespace {

using namespace writer_bench;

void BM_OfSaveImage(benchmark::State& state) {
    kitSave(state, path("kit.jpg"));
}

// Writing: nine frames wait in the fill queue; the clock runs from Start until
// the writer has closed the ninth file.
void BM_CaptureWriterBatch(benchmark::State& state) {
    const std::string dir = path("capture");
    boost::filesystem::create_directories(dir);
    testing_support::FolderWatch watch(dir);
    Pixels frame;
    frame.pixels = textFrame();
    ImageSaver saver;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBatch; ++i) {
            frame.fileName = dir + "/frame" + std::to_string(i) + ".jpg";
            saver.append(frame);
        }
        state.ResumeTiming();
        saver.start();
        if (watch.next(kBatch, std::chrono::seconds(60)).size() != kBatch) {
            state.SkipWithError("the writer did not write its batch");
            break;
        }
        state.PauseTiming();
        saver.stop();
        saver.waitForThread(true, -1);
        state.ResumeTiming();
    }
    state.counters["units_per_iteration"] = kBatch;
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// One Append in the steady state of a capture run: the memory of a frame that
// the writer has saved and freed is there for the next one.
void BM_Append(benchmark::State& state) {
    Pixels frame;
    frame.pixels = textFrame();
    frame.fileName = path("unused.jpg");
    auto saver = std::make_unique<ImageSaver>();
    for (auto _ : state) {
        saver->append(frame);
        state.PauseTiming();
        saver = std::make_unique<ImageSaver>();  // drops the frame unsaved
        state.ResumeTiming();
    }
}

// One Append during a capture at 30 frames a second with the writer running:
// frames are appended while earlier batches are saved and freed, as in the
// program.
void BM_AppendDuringCapture(benchmark::State& state) {
    const std::string dir = path("during");
    boost::filesystem::create_directories(dir);
    Pixels frame;
    frame.pixels = textFrame();
    ImageSaver saver;
    saver.start();
    pacedAt30Fps(state, [&](unsigned long index) {
        frame.fileName = dir + "/frame" + std::to_string(index % 64) + ".jpg";
        saver.append(frame);
    });
}

// The yardstick beside it: a memcpy of the frame while the same capture runs.
void BM_MemcpyDuringCapture(benchmark::State& state) {
    const std::string dir = path("during");
    boost::filesystem::create_directories(dir);
    ImageSaver saver;
    saver.start();
    int number = 0;
    memcpyBeside(state, [&](const ofPixels& pixels) {
        Pixels frame{pixels, dir + "/frame" + std::to_string(number++ % 64) + ".jpg"};
        saver.append(frame);
    });
}

// A batch's worth of Appends in a row, each into memory of its own.
void BM_AppendNineInARow(benchmark::State& state) {
    Pixels frame;
    frame.pixels = textFrame();
    frame.fileName = path("unused.jpg");
    auto saver = std::make_unique<ImageSaver>();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) saver->append(frame);
        state.PauseTiming();
        saver = std::make_unique<ImageSaver>();
        state.ResumeTiming();
    }
    state.counters["units_per_iteration"] = kBatch;
}

BENCHMARK(BM_OfSaveImage)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_CaptureWriterBatch)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_Append)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_MemcpyDuringCapture)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(150)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_AppendDuringCapture)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(150)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_AppendNineInARow)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    return runWriterBench(argc, argv, "capture writer: ", false, [](const RatioReporter& reporter) {
        std::printf("\nCapture writer, 1920 x 1080 frames of text:\n");
        printRatio(reporter, "writer throughput / FreeImage alone", "BM_CaptureWriterBatch",
                   "BM_FreeImageAlone", "goal >= 0.9");
        printRatio(reporter, "writer throughput / TurboJPEG q100 4:2:0", "BM_CaptureWriterBatch",
                   "BM_TurboJpeg", "goal >= 0.55");
        printRatio(reporter, "ofSaveImage throughput / FreeImage alone", "BM_OfSaveImage",
                   "BM_FreeImageAlone", "for reference");
        printCost(reporter, "one Append / one memcpy (capturing at 30 fps, writer on)",
                  "BM_AppendDuringCapture", "BM_MemcpyDuringCapture", "goal <= 2");
        printCost(reporter, "one Append (capturing) / one memcpy (hot caches)",
                  "BM_AppendDuringCapture", "BM_Memcpy", "for reference");
        printCost(reporter, "one Append / one memcpy (one frame, memory freed just before)",
                  "BM_Append", "BM_Memcpy", "for reference");
        printCost(reporter, "one Append / one memcpy (nine in a row, fresh memory)",
                  "BM_AppendNineInARow", "BM_Memcpy", "for reference");
    });
}
