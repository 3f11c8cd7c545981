// Frame capture: "/capture" and "/capturing", and the capture step at the end
// of an update, checked on the JPEG files the writer saves, decoded back;
// also without any font. Where the block stands follows from FreeType's own
// metrics of the font file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "app_fixture.h"
#include "file_events.h"
#include "font_metrics.h"

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using testing_support::decodeImageRgb;
using testing_support::FolderWatch;

// The writer saves once more than 8 frames wait.
constexpr int kBatch = 9;

int at(const ofPixels& p, int x, int y) {
    return p[(static_cast<std::size_t>(y) * p.getWidth() + static_cast<std::size_t>(x)) * 3];
}
bool near(int value, int expected, int tolerance) {
    return std::abs(value - expected) <= tolerance;
}

std::set<std::string> asSet(const std::vector<std::string>& names) {
    return std::set<std::string>(names.begin(), names.end());
}

std::string frameName(const std::string& number) {
    return "KelvornFrame" + number + ".jpg";
}

// Fills the rest of a batch with one capture per update, numbered from `first`.
std::set<std::string> fillBatch(Display& d, int frames, int first) {
    std::set<std::string> names;
    for (int i = 0; i < frames; ++i) {
        d.deliver({msg("/capture", std::int32_t{first + i})});
        names.insert(frameName(std::to_string(first + i)));
    }
    return names;
}

TEST(Capture, TheFrameShowsEveryMessageOfItsUpdate) {
    Display d(640, 480);
    ASSERT_TRUE(d.ok());
    FolderWatch watch(d.dataFolder().string());
    ASSERT_TRUE(watch.ok());
    d.deliver({msg("/capturing", true)});
    d.deliver({msg("/capture", std::int32_t{5}), chars("a")});
    EXPECT_FALSE(d->captureRequested);
    fillBatch(d, kBatch - 1, 100);
    ASSERT_EQ(watch.next(kBatch, 60s).size(), static_cast<std::size_t>(kBatch));

    const ofPixels frame = decodeImageRgb(d.dataFolder() / frameName("5"));
    ASSERT_EQ(frame.getWidth(), 640u);
    ASSERT_EQ(frame.getHeight(), 480u);
    // The block follows ">>> a"; without the "a" that spot would be black.
    const testing_support::FontMetrics& metrics = testing_support::displayFontMetrics();
    const int withA = 52 + metrics.wholeWidth(">>> a");
    const int without = 52 + metrics.wholeWidth(">>> ");
    ASSERT_GE(withA, without + 15);
    EXPECT_TRUE(near(at(frame, withA + 7, 56), 220, 12)) << at(frame, withA + 7, 56);
    EXPECT_TRUE(near(at(frame, 600, 300), 0, 8));
}

// One frame per update, under the last number; numbers are the integer's
// bits read as unsigned, in plain decimal.
TEST(Capture, NamesFramesByTheLastNumberOfTheUpdate) {
    Display d(640, 480);
    ASSERT_TRUE(d.ok());
    FolderWatch watch(d.dataFolder().string());
    ASSERT_TRUE(watch.ok());
    d.deliver({msg("/capturing", true)});
    d.deliver({msg("/capture", std::int32_t{3}), msg("/capture", std::int32_t{4})});
    EXPECT_EQ(d->frameNumber, 4u);
    d.deliver({msg("/capture", std::int32_t{-1})});
    EXPECT_EQ(d->frameNumber, 4294967295u);
    d.deliver({msg("/capture", std::int32_t{0})});
    d.deliver({msg("/capture", std::int32_t{2147483647})});
    d.deliver({msg("/capture", std::int32_t{-2147483647 - 1})});
    d.deliver({msg("/capture")});  // no argument: frame 0 again
    d.deliver({msg("/capture", 7.9f)});
    std::set<std::string> expected = fillBatch(d, 2, 20);
    for (const char* n : {"4", "4294967295", "0", "2147483647", "2147483648", "7"}) {
        expected.insert(frameName(n));
    }
    // Nine frames, two of them named 0: the later overwrites the earlier.
    const auto written = watch.next(kBatch, 60s);
    ASSERT_EQ(written.size(), static_cast<std::size_t>(kBatch));
    EXPECT_EQ(asSet(written), expected);
    EXPECT_FALSE(of::filesystem::exists(d.dataFolder() / frameName("3")));
    EXPECT_TRUE(of::filesystem::exists(d.dataFolder() / frameName("4294967295")));
}

