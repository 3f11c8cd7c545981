// The text columns: prompts and the block rule of the main column, soft and
// hard breaks, and the scrolling of both columns.
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace {

using namespace apptest;

// 800 x 480: 11 rows, enough that nothing scrolls.
constexpr int kWidth = 800;
// 480 / 35 is 13 in whole numbers; less 2, that gives the 11 rows.
constexpr int kHeight = 480;
// 800 x 190: 190 / 35 - 2 = 3 rows.
constexpr int kShortHeight = 190;

// The rows run from the top down to the cursor's row, so the last entry must be the row the cursor
// ends on: the test takes the expected row number from the size of this list.
struct BlockCase {
    const char* name;
    std::vector<Message> messages;
    std::vector<std::string> rows;
    bool continuation;
};

// The last text being exactly ":" opens a block at a break, and a finished row of exactly 4 bytes
// closes it, even in that same break. After ":" and two enters, a third enter still finds ":" as
// the last text, but the row ">>> " has 4 bytes, so ">>> " follows. "/print" with "out" finishes a
// row of 3 bytes there, so "... " follows. A tab does not replace the last text, while "::", ": "
// and " :" are compared whole and open nothing.
TEST(Columns, BlockRule) {
    const Message enter = chars("enter");
    const BlockCase cases[] = {
        {"colon", {chars(":")}, {">>> :"}, false},
        {"colon, enter", {chars(":"), enter}, {">>> :", "... "}, true},
        {"bare prompt closes", {chars(":"), enter, enter}, {">>> :", "... ", ">>> "}, false},
        {"opened and closed by one break",
         {chars(":"), enter, enter, enter},
         {">>> :", "... ", ">>> ", ">>> "},
         false},
        {"typed row keeps it open",
         {chars(":"), enter, chars("x"), enter, enter},
         {">>> :", "... x", "... ", ">>> "},
         false},
        {"colon is still the last text",
         {chars(":"), enter, enter, msg("/print", "out")},
         {">>> :", "... ", ">>> ", "out", "... "},
         true},
        {"4-byte output closes",
         {chars(":"), enter, msg("/print", "done")},
         {">>> :", "... ", "done", ">>> "},
         false},
        {"no block",
         {chars("a"), enter, msg("/print", "out")},
         {">>> a", ">>> ", "out", ">>> "},
         false},
        {"bytes, not characters",
         {chars(":"), enter, msg("/print", "\xC3\xA9\xC3\xA9")},
         {">>> :", "... ", "\xC3\xA9\xC3\xA9", ">>> "},
         false},
        {"colon, tab, enter", {chars(":"), chars("tab"), enter}, {">>> :\t", "... "}, true},
        {"two colons", {chars("::"), enter}, {">>> ::", ">>> "}, false},
        {"colon and space", {chars(": "), enter}, {">>> : ", ">>> "}, false},
        {"space and colon", {chars(" :"), enter}, {">>>  :", ">>> "}, false},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Display d(kWidth, kHeight);
        ASSERT_TRUE(d.ok());
        // The longest case fills 5 rows, so nothing scrolls off and the rows can be compared from
        // the top.
        ASSERT_GE(d->rowCount, 6);
        d.deliver(c.messages);
        // The expected rows are padded to the full column, so a stray row below them fails the
        // case too.
        EXPECT_EQ(d.rows(), withEmptyRows(c.rows, d->rowCount));
        EXPECT_EQ(d->continuation, c.continuation);
        EXPECT_EQ(d->row, static_cast<int>(c.rows.size()) - 1);
    }
}

// A soft break inside a block: an empty row without "... "; the next "enter"
// tests that wrapped row, whose 4 bytes close the block.
TEST(Columns, SoftBreakInsideABlock) {
    struct Case {
        const char* wrapped;
        const char* nextPrompt;
        bool continuation;
    };
    // One text is not split: these 80 letters stay on the prompt's row though they pass the wrap
    // width, and the soft break comes with the next text.
    const std::string wide(80, 'w');
    for (const Case& c : {Case{"abcd", ">>> ", false}, Case{"abc", "... ", true}}) {
        SCOPED_TRACE(c.wrapped);
        Display d(kWidth, kHeight);
        ASSERT_TRUE(d.ok());
        d.deliver({chars(":"), chars("enter"), chars(wide)});
        ASSERT_TRUE(d->continuation);
        // The base for the checks below: the wrapped text adds 1 whether it has 3 or 4 characters,
        // and the soft break does not restart the count.
        const int column = d->cursorColumn;
        d.deliver({chars(c.wrapped)});
        EXPECT_EQ(d->lines[2], c.wrapped);
        EXPECT_TRUE(d->continuation);
        EXPECT_EQ(d->cursorColumn, column + 1);
        EXPECT_EQ(d->wrapColumn, column + 1);
        d.deliver({chars("enter")});
        EXPECT_EQ(d.rows(),
                  withEmptyRows({">>> :", "... " + wide, c.wrapped, c.nextPrompt}, d->rowCount));
        EXPECT_EQ(d->continuation, c.continuation);
    }
}

// The steps share one Display and each builds on the rows left by the one before, so their order
// matters.
struct ScrollStep {
    std::vector<std::string> texts;
    std::vector<std::string> rows;
    int row;
    int lineCount;
};

// The cursor reaches the last row, 2, with "b". From then on a break drops the top row instead of
// moving the cursor: "c" pushes out ">>> a" and raises lineCount to 3, where it stays when "d"
// pushes out ">>> b".
TEST(Columns, MainColumnOfThreeRowsScrolls) {
    const ScrollStep steps[] = {
        {{}, {">>> ", "", ""}, 0, 0},
        {{"a", "enter"}, {">>> a", ">>> ", ""}, 1, 1},
        {{"b", "enter"}, {">>> a", ">>> b", ">>> "}, 2, 2},
        {{"c", "enter"}, {">>> b", ">>> c", ">>> "}, 2, 3},
        {{"d", "enter"}, {">>> c", ">>> d", ">>> "}, 2, 3},
    };
    Display d(kWidth, kShortHeight);
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->rowCount, 3);
    for (const ScrollStep& s : steps) {
        // The first step has no texts, and indexing an empty vector is undefined, hence the test
        // for empty.
        SCOPED_TRACE(s.texts.empty() ? "set-up" : s.texts[0]);
        d.deliver(charsAll(s.texts));
        EXPECT_EQ(d.rows(), s.rows);
        EXPECT_EQ(d->row, s.row);
        EXPECT_EQ(d->lineCount, s.lineCount);
    }
}

