// ofTrueTypeFont: lookup (data folder, then fontconfig), the measure of
// stringWidth and where drawString puts ink, on DejaVu Sans Mono. Expected
// widths and positions come from FreeType's own metrics of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "font_metrics.h"
#include "ofAppRunner.h"
#include "ofFbo.h"
#include "ofGraphics.h"
#include "ofTrueTypeFont.h"
#include "ofUtils.h"
#include "test_support.h"

namespace {

namespace fs = of::filesystem;
using testing_support::fontconfigMatch;
using testing_support::FontMetrics;
using testing_support::LogRecorder;
using testing_support::NoFontconfigFonts;
using testing_support::TempDir;

// The width expected for text in which nothing can be measured, such as "\n" or a stray "\xA9". It
// differs from the 0 expected for "" and for a single tab.
constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();
// A face with kerning, which the monospaced one lacks. It is loaded by its absolute path, with no
// copy in the data folder.
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The GL window is shared by the whole suite, while the data folder and the reference metrics are
// made anew for each test, since gtest builds a new fixture object every time.
class FontTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { window_ = new testing_support::GlWindow(); }
    static void TearDownTestSuite() {
        // FontWithoutWindow at the end asserts that no window is open, so this one has to be
        // closed when the suite ends and not left to the end of the program.
        delete window_;
        window_ = nullptr;
    }

    // The data folder root and the global resolution are process-wide and outlive a test, so both
    // are set again before each one. A fatal failure here keeps gtest from running the test body.
    void SetUp() override {
        ASSERT_TRUE(window_->ok());
        ofSetDataPathRoot(data_.path());
        ofTrueTypeFont::setGlobalDpi(72);
    }

    // DejaVu Sans Mono as "Monaco.ttf" in the data folder, loaded as the
    // application loads its font.
    void loadMonaco(ofTrueTypeFont& font) {
        // A failed ASSERT returns from this helper only. The calling test goes on with a font that
        // is not loaded and fails at its own checks.
        ASSERT_TRUE(testing_support::copyFile(testing_support::dejaVuSansMono(),
                                              data_ / "Monaco.ttf", 0644));
        // The last argument 0 takes the global resolution, 72 after SetUp. Size and resolution
        // must agree with those of mono_, or every expected width and box is off.
        ASSERT_TRUE(font.load("Monaco.ttf", 30, true, true, false, 0.3f, 0));
    }

    static testing_support::GlWindow* window_;
    TempDir data_;
    // The reference for fonts loaded at size 30 and 72 dpi only. Tests that use another file, size
    // or resolution build their own.
    FontMetrics mono_{testing_support::dejaVuSansMono(), 30, 72};
};

testing_support::GlWindow* FontTest::window_ = nullptr;

// EXPECT_FLOAT_EQ tolerates a few units in the last place, and by that measure the largest finite
// floats count as equal to infinity. An infinite expectation is therefore compared exactly.
void expectWidth(float actual, float expected) {
    if (std::isinf(expected)) {
        EXPECT_EQ(actual, expected);
    } else {
        EXPECT_FLOAT_EQ(actual, expected);
    }
}

// ------------------------------------------------------------------ measure

