// The data folder that the build puts beside the program: a copy of the
// tree's data/ and, when that holds no Monaco.ttf, DejaVu Sans Mono under
// that name; a Monaco.ttf of the user's in data/ wins.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "test_support.h"

namespace {

namespace fs = of::filesystem;
using testing_support::TempDir;

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DataFolder, TheBuildsHoldsAMonospacedMonaco) {
    const fs::path built = fs::path(CODESCREEN_PROGRAM).parent_path() / "data" / "Monaco.ttf";
    const fs::path own = testing_support::sourceDir() / "data" / "Monaco.ttf";
    const fs::path expected = fs::exists(own) ? own : testing_support::dejaVuSansMono();
    ASSERT_TRUE(fs::exists(built)) << built;
    EXPECT_TRUE(bytesOf(built) == bytesOf(expected)) << built << " is not a copy of " << expected;
}

// The step the build runs (cmake/copy-data.cmake), on folders of its own.
TEST(DataFolder, TheUsersFontWinsAndDejaVuStandsInForNone) {
    const std::string dejaVu = bytesOf(testing_support::dejaVuSansMono());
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
        EXPECT_EQ(bytesOf(dest / "notes.txt"), "travels too");
        if (c.expected) {
            EXPECT_TRUE(bytesOf(dest / "Monaco.ttf") == *c.expected);
        } else {
            EXPECT_FALSE(fs::exists(dest / "Monaco.ttf"));
            EXPECT_NE(cmake.errorOutput().find("fontconfig"), std::string::npos)
                << cmake.errorOutput();
        }
    }
}

}  // namespace
