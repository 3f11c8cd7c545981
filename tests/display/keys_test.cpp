// Key input: "/chars" with the key names, literal text, the tab and
// wrap-column rules of "backspace", and the soft wrap at the wrap width.
#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.h"

namespace {

using namespace apptest;

struct KeyCase {
    std::vector<std::string> texts;
    const char* row;  // the current row afterwards
    int rowIndex;
    int cursorColumn;
    int tabStop;
    int tabCount;
    bool cursorAfterTab;
};

TEST(Keys, EdgeCases) {
    const KeyCase cases[] = {
        {{"backspace"}, ">>> ", 0, 0, -1, 0, true},
        {{"a", "b", "backspace"}, ">>> a", 0, 1, -1, 0, false},
        {{"a", "backspace", "backspace"}, ">>> ", 0, 0, -1, 0, true},
        {{"tab"}, ">>> \t", 0, 4, 4, 1, true},
        {{"tab", "backspace"}, ">>> ", 0, 0, -1, 0, true},
        {{"tab", "tab", "backspace"}, ">>> \t", 0, 4, 4, 2, true},
        {{"a", "tab"}, ">>> a\t", 0, 5, 5, 1, false},
        {{"tab", "x", "backspace"}, ">>> \t", 0, 4, 4, 1, true},
        {{"a", "b", "c", "tab", "backspace", "backspace"}, ">>> ab", 0, 0, -1, 1, false},
        {{"tab", "enter", "a", "b", "c", "d", "backspace"}, ">>> abc", 1, 0, -1, 0, false},
        {{"hello"}, ">>> hello", 0, 1, -1, 0, false},
        {{"Enter"}, ">>> Enter", 0, 1, -1, 0, false},
    };
    for (const KeyCase& c : cases) {
        std::string trace;
        for (const auto& t : c.texts) trace += "\"" + t + "\" ";
        SCOPED_TRACE(trace);
        Display d(1920, 1080);
        ASSERT_TRUE(d.ok());
        d.deliver(charsAll(c.texts));
        EXPECT_EQ(d->row, c.rowIndex);
        EXPECT_EQ(d->lines[d->row], c.row);
        EXPECT_EQ(d->cursorColumn, c.cursorColumn);
        EXPECT_EQ(d->tabStop, c.tabStop);
        EXPECT_EQ(d->tabCount, c.tabCount);
        EXPECT_EQ(d->cursorAfterTab, c.cursorAfterTab);
        EXPECT_EQ(d->wrapColumn, -1);
    }
}

// A text wider than the whole wrap width: the prompt row takes it, since the
// row is measured before the text joins it.
const std::string kWide(120, 'w');

TEST(Keys, TextJoinsANarrowRowAndTheNextTextBeginsANewRow) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    ASSERT_GT(testing_support::displayFontMetrics().width(">>> " + kWide),
              static_cast<float>(d->lineWidthLimit));
    d.deliver({chars(kWide)});
    EXPECT_EQ(d->row, 0);
    EXPECT_EQ(d->lines[0], ">>> " + kWide);
    d.deliver({chars("y"), chars("z")});
    EXPECT_EQ(d.rows(), withEmptyRows({">>> " + kWide, "yz"}, d->rowCount));
    EXPECT_EQ(d->row, 1);
    EXPECT_EQ(d->wrapColumn, 2);
    EXPECT_EQ(d->cursorColumn, 3);
    EXPECT_EQ(d->lineCount, 1);
    EXPECT_EQ(d->lastText, "z");
}

// The test is `width >= limit`: a row exactly as wide as the limit breaks,
// one a pixel narrower than it does not. (Hinted glyph metrics are whole
// pixels, so the width rounded down is the width itself.)
TEST(Keys, ARowAtTheWrapWidthBreaksAndOneNarrowerDoesNot) {
    struct Case {
        const char* name;
        int margin;  // limit = the row's width, rounded down, plus this
        bool breaks;
    };
    for (const Case& c : {Case{"at the width", 0, true}, Case{"one pixel wider", 1, false}}) {
        SCOPED_TRACE(c.name);
        Display d(1920, 1080);
        ASSERT_TRUE(d.ok());
        d.deliver(charsAll({"a", "b", "c"}));
        ASSERT_EQ(d->lines[0], ">>> abc");
        const float width = testing_support::displayFontMetrics().width(">>> abc");
        ASSERT_GT(width, 0.0f);
        EXPECT_EQ(width, std::floor(width));
        d->lineWidthLimit = static_cast<int>(std::floor(width)) + c.margin;
        d.deliver({chars("d")});
        if (c.breaks) {
            EXPECT_EQ(d.rows(), withEmptyRows({">>> abc", "d"}, d->rowCount));
            EXPECT_EQ(d->wrapColumn, 4);
        } else {
            EXPECT_EQ(d.rows(), withEmptyRows({">>> abcd"}, d->rowCount));
            EXPECT_EQ(d->wrapColumn, -1);
        }
        EXPECT_EQ(d->cursorColumn, 4);
    }
}

