// The end of a run: Escape on the display, each of SIGTERM, SIGINT, SIGHUP,
// SIGQUIT and SIGABRT, and bursts of them sent back to back end the program
// in order with status 0, and a capture file that is being written when the
// end comes is finished first.
#include "e2e_support.h"
#include "file_events.h"

namespace {

using namespace e2e;

struct Ending {
    const char* name;
    std::vector<int> signals;          // none: the Escape key
    std::chrono::milliseconds gap{0};  // between two signals
};

// A burst reaches the program within one frame: a second signal before the
// loop has taken the first, as a service manager's SIGTERM followed by a
// hang-up does. Two of one kind sent back to back may merge into one, so the
// double Ctrl-C is spaced as a hand would.
const Ending kEndings[] = {
    {"SIGTERM", {SIGTERM}},
    {"SIGINT", {SIGINT}},
    {"SIGHUP", {SIGHUP}},
    {"SIGQUIT", {SIGQUIT}},
    {"SIGABRT", {SIGABRT}},
    {"Escape", {}},
    {"SIGTERM_SIGHUP", {SIGTERM, SIGHUP}},
    {"SIGINT_SIGINT", {SIGINT, SIGINT}, 8ms},
    {"FiveMixed", {SIGTERM, SIGHUP, SIGINT, SIGINT, SIGQUIT}},
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

void end(Program& program, const Ending& ending) {
    if (!ending.signals.empty()) {
        for (std::size_t i = 0; i < ending.signals.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(ending.gap);
            program.signal(ending.signals[i]);
        }
        return;
    }
    const int status = program.xdotool({"key", "Escape"});
    EXPECT_EQ(statusText(status), "exit status 0") << "xdotool key Escape";
}

class ShutdownTest : public ::testing::TestWithParam<Ending> {};

TEST_P(ShutdownTest, EndsWithStatusZero) {
    const Ending ending = GetParam();
    Program program(1280, 720);
    ASSERT_TRUE(program.start());
    end(program, ending);
    const auto status = program.waitExit();
    ASSERT_TRUE(status.has_value()) << "the program is still running after " << ending.name;
    EXPECT_EQ(statusText(*status), "exit status 0");
}

// Nine big frames make a batch; the end comes as soon as the first file is
// created. The writer finishes that file before the program ends, and the
// frames still queued are dropped, so every file left is a whole picture.
TEST_P(ShutdownTest, FinishesTheCaptureBeingWritten) {
    const Ending ending = GetParam();
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    Program program(kWidth, kHeight);
    ASSERT_TRUE(program.start());
    testing_support::FolderWatch watch(program.dataDir(),
                                       testing_support::FolderWatch::Event::created);
    ASSERT_TRUE(watch.ok());

    ASSERT_TRUE(program.startTicking());
    ASSERT_TRUE(program.captureEach({"1", "2", "3", "4", "5", "6", "7", "8", "9"}, false));
    const auto first = watch.nextStartingWith("KelvornFrame", scaled(60s));
    ASSERT_TRUE(first.has_value()) << "no capture file was started";
    end(program, ending);

    const auto status = program.waitExit();
    ASSERT_TRUE(status.has_value()) << "the program is still running after " << ending.name;
    EXPECT_EQ(statusText(*status), "exit status 0");
    const auto files = program.captureFiles();
    EXPECT_GE(files.size(), 1u);
    EXPECT_LT(files.size(), 9u) << "frames still queued at the end were written";
    EXPECT_NE(std::find(files.begin(), files.end(), *first), files.end());
    for (const auto& name : files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isWholeJpeg(program.dataPath(name), kWidth, kHeight));
    }
    for (const auto& name : listDir(program.dataDir())) {
        EXPECT_NE(name.rfind(".KelvornFrame", 0), 0u) << "a save was left unfinished: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, ShutdownTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