TEST_F(FontTest, StringWidthFollowsTheMeasure) {
    ofTrueTypeFont font;
    loadMonaco(font);
    const FontMetrics& m = mono_;
    const float A = m.space();
    const float se = m.spaceExtent();
    // The expectations below leave kerning out: the monospaced face has none.
    ASSERT_EQ(m.kerning('>', '>'), 0.0f);
    ASSERT_EQ(m.kerning('a', 'b'), 0.0f);
    // The larger of two right edges: the ink of the third '>', which starts after two advances,
    // and the end of the trailing space. With advances of 18 pixels the second is 3 * 18 + 18 + se
    // = 72 + se.
    const float prompt = std::max(2 * m.advance('>') + m.right('>'), 3 * m.advance('>') + A + se);

    struct Case {
        const char* what;
        std::string text;
        float expected;
    };
    // A tab reaches only to where it begins but moves the pen by 4 * A, so one tab measures 0 and
    // two measure 4 * 18 = 72. A space reaches A + se beyond its start, and a leading one has its
    // A taken off again, which leaves se for " ". The literal "a\xA9" is split before "b" because
    // b is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {"empty", "", 0.0f},
        {"prompt, trailing space in full", ">>> ", prompt},
        {"prompt and one tab: the tab adds nothing", ">>> \t",
         std::max(prompt, 3 * m.advance('>') + A)},
        {"prompt and two tabs: the first counts in full", ">>> \t\t",
         std::max(prompt, 3 * m.advance('>') + A + 4 * A)},
        {"a then tab: up to where the tab begins", "a\t", std::max(m.right('a'), m.advance('a'))},
        {"tab alone", "\t", 0.0f},
        {"two tabs", "\t\t", 4 * A},
        {"leading spaces: the first advance does not count", "  a",
         std::max(2 * A + se, 2 * A + m.right('a')) - A},
        {"trailing spaces count in full", "a  ", m.advance('a') + 2 * A + se},
        {"one space", " ", se},
        {"e acute as two bytes", "\xC3\xA9", m.right(0xE9)},
        {"y diaeresis, the last of the set", "\xC3\xBF", m.right(0xFF)},
        {"lone continuation byte", "\xA9", kMinusInfinity},
        {"continuation byte between glyphs moves nothing",
         "a\xA9"
         "b",
         m.advance('a') + m.right('b')},
        {"truncated sequence", "\xC3", kMinusInfinity},
        {"Latin-1 byte is not UTF-8", "\xE9", kMinusInfinity},
        {"overlong space", "\xC0\xA0", kMinusInfinity},
        {"surrogate", "\xED\xA0\x80", kMinusInfinity},
        {"above U+00FF only", "\xC4\x80\xE2\x82\xAC\xE6\x97\xA5\xF0\x9F\x98\x80", kMinusInfinity},
        {"prompt then euro sign", ">>> \xE2\x82\xAC", prompt},
        {"control characters", "\x01\x1B\r", kMinusInfinity},
        {"newline alone", "\n", kMinusInfinity},
        {"newline: over all lines, the second longer", "ab\ncde",
         2 * m.advance('c') + m.right('e')},
        {"newline: over all lines, the first longer", "abc\nd", 2 * m.advance('a') + m.right('c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectWidth(font.stringWidth(c.text), c.expected);
    }
}

TEST_F(FontTest, StringWidthAddsTheFontsKerning) {
    const FontMetrics sans(kDejaVuSans, 30, 72);
    ASSERT_NE(sans.kerning('A', 'V'), 0.0f) << "the test needs a kerned pair";
    ofTrueTypeFont font;
    ASSERT_TRUE(font.load(kDejaVuSans, 30));
    EXPECT_FLOAT_EQ(font.stringWidth("AV"),
                    sans.advance('A') + sans.kerning('A', 'V') + sans.right('V'));
    // A tab, a newline or a character outside the set breaks the pair.
    EXPECT_FLOAT_EQ(font.stringWidth("A\xE2\x82\xAC"
                                     "V"),
                    sans.advance('A') + sans.right('V'));
}

TEST_F(FontTest, ResolutionZeroMeansTheGlobalOne) {
    struct Case {
        int globalDpi;
        int dpi;
        int effective;
    };
    // A dpi of 0 falls back to the global value and any other value overrides it. Size 30 comes to
    // 30 * dpi / 72 pixels to the em: 30 at 72 dpi, 60 at 144 and 40 at 96, so a wrong choice
    // shows in every metric.
    const Case cases[] = {{72, 0, 72}, {144, 0, 144}, {144, 72, 72}, {72, 96, 96}};
    ASSERT_TRUE(
        testing_support::copyFile(testing_support::dejaVuSansMono(), data_ / "Monaco.ttf", 0644));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "global " << c.globalDpi << ", dpi " << c.dpi);
        ofTrueTypeFont::setGlobalDpi(c.globalDpi);
        ofTrueTypeFont font;
        ASSERT_TRUE(font.load("Monaco.ttf", 30, true, true, false, 0.3f, c.dpi));
        const FontMetrics m(testing_support::dejaVuSansMono(), 30, c.effective);
        EXPECT_FLOAT_EQ(font.getLineHeight(), m.lineHeight());
        EXPECT_FLOAT_EQ(font.getSpaceAdvance(), m.space());
        EXPECT_FLOAT_EQ(font.stringWidth("M"), m.right('M'));
    }
    // At 72 dpi, size 30 is 30 pixels to the em: DejaVu Sans Mono's advance
    // is 1233/2048 of an em, which hinting rounds to whole pixels.
    EXPECT_FLOAT_EQ(mono_.space(), std::round(30.0f * 1233.0f / 2048.0f));
}

