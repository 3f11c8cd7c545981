// Captures on disc: frames requested with "/capture" reach the data folder as
// KelvornFrame<n>.jpg only in batches of nine or more, the newest frame of a
// batch written first; fewer than nine in a whole run are never written.
#include "e2e_support.h"
#include "file_events.h"

namespace {

using namespace e2e;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Frame {
    const char* sent;  // the OSC 32-bit integer as sent
    std::uint32_t named;
};

// Frame numbers are taken as unsigned and written in decimal without leading zeros.
constexpr Frame kFrames[] = {
    {"0", 0u},           {"1", 1u},       {"9", 9u},         {"10", 10u},
    {"99", 99u},         {"1000", 1000u}, {"65536", 65536u}, {"-2147483648", 2147483648u},
    {"-1", 4294967295u},
};

TEST(CaptureBatch, NineCapturesAreWrittenAsOneBatchNewestFirst) {
    Program program(kWidth, kHeight);
    ASSERT_TRUE(program.start());
    testing_support::FolderWatch watch(program.dataDir());
    ASSERT_TRUE(watch.ok());

    ASSERT_TRUE(program.startTicking());
    std::vector<std::string> numbers;
    for (const Frame& frame : kFrames) numbers.push_back(frame.sent);
    ASSERT_TRUE(program.captureEach(numbers));

    std::vector<std::string> names;
    for (const Frame& frame : kFrames) names.push_back(captureName(frame.named));
    ASSERT_TRUE(program.waitForCaptures(names));

    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(program.captureFiles(), sorted);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isWholeJpeg(program.dataPath(name), kWidth, kHeight));
    }
    // One batch, newest first: the files were finished in the reverse order
    // of their requests, as the kernel saw them closed, and no file twice.
    const std::vector<std::string> newestFirst(names.rbegin(), names.rend());
    EXPECT_EQ(watch.next(names.size(), scaled(20s)), newestFirst);
    EXPECT_TRUE(watch.drain().empty());

    program.signal(SIGTERM);
    const auto status = program.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(statusText(*status), "exit status 0");
}

TEST(CaptureBatch, EightCapturesAreNeverWritten) {
    Program program(kWidth, kHeight);
    ASSERT_TRUE(program.start());

    // Eight frames in eight updates, all handled before the end comes.
    ASSERT_TRUE(program.startTicking());
    ASSERT_TRUE(program.captureEach({"1", "2", "3", "4", "5", "6", "7", "8"}));
    ASSERT_TRUE(program.running());

    program.signal(SIGTERM);
    const auto status = program.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(statusText(*status), "exit status 0");
    EXPECT_EQ(program.captureFiles(), std::vector<std::string>{});
}

}  // namespace
