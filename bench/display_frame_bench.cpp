// One frame of the display at full load against one with empty columns: the
// cost of update (drain and canvas pass) plus draw, through to finished
// pixels, with both columns full of 60-character rows. Their ratio is shown
// without a goal: a screen full of glyphs is more work than an empty one, and
// the full frame's goal is set against the floor program's full frame
// (scripts/run-benchmarks). Also the main thread's cost of one
// capture step (read-back and the copy into the fill queue) against its two
// copies alone, the read-back and one memcpy of the frame. Goal: at most 1.3
// times their sum.
//
// Run on a screen of the display's size, e.g. under Xvfb at 1920 x 1080:
//   Xvfb :9 -screen 0 1920x1080x24 & DISPLAY=:9 SDL_VIDEODRIVER=x11 ./display_frame_bench
#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ofApp.h"
#include "ofMain.h"
#include "ratio_table.h"

namespace {

namespace fs = of::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Code-like text, 60 characters a row.
std::string codeRow(int i, std::size_t length) {
    const std::string source =
        "for (int i = 0; i < rowCount; ++i) { total += widths[i] * 2; } // sum " +
        std::to_string(i) + " ";
    std::string row;
    while (row.size() < length) row += source;
    row.resize(length);
    return row;
}

std::unique_ptr<ofApp> makeApp(bool full) {
    std::unique_ptr<ofApp> app(new ofApp());
    app->setup();
    if (!full) return app;
    // Through the columns' own operations, as typing and "/print2" fill them.
    for (int i = 0; i < app->rowCount; ++i) {
        app->lines[app->row] = ">>> " + codeRow(i, 56);
        if (i + 1 < app->rowCount) app->lineBreak(true);
        app->secondScreenLineBreak(codeRow(i + 100, 60));
    }
    app->secondScreenOn = true;
    app->lineWidthLimit = app->halfWidth - 100;
    return app;
}

double emptyFrameNs = 0;
double fullFrameNs = 0;
double captureStepNs = 0;
double readBackNs = 0;
double memcpyNs = 0;

void frame(benchmark::State& state, bool full, double& nsPerFrame) {
    auto app = makeApp(full);
    if (!app->canvas.isAllocated() || !app->font.isLoaded()) {
        state.SkipWithError("no canvas or no font: run on a screen, with DejaVu Sans Mono");
        return;
    }
    Clock::duration total{};
    for (auto _ : state) {
        const auto start = Clock::now();
        app->update();
        app->draw();
        glFinish();  // the rendering itself, not only its submission
        total += Clock::now() - start;
    }
    nsPerFrame = std::chrono::duration<double, std::nano>(total).count() /
                 static_cast<double>(state.iterations());
    state.counters["rows drawn"] = full ? 2 * app->rowCount : 1;
    state.counters["width"] = app->screenWidth;
    state.counters["height"] = app->screenHeight;
}

void BM_FrameEmptyColumns(benchmark::State& state) {
    frame(state, false, emptyFrameNs);
}
BENCHMARK(BM_FrameEmptyColumns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameFullColumns(benchmark::State& state) {
    frame(state, true, fullFrameNs);
    if (emptyFrameNs > 0) state.counters["ratio to empty"] = fullFrameNs / emptyFrameNs;
}
BENCHMARK(BM_FrameFullColumns)->Unit(benchmark::kMillisecond)->UseRealTime();

// The capture step as a capture of every frame meets it: the writer runs and
// keeps up, so each append copies into the memory of a frame already saved.
// The step rides on an update; its cost is an update that captures less one
// that does not, the two taken in turns. Between steps the benchmark waits,
// untimed, until the writer has saved every batch but the one being filled
// (however busy the machine), and first captures two batches so that the
// writer has handed memory back.
constexpr int kWarmUpCaptures = 27;
constexpr int kBatchFrames = 9;

int savedFrames() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(ofToDataPath("", true))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("KelvornFrame", 0) == 0 && entry.path().extension() == ".jpg") ++count;
    }
    return count;
}

void waitForWriter(int captured) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (savedFrames() < captured - kBatchFrames && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The writer hands the batch's memory back just after its last file.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

long threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The read-back alone, the yardstick of the capture step: the canvas's RGB
// rows, tightly packed, into memory that exists already.
void readCanvas(ofApp& app, unsigned char* into) {
    app.canvas.begin();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, app.screenWidth, app.screenHeight, GL_RGB, GL_UNSIGNED_BYTE, into);
    app.canvas.end();
}

