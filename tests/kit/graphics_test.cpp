// Drawing operations, read back from a framebuffer: pixel-exact rectangles
// and lines, unclamped grey with its warning, clears, blending.
#include <gtest/gtest.h>

#include <array>

#include "ofMain.h"
#include "test_support.h"

using testing_support::GlWindow;
using testing_support::LogRecorder;
using testing_support::readGlRow;

namespace {

using Rgb = std::array<int, 3>;

// Each test gets a window of its own, so drawing state such as the colour does not pass from one
// test to the next. Most tests paint through render() and then check the pixels with at() or
// lit().
class GraphicsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(window.ok());
        canvas.allocate(kWidth, kHeight, GL_RGB, 0);
        ASSERT_TRUE(canvas.isAllocated());
    }

    // Runs `paint` into the canvas on black and reads it back.
    template <typename Paint>
    ofPixels render(Paint paint) {
        canvas.begin();
        // lit() takes every pixel that is not black as drawn, so this clear has to come after
        // begin() and before `paint`.
        ofBackground(0, 0, 0, 255);
        paint();
        canvas.end();
        ofPixels pixels;
        canvas.readToPixels(pixels);
        return pixels;
    }

    static Rgb at(const ofPixels& p, int x, int y) {
        // Three bytes per pixel, rows from the top, without a range check. The cast makes the
        // whole product a size_t.
        const std::size_t i = (static_cast<std::size_t>(y) * p.getWidth() + x) * 3;
        return {p[i], p[i + 1], p[i + 2]};
    }

    // The set of lit pixels' bounding box and count.
    struct Lit {
        // With nothing lit the minima stay at 1 << 30, the maxima at -1 and the count at 0, so a
        // blank picture cannot match any expected box.
        int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1, count = 0;
    };
    static Lit lit(const ofPixels& p) {
        Lit l;
        for (int y = 0; y < static_cast<int>(p.getHeight()); ++y) {
            for (int x = 0; x < static_cast<int>(p.getWidth()); ++x) {
                if (at(p, x, y) == Rgb{0, 0, 0}) continue;
                l.minX = std::min(l.minX, x);
                l.minY = std::min(l.minY, y);
                l.maxX = std::max(l.maxX, x);
                l.maxY = std::max(l.maxY, y);
                ++l.count;
            }
        }
        return l;
    }

    // The lit pixels fill the box from (minX, minY) to (maxX, maxY) whole, and
    // nothing outside it is lit.
    static void expectLitExactly(const ofPixels& p, int minX, int minY, int maxX, int maxY) {
        const Lit l = lit(p);
        EXPECT_EQ(l.minX, minX);
        EXPECT_EQ(l.minY, minY);
        EXPECT_EQ(l.maxX, maxX);
        EXPECT_EQ(l.maxY, maxY);
        // The bounds are inclusive, hence the + 1. A bounding box alone would accept holes; the
        // count rules them out. The box from (52, 40) to (66, 71) needs 15 * 32 = 480 pixels.
        EXPECT_EQ(l.count, (maxX - minX + 1) * (maxY - minY + 1));
    }

    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;
    // Declared before the canvas, so it is destroyed after it and the framebuffer is released
    // while its context still exists.
    GlWindow window;
    ofFbo canvas;
};

TEST_F(GraphicsTest, RectanglesFillExactlyTheirPixels) {
    struct Case {
        float x, y, w, h;
        int minX, minY, maxX, maxY;
    };
    // The last pixel is start + size - 1: 52 + 15 - 1 = 66 across and 40 + 32 - 1 = 71 down. The
    // last rectangle would reach column 1999 and is cut at 1919.
    const Case cases[] = {
        {52, 40, 15, 32, 52, 40, 66, 71},                // a cursor block
        {960, 0, 960, 1080, 960, 0, 1919, 1079},         // the blanking half
        {0, 0, 1, 1, 0, 0, 0, 0},                        // one pixel at the origin
        {1900, 1070, 100, 100, 1900, 1070, 1919, 1079},  // cut off at the edges
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const ofPixels p = render([&] {
            ofSetColor(220);
            ofDrawRectangle(c.x, c.y, c.w, c.h);
        });
        expectLitExactly(p, c.minX, c.minY, c.maxX, c.maxY);
        EXPECT_EQ(at(p, c.minX, c.minY), (Rgb{220, 220, 220}));
    }
}

