// The end of a run: Escape on the display, each of SIGTERM, SIGINT, SIGHUP,
// SIGQUIT and SIGABRT, and bursts of them sent back to back end the program
// in order with status 0, and a capture file that is being written when the
// end comes is finished first; an end held inside a save for good is ended by
// a signal 2 seconds after the first.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "file_events.h"

namespace {

using namespace e2e;
using testing_support::HeldFile;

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

// Whether the program has stopped drawing: no canvas pass for `quiet` (many
// frames), within `timeout`.
bool drawingStops(Program& program, std::chrono::milliseconds quiet,
                  std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const std::size_t before = program.ticks();
        std::this_thread::sleep_for(quiet);
        if (program.ticks() == before) return true;
    }
    return false;
}

// Nine big frames make a batch, saved newest first: with frame 9's name a
// pipe that is not read, the writer is held inside the batch's first save
// once this returns.
::testing::AssertionResult holdTheWriterInFrame9(Program& program, HeldFile& pipe) {
    auto result = program.startTicking();
    if (result) result = program.captureEach({"1", "2", "3", "4", "5", "6", "7", "8", "9"}, false);
    if (result && !pipe.waitUntilWriting(scaled(60s)))
        result = ::testing::AssertionFailure() << "the writer never began the save of frame 9";
    return result;
}

// The writer held inside frame 9's save while the end comes and the loop
// stops. Let go, the writer finishes that file before the program ends, and
// the eight frames still queued are dropped.
TEST_P(ShutdownTest, FinishesTheCaptureBeingWritten) {
    const Ending ending = GetParam();
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    Program program(kWidth, kHeight);
    ASSERT_TRUE(program.start());
    HeldFile pipe(program.dataPath(captureName(9)));
    ASSERT_TRUE(pipe.ok()) << std::strerror(errno);
    ASSERT_TRUE(holdTheWriterInFrame9(program, pipe));
    end(program, ending);
    ASSERT_TRUE(drawingStops(program, scaled(300ms), scaled(20s)))
        << "the program still draws after " << ending.name;
    const std::vector<unsigned char> saved = pipe.release(scaled(30s));
    ASSERT_FALSE(saved.empty()) << "the writer did not finish the save it was held in";

    const auto status = program.waitExit();
    ASSERT_TRUE(status.has_value()) << "the program is still running after " << ending.name;
    EXPECT_EQ(statusText(*status), "exit status 0");
    const std::string copy = program.dataDir() + "/../frame9-as-read.jpg";
    ASSERT_TRUE(testing_support::writeFile(copy, std::string(saved.begin(), saved.end())));
    EXPECT_TRUE(isWholeJpeg(copy, kWidth, kHeight));
    EXPECT_EQ(program.captureFiles(), std::vector<std::string>{captureName(9)})
        << "frames still queued at the end were written";
    for (const auto& name : listDir(program.dataDir())) {
        EXPECT_NE(name.rfind(".KelvornFrame", 0), 0u) << "a save was left unfinished: " << name;
    }
}

// The first SIGTERM ends the loop, and the end waits for the writer, which
// never returns from its save. A SIGTERM 3 seconds after the first ends the
// program as SIGTERM does without the kit's handler.
TEST(StuckEndTest, ASignalTwoSecondsAfterTheFirstEndsAnEndHeldInsideASave) {
    Program program(1920, 1080);
    ASSERT_TRUE(program.start());
    HeldFile pipe(program.dataPath(captureName(9)));
    ASSERT_TRUE(pipe.ok()) << std::strerror(errno);
    ASSERT_TRUE(holdTheWriterInFrame9(program, pipe));

    const auto firstSent = Clock::now();
    program.signal(SIGTERM);
    EXPECT_FALSE(program.waitExit(1s).has_value()) << "the end was not held by the save";
    std::this_thread::sleep_until(firstSent + 3s);
    program.signal(SIGTERM);
    const auto status = program.waitExit(1s);
    ASSERT_TRUE(status.has_value()) << "a SIGTERM 3 s after the first left the stuck end running";
    ASSERT_TRUE(WIFSIGNALED(*status)) << statusText(*status);
    EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Endings, ShutdownTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
