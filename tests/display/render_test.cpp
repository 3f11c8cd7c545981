// Text rendering, read back from the canvas: the prompt and rows at their
// baselines, the cursor block after the measured cursor text, rows holding a
// line feed, the second column's blanking rectangle, divider and text, the
// grey level, the screen pass, and frames without any font. Where the block
// stands follows from FreeType's own metrics of the font file, not from the
// kit's measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app_fixture.h"

namespace {

using namespace apptest;

ofPixels canvasOf(Display& d) {
    ofPixels p;
    d->canvas.readToPixels(p);
    return p;
}

int at(const ofPixels& p, int x, int y) {
    return p[(static_cast<std::size_t>(y) * p.getWidth() + static_cast<std::size_t>(x)) * 3];
}
bool grey(const ofPixels& p, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * p.getWidth() + x) * 3;
    return p[i] == p[i + 1] && p[i + 1] == p[i + 2];
}

// Count of pixels in [x0, x1) x [y0, y1) that are not black.
int litIn(const ofPixels& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min<int>(y1, p.getHeight()); ++y) {
        for (int x = std::max(0, x0); x < std::min<int>(x1, p.getWidth()); ++x)
            n += at(p, x, y) != 0;
    }
    return n;
}

// The left edge of the 15 x 32 block of grey `level` whose top is `top`, or
// -1 when there is none in that band.
int findBlock(const ofPixels& p, int top, int level) {
    const int w = static_cast<int>(p.getWidth());
    auto column = [&](int x) {
        for (int y = top; y < top + 32; ++y) {
            if (at(p, x, y) != level) return false;
        }
        return true;
    };
    for (int x = 0; x + 15 <= w; ++x) {
        bool full = true;
        for (int i = 0; i < 15 && full; ++i) full = column(x + i);
        if (full) return x;
    }
    return -1;
}

// The exact block: every pixel inside is `level`, the pixels just outside are
// black.
void expectBlock(const ofPixels& p, int left, int top, int level) {
    SCOPED_TRACE("block at " + std::to_string(left) + ", " + std::to_string(top));
    int wrong = 0;
    for (int y = top; y < top + 32; ++y) {
        for (int x = left; x < left + 15; ++x) wrong += at(p, x, y) != level;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(at(p, left - 1, top + 16), 0);
    EXPECT_EQ(at(p, left + 15, top + 16), 0);
    EXPECT_EQ(at(p, left + 7, top - 1), 0);
    EXPECT_EQ(at(p, left + 7, top + 32), 0);
}

// The picture that the font gives `text` drawn alone at (x, baseline).
ofPixels drawnAlone(Display& d, const std::string& text, int x, int baseline, int level) {
    ofFbo reference;
    reference.allocate(d->screenWidth, d->screenHeight, GL_RGB, 0);
    reference.begin();
    ofBackground(0, 0, 0, 255);
    ofSetColor(level);
    d->font.drawString(text, static_cast<float>(x), static_cast<float>(baseline));
    reference.end();
    ofPixels p;
    reference.readToPixels(p);
    return p;
}

// `text` stands on the canvas exactly as the font draws it at (x, baseline):
// compared from x0 to x1 over the band of that row that no neighbouring row
// reaches (30-pixel glyphs: at most 23 above the baseline and 7 below).
void expectText(Display& d, const ofPixels& canvas, const std::string& text, int x, int baseline,
                int level, int x0, int x1) {
    SCOPED_TRACE("\"" + text + "\" at " + std::to_string(x) + ", " + std::to_string(baseline));
    const ofPixels alone = drawnAlone(d, text, x, baseline, level);
    ASSERT_GT(litIn(alone, x0, baseline - 27, x1, baseline + 11), 0);
    int different = 0;
    for (int y = std::max(0, baseline - 27); y < baseline + 11; ++y) {
        for (int px = x0; px < x1; ++px) different += at(alone, px, y) != at(canvas, px, y);
    }
    EXPECT_EQ(different, 0);
}

const testing_support::FontMetrics& metrics() {
    return testing_support::displayFontMetrics();
}

// The width of `text` in whole pixels, as the block's offset takes it.
int width(const std::string& text) {
    return metrics().wholeWidth(text);
}

const std::string kWide(120, 'w');

TEST(Render, PictureRightAfterSetUp) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d->update();
    const ofPixels p = canvasOf(d);
    ASSERT_EQ(p.getTotalBytes(), 1920u * 1080u * 3u);
    const int blockX = 52 + width(">>> ");
    EXPECT_EQ(findBlock(p, 40, 220), blockX);
    expectBlock(p, blockX, 40, 220);
    expectText(d, p, ">>> ", 50, 66, 220, 0, blockX);
    // Nothing else is lit, and what is lit is grey, never brighter than 220.
    EXPECT_EQ(litIn(p, 0, 0, 1920, 1080), litIn(p, 50, 30, blockX + 15, 75));
    EXPECT_EQ(litIn(p, 0, 0, 50, 1080), 0);
    int brightest = 0;
    for (int y = 30; y < 75; ++y) {
        for (int x = 50; x < blockX; ++x) {
            EXPECT_TRUE(grey(p, x, y));
            brightest = std::max(brightest, at(p, x, y));
        }
    }
    EXPECT_EQ(brightest, 220);
}