void BM_CaptureStep(benchmark::State& state) {
    auto app = makeApp(true);
    // As "/capturing" true does.
    app->saver.capturing = true;
    app->saver.start();
    std::uint32_t number = 0;
    auto step = [&](bool capture) {
        app->captureRequested = capture;
        app->frameNumber = number++;
        const auto start = Clock::now();
        app->update();
        glFinish();
        return Clock::now() - start;
    };
    // The yardsticks in the same turn, under the same load of the writer:
    // the read-back and one memcpy, into memory that exists already.
    const std::size_t bytes = static_cast<std::size_t>(app->screenWidth) * app->screenHeight * 3;
    std::vector<unsigned char> readInto(bytes, 1);
    std::vector<unsigned char> copyInto(bytes, 1);
    auto copies = [&](Clock::duration& readBack, Clock::duration& copy) {
        const auto start = Clock::now();
        readCanvas(*app, readInto.data());
        const auto read = Clock::now();
        std::memcpy(copyInto.data(), readInto.data(), bytes);
        benchmark::ClobberMemory();
        readBack += read - start;
        copy += Clock::now() - read;
    };
    int captured = 0;
    for (; captured < kWarmUpCaptures; ++captured) {
        step(true);
        waitForWriter(captured + 1);
    }
    Clock::duration plain{};
    Clock::duration withCapture{};
    Clock::duration readBack{};
    Clock::duration copy{};
    long faults = 0;
    for (auto _ : state) {
        plain += step(false);
        const long before = threadPageFaults();
        withCapture += step(true);
        faults += threadPageFaults() - before;
        copies(readBack, copy);
        state.PauseTiming();
        waitForWriter(++captured);
        state.ResumeTiming();
    }
    app->saver.capturing = false;
    app->saver.stop();
    const auto n = static_cast<double>(state.iterations());
    auto ns = [n](Clock::duration d) {
        return std::chrono::duration<double, std::nano>(d).count() / n;
    };
    captureStepNs = ns(withCapture - plain);
    readBackNs = ns(readBack);
    memcpyNs = ns(copy);
    state.counters["capture step ms"] = captureStepNs / 1e6;
    state.counters["read-back ms"] = readBackNs / 1e6;
    state.counters["memcpy ms"] = memcpyNs / 1e6;
    state.counters["update ms"] = ns(plain) / 1e6;
    state.counters["faults per step"] = static_cast<double>(faults) / n;
}
BENCHMARK(BM_CaptureStep)->Unit(benchmark::kMillisecond)->Iterations(60);

// The same two yardsticks alone, with the writer off, for reference.
void BM_ReadBack(benchmark::State& state) {
    auto app = makeApp(true);
    app->update();
    glFinish();
    std::vector<unsigned char> frame(
        static_cast<std::size_t>(app->screenWidth) * app->screenHeight * 3, 1);
    Clock::duration total{};
    for (auto _ : state) {
        const auto start = Clock::now();
        readCanvas(*app, frame.data());
        total += Clock::now() - start;
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["ms"] = std::chrono::duration<double, std::milli>(total).count() /
                           static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameMemcpy(benchmark::State& state) {
    const std::size_t bytes = std::size_t{1920} * 1080 * 3;
    std::vector<unsigned char> from(bytes, 2);
    std::vector<unsigned char> to(bytes, 1);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const fs::path data = fs::temp_directory_path() / fs::unique_path("codescreen-bench-%%%%%%%%");
    fs::create_directories(data);
    fs::copy_file(kFontFile, data / "Monaco.ttf");
    ofSetDataPathRoot(data);
    ofSetLogLevel(OF_LOG_WARNING);
    if (!kit::openWindow(1920, 1080, OF_FULLSCREEN)) {
        std::fprintf(stderr,
                     "no window: run under a display (Xvfb) or SDL_VIDEODRIVER=offscreen\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    kit::closeWindow();
    fs::remove_all(data);

    if (emptyFrameNs > 0 && fullFrameNs > 0) {
        std::printf("full / empty frame: %.2f\n", fullFrameNs / emptyFrameNs);
        addRatioLine("full frame / empty frame", fullFrameNs / emptyFrameNs);
    }
    if (captureStepNs > 0 && readBackNs > 0 && memcpyNs > 0) {
        const double ratio = captureStepNs / (readBackNs + memcpyNs);
        std::printf(
            "capture step on the main thread: %.2f ms; read-back %.2f ms + memcpy %.2f ms; "
            "ratio %.2f (goal: at most 1.3)\n",
            captureStepNs / 1e6, readBackNs / 1e6, memcpyNs / 1e6, ratio);
        addRatioLine("capture step / (read-back + memcpy)", ratio, "<= 1.3");
    }
    benchmark::Shutdown();
    return 0;
}
