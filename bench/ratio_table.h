// One line of the table of ratios that `make bench` ends with
// (scripts/run-benchmarks): what, the ratio and its goal, tab separated,
// added to the file CODESCREEN_BENCH_RATIOS names. Nothing when it is unset.
// Without a goal the ratio is a figure shown for what it tells.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline void addRatioLine(const std::string& what, double value, const char* goal = "") {
    const char* file = std::getenv("CODESCREEN_BENCH_RATIOS");
    if (file == nullptr) return;
    if (FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%s\t%.3f\t%s\n", what.c_str(), value, goal);
        std::fclose(out);
    }
}
