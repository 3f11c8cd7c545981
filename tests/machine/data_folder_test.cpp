// The data folder that the build puts beside the program: a copy of the
// tree's data/ and, when that holds no Monaco.ttf, DejaVu Sans Mono under
// that name; a Monaco.ttf of the user's in data/ wins. The program's own
// target brings the folder, and configuring and building it needs none of
// the test packages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = of::filesystem;
using testing_support::readFile;
using testing_support::TempDir;

// The font a build puts in the data folder: the tree's own Monaco.ttf, or
// DejaVu Sans Mono when the tree brings none.
fs::path expectedMonaco() {
    const fs::path own = testing_support::sourceDir() / "data" / "Monaco.ttf";
    return fs::exists(own) ? own : testing_support::dejaVuSansMono();
}

TEST(DataFolder, TheBuildsHoldsAMonospacedMonaco) {
    const fs::path built = fs::path(CODESCREEN_PROGRAM).parent_path() / "data" / "Monaco.ttf";
    const fs::path expected = expectedMonaco();
    ASSERT_TRUE(fs::exists(built)) << built;
    EXPECT_TRUE(readFile(built) == readFile(expected)) << built << " is not a copy of " << expected;
}

// A fresh build folder that builds nothing but the program, as `make run`
// does. GoogleTest and Google Benchmark are hidden from CMake, as on a board
// with only the run set installed: the default configuration leaves the
// tests and benchmarks out, and asking for the tests fails loudly.
TEST(DataFolder, TheProgramAloneBringsItAndNeedsNoTestPackages) {
    const std::string expected = readFile(expectedMonaco());
    ASSERT_FALSE(expected.empty());
    const std::vector<std::string> hidden = {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                                             "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"};
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        bool configures;
        const char* said;  // in CMake's output
    };
    const Case cases[] = {
        {"the default configuration", {}, true, "GoogleTest not found: the tests are left out"},
        {"the tests asked for", {"-DCODESCREEN_TESTS=ON"}, false, "GTest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> configure = {"cmake", "-S", testing_support::sourceDir().string(),
                                              "-B", (dir / "build").string()};
        configure.insert(configure.end(), hidden.begin(), hidden.end());
        configure.insert(configure.end(), c.flags.begin(), c.flags.end());
        testing_support::ChildProcess cmake(configure);
        const auto configured = cmake.wait(std::chrono::seconds(120));
        ASSERT_TRUE(configured.has_value());
        const std::string said = cmake.output() + cmake.errorOutput();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        if (!c.configures) {
            EXPECT_FALSE(WIFEXITED(*configured) && WEXITSTATUS(*configured) == 0) << said;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(*configured) && WEXITSTATUS(*configured) == 0) << said;
        testing_support::ChildProcess build(
            {"cmake", "--build", (dir / "build").string(), "--target", "codescreen", "-j", "3"});
        const auto built = build.wait(std::chrono::seconds(240));
        ASSERT_TRUE(built.has_value()) << "the build did not end in time";
        ASSERT_TRUE(WIFEXITED(*built) && WEXITSTATUS(*built) == 0)
            << build.output() << build.errorOutput();
        const fs::path program = dir / "build" / "display" / "codescreen";
        const fs::path font = program.parent_path() / "data" / "Monaco.ttf";
        EXPECT_TRUE(fs::exists(program)) << program;
        ASSERT_TRUE(fs::exists(font)) << font << " was not made with the program";
        EXPECT_TRUE(readFile(font) == expected) << font << " is not the data folder's font";
        // Nothing of the tests or benchmarks was configured.
        EXPECT_FALSE(fs::exists(dir / "build" / "tests")) << "the tests were configured";
        EXPECT_FALSE(fs::exists(dir / "build" / "bench")) << "the benchmarks were configured";
    }
}

// The step the build runs (cmake/copy-data.cmake), on folders of its own.
TEST(DataFolder, TheUsersFontWinsAndDejaVuStandsInForNone) {
    const std::string dejaVu = readFile(testing_support::dejaVuSansMono());
    ASSERT_FALSE(dejaVu.empty());
    const std::string usersFont = "the user's own font file";
    struct Case {
        const char* what;
        std::optional<std::string> source;  // data/Monaco.ttf, if any
        std::optional<std::string> before;  // what the program's data folder held
        bool fallbackThere;
        std::optional<std::string> expected;  // the program's Monaco.ttf afterwards
    };
    const Case cases[] = {
        {"no font in data/", std::nullopt, std::nullopt, true, dejaVu},
        {"the user's font", usersFont, std::nullopt, true, usersFont},
        {"the user's font over DejaVu of an earlier build", usersFont, dejaVu, true, usersFont},
        {"the user's font taken away again", std::nullopt, usersFont, true, dejaVu},
        {"neither font: fontconfig decides at run time", std::nullopt, std::nullopt, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path source = dir / "data";
        const fs::path dest = dir / "display" / "data";
        fs::create_directories(source);
        fs::create_directories(dest);
        std::ofstream((source / "notes.txt").string()) << "travels too";
        if (c.source)
            std::ofstream((source / "Monaco.ttf").string(), std::ios::binary) << *c.source;
        if (c.before) std::ofstream((dest / "Monaco.ttf").string(), std::ios::binary) << *c.before;
        const std::string fallback = c.fallbackThere ? testing_support::dejaVuSansMono().string()
                                                     : (dir / "none.ttf").string();
        testing_support::ChildProcess cmake(
            {"cmake", "-DSOURCE=" + source.string(), "-DDEST=" + dest.string(),
             "-DFALLBACK_FONT=" + fallback, "-P",
             (testing_support::sourceDir() / "cmake" / "copy-data.cmake").string()});
        const auto status = cmake.wait(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << cmake.errorOutput();
        EXPECT_EQ(readFile(dest / "notes.txt"), "travels too");
        if (c.expected) {
            EXPECT_TRUE(readFile(dest / "Monaco.ttf") == *c.expected);
        } else {
            EXPECT_FALSE(fs::exists(dest / "Monaco.ttf"));
            EXPECT_NE(cmake.errorOutput().find("fontconfig"), std::string::npos)
                << cmake.errorOutput();
        }
    }
}

}  // namespace
