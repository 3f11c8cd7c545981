// The stand-alone writer against the yardsticks: its writing throughput (nine
// 1920 x 1080 frames of text handed in at once, until the last file is
// closed) as a ratio to FreeImage alone and to TurboJPEG, and the owner's cost
// of one update as a ratio to one memcpy of the frame.
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <memory>
#include <thread>

#include "ImageSaver.h"
#include "writer_bench_common.h"

namespace {

using namespace writer_bench;

// Writing: the clock runs from the first of nine updates until the writer has
// closed the ninth file; bursts of nine follow one another into one writer.
// The writer saves into the working folder.
void BM_FrameWriterNine(benchmark::State& state) {
    testing_support::FolderWatch watch(folder);
    ofPixels frame = textFrame();
    unsigned long number = 1;
    ImageSaver saver;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) saver.update(frame, number++ % 64);
        if (watch.next(kBatch, std::chrono::seconds(60)).size() != kBatch) {
            state.SkipWithError("the writer did not write its frames");
            break;
        }
    }
    state.counters["units_per_iteration"] = kBatch;
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// A burst of nine into a new writer: every copy goes to fresh memory.
void BM_FrameWriterNineFresh(benchmark::State& state) {
    testing_support::FolderWatch watch(folder);
    ofPixels frame = textFrame();
    unsigned long number = 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto saver = std::make_unique<ImageSaver>();
        state.ResumeTiming();
        for (int i = 0; i < kBatch; ++i) saver->update(frame, number++ % 64);
        if (watch.next(kBatch, std::chrono::seconds(60)).size() != kBatch) {
            state.SkipWithError("the writer did not write its frames");
            break;
        }
        state.PauseTiming();
        saver.reset();
        state.ResumeTiming();
    }
    state.counters["units_per_iteration"] = kBatch;
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// One update while frames stream in at 30 a second and the writer keeps up,
// saving and freeing each frame as it takes the next.
void BM_UpdateWhileStreaming(benchmark::State& state) {
    ofPixels frame = textFrame();
    ImageSaver saver;
    pacedAt30Fps(state, [&](unsigned long index) { saver.update(frame, index % 64); });
}

// The yardstick beside it: a memcpy of the frame while the same stream runs.
void BM_MemcpyWhileStreaming(benchmark::State& state) {
    ImageSaver saver;
    unsigned long number = 0;
    memcpyBeside(state, [&](const ofPixels& frame) {
        ofPixels copy = frame;
        saver.update(copy, number++ % 64);
    });
}

BENCHMARK(BM_FrameWriterNine)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_FrameWriterNineFresh)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_MemcpyWhileStreaming)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(150)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_UpdateWhileStreaming)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(150)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

}  // namespace

// The writer saves into the working folder: the output folder.
int main(int argc, char** argv) {
    return runWriterBench(argc, argv, "frame writer: ", true, [](const RatioReporter& reporter) {
        std::printf("\nStand-alone frame writer, 1920 x 1080 frames of text:\n");
        printRatio(reporter, "writer throughput / FreeImage alone", "BM_FrameWriterNine",
                   "BM_FreeImageAlone", "goal >= 0.9");
        printRatio(reporter, "writer throughput / TurboJPEG q100 4:2:0", "BM_FrameWriterNine",
                   "BM_TurboJpeg", "goal >= 0.55");
        printRatio(reporter, "writer throughput / FreeImage alone (new writer, fresh memory)",
                   "BM_FrameWriterNineFresh", "BM_FreeImageAlone", "for reference");
        printCost(reporter, "one update / one memcpy (streaming at 30 fps)",
                  "BM_UpdateWhileStreaming", "BM_MemcpyWhileStreaming", "goal <= 2");
        printCost(reporter, "one update (streaming) / one memcpy (hot caches)",
                  "BM_UpdateWhileStreaming", "BM_Memcpy", "for reference");
    });
}
