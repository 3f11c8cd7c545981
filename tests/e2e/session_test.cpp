// A short session as a peer types it, key by key, and the pictures captured
// from it: prompts and the block rule, output lines in both columns, the cursor
// block after the current row's text, and the grey level set by "/brightness".
#include <cmath>

#include "e2e_support.h"
#include "font_metrics.h"

namespace {

using namespace e2e;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kHalf = kWidth / 2;
constexpr int kRows = kHeight / 35 - 2;
constexpr int kInk = 110;  // half of the starting grey: a pixel of text or block

int baseline(int row) {
    return 35 * row + 66;
}
int bandTop(int row) {
    return 35 * row + 40;
}
int bandBottom(int row) {
    return 35 * row + 75;
}  // exclusive; the next band's top

// Text widths from FreeType's own metrics of the program's font file at its
// size, not from the kit's measure.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::displayFontMetrics().ok()) << "FreeType cannot open the font";
    }

    static int width(const std::string& text) {
        return testing_support::displayFontMetrics().wholeWidth(text);
    }
    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
        return text;
    }
};

std::vector<std::string> captureNames(int first, int count) {
    std::vector<std::string> names;
    for (int frame = first; frame < first + count; ++frame) names.push_back(captureName(frame));
    return names;
}

TEST_F(SessionTest, TypedSessionShowsRowsPromptsColumnsAndCursorBlock) {
    Program program(kWidth, kHeight);
    ASSERT_TRUE(program.start());

    // A block opened by ":" and closed by a bare "enter", an output line in
    // each column, and a row being typed.
    for (const char* key :
         {"d", "e", "f", " ", "f", ":", "enter", " ", " ", "x", "=", "1", "enter", "enter"})
        ASSERT_TRUE(program.chars(key));
    ASSERT_TRUE(program.send("/print", "s", {"hello world"}));
    ASSERT_TRUE(program.send("/print2", "s", {"out 2"}));
    for (const char* key : {"a", "b"}) ASSERT_TRUE(program.chars(key));

    // Every frame from here on shows the same picture.
    const auto names = program.captureUntilWritten(1);
    ASSERT_GE(names.size(), 9u);
    const Image image = decodeImage(program.dataPath(names.back()));
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);

    const std::vector<std::string> rows = {">>> def f:", "...   x=1",   "... ",
                                           ">>> ",       "hello world", ">>> ab"};
    const int current = static_cast<int>(rows.size()) - 1;
    const int space = width("x x") - width("xx");  // one advance, for the prompt cells
    ASSERT_GT(space, 10);

    // The cursor block: after the current row's text, on the current row only.
    const int blockLeft = 52 + width(rows[current]);
    for (int r = 0; r < kRows; ++r) {
        SCOPED_TRACE("row band " + std::to_string(r));
        const Box block = findBlock(image, 0, kHalf, bandTop(r), bandBottom(r), kInk);
        if (r != current) {
            EXPECT_TRUE(block.empty()) << "a block at " << block;
            continue;
        }
        ASSERT_FALSE(block.empty());
        EXPECT_NEAR(block.left, blockLeft, 1);
        EXPECT_NEAR(block.width(), 15, 1);
        EXPECT_NEAR(block.top, bandTop(r), 1);
        EXPECT_NEAR(block.height(), 32, 1);
        EXPECT_NEAR(image.grey(block.left + 7, bandTop(r) + 16), 220, 8);
    }

    // The text of each row: from x 50, as wide as FreeType measures it; no ink
    // on the rows below the current one.
    for (int r = 0; r < kRows; ++r) {
        SCOPED_TRACE("row band " + std::to_string(r));
        const int right = r == current ? blockLeft - 1 : kHalf;
        const Box ink = inkBox(image, 0, bandTop(r), right, bandBottom(r), kInk);
        if (r > current) {
            EXPECT_TRUE(ink.empty()) << ink;
            continue;
        }
        ASSERT_FALSE(ink.empty());
        // The first glyph's own left bearing: a full stop sits well inside its cell.
        EXPECT_GE(ink.left, 50);
        EXPECT_LE(ink.left, 50 + space / 2);
        const int textRight = 50 + width(trimmed(rows[r])) - 1;
        EXPECT_LE(ink.right, textRight);
        EXPECT_GE(ink.right, textRight - 2);
        EXPECT_LE(ink.bottom, baseline(r) + 8);
    }

    // Prompts: the rows that begin with the same prompt look the same there,
    // ">>> " and "... " differ, and the dots sit on the baseline.
    auto cell = [&](int r) {
        std::vector<int> greys;
        for (int y = bandTop(r); y < bandBottom(r); ++y)
            for (int x = 48; x < 50 + 3 * space; ++x) greys.push_back(image.grey(x, y));
        return greys;
    };
    auto difference = [](const std::vector<int>& a, const std::vector<int>& b) {
        long sum = 0;
        for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
        return static_cast<double>(sum) / a.size();
    };
    EXPECT_LT(difference(cell(0), cell(3)), 4.0);
    EXPECT_LT(difference(cell(0), cell(5)), 4.0);
    EXPECT_LT(difference(cell(1), cell(2)), 4.0);
    EXPECT_GT(difference(cell(0), cell(1)), 10.0);
    EXPECT_GT(difference(cell(4), cell(0)), 10.0) << "the output line has a prompt";
    EXPECT_GT(difference(cell(4), cell(1)), 10.0) << "the output line has a prompt";
    for (int r : {1, 2}) {
        SCOPED_TRACE("dots of row " + std::to_string(r));
        const Box dots = inkBox(image, 48, bandTop(r), 50 + 3 * space, bandBottom(r), kInk);
        ASSERT_FALSE(dots.empty());
        EXPECT_GE(dots.top, baseline(r) - 8);
    }
    for (int r : {0, 3, 5}) {
        SCOPED_TRACE("chevrons of row " + std::to_string(r));
        const Box chevrons = inkBox(image, 48, bandTop(r), 50 + 3 * space, bandBottom(r), kInk);
        ASSERT_FALSE(chevrons.empty());
        EXPECT_LT(chevrons.top, baseline(r) - 12);
    }

    // The second column: the divider at half the width over the full height,
    // the blanked half, and the output line from half the width plus 50.
    int divider = 0;
    for (int y = 0; y < kHeight; ++y) divider += image.grey(kHalf, y) >= kInk;
    EXPECT_GE(divider, kHeight - 2);
    EXPECT_NEAR(image.grey(kHalf, kHeight / 2), 220, 12);
    EXPECT_TRUE(inkBox(image, kHalf + 2, 0, kHalf + 48, kHeight, kInk).empty());
    const Box second = inkBox(image, kHalf + 2, bandTop(0), kWidth, bandBottom(0), kInk);
    ASSERT_FALSE(second.empty());
    EXPECT_GE(second.left, kHalf + 50);
    EXPECT_LE(second.left, kHalf + 54);
    const int secondRight = kHalf + 50 + width("out 2") - 1;
    EXPECT_LE(second.right, secondRight);
    EXPECT_GE(second.right, secondRight - 2);
    EXPECT_TRUE(inkBox(image, kHalf + 2, bandTop(1), kWidth, kHeight, kInk).empty());
    EXPECT_TRUE(inkBox(image, 0, 0, kWidth, bandTop(0), kInk).empty() ||
                inkBox(image, 0, 0, kWidth, bandTop(0), kInk).width() <= 2)
        << "only the divider reaches above the first row";

    program.signal(SIGTERM);
    const auto status = program.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(statusText(*status), "exit status 0");
}