TEST(Render, BlockOnAnEmptyRowStandsAt52) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver({chars(kWide), chars("")});
    ASSERT_EQ(d->row, 1);
    ASSERT_EQ(d->lines[1], "");
    const ofPixels p = canvasOf(d);
    expectBlock(p, 52, 75, 220);
    EXPECT_EQ(litIn(p, 0, 75, 1920, 1080), 15 * 32);
}

// After "enter" the flags make the cursor text end in one more tab, so the
// block stands after the row's own tab; after literal text it does not.
TEST(Render, BlockAfterATab) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::string cursorText;  // what the block follows
        int row;
    };
    const Case cases[] = {
        {"tab right after enter", {"enter", "tab"}, ">>> \t\t", 1},
        {"a, then tab", {"a", "tab"}, ">>> a\t", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Display d(1920, 1080);
        ASSERT_TRUE(d.ok());
        d.deliver(charsAll(c.texts));
        const ofPixels p = canvasOf(d);
        const int top = 35 * c.row + 40;
        EXPECT_EQ(findBlock(p, top, 220), 52 + width(c.cursorText));
    }

    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver(charsAll({"enter", "tab"}));
    const int bare = 52 + width(">>> ");
    const int space = static_cast<int>(std::lround(metrics().space()));
    EXPECT_EQ(findBlock(canvasOf(d), 75, 220), bare + 4 * space)
        << "four space advances right of the bare prompt's block";

    Display e(1920, 1080);
    ASSERT_TRUE(e.ok());
    e.deliver(charsAll({"a", "tab"}));
    // Where the tab begins: five advances from the prompt's first pen
    // position, beyond the right edge of the "a".
    const testing_support::FontMetrics& m = metrics();
    ASSERT_LE(m.right('a'), m.advance('a'));
    EXPECT_EQ(findBlock(canvasOf(e), 40, 220),
              52 + static_cast<int>(3 * m.advance('>') + m.space() + m.advance('a')))
        << "where the tab begins, not four space advances further";
}

TEST(Render, RowsStand35PixelsApartDownToTheLastRow) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    std::vector<Message> messages;
    for (int i = 0; i < 27; ++i) {
        messages.push_back(chars(std::string(1, static_cast<char>('a' + i % 26))));
        messages.push_back(chars("enter"));
    }
    d.deliver(messages);
    ASSERT_EQ(d->row, 27);
    const ofPixels p = canvasOf(d);
    const int blockX = 52 + width(">>> ");
    expectBlock(p, blockX, 985, 220);
    // Row 26's band reaches the top of the block below it.
    for (int i = 0; i < 27; ++i) {
        expectText(d, p, d->lines[i], 50, 35 * i + 66, 220, 0, i == 26 ? blockX : 400);
    }
    expectText(d, p, ">>> ", 50, 1011, 220, 0, blockX);
}

