// What the two writer benchmarks share: a 1920 x 1080 frame of grey text on
// black, the two yardsticks (FreeImage saving a ready bitmap, TurboJPEG at
// quality 100 with 4:2:0, both to a file), and a reporter that prints each
// writer's figures as ratios to the yardsticks at the end of the run.
#pragma once

#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/file_events.h"
#include "ofImage.h"
#include "ofPixels.h"
#include "ratio_table.h"

namespace writer_bench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBatch = 9;  // frames per measured round of a writer

// Rows of code-like text: grey strokes on black in 11 x 20 cells, 35 pixels
// apart, with soft edges, as the display renders them.
inline ofPixels textFrame(unsigned seed = 1) {
    ofPixels pixels;
    pixels.allocate(kWidth, kHeight, 3);
    std::mt19937 random(seed);
    unsigned char* data = pixels.getData();
    auto plot = [&](int x, int y, int level) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
        unsigned char* p = data + (static_cast<std::size_t>(y) * kWidth + x) * 3;
        const auto value = static_cast<unsigned char>(std::max<int>(p[0], level));
        p[0] = p[1] = p[2] = value;
    };
    const int grey = 200;
    for (int baseline = 66; baseline + 4 < kHeight; baseline += 35) {
        const int columns = 20 + static_cast<int>(random() % 140);
        const int indent = 4 * static_cast<int>(random() % 4);
        for (int column = indent; column < columns && 50 + column * 11 + 11 < kWidth; ++column) {
            if (random() % 6 == 0) continue;  // a space
            const int x0 = 50 + column * 11;
            const int strokes = 2 + static_cast<int>(random() % 3);
            for (int s = 0; s < strokes; ++s) {
                if (random() % 2) {  // vertical
                    const int x = x0 + 1 + static_cast<int>(random() % 8);
                    const int top = baseline - 14 + static_cast<int>(random() % 6);
                    for (int y = top; y <= baseline; ++y) {
                        plot(x, y, grey);
                        plot(x + 1, y, grey / 3);
                        plot(x - 1, y, grey / 4);
                    }
                } else {  // horizontal
                    const int y = baseline - static_cast<int>(random() % 14);
                    for (int x = x0 + 1; x < x0 + 9; ++x) {
                        plot(x, y, grey);
                        plot(x, y + 1, grey / 3);
                    }
                }
            }
        }
    }
    return pixels;
}

// FreeImage alone: the frame already in a bitmap of FreeImage's own layout.
inline void freeImageAlone(benchmark::State& state, const std::string& file) {
    const ofPixels frame = textFrame();
    FIBITMAP* bitmap = FreeImage_Allocate(kWidth, kHeight, 24);
    for (int y = 0; y < kHeight; ++y) {
        const unsigned char* in = frame.getData() + static_cast<std::size_t>(y) * kWidth * 3;
        BYTE* out = FreeImage_GetScanLine(bitmap, kHeight - 1 - y);
        for (int x = 0; x < kWidth; ++x, in += 3, out += 3) {
            out[FI_RGBA_RED] = in[0];
            out[FI_RGBA_GREEN] = in[1];
            out[FI_RGBA_BLUE] = in[2];
        }
    }
    for (auto _ : state) {
        if (!FreeImage_Save(FIF_JPEG, bitmap, file.c_str(), JPEG_QUALITYSUPERB)) {
            state.SkipWithError("FreeImage_Save failed");
            break;
        }
    }
    FreeImage_Unload(bitmap);
    state.SetItemsProcessed(state.iterations());
}

// TurboJPEG at quality 100, 4:2:0, written to a file as the others are.
inline void turboJpeg(benchmark::State& state, const std::string& file) {
    const ofPixels frame = textFrame();
    tjhandle handle = tjInitCompress();
    unsigned long capacity = tjBufSize(kWidth, kHeight, TJSAMP_420);
    unsigned char* buffer = tjAlloc(static_cast<int>(capacity));
    for (auto _ : state) {
        unsigned long size = capacity;
        if (tjCompress2(handle, frame.getData(), kWidth, 0, kHeight, TJPF_RGB, &buffer, &size,
                        TJSAMP_420, 100, TJFLAG_NOREALLOC) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) {
            state.SkipWithError("cannot open the output file");
            break;
        }
        std::fwrite(buffer, 1, size, out);
        std::fclose(out);
    }
    tjFree(buffer);
    tjDestroy(handle);
    state.SetItemsProcessed(state.iterations());
}

// The kit's own save: the RGB-to-BGR flip into a bitmap, then FreeImage.
inline void kitSave(benchmark::State& state, const std::string& file) {
    const ofPixels frame = textFrame();
    for (auto _ : state) ofSaveImage(frame, file, OF_IMAGE_QUALITY_BEST);
    state.SetItemsProcessed(state.iterations());
}

// One copy of a frame into a buffer that already exists.
inline void memcpyFrame(benchmark::State& state) {
    const ofPixels frame = textFrame();
    std::vector<unsigned char> target(frame.getTotalBytes(), 1);
    for (auto _ : state) {
        std::memcpy(target.data(), frame.getData(), frame.getTotalBytes());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(frame.getTotalBytes()));
}