// 1366 pixels make rows of 4,098 bytes, not a multiple of 4: the frame holds
// exactly width x height x 3 bytes and a vertical line stays vertical.
TEST(Capture, OddRowLengthsAreNotSkewed) {
    Display d(1366, 768);
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->halfWidth, 683);
    FolderWatch watch(d.dataFolder().string());
    ASSERT_TRUE(watch.ok());
    d.deliver({msg("/capturing", true), msg("/print2", "")});
    fillBatch(d, kBatch, 0);
    ASSERT_EQ(watch.next(kBatch, 60s).size(), static_cast<std::size_t>(kBatch));

    const ofPixels frame = decodeImageRgb(d.dataFolder() / frameName("8"));
    ASSERT_EQ(frame.getWidth(), 1366u);
    ASSERT_EQ(frame.getHeight(), 768u);
    EXPECT_EQ(frame.getTotalBytes(), 1366u * 768u * 3u);
    int off = 0;
    for (int y = 0; y < 768; ++y) {
        off += at(frame, 683, y) < 150 || at(frame, 679, y) > 60 || at(frame, 687, y) > 60;
    }
    EXPECT_EQ(off, 0) << "rows where the divider is not at x 683";
}

// Frames are queued whether or not the writer runs; starting it saves them.
TEST(Capture, FramesWaitForTheWriterToStart) {
    Display d(640, 480);
    ASSERT_TRUE(d.ok());
    FolderWatch watch(d.dataFolder().string());
    ASSERT_TRUE(watch.ok());
    const std::set<std::string> expected = fillBatch(d, kBatch, 40);
    EXPECT_FALSE(d->saver.isThreadRunning());
    EXPECT_TRUE(watch.drain().empty());
    d.deliver({msg("/capturing", true)});
    EXPECT_EQ(asSet(watch.next(kBatch, 60s)), expected);
}

struct CapturingCase {
    const char* name;
    Message message;
    bool capturing;
};

// Only a true value keeps the writer on: a missing argument, or one that is
// not a boolean and does not read as true, stops it.
TEST(Capture, CapturingSwitch) {
    const CapturingCase cases[] = {
        {"true again", msg("/capturing", true), true},
        {"false", msg("/capturing", false), false},
        {"no argument", msg("/capturing"), false},
        {"the string \"yes\"", msg("/capturing", "yes"), false},
        {"the string \"true\"", msg("/capturing", "true"), true},
        {"nil", Message{"/capturing", {Arg{Nil{}}}}, false},
        {"integer 0", msg("/capturing", std::int32_t{0}), false},
        {"integer 3", msg("/capturing", std::int32_t{3}), true},
        {"float -1", msg("/capturing", -1.0f), false},
    };
    for (const CapturingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Display d(640, 480);
        ASSERT_TRUE(d.ok());
        d.deliver({msg("/capturing", true)});
        ASSERT_TRUE(d->saver.isThreadRunning());
        d.deliver({c.message});
        EXPECT_EQ(d->saver.capturing, c.capturing);
        EXPECT_EQ(d->saver.isThreadRunning(), c.capturing);
        EXPECT_EQ(d.log().count(OF_LOG_WARNING, "Cannot start"), 0u);
        EXPECT_FALSE(d->captureRequested);
        EXPECT_EQ(d->frameNumber, 0u);
    }
}

// Without any font the writer saves every frame all the same: the cursor
// block at x 52 on black, and nothing else.
TEST(Capture, WithoutAnyFontFramesAreSaved) {
    Display d(640, 480, FontSource::none);
    ASSERT_TRUE(d.ok());
    FolderWatch watch(d.dataFolder().string());
    ASSERT_TRUE(watch.ok());
    d.deliver({msg("/capturing", true), chars("abc")});
    const std::set<std::string> expected = fillBatch(d, kBatch, 60);
    EXPECT_EQ(asSet(watch.next(kBatch, 60s)), expected);

    const ofPixels frame = decodeImageRgb(d.dataFolder() / frameName("68"));
    ASSERT_EQ(frame.getWidth(), 640u);
    ASSERT_EQ(frame.getHeight(), 480u);
    EXPECT_TRUE(near(at(frame, 52 + 7, 56), 220, 12)) << at(frame, 52 + 7, 56);
    EXPECT_TRUE(near(at(frame, 52 + 7, 40 + 2), 220, 12)) << at(frame, 52 + 7, 42);
    int lit = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const bool nearBlock = x >= 48 && x < 71 && y >= 36 && y < 76;
            lit += !nearBlock && at(frame, x, y) > 16;
        }
    }
    EXPECT_EQ(lit, 0) << "pixels lit away from the block";
}

}  // namespace