TEST(Render, SecondColumnBlanksTheRightHalf) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver({chars(kWide)});
    const ofPixels before = canvasOf(d);
    ASSERT_GT(litIn(before, 961, 36, 1920, 75), 0) << "the wide row reaches the right half";
    d.deliver({msg("/print2", "side")});
    const ofPixels p = canvasOf(d);

    for (int y = 0; y < 1080; ++y) ASSERT_EQ(at(p, 960, y), 220) << "divider at y " << y;
    EXPECT_EQ(litIn(p, 961, 0, 1010, 1080), 0);
    const int textEnd = 1010 + width("side") + 1;
    EXPECT_EQ(litIn(p, textEnd, 0, 1920, 1080), 0);
    EXPECT_EQ(litIn(p, 961, 75, 1920, 1080), 0);
    expectText(d, p, "side", 1010, 66, 220, 1000, textEnd);
    // The main column still shows left of the divider.
    for (int y = 30; y < 75; ++y) {
        for (int x = 0; x < 960; ++x) ASSERT_EQ(at(p, x, y), at(before, x, y));
    }
}

// On an odd width the rectangle is screenWidth / 2 wide: the last pixel
// column keeps what the main column drew there.
TEST(Render, OddWidthKeepsTheLastColumn) {
    Display d(1365, 768);
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->halfWidth, 682);
    d.deliver({chars(kWide)});
    const ofPixels before = canvasOf(d);
    ASSERT_GT(litIn(before, 1364, 0, 1365, 768), 0);
    d.deliver({msg("/print2", "")});
    const ofPixels p = canvasOf(d);
    for (int y = 0; y < 768; ++y) {
        ASSERT_EQ(at(p, 682, y), 220) << "divider at y " << y;
        ASSERT_EQ(at(p, 1364, y), at(before, 1364, y)) << "last column at y " << y;
    }
    EXPECT_EQ(litIn(p, 683, 0, 1364, 768), 0);
}

struct LevelCase {
    int brightness;
    int drawn;  // what GL writes for it
    std::size_t warningsPerFrame;
};

TEST(Render, GreyLevels) {
    const LevelCase cases[] = {{128, 128, 0}, {0, 0, 0}, {-20, 0, 0}, {300, 255, 1}, {255, 255, 0}};
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.brightness);
        Display d(1280, 720);
        ASSERT_TRUE(d.ok());
        d.deliver({msg("/brightness", std::int32_t{c.brightness})});
        d.clearLog();
        d->update();
        EXPECT_EQ(d.log().count(OF_LOG_WARNING, kit::kGrayAboveRangeWarning), c.warningsPerFrame);
        const ofPixels one = canvasOf(d);
        const int blockX = 52 + width(">>> ");
        if (c.drawn == 0) {
            EXPECT_EQ(litIn(one, 0, 0, 1280, 720), 0) << "black on black";
        } else {
            expectBlock(one, blockX, 40, c.drawn);
        }

        d.deliver({msg("/print2", "side")});
        d.clearLog();
        d->update();
        EXPECT_EQ(d.log().count(OF_LOG_WARNING, kit::kGrayAboveRangeWarning),
                  2 * c.warningsPerFrame);
        const ofPixels two = canvasOf(d);
        if (c.drawn == 0) {
            EXPECT_EQ(litIn(two, 0, 0, 1280, 720), 0);
        } else {
            for (int y = 0; y < 720; y += 7) EXPECT_EQ(at(two, 640, y), c.drawn);
            expectBlock(two, blockX, 40, c.drawn);
        }
    }
}

// The last level of an update is the one drawn: black is never rendered.
TEST(Render, TheLastLevelOfAnUpdateIsDrawn) {
    Display d(1280, 720);
    ASSERT_TRUE(d.ok());
    d.deliver({msg("/brightness", std::int32_t{0}), msg("/brightness", std::int32_t{220})});
    expectBlock(canvasOf(d), 52 + width(">>> "), 40, 220);
}

// A row of characters outside the font's set measures minus infinity: the
// block lies wholly left of the canvas, and the row draws nothing.
TEST(Render, UnmeasurableRowShowsNoBlock) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver({chars(kWide), chars("\xE2\x82\xAC"), chars("\xF0\x9F\x98\x80")});
    ASSERT_EQ(d->row, 1);
    const ofPixels p = canvasOf(d);
    EXPECT_EQ(litIn(p, 0, 75, 1920, 1080), 0);
    EXPECT_EQ(findBlock(p, 75, 220), -1);
    EXPECT_GT(litIn(p, 0, 30, 1920, 75), 0) << "the row above still shows";
}

