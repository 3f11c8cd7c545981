// Captures on disc: frames requested with "/capture" reach the data folder as
// KelvornFrame<n>.jpg only in batches of nine or more, the newest frame of a
// batch written first; fewer than nine in a whole run are never written.
#include "e2e_support.h"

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

std::int64_t modifiedNs(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

TEST(CaptureBatch, NineCapturesAreWrittenAsOneBatchNewestFirst) {
    Program program(kWidth, kHeight);
    ASSERT_TRUE(program.start());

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
    // One batch, newest first: each frame's file was finished no earlier than
    // the file of the frame requested after it.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        SCOPED_TRACE(names[i] + " against " + names[i + 1]);
        EXPECT_GE(modifiedNs(program.dataPath(names[i])),
                  modifiedNs(program.dataPath(names[i + 1])));
    }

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