struct Level {
    const char* sent;
    int shown;
};

// Nine captures at each level, each nine a batch of their own, so that every
// frame was taken before the next level was sent.
TEST_F(SessionTest, BrightnessSetsTheGreyOfTextBlockAndDivider) {
    constexpr int kSmallWidth = 640;
    constexpr int kSmallHeight = 480;
    Program program(kSmallWidth, kSmallHeight);
    ASSERT_TRUE(program.start());
    // One capture every four updates keeps each in an update of its own;
    // every eight under an emulator, whose frames vary more with the load.
    const auto period = program.framePeriod(220);
    ASSERT_GT(period.count(), 0);
    const int updates = slowFactor() > 1 ? 8 : 4;
    const auto gap = std::max(std::chrono::milliseconds(100), updates * period);
    ASSERT_TRUE(program.chars("x"));
    ASSERT_TRUE(program.send("/print2", "s", {"y"}));
    ASSERT_TRUE(program.send("/capturing", "T"));

    const Level levels[] = {{"220", 220}, {"128", 128}, {"0", 0}, {"300", 255}};
    const int blockLeft = 52 + width(">>> x");
    const int half = kSmallWidth / 2;
    int frame = 1;
    for (const Level& level : levels) {
        SCOPED_TRACE(std::string("level ") + level.sent);
        Sequence sequence(gap);
        sequence.then("/brightness", "i", level.sent);
        const auto names = captureNames(frame, 9);
        for (int i = 0; i < 9; ++i) sequence.then("/capture", "i", std::to_string(frame + i));
        ASSERT_TRUE(program.sendSequence(sequence.text()));
        ASSERT_TRUE(program.waitForCaptures(names));
        for (const auto& name : names) {
            SCOPED_TRACE(name);
            const Image image = decodeImage(program.dataPath(name));
            ASSERT_EQ(image.width, kSmallWidth);
            EXPECT_NEAR(image.grey(blockLeft + 7, bandTop(0) + 16), level.shown, 6);
            EXPECT_NEAR(image.grey(half, kSmallHeight / 2), level.shown, 12);
            int brightest = 0;
            for (int y = bandTop(0); y < bandBottom(0); ++y)
                for (int x = 0; x < blockLeft - 1; ++x)
                    brightest = std::max(brightest, image.grey(x, y));
            // JPEG rings a little at the edges of thin strokes.
            EXPECT_NEAR(brightest, level.shown, 20);
            if (level.shown == 0) {
                EXPECT_TRUE(inkBox(image, 0, 0, kSmallWidth, kSmallHeight, 16).empty())
                    << "something shows at level 0: "
                    << inkBox(image, 0, 0, kSmallWidth, kSmallHeight, 16);
            }
        }
        frame += 9;
    }

    program.signal(SIGTERM);
    const auto status = program.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(statusText(*status), "exit status 0");
}

}  // namespace