TEST(Keys, BackspaceAtTheWrapColumnTakesTwoBytes) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver({chars(kWide), chars("x")});
    ASSERT_EQ(d->row, 1);
    ASSERT_EQ(d->wrapColumn, 2);
    ASSERT_EQ(d->cursorColumn, 2);
    // Column W - 1, and a 1-byte row is not shortened.
    d.deliver({chars("backspace")});
    EXPECT_EQ(d->lines[1], "x");
    EXPECT_EQ(d->cursorColumn, 1);

    Display e(1920, 1080);
    ASSERT_TRUE(e.ok());
    e.deliver({chars(kWide), chars("x"), chars("y")});
    ASSERT_EQ(e->lines[1], "xy");
    ASSERT_EQ(e->cursorColumn, 3);
    // Down to W, the wrap column: both bytes go, and the column drops once more.
    e.deliver({chars("backspace")});
    EXPECT_EQ(e->lines[1], "");
    EXPECT_EQ(e->cursorColumn, 1);
    EXPECT_EQ(e->row, 1);
}

TEST(Keys, BackspaceNeverErasesTheFirstFourBytesOfAWrappedRow) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver({chars(kWide), chars("abcdef")});
    ASSERT_EQ(d->lines[1], "abcdef");
    const char* expected[] = {"abcde", "abcd", "abcd"};
    for (const char* row : expected) {
        d.deliver({chars("backspace")});
        EXPECT_EQ(d->lines[1], row);
        EXPECT_EQ(d->row, 1);
    }
    EXPECT_EQ(d->cursorColumn, 0);
}

TEST(Keys, ARowOfUnmeasurableCharactersIsNeverBroken) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    const std::string euro = "\xE2\x82\xAC";  // U+20AC, outside the font's set
    d.deliver({chars(kWide), chars(euro)});
    ASSERT_EQ(d->row, 1);
    ASSERT_TRUE(std::isinf(d->font.stringWidth(euro)));
    std::vector<Message> many(200, chars(euro));
    d.deliver(many);
    d.deliver({chars("a"), chars("b")});
    EXPECT_EQ(d->row, 1);
    std::string expected;
    for (int i = 0; i < 201; ++i) expected += euro;
    EXPECT_EQ(d->lines[1], expected + "ab");
}

TEST(Keys, BackspaceRemovesBytesNotCharacters) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver({chars("\xC3\xA9")});  // é
    d.deliver({chars("backspace")});
    EXPECT_EQ(d->lines[0], ">>> \xC3");
    d.deliver({chars("backspace")});
    EXPECT_EQ(d->lines[0], ">>> ");
}

TEST(Keys, ATabSentAsTextIsLiteralText) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver({chars("\t")});
    EXPECT_EQ(d->lines[0], ">>> \t");
    EXPECT_EQ(d->cursorColumn, 1);
    EXPECT_EQ(d->tabStop, -1);
    EXPECT_EQ(d->tabCount, 0);
    EXPECT_FALSE(d->cursorAfterTab);
    EXPECT_EQ(d->lastText, "\t");
}

TEST(Keys, TabNeverBeginsANewRow) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver({chars(kWide), chars("tab"), chars("tab")});
    EXPECT_EQ(d->row, 0);
    EXPECT_EQ(d->lines[0], ">>> " + kWide + "\t\t");
    EXPECT_EQ(d->cursorColumn, 9);
}

TEST(Keys, TheEmptyTextIsLiteralText) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver({chars("a"), chars("")});
    EXPECT_EQ(d->lines[0], ">>> a");
    EXPECT_EQ(d->cursorColumn, 2);
    EXPECT_TRUE(d->lastText.empty());
    EXPECT_FALSE(d->cursorAfterTab);

    // ...and it can break a row that has reached the wrap width.
    d.deliver({chars(kWide), chars("")});
    EXPECT_EQ(d->row, 1);
    EXPECT_EQ(d->lines[1], "");
    EXPECT_EQ(d->wrapColumn, 4);
}

TEST(Keys, AnErasedColonStillOpensABlock) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver(charsAll({"a", ":", "backspace", "enter"}));
    EXPECT_EQ(d.rows(), withEmptyRows({">>> a", "... "}, d->rowCount));
    EXPECT_TRUE(d->continuation);
    EXPECT_EQ(d->lastText, ":");
}

TEST(Keys, EditingKeysChangeNothing) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver(charsAll({"a", "tab", "b"}));
    const Model before = model(d);
    for (const char* key : {"clear", "del", "upArrow", "downArrow", "leftArrow", "rightArrow"}) {
        SCOPED_TRACE(key);
        d.deliver({chars(key)});
        EXPECT_TRUE(model(d) == before);
    }
}

}  // namespace
