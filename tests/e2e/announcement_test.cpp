// The announcement: at the end of set-up the program tells a peer on the local
// machine its frame rate and the screen's size, in one 32-byte "/proj_data"
// datagram on port 1234, and never again.
#include "e2e_support.h"

namespace {

using namespace e2e;

struct ScreenCase {
    int width;
    int height;
};

class AnnouncementTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(AnnouncementTest, SentOnceWithTheScreensOwnSize) {
    const ScreenCase screen = GetParam();
    Program program(screen.width, screen.height);
    ASSERT_TRUE(program.start());

    const auto first = program.announcements();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(hex(first[0].bytes), hex(announcementBytes(screen.width, screen.height)));
    EXPECT_EQ(first[0].fromAddress, "127.0.0.1") << "the announcement comes from the local machine";

    // Let the program run through a good number of frames: nine captures in
    // nine updates, written once the writer has them, prove that it has.
    ASSERT_TRUE(program.startTicking());
    std::vector<std::string> names;
    ASSERT_TRUE(program.captureFrames(1, 9, &names));

    // The frames are the display's own size, not the 1080 by 720 asked for.
    EXPECT_TRUE(isWholeJpeg(program.dataPath(names.back()), screen.width, screen.height));

    program.signal(SIGTERM);
    const auto status = program.waitExit();
    ASSERT_TRUE(status.has_value()) << "the program did not end on SIGTERM";
    EXPECT_EQ(statusText(*status), "exit status 0");
    EXPECT_EQ(program.announcements().size(), 1u) << "a second \"/proj_data\" was sent";
}

INSTANTIATE_TEST_SUITE_P(Screens, AnnouncementTest,
                         ::testing::Values(ScreenCase{1920, 1080}, ScreenCase{1280, 720}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