TEST_F(GraphicsTest, LinesLightExactlyTheColumnOrRowTheyName) {
    struct Case {
        float x1, y1, x2, y2;
        int minX, minY, maxX, maxY;
    };
    // The end with the larger coordinate is not lit, whichever way the line is drawn: from 0 to
    // 1080 and from 1080 to 0 both light rows 0 to 1079, and from 0 to 10 lights rows 0 to 9.
    const Case cases[] = {
        {960, 0, 960, 1080, 960, 0, 960, 1079},  // the divider, full height
        {682, 1080, 682, 0, 682, 0, 682, 1079},  // drawn upward
        {0, 35, 1920, 35, 0, 35, 1919, 35},      // a horizontal rule
        {1919, 0, 1919, 10, 1919, 0, 1919, 9},   // the last column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " to " +
                     std::to_string(c.x2) + "," + std::to_string(c.y2));
        const ofPixels p = render([&] {
            ofSetColor(220);
            ofDrawLine(c.x1, c.y1, c.x2, c.y2);
        });
        expectLitExactly(p, c.minX, c.minY, c.maxX, c.maxY);
    }
}

TEST_F(GraphicsTest, DiagonalLineRunsBetweenItsEndPixels) {
    const ofPixels p = render([] {
        ofSetColor(255);
        ofDrawLine(10, 10, 20, 20);
    });
    const Lit l = lit(p);
    EXPECT_EQ(l.minX, 10);
    EXPECT_EQ(l.minY, 10);
    // The end pixel may be lit or left out, as GL's line rules allow, so both 19 and 20 pass. The
    // count then has to be 10 or 11 to match.
    EXPECT_LE(l.maxX, 20);
    EXPECT_GE(l.maxX, 19);
    // One pixel per column: 1 pixel wide.
    EXPECT_EQ(l.count, l.maxX - l.minX + 1);
}

