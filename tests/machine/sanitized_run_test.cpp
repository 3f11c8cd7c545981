// scripts/ctest-sanitized, the sanitizer builds' test run, on a small CTest
// project of its own: a failed test is run once more only when its own output
// shows LeakSanitizer's tracer crash, and any other failure fails the run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = of::filesystem;
using testing_support::ChildProcess;
using testing_support::TempDir;

// What one test of the small project does on each of its runs.
enum class Behaviour {
    Passes,
    TracerCrashOnce,    // the tracer's crash, then a pass when run again
    TracerCrashAlways,  // the tracer's crash on every run
    FailsOnce,          // a real failure that would pass when run again
};

const char* modeOf(Behaviour b) {
    switch (b) {
        case Behaviour::Passes:
            return "passes";
        case Behaviour::TracerCrashOnce:
            return "tracer-once";
        case Behaviour::TracerCrashAlways:
            return "tracer-always";
        case Behaviour::FailsOnce:
            return "fails-once";
    }
    return "";
}

// Each run of a test leaves a file NAME.runN, so the runs can be counted
// afterwards; the crash's lines are what LeakSanitizer prints.
const char* const kStep = R"(name=$1
n=1
while [ -e "$name.run$n" ]; do n=$((n + 1)); done
: >"$name.run$n"
case "$2" in
  passes) exit 0 ;;
  tracer-once | tracer-always)
    if [ "$2" = tracer-always ] || [ "$n" -eq 1 ]; then
      echo "Tracer caught signal 11: addr=0x0 pc=0x7f0000001000 sp=0x7f0000002000"
      echo "==4242==LeakSanitizer has encountered a fatal error."
      exit 1
    fi
    exit 0 ;;
  fails-once)
    if [ "$n" -eq 1 ]; then echo "Expected equality of these values"; exit 1; fi
    exit 0 ;;
esac
exit 2
)";

int runsOf(const fs::path& dir, const std::string& name) {
    int n = 0;
    while (fs::exists(dir / (name + ".run" + std::to_string(n + 1)))) ++n;
    return n;
}

TEST(SanitizedRun, RunsAgainOnlyTheTestsWhoseOutputShowsTheTracersCrash) {
    const std::string sh = testing_support::findProgram("sh");
    ASSERT_FALSE(sh.empty());
    struct Test {
        std::string name;
        Behaviour behaviour;
        int runs;  // expected
    };
    struct Case {
        const char* what;
        std::vector<Test> tests;
        bool passes;
    };
    const Case cases[] = {
        {"a tracer crash beside a real failure",
         {{"ok", Behaviour::Passes, 1},
          {"leak", Behaviour::TracerCrashOnce, 2},
          {"real", Behaviour::FailsOnce, 1}},
         false},
        {"only tracer crashes",
         {{"ok", Behaviour::Passes, 1},
          {"leak", Behaviour::TracerCrashOnce, 2},
          {"leak2", Behaviour::TracerCrashOnce, 2}},
         true},
        {"a tracer crash that comes back",
         {{"ok", Behaviour::Passes, 1}, {"leak", Behaviour::TracerCrashAlways, 2}},
         false},
        {"a real failure alone",
         {{"ok", Behaviour::Passes, 1}, {"real", Behaviour::FailsOnce, 1}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path step = dir / "step.sh";
        ASSERT_TRUE(testing_support::writeFile(step, kStep));
        std::string project =
            "cmake_minimum_required(VERSION 3.18)\nproject(sanitized_run NONE)\nenable_testing()\n";
        for (const Test& t : c.tests) {
            project += "add_test(NAME " + t.name + " COMMAND \"" + sh + "\" \"" + step.string() +
                       "\" \"" + (dir / t.name).string() + "\" " + modeOf(t.behaviour) + ")\n";
        }
        ASSERT_TRUE(testing_support::writeFile(dir / "CMakeLists.txt", project));
        const fs::path build = dir / "build";
        ChildProcess cmake({"cmake", "-S", dir.path().string(), "-B", build.string()});
        const auto configured = cmake.wait(std::chrono::seconds(60));
        ASSERT_TRUE(configured.has_value());
        ASSERT_EQ(*configured, 0) << cmake.output() << cmake.errorOutput();

        ChildProcess run({(testing_support::sourceDir() / "scripts" / "ctest-sanitized").string(),
                          build.string(), "-j", "3"});
        const auto status = run.wait(std::chrono::seconds(120));
        ASSERT_TRUE(status.has_value()) << "the script did not end in time";
        const std::string said = run.output() + run.errorOutput();
        ASSERT_TRUE(WIFEXITED(*status)) << testing_support::statusText(*status);
        if (c.passes) {
            EXPECT_EQ(WEXITSTATUS(*status), 0) << said;
        } else {
            EXPECT_NE(WEXITSTATUS(*status), 0) << said;
        }
        for (const Test& t : c.tests)
            EXPECT_EQ(runsOf(dir.path(), t.name), t.runs) << t.name << "\n" << said;
    }
}

}  // namespace
