// The end of a run: Escape on the display, each of SIGTERM, SIGINT, SIGHUP,
// SIGQUIT and SIGABRT, and bursts of them sent back to back end the program
// in order with status 0, and a capture file that is being written when the
// end comes is finished first; an end held inside a save for good is ended by
// a signal 2 seconds after the first.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// A capture name that is a pipe whose reader opens it and never reads: the
// writer's open succeeds, and its writes wait for good once the pipe's buffer,
// made as small as the system allows, is full.
class PipeNeverRead {
  public:
    explicit PipeNeverRead(const std::string& path) {
        if (mkfifo(path.c_str(), 0600) != 0) return;
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) fcntl(fd_, F_SETPIPE_SZ, 4096);
    }
    ~PipeNeverRead() {
        if (fd_ >= 0) close(fd_);
    }
    PipeNeverRead(const PipeNeverRead&) = delete;
    PipeNeverRead& operator=(const PipeNeverRead&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Whether the writer has begun to write into it within `timeout`.
    bool written(std::chrono::milliseconds timeout) const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(timeout.count())) > 0 && (p.revents & POLLIN) != 0;
    }

  private:
    int fd_ = -1;
};

// The first SIGTERM ends the loop, and the end waits for the writer, which
// never returns from its save. A SIGTERM 3 seconds after the first ends the
// program as SIGTERM does without the kit's handler.
TEST(StuckEndTest, ASignalTwoSecondsAfterTheFirstEndsAnEndHeldInsideASave) {
    Program program(1920, 1080);
    ASSERT_TRUE(program.start());
    // Newest first: frame 9 is the batch's first save.
    PipeNeverRead pipe(program.dataPath(captureName(9)));
    ASSERT_TRUE(pipe.ok()) << std::strerror(errno);
    ASSERT_TRUE(program.startTicking());
    ASSERT_TRUE(program.captureEach({"1", "2", "3", "4", "5", "6", "7", "8", "9"}, false));
    ASSERT_TRUE(pipe.written(scaled(60s))) << "the writer never began the save of frame 9";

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