TEST_F(GraphicsTest, GreyIsNotClampedByTheKitAndWarnsFrom256) {
    struct Case {
        int grey;
        int drawn;
        bool warns;
    };
    // 255 is the last value without a warning and 256 the first with one. A negative grey is drawn
    // as black and does not warn, so the check looks at the upper end only.
    const Case cases[] = {
        {0, 0, false},    {220, 220, false}, {255, 255, false},
        {256, 255, true}, {300, 255, true},  {-5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("grey " + std::to_string(c.grey));
        // One recorder for each case, so that the count starts from zero and a single ofSetColor()
        // call must give exactly one warning.
        LogRecorder log;
        const ofPixels p = render([&] {
            ofSetColor(c.grey);
            ofDrawRectangle(0, 0, 4, 4);
        });
        EXPECT_EQ(at(p, 1, 1), (Rgb{c.drawn, c.drawn, c.drawn}));
        const std::size_t warnings =
            log.count(OF_LOG_WARNING,
                      "ofSetColor(): gray value > 255, perhaps you want ofSetHexColor(int "
                      "hexColor) instead?");
        EXPECT_EQ(warnings, c.warns ? 1u : 0u);
        for (const auto& line : log.lines()) {
            if (line.level == OF_LOG_WARNING) {
                EXPECT_EQ(line.module, "ofGraphics");
            }
        }
    }
}

TEST_F(GraphicsTest, BackgroundClearsAtOnceAndClearLeavesTheBackground) {
    // render() has just cleared the canvas to black, so the new colour can only show if
    // ofBackground() clears at once and does not wait for the next frame. Two opposite corners
    // stand for the whole area.
    const ofPixels bg = render([] { ofBackground(17, 34, 51, 255); });
    EXPECT_EQ(at(bg, 0, 0), (Rgb{17, 34, 51}));
    EXPECT_EQ(at(bg, kWidth - 1, kHeight - 1), (Rgb{17, 34, 51}));

    const ofPixels grey = render([] { ofBackground(90); });
    EXPECT_EQ(at(grey, 100, 100), (Rgb{90, 90, 90}));

    const ofPixels cleared = render([] {
        ofBackground(90);
        // The two-argument form takes a grey and an alpha. Its 12 must replace the 90 painted just
        // before.
        ofClear(12, 255);
    });
    EXPECT_EQ(at(cleared, 5, 5), (Rgb{12, 12, 12}));
    const ofPixels rgb = render([] { ofClear(1, 2, 3, 255); });
    EXPECT_EQ(at(rgb, 5, 5), (Rgb{1, 2, 3}));
}

TEST_F(GraphicsTest, TranslucentColourBlendsOverWhatLiesBeneath) {
    const ofPixels p = render([] {
        ofSetColor(200);
        ofDrawRectangle(0, 0, 10, 10);
        // The half-transparent black covers x 0 to 4 only. The pixel at (7, 5) keeps its 200 and
        // shows that the blend stays inside the rectangle.
        ofSetColor(0, 0, 0, 128);
        ofDrawRectangle(0, 0, 5, 10);
    });
    EXPECT_EQ(at(p, 7, 5), (Rgb{200, 200, 200}));
    const Rgb blended = at(p, 2, 5);
    // 200 * (1 - 128/255) = 99.6
    EXPECT_NEAR(blended[0], 100, 1);
}

TEST_F(GraphicsTest, ScreenDrawingHasItsOriginTopLeft) {
    // No canvas is bound here, so the drawing goes to the window itself and is read back through
    // GL directly.
    ofBackground(0);
    ofSetColor(255);
    ofDrawRectangle(0, 0, 3, 2);
    // GL counts rows from the bottom: the screen's top row is GL row h - 1.
    const auto top = readGlRow(0, ofGetHeight() - 1, 4);
    const auto third = readGlRow(0, ofGetHeight() - 3, 1);
    // Three values per pixel: index 6 is the red of pixel 2, the last one inside the 3-wide
    // rectangle, and index 9 that of pixel 3, just outside. Row h - 3 is y 2, the first row below
    // its 2 rows.
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[6], 255);
    EXPECT_EQ(top[9], 0);
    EXPECT_EQ(third[0], 0);
}

TEST(GraphicsWithoutWindowTest, DrawingWithoutAContextDoesNothingAndDoesNotCrash) {
    ofBackground(10);
    ofClear(0, 0);
    // Grey 100 and background 10 are set while no window exists, so that the check at the end can
    // tell whether they leak into a window opened later.
    ofSetColor(100);
    ofDrawRectangle(0, 0, 5, 5);
    ofDrawLine(0, 0, 5, 5);
    ofDrawLine(0, 0, 0, 5);
    GlWindow window;
    ASSERT_TRUE(window.ok());
    // A new window starts from the kit's defaults: white, black background.
    ofFbo fbo;
    fbo.allocate(4, 4, GL_RGB, 0);
    fbo.begin();
    ofClear(0, 255);
    // No colour is set since the window opened, on purpose: the default white must show as 255,
    // where a leftover grey would show as 100.
    ofDrawRectangle(0, 0, 4, 4);
    fbo.end();
    ofPixels p;
    fbo.readToPixels(p);
    // 4 * 4 pixels of 3 bytes make 48. Asserted first, as the next line reads from the buffer.
    ASSERT_EQ(p.size(), 48u);
    EXPECT_EQ(p[0], 255);
}

}  // namespace