// ------------------------------------------------------------------ drawing

struct Box {
    int x0, y0, x1, y1;  // x1, y1 exclusive
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A read-back canvas of three bytes per pixel with no padding between rows. Any channel other than
// zero counts as ink, so the background has to be pure black.
class Picture {
  public:
    explicit Picture(ofPixels pixels) : pixels_(std::move(pixels)) {}
    int width() const { return static_cast<int>(pixels_.getWidth()); }
    int height() const { return static_cast<int>(pixels_.getHeight()); }
    // There is no range check, so x and y must lie inside the picture. In a picture 400 wide, (50,
    // 66) starts at byte (66 * 400 + 50) * 3 = 79350.
    const unsigned char* at(int x, int y) const {
        return pixels_.getData() + (static_cast<std::size_t>(y) * width() + x) * 3;
    }
    bool ink(int x, int y) const {
        const unsigned char* p = at(x, y);
        return p[0] != 0 || p[1] != 0 || p[2] != 0;
    }
    // Pixels with ink, and the box around them (empty when there is none).
    int inkCount(const Box& within) const {
        int count = 0;
        // The box is cut to the picture before at() is called, so a glyph that hangs over an edge
        // is counted by its visible part. The test with the 500-pixel 'W' depends on this.
        for (int y = std::max(within.y0, 0); y < std::min(within.y1, height()); ++y) {
            for (int x = std::max(within.x0, 0); x < std::min(within.x1, width()); ++x) {
                count += ink(x, y) ? 1 : 0;
            }
        }
        return count;
    }
    int inkCount() const { return inkCount(Box{0, 0, width(), height()}); }
    // Correct for boxes that reach past the edges too, since both counts take in pixels of the
    // picture only.
    int inkOutside(const Box& box) const { return inkCount() - inkCount(box); }
    bool operator==(const Picture& other) const {
        // The sizes are compared first so that std::equal cannot run past the end of the other
        // buffer. Width and height are not compared: every Picture comes from render() and has the
        // same shape.
        return pixels_.getTotalBytes() == other.pixels_.getTotalBytes() &&
               std::equal(pixels_.getData(), pixels_.getData() + pixels_.getTotalBytes(),
                          other.pixels_.getData());
    }

  private:
    ofPixels pixels_;
};

// Draws into a black 400x200 canvas and reads it back, the top row first.
Picture render(const std::function<void()>& draw) {
    ofFbo canvas;
    canvas.allocate(400, 200, GL_RGB, 0);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
    // functions.
    EXPECT_TRUE(canvas.isAllocated());
    canvas.begin();
    // The clear comes after begin() so that it acts on the canvas. It gives the black that ink()
    // takes for empty.
    ofBackground(0, 0, 0, 255);
    // Drawing in white makes the channel value show the coverage directly: 255 is a fully covered
    // pixel and anything between 0 and 255 an edge. The colour is set here so that none is carried
    // over from an earlier drawing.
    ofSetColor(255);
    draw();
    canvas.end();
    ofPixels pixels;
    canvas.readToPixels(pixels);
    EXPECT_EQ(pixels.getWidth(), 400u);
    return Picture(std::move(pixels));
}

// Where FreeType puts glyph `c` with the pen at (penX, baseline).
Box glyphBox(const FontMetrics& m, std::uint32_t c, int penX, int baseline) {
    const FontMetrics::Glyph g = m.glyph(c);
    // `top` counts upward from the baseline while y grows downward, hence the subtraction. A glyph
    // 15 wide and 20 high with left 2 and top 20, drawn at (50, 66), covers x 52 to 66 and y 46 to
    // 65.
    return {penX + g.left, baseline - g.top, penX + g.left + g.width, baseline - g.top + g.height};
}

TEST_F(FontTest, PromptInkFallsInsideItsGlyphBoxes) {
    ofTrueTypeFont font;
    loadMonaco(font);
    const Picture picture = render([&] { font.drawString(">>> ", 50, 66); });
    // The cast loses nothing, since hinting has already rounded the advance to whole pixels.
    const int advance = static_cast<int>(mono_.advance('>'));
    const Box first = glyphBox(mono_, '>', 50, 66);
    // The first box stretched by two advances covers all three signs. The trailing space must
    // leave no ink, so it gets no room here.
    const Box all{first.x0, first.y0, first.x1 + 2 * advance, first.y1};
    EXPECT_EQ(picture.inkOutside(all), 0);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Box box = glyphBox(mono_, '>', 50 + k * advance, 66);
        // Asking for more pixels than the box is wide means that a single row of stray ink is not
        // enough to pass as a glyph.
        EXPECT_GT(picture.inkCount(box), box.x1 - box.x0);
    }
    // Anti-aliased: edges carry partial coverage, the stroke's middle full.
    bool partial = false;
    bool full = false;
    for (int y = all.y0; y < all.y1; ++y) {
        for (int x = all.x0; x < all.x1; ++x) {
            const unsigned char v = picture.at(x, y)[0];
            partial = partial || (v > 0 && v < 255);
            full = full || v == 255;
        }
    }
    EXPECT_TRUE(partial);
    EXPECT_TRUE(full);
}

