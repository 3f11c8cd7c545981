// The application object before and after set-up: its members, the geometry
// taken from the display, the small-display rule and the "/proj_data"
// announcement as a real UDP peer on port 1234 receives it.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "osc_bytes.h"

namespace {

using namespace apptest;
using namespace std::chrono_literals;

// Checks what the application object holds when merely constructed and what set-up turns it into,
// by reading its members directly. Apart from the first test, each one builds a Display, which
// runs set-up, stops if ok() fails, and then compares members, text rows, log lines, pixels or
// datagrams with expected values. Tests of the announcement bind a UDP socket to this port before
// that Display exists, because the datagram leaves during set-up and nothing keeps it for a late
// listener. Message tests push input through deliver(), or split it into send(), awaitQueued() and
// update() to look at the state in between.
constexpr int kAnnouncePort = 1234;

// Puts the highest byte first, as OSC integers travel: 720 is 0x2d0 and gives 00 00 02 d0. The
// braces pick the character-list constructor, so zero bytes count and the result is always four
// long.
std::string bigEndian(std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
}

TEST(ApplicationObject, BeforeSetUpItHoldsNoArraysAndZeroes) {
    // A screen of non-zero size is in place, so the zero widths and heights expected below show
    // that construction alone takes no geometry from it.
    ASSERT_TRUE(Screen::use(640, 480));
    std::unique_ptr<ofApp> app(new ofApp());
    EXPECT_EQ(app->lines, nullptr);
    EXPECT_EQ(app->secondScreenLines, nullptr);
    EXPECT_FALSE(app->font.isLoaded());
    EXPECT_FALSE(app->receiver.isListening());
    EXPECT_FALSE(app->canvas.isAllocated());
    EXPECT_FALSE(app->saver.isThreadRunning());
    const int plain[] = {app->brightness,      app->row,
                         app->secondScreenRow, app->rowCount,
                         app->lineCount,       app->secondScreenLineCount,
                         app->cursorColumn,    app->wrapColumn,
                         app->tabStop,         app->tabCount,
                         app->screenWidth,     app->screenHeight,
                         app->halfWidth,       app->lineWidthLimit,
                         app->frameRate};
    for (int value : plain) EXPECT_EQ(value, 0);
    EXPECT_EQ(app->frameNumber, 0u);
    EXPECT_FALSE(app->continuation);
    EXPECT_FALSE(app->cursorAfterTab);
    EXPECT_FALSE(app->captureRequested);
    EXPECT_FALSE(app->secondScreenOn);
    EXPECT_TRUE(app->lastText.empty());
}

TEST(SetUp, GivesEveryMemberItsStartingValue) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    ofApp& app = d.app();
    EXPECT_EQ(app.screenWidth, 1920);
    EXPECT_EQ(app.screenHeight, 1080);
    EXPECT_EQ(app.halfWidth, 960);
    EXPECT_EQ(app.lineWidthLimit, 1720);
    EXPECT_EQ(app.rowCount, 28);
    EXPECT_EQ(app.brightness, 220);
    EXPECT_EQ(app.frameRate, 30);
    EXPECT_EQ(ofGetTargetFrameRate(), 30.0f);
    EXPECT_EQ(app.row, 0);
    EXPECT_EQ(app.secondScreenRow, 0);
    EXPECT_EQ(app.lineCount, 0);
    EXPECT_EQ(app.secondScreenLineCount, 0);
    EXPECT_EQ(app.cursorColumn, 0);
    // Set-up moves this and tabStop from the 0 of a bare object to -1, a value no real column has,
    // and turns cursorAfterTab from false to true. Zeroed members are therefore not a finished
    // set-up.
    EXPECT_EQ(app.wrapColumn, -1);
    EXPECT_EQ(app.tabStop, -1);
    EXPECT_TRUE(app.lastText.empty());
    EXPECT_FALSE(app.continuation);
    EXPECT_EQ(app.tabCount, 0);
    EXPECT_TRUE(app.cursorAfterTab);
    EXPECT_EQ(app.frameNumber, 0u);
    EXPECT_FALSE(app.captureRequested);
    EXPECT_FALSE(app.secondScreenOn);
    EXPECT_EQ(app.saver.batchThreshold, 8);
    EXPECT_FALSE(app.saver.capturing);
    EXPECT_FALSE(app.saver.isThreadRunning());
    EXPECT_TRUE(app.font.isLoaded());
    EXPECT_EQ(app.receiver.getPort(), 8001);
    EXPECT_TRUE(app.receiver.isListening());
    ASSERT_TRUE(app.canvas.isAllocated());
    EXPECT_EQ(app.canvas.getWidth(), 1920.0f);
    EXPECT_EQ(app.canvas.getHeight(), 1080.0f);
    EXPECT_EQ(d.rows(), withEmptyRows({">>> "}, app.rowCount));
    EXPECT_EQ(d.secondRows(), withEmptyRows({}, app.rowCount));
    EXPECT_EQ(d.log().count(OF_LOG_WARNING, "too small"), 0u);
}

