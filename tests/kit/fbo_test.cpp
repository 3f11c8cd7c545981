// ofFbo: allocation, drawing in canvas pixels, reading back top row first,
// drawing onto the screen, and the do-nothing behaviour when unallocated.
#include <gtest/gtest.h>

#include <array>

#include "ofMain.h"
#include "test_support.h"

using testing_support::GlWindow;
using testing_support::LogRecorder;
using testing_support::readGlRow;
using testing_support::XvfbServer;

namespace {

using Rgb = std::array<int, 3>;

// Assumes three channels and rows packed without padding: in an 11-pixel-wide image, (2, 1) starts
// at (11 + 2) * 3 = 39. Nothing is checked here, so callers must pass a point inside the image.
Rgb pixelAt(const ofPixels& pixels, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * pixels.getWidth() + x) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

// The screen keeps its top row at the top of GL's window, GL row h - 1.
Rgb screenPixel(int x, int y) {
    const auto row = readGlRow(x, ofGetHeight() - 1 - y, 1);
    return {row[0], row[1], row[2]};
}

// Black canvas, a grey-200 rectangle and a grey-90 vertical line.
struct Scene {
    // Canvas pixels counted from the top-left corner. Either shape may touch the canvas edge or
    // lie beyond it; the checks drop points that fall outside.
    int rectX, rectY, rectW, rectH;
    int lineX;
};

// The line is drawn after the rectangle and so wins wherever they overlap. expectedAt() tests the
// line first for the same reason, and the two must change together.
void drawScene(ofFbo& fbo, const Scene& s) {
    fbo.begin();
    ofBackground(0, 0, 0, 255);
    ofSetColor(200);
    ofDrawRectangle(s.rectX, s.rectY, s.rectW, s.rectH);
    ofSetColor(90);
    ofDrawLine(s.lineX, 0, s.lineX, fbo.getHeight());
    fbo.end();
}

Rgb expectedAt(const Scene& s, int x, int y) {
    if (x == s.lineX) return {90, 90, 90};
    // The far edges are exclusive: a rectangle at x 52 with width 15 covers columns 52 to 66, and
    // column 67 is black again.
    if (x >= s.rectX && x < s.rectX + s.rectW && y >= s.rectY && y < s.rectY + s.rectH) {
        return {200, 200, 200};
    }
    return {0, 0, 0};
}

// Checks every pixel of the rectangle's border, both sides of it, the line
// column and its neighbours over the full height, and the four corners.
void checkScene(const ofPixels& pixels, const Scene& s, int w, int h) {
    // These must hold before any pixel is indexed, since pixelAt() trusts the size and channel
    // count. A failed ASSERT leaves only this function, not the calling test.
    ASSERT_EQ(pixels.getWidth(), static_cast<std::size_t>(w));
    ASSERT_EQ(pixels.getHeight(), static_cast<std::size_t>(h));
    ASSERT_EQ(pixels.getNumChannels(), 3u);
    // Rules out row padding: a 1365-pixel row must take 4095 bytes, not the 4096 that 4-byte
    // alignment would give.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(w) * h * 3);
    std::vector<std::pair<int, int>> points = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
    // Walks the top and bottom edges, one pixel past each corner. The four y values are the row
    // just outside, the first row, the last row and the row just outside again, so a shift or a
    // wrong size by one pixel shows up.
    for (int x = s.rectX - 1; x <= s.rectX + s.rectW; ++x) {
        for (int y : {s.rectY - 1, s.rectY, s.rectY + s.rectH - 1, s.rectY + s.rectH}) {
            points.emplace_back(x, y);
        }
    }
    for (int y = s.rectY - 1; y <= s.rectY + s.rectH; ++y) {
        for (int x : {s.rectX - 1, s.rectX, s.rectX + s.rectW - 1, s.rectX + s.rectW}) {
            points.emplace_back(x, y);
        }
    }
    for (int y = 0; y < h; ++y) {
        // The columns on either side prove that the line is exactly one pixel wide and not
        // shifted.
        for (int x : {s.lineX - 1, s.lineX, s.lineX + 1}) points.emplace_back(x, y);
    }
    int wrong = 0;
    for (const auto& [x, y] : points) {
        // The points were gathered without regard to the canvas. On the 1x1 canvas the rectangle's
        // outer points and the whole line fall outside, leaving only (0, 0) to compare.
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        // The increment runs only on a mismatch, so all mismatches are counted but only the first
        // five are printed. A point listed twice counts twice.
        if (pixelAt(pixels, x, y) != expectedAt(s, x, y) && ++wrong <= 5) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << pixelAt(pixels, x, y)[0]
                          << " not " << expectedAt(s, x, y)[0];
        }
    }
    EXPECT_EQ(wrong, 0);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own window. The
// window outlives the test body's locals, so framebuffers declared there are destroyed while it
// still exists.
class FboTest : public ::testing::Test {
  protected:
    GlWindow window;
};

TEST_F(FboTest, ReadsBackTheDrawnPixelsTopRowFirstAtAnyWidth) {
    ASSERT_TRUE(window.ok());
    // The 1365x31 case puts the rectangle flush with the right and bottom edges: 1300 + 65 = 1365
    // and 29 + 2 = 31. In the 1x1 case the line at x 5 lies off the canvas and must leave no
    // trace.
    struct Case {
        int w, h;
        Scene scene;
    };
    // Odd widths give RGB rows that are no multiple of 4 bytes.
    const Case cases[] = {
        {1024, 768, {52, 40, 15, 32, 512}},
        {1366, 100, {3, 0, 100, 7, 683}},
        {1365, 31, {1300, 29, 65, 2, 682}},
        {7, 5, {1, 1, 2, 3, 6}},
        {1, 1, {0, 0, 1, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ofFbo fbo;
        fbo.allocate(c.w, c.h, GL_RGB, 0);
        ASSERT_TRUE(fbo.isAllocated());
        EXPECT_EQ(fbo.getWidth(), c.w);
        EXPECT_EQ(fbo.getHeight(), c.h);
        drawScene(fbo, c.scene);
        ofPixels pixels;
        fbo.readToPixels(pixels);
        checkScene(pixels, c.scene, c.w, c.h);
    }
}

TEST_F(FboTest, ReadingIgnoresAndKeepsTheCallersPackAlignment) {
    ASSERT_TRUE(window.ok());
    const Scene scene{2, 1, 3, 2, 9};
    // A row of 11 RGB pixels is 33 bytes. Alignments 2, 4 and 8 would pad it to 34, 36 and 40, so
    // a read that obeyed the caller's setting would shift every row after the first.
    for (int alignment : {1, 2, 4, 8}) {
        SCOPED_TRACE("alignment " + std::to_string(alignment));
        ofFbo fbo;
        fbo.allocate(11, 5, GL_RGB, 0);
        drawScene(fbo, scene);
        // Set after drawing and right before the read, so this is the value readToPixels() meets
        // and has to put back.
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        ofPixels pixels;
        fbo.readToPixels(pixels);
        checkScene(pixels, scene, 11, 5);
        GLint after = 0;
        glGetIntegerv(GL_PACK_ALIGNMENT, &after);
        EXPECT_EQ(after, alignment);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

TEST_F(FboTest, NewFramebufferIsTransparentBlackAndClearKeepsNoAlpha) {
    ASSERT_TRUE(window.ok());
    ofFbo fbo;
    fbo.allocate(16, 8, GL_RGB, 0);
    ofPixels pixels;
    // Nothing has been drawn yet, so the zeros must come from allocate() itself; GL leaves new
    // texture storage undefined when no data is supplied.
    fbo.readToPixels(pixels);
    ASSERT_EQ(pixels.size(), 16u * 8 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0) << i;

    fbo.begin();
    // White first, so that the zeros read afterwards can only come from ofClear() and not be left
    // over from allocation.
    ofBackground(255);
    ofClear(0, 0);
    fbo.end();
    fbo.readToPixels(pixels);
    for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0) << i;
}

TEST_F(FboTest, EndRestoresColourBackgroundAndScreenView) {
    ASSERT_TRUE(window.ok());
    ofBackground(30);
    ofSetColor(10, 20, 40);
    ofFbo fbo;
    fbo.allocate(64, 32, GL_RGB, 0);
    fbo.begin();
    // Colour and background inside the canvas differ from those set on the screen before, so a
    // value leaking past end() would be visible below.
    ofBackground(77);
    ofSetColor(250);
    ofDrawRectangle(0, 0, 8, 8);
    fbo.end();

    // The colour of before begin() draws on the screen, at the screen's own
    // coordinates; the background of before clears it.
    ofClear(0, 0);
    // Covers x 100 to 103 and y 50 to 53, so (101, 51) is inside and (99, 51) just left of it. A
    // view still sized for the 64x32 canvas would put it elsewhere.
    ofDrawRectangle(100, 50, 4, 4);
    EXPECT_EQ(screenPixel(101, 51), (Rgb{10, 20, 40}));
    EXPECT_EQ(screenPixel(99, 51), (Rgb{0, 0, 0}));
    ofBackground(77);  // sets and clears: proves clearing works, then restore
    EXPECT_EQ(screenPixel(0, 0), (Rgb{77, 77, 77}));
    ofBackground(30);
    EXPECT_EQ(screenPixel(ofGetWidth() - 1, ofGetHeight() - 1), (Rgb{30, 30, 30}));
}

TEST_F(FboTest, DrawShowsTheCanvasUprightMultipliedByTheColour) {
    ASSERT_TRUE(window.ok());
    ofFbo fbo;
    fbo.allocate(40, 20, GL_RGB, 0);
    fbo.begin();
    ofBackground(0);
    ofSetColor(200);
    ofDrawRectangle(0, 0, 5, 3);  // top-left corner only
    fbo.end();

    struct Case {
        int colour;
        int expected;
    };
    // The canvas grey is scaled by colour / 255: 200 stays 200 at 255 and becomes 0 at 0.
    const Case cases[] = {{255, 200}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("colour " + std::to_string(c.colour));
        ofBackground(60);
        ofSetColor(c.colour);
        // At (10, 7) the 40x20 canvas covers x 10 to 49 and y 7 to 26, and its grey corner x 10 to
        // 14 and y 7 to 9. The points below sit on both sides of those limits; background 60 tells
        // bare screen from black canvas. An upside-down canvas would show the grey at the bottom.
        fbo.draw(10, 7);
        EXPECT_EQ(screenPixel(10, 7), (Rgb{c.expected, c.expected, c.expected}));
        EXPECT_EQ(screenPixel(14, 9), (Rgb{c.expected, c.expected, c.expected}));
        EXPECT_EQ(screenPixel(15, 9), (Rgb{0, 0, 0}));
        EXPECT_EQ(screenPixel(14, 10), (Rgb{0, 0, 0}));
        EXPECT_EQ(screenPixel(49, 26), (Rgb{0, 0, 0}));
        EXPECT_EQ(screenPixel(50, 26), (Rgb{60, 60, 60}));
        EXPECT_EQ(screenPixel(9, 7), (Rgb{60, 60, 60}));
        EXPECT_EQ(screenPixel(10, 27), (Rgb{60, 60, 60}));
    }
    ofSetColor(255);
}

TEST_F(FboTest, UnallocatedFramebufferDoesNothing) {
    ASSERT_TRUE(window.ok());
    LogRecorder log;
    ofFbo fbo;
    EXPECT_FALSE(fbo.isAllocated());
    fbo.allocate(0, 10, GL_RGB, 0);
    EXPECT_FALSE(fbo.isAllocated());
    // Counted before the next refused call, so the single error belongs to the zero width alone.
    EXPECT_EQ(log.count(OF_LOG_ERROR, "must be above 0"), 1u);
    fbo.allocate(10, -1, GL_RGB, 0);
    EXPECT_FALSE(fbo.isAllocated());

    // Drawing between begin and end goes to the screen, and draw adds nothing.
    ofBackground(0);
    ofSetColor(255);
    fbo.begin();
    ofDrawRectangle(0, 0, 3, 3);
    fbo.end();
    fbo.draw(0, 0);
    EXPECT_EQ(screenPixel(1, 1), (Rgb{255, 255, 255}));
    EXPECT_EQ(screenPixel(4, 4), (Rgb{0, 0, 0}));

    // Given a size beforehand, so the empty result shows that the read discards old contents
    // instead of leaving them to pass for a picture.
    ofPixels pixels;
    pixels.allocate(4, 4, 3);
    fbo.readToPixels(pixels);
    EXPECT_FALSE(pixels.isAllocated());
    EXPECT_EQ(pixels.size(), 0u);
}

TEST_F(FboTest, MultisamplingIsIgnoredWithAWarning) {
    ASSERT_TRUE(window.ok());
    LogRecorder log;
    ofFbo fbo;
    fbo.allocate(8, 8, GL_RGB, 4);
    EXPECT_TRUE(fbo.isAllocated());
    EXPECT_EQ(log.count(OF_LOG_WARNING, "multisampling"), 1u);
}

TEST_F(FboTest, RgbaFramebufferReadsFourChannels) {
    ASSERT_TRUE(window.ok());
    ofFbo fbo;
    fbo.allocate(5, 3, GL_RGBA, 0);
    fbo.begin();
    // Four different values, so swapped channels or a lost alpha cannot go unnoticed.
    ofClear(10, 20, 30, 40);
    fbo.end();
    ofPixels pixels;
    fbo.readToPixels(pixels);
    ASSERT_EQ(pixels.getNumChannels(), 4u);
    ASSERT_EQ(pixels.size(), 5u * 3 * 4);
    EXPECT_EQ(pixels[0], 10);
    EXPECT_EQ(pixels[1], 20);
    EXPECT_EQ(pixels[2], 30);
    EXPECT_EQ(pixels[3], 40);
}

TEST_F(FboTest, MovingTakesTheFramebuffer) {
    ASSERT_TRUE(window.ok());
    ofFbo a;
    a.allocate(6, 4, GL_RGB, 0);
    a.begin();
    ofClear(99, 255);
    a.end();
    ofFbo b(std::move(a));
    // A moved-from framebuffer has to report itself unallocated, otherwise two objects would claim
    // the same GL resources.
    EXPECT_FALSE(a.isAllocated());
    ASSERT_TRUE(b.isAllocated());
    ofPixels pixels;
    b.readToPixels(pixels);
    ASSERT_EQ(pixels.size(), 6u * 4 * 3);
    EXPECT_EQ(pixels[0], 99);
    // Move assignment back into the emptied object, which must become usable again.
    a = std::move(b);
    EXPECT_TRUE(a.isAllocated());
    EXPECT_FALSE(b.isAllocated());
}

// Uses no fixture, because FboTest would open a window before the body and the first allocation
// must run without a context.
TEST(FboWithoutWindowTest, RefusesToAllocateAndOutlivesItsContext) {
    LogRecorder log;
    ofFbo early;
    early.allocate(8, 8, GL_RGB, 0);
    EXPECT_FALSE(early.isAllocated());
    EXPECT_EQ(log.count(OF_LOG_ERROR, "no GL context"), 1u);

    // Held by pointer so that it outlives the window in the block below and can be destroyed at a
    // chosen moment.
    auto survivor = std::make_unique<ofFbo>();
    {
        GlWindow window;
        ASSERT_TRUE(window.ok());
        survivor->allocate(8, 8, GL_RGB, 0);
        EXPECT_TRUE(survivor->isAllocated());
    }
    // Its context has gone: it must neither report itself usable nor touch GL.
    EXPECT_FALSE(survivor->isAllocated());
    ofPixels pixels;
    survivor->readToPixels(pixels);
    EXPECT_FALSE(pixels.isAllocated());
    // A new context may hand out the same GL object numbers again, so the survivor must not take
    // this one for its own.
    GlWindow again;
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(survivor->isAllocated());
    // Destroyed while the second window is open, the case where deleting by stale number could hit
    // another context's objects.
    survivor.reset();
}

// Under Xvfb: the screen is the X screen's size, not the size asked, and a
// screen-sized canvas reads back exactly.
TEST(FboOnXvfbTest, ScreenSizedCanvasReadsBackExactly) {
    struct Case {
        int w, h;
    };
    const Case cases[] = {{1920, 1080}, {1366, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Declared before the window, so that in each round the window closes before its X server
        // ends.
        XvfbServer xvfb(c.w, c.h);
        ASSERT_TRUE(xvfb.ok());
        GlWindow window;
        ASSERT_TRUE(window.ok());
        EXPECT_EQ(ofGetScreenWidth(), c.w);
        EXPECT_EQ(ofGetScreenHeight(), c.h);
        ofFbo fbo;
        fbo.allocate(ofGetScreenWidth(), ofGetScreenHeight(), GL_RGB, 0);
        ASSERT_TRUE(fbo.isAllocated());
        const Scene scene{52, 40, 15, 32, c.w / 2};
        drawScene(fbo, scene);
        // With 4-byte alignment the 1366-pixel rows, 4098 bytes each, would be padded to 4100; the
        // 1920-pixel rows, 5760 bytes, need no padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        ofPixels pixels;
        fbo.readToPixels(pixels);
        checkScene(pixels, scene, c.w, c.h);

        ofBackground(0);
        ofSetColor(255);
        fbo.draw(0, 0);
        EXPECT_EQ(screenPixel(52, 40), (Rgb{200, 200, 200}));
        // The line must reach the last screen row and stay one pixel wide, which fails if the
        // canvas is scaled or offset on its way to the screen.
        EXPECT_EQ(screenPixel(c.w / 2, c.h - 1), (Rgb{90, 90, 90}));
        EXPECT_EQ(screenPixel(c.w / 2 + 1, c.h - 1), (Rgb{0, 0, 0}));
    }
}

}  // namespace