// As with the main column, each step continues from the one before.
struct SecondStep {
    const char* line;  // nullptr: the state after set-up
    std::vector<std::string> rows;
    int secondScreenRow;
    // Runs one higher than the main column's count: 3 means full but not yet scrolled, and 4, one
    // more than the rows, is reached with the first line that scrolls.
    int secondScreenLineCount;
};

TEST(Columns, SecondColumnOfThreeRowsScrolls) {
    const SecondStep steps[] = {
        {nullptr, {"", "", ""}, 0, 0}, {"1", {"1", "", ""}, 1, 1},   {"2", {"1", "2", ""}, 2, 2},
        {"3", {"1", "2", "3"}, 2, 3},  {"4", {"2", "3", "4"}, 2, 4}, {"5", {"3", "4", "5"}, 2, 4},
    };
    Display d(kWidth, kShortHeight);
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->rowCount, 3);
    for (const SecondStep& s : steps) {
        SCOPED_TRACE(s.line == nullptr ? "set-up" : s.line);
        // The set-up step sends nothing, so it checks the column before any line has come.
        if (s.line != nullptr) d.deliver({msg("/print2", s.line)});
        EXPECT_EQ(d.secondRows(), s.rows);
        EXPECT_EQ(d->secondScreenRow, s.secondScreenRow);
        EXPECT_EQ(d->secondScreenLineCount, s.secondScreenLineCount);
    }
}

// The counts hold at rowCount and rowCount + 1, however many lines come.
TEST(Columns, CountsStayBoundedOverLongRuns) {
    Display d(kWidth, kShortHeight);
    ASSERT_TRUE(d.ok());
    for (int burst = 0; burst < 10; ++burst) {
        std::vector<Message> messages;
        for (int i = 0; i < 30; ++i) {
            // Numbers run on across the bursts, from 0 to 299, so the rows left at the end show
            // which messages they came from.
            const std::string n = std::to_string(burst * 30 + i);
            messages.push_back(chars(n));
            messages.push_back(chars("enter"));
            messages.push_back(msg("/print", "out" + n));
            messages.push_back(msg("/print2", "line" + n));
        }
        d.deliver(messages);
        // Checked after each burst: the first one alone brings 30 lines to the second column and
        // far more than 3 rows to the main one.
        EXPECT_EQ(d->lineCount, 3);
        EXPECT_EQ(d->row, 2);
        EXPECT_EQ(d->secondScreenLineCount, 4);
        EXPECT_EQ(d->secondScreenRow, 2);
    }
    // The last round makes ">>> 299", ">>> ", "out299" and ">>> "; three rows hold the last three
    // of these.
    EXPECT_EQ(d.rows(), (std::vector<std::string>{">>> ", "out299", ">>> "}));
    EXPECT_EQ(d.secondRows(), (std::vector<std::string>{"line297", "line298", "line299"}));
}

TEST(Columns, AnEmptySecondColumnLineTakesARow) {
    Display d(kWidth, kShortHeight);
    ASSERT_TRUE(d.ok());
    d.deliver({msg("/print2", ""), msg("/print2", "x"), msg("/print2", "y"), msg("/print2", "z")});
    EXPECT_EQ(d.secondRows(), (std::vector<std::string>{"x", "y", "z"}));
    // The rows alone would look the same had the empty line been skipped; a count of 4 instead of
    // 3 shows that it took a row and was scrolled off.
    EXPECT_EQ(d->secondScreenLineCount, 4);
}

}  // namespace