TEST(SetUp, ClearsTheCanvasToBlack) {
    Display d(320, 240);
    ASSERT_TRUE(d.ok());
    ofPixels pixels;
    d->canvas.readToPixels(pixels);
    // Fixes the size at 230400 bytes, three per pixel, before counting. An empty read-back would
    // otherwise give a lit count of 0 and pass.
    ASSERT_EQ(pixels.getTotalBytes(), 320u * 240u * 3u);
    EXPECT_EQ(pixels.getNumChannels(), 3u);
    std::size_t lit = 0;
    // Adds 1 for each non-zero channel byte, so a single pixel that is not black can raise the sum
    // by up to 3.
    for (std::size_t i = 0; i < pixels.size(); ++i) lit += pixels[i] != 0;
    EXPECT_EQ(lit, 0u);
}

struct Geometry {
    int width;
    int height;
    int halfWidth;
    int lineWidthLimit;
    int rowCount;
    bool small;  // under 140 pixels high: a warning, and the fewest rows
};

// The geometry follows the display, whatever size start-up asked for, and the
// announcement carries the display's size.
TEST(SetUp, DerivesTheGeometryFromTheDisplayAndAnnouncesIt) {
    // The expected values fit halfWidth = width / 2, lineWidthLimit = width - 200 and rowCount =
    // height / 35 - 2 in whole numbers, with at least 2 rows. Width 1025 gives 512 and 825.
    // Heights 1049 and 1050 straddle a step: 29 - 2 = 27 and 30 - 2 = 28. Height 139 gives 3 - 2 =
    // 1, which is raised to 2.
    const Geometry cases[] = {
        {1920, 1080, 960, 1720, 28, false}, {1280, 720, 640, 1080, 18, false},
        {1024, 768, 512, 824, 19, false},   {800, 480, 400, 600, 11, false},
        {1025, 1049, 512, 825, 27, false},  {640, 1050, 320, 440, 28, false},
        {640, 1084, 320, 440, 28, false},   {640, 1085, 320, 440, 29, false},
        {640, 140, 320, 440, 2, false},     {640, 139, 320, 440, 2, true},
        {640, 70, 320, 440, 2, true},       {640, 40, 320, 440, 2, true},
    };
    for (const Geometry& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Declared before the Display, so it is listening when set-up sends and is destroyed after
        // it. Both go at the end of each pass, which frees the port for the next size.
        testing_support::UdpSocket peer(kAnnouncePort);
        ASSERT_TRUE(peer.ok()) << "port " << kAnnouncePort << " is taken";
        Display d(c.width, c.height);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d->screenWidth, c.width);
        EXPECT_EQ(d->screenHeight, c.height);
        EXPECT_EQ(d->halfWidth, c.halfWidth);
        EXPECT_EQ(d->lineWidthLimit, c.lineWidthLimit);
        EXPECT_EQ(d->rowCount, c.rowCount);
        // The row count cannot tell 140 from 139 pixels, as both give 2, so the warning is what
        // separates an exact fit from a raised minimum.
        EXPECT_EQ(d.log().count(OF_LOG_WARNING, "too small for the text columns"),
                  c.small ? 1u : 0u);
        const auto datagram = peer.receive(5s);
        ASSERT_TRUE(datagram.has_value()) << "no announcement on port " << kAnnouncePort;
        EXPECT_EQ(*datagram, testing_support::announcementBytes(c.width, c.height));
    }
}

TEST(SetUp, AnnouncementMatchesTheDocumentedBytesAt1920By1080) {
    const unsigned char documented[] = {0x2f, 0x70, 0x72, 0x6f, 0x6a, 0x5f, 0x64, 0x61,
                                        0x74, 0x61, 0x00, 0x00, 0x2c, 0x69, 0x69, 0x69,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1e,
                                        0x00, 0x00, 0x07, 0x80, 0x00, 0x00, 0x04, 0x38};
    testing_support::UdpSocket peer(kAnnouncePort);
    ASSERT_TRUE(peer.ok());
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    const auto datagram = peer.receive(5s);
    ASSERT_TRUE(datagram.has_value());
    // The length is passed explicitly because the table contains zero bytes, at which a string
    // built from the pointer alone would end. Writing the bytes out keeps this check independent
    // of announcementBytes, which the other tests rely on.
    EXPECT_EQ(*datagram, std::string(reinterpret_cast<const char*>(documented), 32));
}

