// The systemd unit in docs/ that starts the display at boot: systemd's own
// checker accepts it without a remark once its paths point at this build.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "test_support.h"

namespace {

namespace fs = of::filesystem;
using testing_support::ChildProcess;
using testing_support::TempDir;

// The shipped unit has to contain this text exactly: the first test compares settings against it,
// and the second replaces it with the folder of CODESCREEN_PROGRAM.
const std::string kShippedFolder = "/home/pi/codescreen/build/display";

std::string shippedUnit() {
    return testing_support::readFile(testing_support::sourceDir() / "docs" / "codescreen.service");
}

// Resumes each search behind the text just inserted, so a `to` that contains `from` is not
// replaced again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, as an empty
// string is found at every position. When `from` does not occur, the text comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The unit's settings, key to value (the last one when a key repeats).
std::map<std::string, std::string> settings(const std::string& unit) {
    std::map<std::string, std::string> out;
    std::istringstream in(unit);
    for (std::string line; std::getline(in, line);) {
        // Only the first '=' splits the line, so "Environment=SDL_VIDEODRIVER=kmsdrm" gives the
        // key "Environment" and the value "SDL_VIDEODRIVER=kmsdrm".
        const std::size_t eq = line.find('=');
        // Section headings are dropped, so equal keys from two sections share one entry.
        if (line.empty() || line[0] == '#' || line[0] == '[' || eq == std::string::npos) continue;
        out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

TEST(BootUnit, RunsTheProgramBesideItsDataOnTheConsoleAndRestartsOnFailure) {
    const std::string unit = shippedUnit();
    ASSERT_FALSE(unit.empty());
    // Not const, because operator[] inserts missing keys; an absent setting then reads as "" and
    // fails its comparison.
    auto s = settings(unit);
    EXPECT_EQ(s["ExecStart"], kShippedFolder + "/codescreen");
    EXPECT_EQ(s["WorkingDirectory"], kShippedFolder);
    EXPECT_EQ(s["Environment"], "SDL_VIDEODRIVER=kmsdrm");
    EXPECT_EQ(s["Restart"], "on-failure");
    EXPECT_EQ(s["KillSignal"], "SIGTERM");
    EXPECT_EQ(s["WantedBy"], "multi-user.target");
}

TEST(BootUnit, SystemdAcceptsItPointedAtThisBuild) {
    const std::string folder = fs::path(CODESCREEN_PROGRAM).parent_path().string();
    const std::string unit = replaced(shippedUnit(), kShippedFolder, folder);
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
        std::string remark;  // in the checker's output when not accepted
    };
    // Each refused case changes one thing in the text that the first case shows to be accepted, so
    // the remark can be put down to that change.
    const Case cases[] = {
        {"as shipped", unit, true, ""},
        {"a restart rule systemd does not know",
         replaced(unit, "Restart=on-failure", "Restart=sometimes"), false, "sometimes"},
        {"a program that is not there",
         replaced(unit, folder + "/codescreen", folder + "/no-such-program"), false,
         "no-such-program"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "codescreen.service";
        // The temporary stream closes at the end of this statement, so the whole unit is on disk
        // before the checker starts. Each case overwrites the previous one's file.
        std::ofstream(file.string()) << c.text;
        ChildProcess verify({"systemd-analyze", "verify", file.string()});
        ASSERT_TRUE(verify.started());
        const auto status = verify.wait(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << "systemd-analyze did not end";
        const std::string said = verify.output() + verify.errorOutput();
        if (c.accepted) {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << said;
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.remark), std::string::npos) << said;
        }
    }
}

}  // namespace