TEST_F(FontTest, TextIsDrawnInTheCurrentColourOverWhatLiesBeneath) {
    ofTrueTypeFont font;
    loadMonaco(font);
    const Box box = glyphBox(mono_, 'M', 50, 66);
    const Picture picture = render([&] {
        ofSetColor(200, 0, 0);
        // Red fills x 40 to 99 and y 30 to 79, which is exactly the area the loops below go
        // through, so every pixel visited starts out as (200, 0, 0).
        ofDrawRectangle(40, 30, 60, 50);
        ofSetColor(0, 0, 220);
        font.drawString("M", 50, 66);
    });
    int blue = 0;
    int mixed = 0;
    int redInsideBox = 0;
    for (int y = 30; y < 80; ++y) {
        for (int x = 40; x < 100; ++x) {
            const unsigned char* p = picture.at(x, y);
            // Neither colour has any green, and blending the two cannot bring any in or push blue
            // above the 220 of the text colour.
            EXPECT_EQ(p[1], 0);
            EXPECT_LE(p[2], 220);
            if (!box.contains(x, y)) {
                EXPECT_EQ(p[0], 200) << x << "," << y;
            } else if (p[0] == 200 && p[2] == 0) {
                ++redInsideBox;
            }
            // One step of slack on each channel allows for rounding in the blend. A pixel covered
            // by half comes out near (100, 0, 110) and counts as mixed instead.
            if (p[2] >= 219 && p[0] <= 1) ++blue;
            if (p[2] > 0 && p[0] > 0) ++mixed;
        }
    }
    EXPECT_GT(blue, 0) << "no fully covered pixel in the current colour";
    EXPECT_GT(mixed, 0) << "no edge blended with the red beneath";
    EXPECT_GT(redInsideBox, 0) << "the glyph's quad covered what lies beneath";
}

