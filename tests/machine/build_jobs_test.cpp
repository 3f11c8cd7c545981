// The Makefile's number of build jobs: no more than the processors, and no
// more than the available memory holds at about 450 MiB a compiler, at least
// one, unless JOBS is given. Read from what `make -n` would run.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>

#include "test_support.h"

namespace {

namespace fs = of::filesystem;
using testing_support::ChildProcess;
using testing_support::TempDir;

int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

TEST(BuildJobs, AsManyAsTheProcessorsAndTheMemoryAllow) {
    const int cpus = processors();
    ASSERT_GT(cpus, 0);
    const long kPerJobKiB = 450 * 1024;
    struct Case {
        const char* what;
        std::optional<long> availableKiB;  // no MemAvailable line when empty
        std::optional<std::string> given;  // JOBS=...
        int expected;
    };
    const Case cases[] = {
        {"a board of 1 GB with 700 MiB free", 700 * 1024, std::nullopt, std::min(cpus, 1)},
        {"room for four compilers", 4 * kPerJobKiB + 1000, std::nullopt, std::min(cpus, 4)},
        {"room for more compilers than processors", 1000L * kPerJobKiB, std::nullopt, cpus},
        {"too little for even one", 1000, std::nullopt, 1},
        {"a kernel that does not tell", std::nullopt, std::nullopt, cpus},
        {"JOBS given", 700 * 1024, std::string("5"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path meminfo = dir / "meminfo";
        std::string lines = "MemTotal:        1000000 kB\nMemFree:           20000 kB\n";
        if (c.availableKiB) lines += "MemAvailable:   " + std::to_string(*c.availableKiB) + " kB\n";
        ASSERT_TRUE(testing_support::writeFile(meminfo, lines));
        std::vector<std::string> argv = {"make",
                                         "-C",
                                         testing_support::sourceDir().string(),
                                         "-n",
                                         "run",
                                         "MEMINFO=" + meminfo.string(),
                                         "BUILD=" + (dir / "build").string()};
        if (c.given) argv.push_back("JOBS=" + *c.given);
        // A make above this test (make test JOBS=6) hands its variables down
        // through MAKEFLAGS; this run must not see them.
        ChildProcess make(argv, {{"MAKEFLAGS", std::nullopt},
                                 {"MFLAGS", std::nullopt},
                                 {"MAKELEVEL", std::nullopt},
                                 {"JOBS", std::nullopt}});
        const auto status = make.wait(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value());
        ASSERT_EQ(*status, 0) << make.errorOutput();
        std::smatch m;
        const std::string out = make.output();
        ASSERT_TRUE(std::regex_search(
            out, m, std::regex(R"(cmake --build \S+ -j (\d+) --target codescreen)")))
            << out;
        EXPECT_EQ(std::stoi(m[1]), c.expected) << out;
    }
}

}  // namespace