// Minor page faults of this process so far: fresh memory costs one per page.
inline long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The owner's call (`call(frameIndex)`) timed alone, once every 33 ms as a
// capture at 30 frames a second makes it, with the page faults it costs.
template <class Call>
void pacedAt30Fps(benchmark::State& state, Call&& call) {
    auto next = std::chrono::steady_clock::now();
    long faults = 0;
    unsigned long index = 0;
    for (auto _ : state) {
        const long before = pageFaults();
        call(index++);
        faults += pageFaults() - before;
        state.PauseTiming();
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
        state.ResumeTiming();
    }
    state.counters["page_faults"] = static_cast<double>(faults) / state.iterations();
}

// One memcpy of the frame into a buffer that exists already, measured while a
// writer runs beside it as in `feed`: the yardstick for a call made under the
// same conditions of cache and memory traffic.
template <class Feed>
void memcpyBeside(benchmark::State& state, Feed&& feed) {
    const ofPixels frame = textFrame();
    std::vector<unsigned char> target(frame.getTotalBytes(), 1);
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(target.data(), frame.getData(), frame.getTotalBytes());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        feed(frame);
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
        state.ResumeTiming();
    }
}

// Records the time of one unit (a frame, a call) of every benchmark by name.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            // The median of the repetitions when there are some, else the run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            double units = 1.0;
            const auto perUnit = run.counters.find("units_per_iteration");
            if (perUnit != run.counters.end() && perUnit->second.value > 0) {
                units = perUnit->second.value;
            }
            // Keyed by the function's name alone, without the run's arguments.
            const std::string name = run.benchmark_name();
            const std::string key = name.substr(0, name.find('/'));
            if (!median && seconds.count(key)) continue;  // a median came already
            seconds[key] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) / units;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double at(const std::string& name) const {
        const auto found = seconds.find(name);
        return found == seconds.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> seconds;
};

// The ratios with a goal also go, one a line (what, value, goal, tab
// separated), to the file CODESCREEN_BENCH_RATIOS names, if any: the table
// that `make bench` ends with is made from it. `ratioPrefix` names the writer.
inline std::string ratioPrefix;

inline void recordRatio(const std::string& what, double value, const char* goal) {
    if (std::strncmp(goal, "goal ", 5) != 0) return;
    addRatioLine(ratioPrefix + what, value, goal + 5);
}

// throughput(a) / throughput(b): how many of b's frames a writes in b's time.
inline void printRatio(const RatioReporter& r, const char* what, const std::string& a,
                       const std::string& b, const char* goal) {
    const double ta = r.at(a), tb = r.at(b);
    if (ta <= 0 || tb <= 0) {
        std::printf("%-58s  (not measured)\n", what);
        return;
    }
    std::printf("%-58s %6.3f   (%s; %.2f ms against %.2f ms)\n", what, tb / ta, goal, ta * 1e3,
                tb * 1e3);
    recordRatio(what, tb / ta, goal);
}

inline void printCost(const RatioReporter& r, const char* what, const std::string& a,
                      const std::string& b, const char* goal) {
    const double ta = r.at(a), tb = r.at(b);
    if (ta <= 0 || tb <= 0) {
        std::printf("%-58s  (not measured)\n", what);
        return;
    }
    std::printf("%-58s %6.3f   (%s; %.3f ms against %.3f ms)\n", what, ta / tb, goal, ta * 1e3,
                tb * 1e3);
    recordRatio(what, ta / tb, goal);
}

// A fresh folder for the output files, removed at exit.
inline std::string outputFolder() {
    char pattern[] = "/tmp/codescreen-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "/tmp";
}

// The run's output folder, and a file in it.
inline std::string folder;
inline std::string path(const std::string& name) {
    return folder + "/" + name;
}

// The yardsticks both writers are measured against, registered by name.
inline void registerYardsticks() {
    benchmark::RegisterBenchmark("BM_TurboJpeg",
                                 [](benchmark::State& s) { turboJpeg(s, path("turbo.jpg")); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly();
    benchmark::RegisterBenchmark(
        "BM_FreeImageAlone", [](benchmark::State& s) { freeImageAlone(s, path("freeimage.jpg")); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly();
    benchmark::RegisterBenchmark("BM_Memcpy", memcpyFrame)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5)
        ->Repetitions(5)
        ->ReportAggregatesOnly();
}

// A writer benchmark's program: the output folder made (and, with
// `workInFolder`, made the working folder), the yardsticks and the writer's
// own benchmarks run, then `summary` prints the figures from the reporter.
template <class Summary>
int runWriterBench(int argc, char** argv, const char* prefix, bool workInFolder,
                   Summary&& summary) {
    folder = outputFolder();
    if (workInFolder && chdir(folder.c_str()) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    registerYardsticks();
    ratioPrefix = prefix;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    benchmark::Shutdown();
    return 0;
}

}  // namespace writer_bench
