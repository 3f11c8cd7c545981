// One frame of the display at full load against one with empty columns: the
// cost of update (drain and canvas pass) plus draw, through to finished
// pixels, with both columns full of 60-character rows. Goal: the full frame
// costs at most 1.5 times the empty one. Also the main thread's cost of one
// capture step (read-back and the copy into the fill queue), whole and in its
// two parts.
//
// Run on a screen of the display's size, e.g. under Xvfb at 1920 x 1080:
//   Xvfb :9 -screen 0 1920x1080x24 & DISPLAY=:9 SDL_VIDEODRIVER=x11 ./display_frame_bench
#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "ofApp.h"
#include "ofMain.h"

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
double plainUpdateNs = 0;
double captureUpdateNs = 0;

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

// The capture step rides on an update; its cost is the difference between an
// update that captures and one that does not. A fresh application each run
// and few frames each, so that the fill queue (writer off) stays under its
// bound and every frame is really copied in.
void update(benchmark::State& state, bool capture, double& nsPerUpdate) {
    auto app = makeApp(true);
    Clock::duration total{};
    std::uint32_t number = 0;
    for (auto _ : state) {
        app->captureRequested = capture;
        app->frameNumber = number++;
        const auto start = Clock::now();
        app->update();
        glFinish();
        total += Clock::now() - start;
    }
    nsPerUpdate = std::chrono::duration<double, std::nano>(total).count() /
                  static_cast<double>(state.iterations());
}

void BM_UpdateWithoutCapture(benchmark::State& state) {
    update(state, false, plainUpdateNs);
}
BENCHMARK(BM_UpdateWithoutCapture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30)
    ->Repetitions(5);

void BM_UpdateWithCapture(benchmark::State& state) {
    update(state, true, captureUpdateNs);
    if (plainUpdateNs > 0) {
        state.counters["capture step ms"] = (captureUpdateNs - plainUpdateNs) / 1e6;
    }
}
BENCHMARK(BM_UpdateWithCapture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30)
    ->Repetitions(5);

// The two parts of the step, apart: the read-back of the canvas, and the copy
// of the frame that the fill queue receives.
void BM_CaptureReadBack(benchmark::State& state) {
    auto app = makeApp(true);
    app->update();
    for (auto _ : state) {
        Pixels frame;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        app->canvas.readToPixels(frame.pixels, 0);
        frame.pixels.setImageType(OF_IMAGE_COLOR);
        benchmark::DoNotOptimize(frame.pixels.getData());
    }
    state.SetBytesProcessed(state.iterations() * app->screenWidth * app->screenHeight * 3);
}
BENCHMARK(BM_CaptureReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureCopy(benchmark::State& state) {
    auto app = makeApp(true);
    app->update();
    Pixels frame;
    app->canvas.readToPixels(frame.pixels, 0);
    for (auto _ : state) {
        Pixels copy = frame;
        benchmark::DoNotOptimize(copy.pixels.getData());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.pixels.size()));
}
BENCHMARK(BM_CaptureCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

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
        std::printf("full / empty frame: %.2f (goal: at most 1.5)\n", fullFrameNs / emptyFrameNs);
    }
    if (plainUpdateNs > 0 && captureUpdateNs > 0) {
        std::printf("capture step on the main thread: %.2f ms\n",
                    (captureUpdateNs - plainUpdateNs) / 1e6);
    }
    benchmark::Shutdown();
    return 0;
}