TEST_F(FontTest, LayoutOfTabsNewlinesAndOthers) {
    ofTrueTypeFont font;
    loadMonaco(font);
    const float A = mono_.space();
    const float line = mono_.lineHeight();
    // `draw` is the call under test and `same` builds the picture it must equal from simpler
    // calls.
    struct Case {
        const char* what;
        std::function<void()> draw;
        std::function<void()> same;
    };
    // The lambdas hold the font, A and line by reference, which is fine as all three outlive the
    // loop. With A at 18, "\tb" at x 50 must match "b" at 50 + 4 * 18 = 122. The last two cases
    // round to the nearest pixel: 50.4 goes to 50, 50.6 to 51 and 65.6 to 66.
    const Case cases[] = {
        {"a tab moves four spaces", [&] { font.drawString("\tb", 50, 66); },
         [&] { font.drawString("b", 50 + 4 * A, 66); }},
        {"a space moves one space", [&] { font.drawString(" b", 50, 66); },
         [&] { font.drawString("b", 50 + A, 66); }},
        {"a newline goes one line down, back to x", [&] { font.drawString("ab\ncd", 50, 66); },
         [&] {
             font.drawString("ab", 50, 66);
             font.drawString("cd", 50, 66 + line);
         }},
        {"characters outside the set do not move the pen",
         [&] { font.drawString(">\xE2\x82\xAC\xA9\x01>", 50, 66); },
         [&] { font.drawString(">>", 50, 66); }},
        {"quads on whole pixels", [&] { font.drawString("x", 50.4f, 66.4f); },
         [&] { font.drawString("x", 50, 66); }},
        {"quads rounded to the nearest pixel", [&] { font.drawString("x", 50.6f, 65.6f); },
         [&] { font.drawString("x", 51, 66); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture drawn = render(c.draw);
        // Without this check two blank pictures would count as equal and the case would pass with
        // nothing drawn.
        EXPECT_GT(drawn.inkCount(), 0);
        EXPECT_TRUE(drawn == render(c.same));
    }
    // The newline case, placed independently of the kit's own line height.
    const Picture lines = render([&] { font.drawString("a\nb", 50, 66); });
    const Box b = glyphBox(mono_, 'b', 50, 66 + static_cast<int>(line));
    const Box a = glyphBox(mono_, 'a', 50, 66);
    // Subtracting both counts is right only while the boxes do not overlap, as a shared pixel
    // would be taken off twice. The line height between the two baselines keeps them apart.
    EXPECT_EQ(lines.inkCount() - lines.inkCount(a) - lines.inkCount(b), 0);
    EXPECT_GT(lines.inkCount(b), 0);
}

TEST_F(FontTest, NothingVisibleDrawsNothing) {
    ofTrueTypeFont font;
    loadMonaco(font);
    const std::string texts[] = {"",        "\t", "\t\t\t\t", "    ", "\n\n", "\xE2\x82\xAC\xA9",
                                 "\x01\x1B"};
    for (const std::string& text : texts) {
        // PrintToString escapes control and non-ASCII bytes, so the trace stays readable for texts
        // such as "\x01\x1B".
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(render([&] { font.drawString(text, 50, 66); }).inkCount(), 0);
    }
}

// ------------------------------------------------------------------- lookup

TEST_F(FontTest, LookupPrefersTheDataFolderThenFontconfig) {
    // fontconfig answers with its closest font even when no family of that name is installed. The
    // test needs that answer to be a file other than DejaVu Sans Mono.
    const std::string matched = fontconfigMatch("Monaco");
    ASSERT_FALSE(matched.empty());
    ASSERT_NE(fs::canonical(matched), fs::canonical(testing_support::dejaVuSansMono()))
        << "the test tells the two files apart by their metrics";
    const FontMetrics matchedMetrics(matched, 30, 72);
    enum class DataFile { mono, none, garbage };
    struct Case {
        const char* what;
        DataFile file;
        std::string expectedFile;  // empty: the data folder's copy
        std::size_t errors;
    };
    const Case cases[] = {
        {"the data folder's file", DataFile::mono, "", 0},
        {"no file: fontconfig's match", DataFile::none, matched, 0},
        {"an unreadable file: fontconfig's match", DataFile::garbage, matched, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path monaco = data_ / "Monaco.ttf";
        // All cases share one data folder, so the file of the previous case has to go first.
        // Removing a file that is not there is no error.
        fs::remove(monaco);
        if (c.file == DataFile::mono) {
            ASSERT_TRUE(testing_support::copyFile(testing_support::dejaVuSansMono(), monaco, 0644));
        }
        if (c.file == DataFile::garbage) {
            ASSERT_TRUE(testing_support::writeFile(monaco, "not a font at all"));
        }
        // A new recorder for each case, created before the load, so that the counts below cover
        // this load alone.
        LogRecorder log;
        ofTrueTypeFont font;
        EXPECT_TRUE(font.load("Monaco.ttf", 30, true, true, false, 0.3f, 0));
        EXPECT_TRUE(font.isLoaded());
        const std::string expected = c.expectedFile.empty() ? monaco.string() : c.expectedFile;
        // The data folder's own file is named in one notice, a file found through fontconfig in
        // two. An absent data file is no error; one that cannot be read is reported once and the
        // search still goes on.
        EXPECT_EQ(log.count(OF_LOG_NOTICE, expected), c.expectedFile.empty() ? 1u : 2u);
        EXPECT_EQ(log.count(OF_LOG_ERROR, monaco.string()), c.errors);
        for (const testing_support::LogLine& line : log.lines()) {
            EXPECT_EQ(line.module, "ofTrueTypeFont");
        }
        const FontMetrics& m = c.expectedFile.empty() ? mono_ : matchedMetrics;
        // A narrow and a wide letter together tell a proportional face from the monospaced one, in
        // which both have the same advance.
        EXPECT_FLOAT_EQ(font.stringWidth("iW"),
                        m.advance('i') + m.kerning('i', 'W') + m.right('W'));
    }
}

// One frame of the application's text pass: cursor block, rows, blanking.
void drawFrame(const ofTrueTypeFont& font) {
    ofBackground(0, 0, 0, 255);
    ofSetColor(220);
    const std::string rows[] = {">>> ", ">>> print(1)\t", "\xE2\x82\xAC", "\xA9\xC3", "a\nb", ""};
    for (const std::string& row : rows) {
        const float w = font.stringWidth(row);
        // Without a font every row measures 0, even the euro sign that gives minus infinity in a
        // loaded font. The cast to int below relies on a finite width, and the block stays at x
        // 52.
        EXPECT_EQ(w, 0.0f);
        ofDrawRectangle(static_cast<float>(static_cast<int>(w)) + 52, 40, 15, 32);
    }
    // The bound 6 has to match the number of rows. Baselines are 35 pixels apart, from 66 down to
    // 241.
    for (int i = 0; i < 6; ++i) font.drawString(rows[i], 50, 35.0f * i + 66);
}

TEST_F(FontTest, WithoutAnyFontMeasuringAndDrawingAreSafe) {
    struct Case {
        const char* what;
        bool garbageInDataFolder;
    };
    const Case cases[] = {{"no file, no fontconfig match", false},
                          {"an unreadable file, no fontconfig match", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.garbageInDataFolder) {
            ASSERT_TRUE(
                testing_support::writeFile(data_ / "Monaco.ttf", std::string(4096, '\xFF')));
        }
        // Has to be in place before the load and stay until the end of the pass, or the fallback
        // search would find one of the system's fonts.
        NoFontconfigFonts noFonts;
        LogRecorder log;
        ofTrueTypeFont font;
        EXPECT_FALSE(font.load("Monaco.ttf", 30, true, true, false, 0.3f, 0));
        EXPECT_FALSE(font.isLoaded());
        EXPECT_EQ(log.count(OF_LOG_ERROR, "fontconfig matches no font"), 1u);
        // The failed lookup names the file once, and a file that is there but cannot be read adds
        // a second error.
        EXPECT_EQ(log.count(OF_LOG_ERROR, "Monaco.ttf"), c.garbageInDataFolder ? 2u : 1u);
        EXPECT_EQ(log.count(OF_LOG_NOTICE, "loaded"), 0u);
        // Several full frames: the cursor block is drawn, no text ever is.
        ofTrueTypeFont moved(std::move(font));
        for (int frame = 0; frame < 3; ++frame) {
            // drawFrame starts with a clear, so the picture read back shows the second call, made
            // with the moved-from font. For the first call it is the width checks inside drawFrame
            // that count.
            const Picture picture = render([&] {
                drawFrame(moved);
                drawFrame(font);  // NOLINT(bugprone-use-after-move): a moved-from font is safe
            });
            EXPECT_EQ(picture.inkOutside(Box{52, 40, 67, 72}), 0);
            // The cursor block is 15 by 32 pixels, and all 480 of them must be lit.
            EXPECT_EQ(picture.inkCount(Box{52, 40, 67, 72}), 15 * 32);
        }
        EXPECT_EQ(moved.getLineHeight(), 0.0f);
        EXPECT_EQ(moved.getSpaceAdvance(), 0.0f);
    }
}

TEST_F(FontTest, BadArgumentsFailWithALogLine) {
    LogRecorder log;
    ofTrueTypeFont font;
    EXPECT_FALSE(font.load("", 30));
    // A size of 0 is refused even though the file itself is good. Each of the two refused loads
    // adds one error line.
    EXPECT_FALSE(font.load(testing_support::dejaVuSansMono(), 0));
    EXPECT_FALSE(font.isLoaded());
    EXPECT_EQ(log.count(OF_LOG_ERROR, ""), 2u);
    EXPECT_EQ(font.stringWidth(">>> "), 0.0f);
}

TEST_F(FontTest, GlyphsWiderThanAnAtlasRowAndSizesBeyondAnyTexture) {
    // At 500 pixels to the em a glyph is wider than the narrowest atlas.
    ofTrueTypeFont big;
    ASSERT_TRUE(big.load(testing_support::dejaVuSansMono(), 500));
    const FontMetrics m(testing_support::dejaVuSansMono(), 500, 72);
    ASSERT_GT(m.glyph('W').width, 256);
    EXPECT_FLOAT_EQ(big.stringWidth("W"), m.right('W'));
    // The pen is left of the canvas and the baseline lies below its 200 rows, so only a part of
    // the glyph shows. Ink is compared within that part.
    const Picture picture = render([&] { big.drawString("W", -100, 400); });
    const Box box = glyphBox(m, 'W', -100, 400);
    EXPECT_GT(picture.inkCount(box), 0);
    EXPECT_EQ(picture.inkOutside(box), 0);

    LogRecorder log;
    ofTrueTypeFont huge;
    // A size no texture can hold must make the load fail with a hint to the user, and must leave
    // the font empty, with width 0.
    EXPECT_FALSE(huge.load(testing_support::dejaVuSansMono(), 20000));
    EXPECT_EQ(log.count(OF_LOG_ERROR, "smaller size"), 1u);
    EXPECT_EQ(huge.stringWidth("W"), 0.0f);
}

TEST_F(FontTest, MovingKeepsTheGlyphsAndAFailedLoadDropsThem) {
    ofTrueTypeFont font;
    loadMonaco(font);
    const float prompt = font.stringWidth(">>> ");
    const Picture before = render([&] { font.drawString(">>> ", 50, 66); });
    ofTrueTypeFont moved;
    moved = std::move(font);
    EXPECT_TRUE(moved.isLoaded());
    EXPECT_FLOAT_EQ(moved.stringWidth(">>> "), prompt);
    // Compared byte for byte with the picture taken before the move, so the glyph images have to
    // move along with the metrics.
    EXPECT_TRUE(render([&] { moved.drawString(">>> ", 50, 66); }) == before);
    LogRecorder log;
    // The font holds good glyphs at this point. A refused size must drop them, so the width goes
    // from `prompt` to 0 and does not keep its old value.
    EXPECT_FALSE(moved.load("Monaco.ttf", -3));
    EXPECT_FALSE(moved.isLoaded());
    EXPECT_EQ(moved.stringWidth(">>> "), 0.0f);
}

TEST(FontWithoutWindow, TheAtlasIsUploadedOnceAContextExists) {
    // This test has no fixture and so no SetUp, and must set the global resolution itself to match
    // the metrics below.
    ofTrueTypeFont::setGlobalDpi(72);
    ofTrueTypeFont font;
    ASSERT_FALSE(kit::windowIsOpen());
    ASSERT_TRUE(font.load(testing_support::dejaVuSansMono(), 30));
    // This early call must not mark the atlas as uploaded, or the drawing after the window opens
    // would show nothing.
    font.drawString(">>> ", 50, 66);  // no context: nothing to draw into
    // Declared after the font, so it is destroyed first, and the font's destructor then runs with
    // the context already gone.
    testing_support::GlWindow window;
    ASSERT_TRUE(window.ok());
    const Picture picture = render([&] { font.drawString(">", 50, 66); });
    const FontMetrics m(testing_support::dejaVuSansMono(), 30, 72);
    const Box box = glyphBox(m, '>', 50, 66);
    EXPECT_GT(picture.inkCount(box), 0);
    EXPECT_EQ(picture.inkOutside(box), 0);
}

}  // namespace