TEST(SetUp, AnnouncesOnceOnly) {
    testing_support::UdpSocket peer(kAnnouncePort);
    ASSERT_TRUE(peer.ok());
    Display d(1280, 720);
    ASSERT_TRUE(d.ok());
    const auto first = peer.receive(5s);
    ASSERT_TRUE(first.has_value());
    // Takes everything from byte 28 to the end, so equality with four bytes also proves that the
    // datagram is 32 bytes long and ends with the height.
    EXPECT_EQ(first->substr(28), bigEndian(720));
    for (int i = 0; i < 5; ++i) d.deliver({chars("a"), msg("/print", "out")});
    // Anything the display sent after the announcement would arrive before
    // this marker.
    peer.sendToSelf("mark");
    // A second announcement would be returned here in place of the marker, so its absence is shown
    // without waiting for a time-out.
    const auto next = peer.receive(5s);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, "mark");
}

// Messages that arrive before the first update wait for it, in order.
TEST(SetUp, TakesNoMessageItselfAndTheFirstUpdateHandlesThemInOrder) {
    Display d(1280, 720);
    ASSERT_TRUE(d.ok());
    d.send({chars("a"), chars("b"), msg("/print", "c")});
    // Sending returns before the receiver has necessarily queued the messages. Without this wait
    // the next check could run too early, and the update could miss some of them.
    d.awaitQueued();
    EXPECT_TRUE(d->receiver.hasWaitingMessages());
    EXPECT_EQ(d->lines[0], ">>> ");
    d->update();
    EXPECT_FALSE(d->receiver.hasWaitingMessages());
    // The two characters extend the prompt row to ">>> ab", the print takes the row below, and a
    // new prompt follows it. Height 720 gives 18 rows.
    EXPECT_EQ(d.rows(), withEmptyRows({">>> ab", "c", ">>> "}, 18));
}

// On a display too small for the model the columns are 2 rows deep: they
// fill, scroll and render without leaving their arrays.
TEST(SetUp, SmallDisplayWorksWithTwoRows) {
    Display d(640, 100);
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->rowCount, 2);
    EXPECT_EQ(d.rows(), withEmptyRows({">>> "}, 2));
    d.deliver({chars("a"), chars("enter"), chars("b"), chars("enter")});
    // The first enter moves from row 0 to row 1, the last one. The second has no row left to move
    // to, so ">>> a" scrolls off, ">>> b" moves up and the new prompt takes row 1.
    EXPECT_EQ(d.rows(), (std::vector<std::string>{">>> b", ">>> "}));
    EXPECT_EQ(d->row, 1);
    EXPECT_EQ(d->lineCount, 2);
    d.deliver({msg("/print2", "1"), msg("/print2", "2"), msg("/print2", "3")});
    EXPECT_EQ(d.secondRows(), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(d->secondScreenRow, 1);
    // The count goes on past the rows: three lines were printed, two are still held, and the row
    // index stays at 1.
    EXPECT_EQ(d->secondScreenLineCount, 3);
}

// Without any font set-up goes on: the kit says why, every member starts as
// it does with a font, and the announcement goes out.
TEST(SetUp, WithoutAnyFontGoesOnAndAnnounces) {
    // Lives outside the block so that the values outlast the first Display, which must be gone
    // before the second one starts and needs the same receiving port.
    Model withFont{};
    {
        Display f(1280, 720);
        ASSERT_TRUE(f.ok());
        withFont = model(f);
    }
    // Bound only after the first Display has gone, so the datagram read below can only come from
    // the set-up without a font.
    testing_support::UdpSocket peer(kAnnouncePort);
    ASSERT_TRUE(peer.ok());
    Display d(1280, 720, FontSource::none);
    ASSERT_TRUE(d.ok());
    EXPECT_FALSE(d->font.isLoaded());
    // Asks for at least one error, since how many lines the kit logs for a missing font is not the
    // point here.
    EXPECT_GE(logged(d.log(), OF_LOG_ERROR, "ofTrueTypeFont"), 1u);
    EXPECT_TRUE(model(d) == withFont);
    EXPECT_TRUE(d->receiver.isListening());
    EXPECT_TRUE(d->canvas.isAllocated());
    const auto datagram = peer.receive(5s);
    ASSERT_TRUE(datagram.has_value()) << "no announcement on port " << kAnnouncePort;
    EXPECT_EQ(*datagram, testing_support::announcementBytes(1280, 720));
}

}  // namespace