// A row that holds a line feed: the text after it is drawn one line height
// of the font lower, from x 50, over the band of the row below; the row is
// measured over all its lines, and the block stays on the row's own band.
TEST(Render, RowWithALineFeed) {
    struct Case {
        const char* name;
        std::string text;  // typed on the prompt row
        std::string first, second;
    };
    const Case cases[] = {
        {"the second line wider", "a\nbcdefgh", ">>> a", "bcdefgh"},
        {"the first line wider", "bcdefgh\nb", ">>> bcdefgh", "b"},
    };
    const int below = 66 + static_cast<int>(std::lround(metrics().lineHeight()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Display d(1920, 1080);
        ASSERT_TRUE(d.ok());
        d.deliver({chars(c.text)});
        ASSERT_EQ(d->row, 0);
        ASSERT_EQ(d->lines[0], c.first + "\n" + c.second);
        const ofPixels p = canvasOf(d);
        const int blockX = 52 + std::max(width(c.first), width(c.second));
        expectBlock(p, blockX, 40, 220);
        EXPECT_EQ(findBlock(p, 75, 220), -1) << "a block on the row below";
        expectText(d, p, c.first, 50, 66, 220, 0, blockX);
        expectText(d, p, c.second, 50, below, 220, 0, 1920);
        // Nothing else is lit: the block and the two lines' bands.
        EXPECT_EQ(litIn(p, 0, below + 11, 1920, 1080), 0);
    }
}

TEST(Render, EmptyRowsAreSkippedAndASpaceRowShowsNothing) {
    Display d(1280, 720);
    ASSERT_TRUE(d.ok());
    d.deliver({msg("/print", ""), msg("/print", " ")});
    ASSERT_EQ(d->row, 4);
    const ofPixels p = canvasOf(d);
    // Rows 1 and 3 (the empty row and the space) show nothing; the prompts
    // of rows 0, 2 and 4 do.
    EXPECT_EQ(litIn(p, 0, 75, 1280, 107), 0);
    EXPECT_EQ(litIn(p, 0, 145, 1280, 177), 0);
    for (int row : {0, 2, 4}) EXPECT_GT(litIn(p, 50, 35 * row + 40, 120, 35 * row + 72), 0);
}

// The screen pass shows the canvas unchanged: drawn at (0, 0) under white,
// whatever grey the canvas pass set.
TEST(Render, ScreenPassShowsTheCanvasUnchanged) {
    Display d(1280, 720);
    ASSERT_TRUE(d.ok());
    d.deliver({chars("abc"), msg("/brightness", std::int32_t{128}), msg("/print2", "side")});
    const ofPixels canvas = canvasOf(d);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    d->draw();
    for (int y : {40, 50, 56, 66, 71, 300}) {
        SCOPED_TRACE(y);
        const auto screen = testing_support::readGlRow(0, 720 - 1 - y, 1280);
        int different = 0;
        for (int x = 0; x < 1280; ++x) different += screen[x * 3] != at(canvas, x, y);
        EXPECT_EQ(different, 0);
    }
}

// Without any font nothing measures wider than 0 and no text is drawn: each
// frame shows the cursor block at x 52 on the current row, and the divider
// once the second column is on.
TEST(Render, WithoutAnyFontOnlyTheBlockAndTheDividerShow) {
    Display d(1280, 720, FontSource::none);
    ASSERT_TRUE(d.ok());
    d->update();
    const ofPixels first = canvasOf(d);
    expectBlock(first, 52, 40, 220);
    EXPECT_EQ(litIn(first, 0, 0, 1280, 720), 15 * 32);

    d.deliver({chars("abc"), chars("tab"), chars("enter"), msg("/print", "out"), chars("x")});
    ASSERT_EQ(d->row, 3);
    const ofPixels typed = canvasOf(d);
    expectBlock(typed, 52, 35 * 3 + 40, 220);
    EXPECT_EQ(litIn(typed, 0, 0, 1280, 720), 15 * 32);

    d.deliver({msg("/print2", "side"), msg("/brightness", std::int32_t{128})});
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        d->update();
        const ofPixels p = canvasOf(d);
        expectBlock(p, 52, 35 * 3 + 40, 128);
        EXPECT_EQ(litIn(p, 0, 0, 640, 720), 15 * 32);
        for (int y = 0; y < 720; ++y) ASSERT_EQ(at(p, 640, y), 128) << "divider at y " << y;
        EXPECT_EQ(litIn(p, 641, 0, 1280, 720), 0);
    }
}

}  // namespace
