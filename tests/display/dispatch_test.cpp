// The frame update: the drain of every waiting message, the dispatch by exact
// address, and the "/print", "/print2" and "/brightness" commands.
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace {

using namespace apptest;

// Expected state after one case on a fresh Display. The rows end with the new prompt, on which the
// cursor stands.
struct PrintCase {
    const char* name;
    std::vector<Message> messages;
    std::vector<std::string> rows;
    int row;
    int cursorColumn;
    std::size_t warnings;  // from the kit's argument conversion
    // Tells whether at least one error was logged; the number of errors is left open, unlike that
    // of the warnings.
    bool errors;
};

// Each "/print" leaves the cursor's row as it is, puts the output on the next row and a new prompt
// below it, so the cursor moves down by 2: two outputs take it from row 0 to row 4. An integer is
// converted to text at the cost of one warning. A missing argument logs an error but still gives
// an empty output row and a prompt.
TEST(Print, EdgeCases) {
    const PrintCase cases[] = {
        {"output line", {msg("/print", "out")}, {">>> ", "out", ">>> "}, 2, 0, 0, false},
        {"typed row stays",
         {chars("x"), msg("/print", "1")},
         {">>> x", "1", ">>> "},
         2,
         0,
         0,
         false},
        {"integer", {msg("/print", std::int32_t{42})}, {">>> ", "42", ">>> "}, 2, 0, 1, false},
        {"no argument", {msg("/print")}, {">>> ", "", ">>> "}, 2, 0, 0, true},
        {"two lines",
         {msg("/print", "a"), msg("/print", "b")},
         {">>> ", "a", ">>> ", "b", ">>> "},
         4,
         0,
         0,
         false},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        Display d(1920, 1080);
        ASSERT_TRUE(d.ok());
        d.deliver(c.messages);
        EXPECT_EQ(d.rows(), withEmptyRows(c.rows, d->rowCount));
        EXPECT_EQ(d->row, c.row);
        EXPECT_EQ(d->cursorColumn, c.cursorColumn);
        EXPECT_EQ(d->wrapColumn, -1);
        EXPECT_EQ(logged(d.log(), OF_LOG_WARNING, "ofxOscMessage"), c.warnings);
        EXPECT_EQ(logged(d.log(), OF_LOG_ERROR, "ofxOscMessage") > 0, c.errors);
    }
}

// Of the tab members checked here, tabStop is the one that keeps its value from before the
// "/print".
TEST(Print, ResetsTheTabStateButKeepsTheTabStop) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver({chars("tab"), msg("/print", "x")});
    EXPECT_EQ(d.rows(), withEmptyRows({">>> \t", "x", ">>> "}, d->rowCount));
    EXPECT_EQ(d->tabCount, 0);
    EXPECT_TRUE(d->cursorAfterTab);
    EXPECT_EQ(d->tabStop, 4);
    // Neither the tab nor the printed "x" counts as a last text, so printed output cannot open a
    // block by being ":".
    EXPECT_TRUE(d->lastText.empty());
}

// Output is not wrapped or split the way typed texts are: 3000 letters stay in one row, and
// "one\ntwo" stays one entry with its line break inside.
TEST(Print, KeepsLongAndMultiLineOutputWhole) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    const std::string longLine(3000, 'w');
    d.deliver({msg("/print", longLine), msg("/print", "one\ntwo")});
    EXPECT_EQ(d.rows(), withEmptyRows({">>> ", longLine, ">>> ", "one\ntwo", ">>> "}, d->rowCount));
}

TEST(Print, ABundleGivesTheSameRowsAsSeparateMessages) {
    Display separate(1920, 1080);
    ASSERT_TRUE(separate.ok());
    separate.deliver({msg("/print", "a"), msg("/print", "b")});
    // Compared with the bundle's rows first; the literal rows further down then catch the case
    // where both ways go wrong alike.
    const auto expected = separate.rows();

    Display bundled(1920, 1080);
    ASSERT_TRUE(bundled.ok());
    bundled.deliverBundle({msg("/print", "a"), msg("/print", "b")});
    EXPECT_EQ(bundled.rows(), expected);
    EXPECT_EQ(bundled.rows(), withEmptyRows({">>> ", "a", ">>> ", "b", ">>> "}, bundled->rowCount));
    EXPECT_EQ(bundled->row, 4);
}

// Opening the second column narrows the main one. Both limits equal half the width less 100: 1920
// / 2 - 100 = 860 and 1280 / 2 - 100 = 540.
TEST(Print2, OpensTheSecondColumnAndLeavesTheMainColumn) {
    struct Case {
        int width;
        int height;
        int limit;
    };
    for (const Case& c : {Case{1920, 1080, 860}, Case{1280, 720, 540}}) {
        SCOPED_TRACE(c.width);
        Display d(c.width, c.height);
        ASSERT_TRUE(d.ok());
        // Gives the main column a text and a cursor position that a stray write from "/print2"
        // would disturb.
        d.deliver({chars("x")});
        const auto mainBefore = d.rows();
        d.deliver({msg("/print2", "a"), msg("/print2", "b")});
        EXPECT_EQ(d.secondRows(), withEmptyRows({"a", "b"}, d->rowCount));
        EXPECT_EQ(d.rows(), mainBefore);
        EXPECT_EQ(d->row, 0);
        EXPECT_EQ(d->cursorColumn, 1);
        EXPECT_TRUE(d->secondScreenOn);
        EXPECT_EQ(d->lineWidthLimit, c.limit);
        // The row on which the next line will go: two lines fill rows 0 and 1.
        EXPECT_EQ(d->secondScreenRow, 2);
        EXPECT_EQ(d->secondScreenLineCount, 2);
    }
}

// An empty line looks the same as no line in the rows, so the count and the row, both 1, are what
// show that it was added.
TEST(Print2, WithoutAnArgumentAddsOneEmptyLine) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    d.deliver({msg("/print2")});
    EXPECT_TRUE(d->secondScreenOn);
    EXPECT_EQ(d->secondScreenLineCount, 1);
    EXPECT_EQ(d->secondScreenRow, 1);
    EXPECT_EQ(d.secondRows(), withEmptyRows({}, d->rowCount));
    EXPECT_GT(logged(d.log(), OF_LOG_ERROR, "ofxOscMessage"), 0u);
}

struct BrightnessCase {
    const char* name;
    std::vector<Message> messages;
    int brightness;
    bool error;
};

// The last value sent wins, and it is stored without a range check. A float loses its fraction
// (127.9 gives 127) and true gives 1. A string, even "200", and a missing argument both read as 0
// with an error logged, so they do change the brightness.
TEST(Brightness, EdgeCases) {
    const BrightnessCase cases[] = {
        {"128", {msg("/brightness", std::int32_t{128})}, 128, false},
        {"0 then 220",
         {msg("/brightness", std::int32_t{0}), msg("/brightness", std::int32_t{220})},
         220,
         false},
        {"300, unclamped", {msg("/brightness", std::int32_t{300})}, 300, false},
        {"-20, unclamped", {msg("/brightness", std::int32_t{-20})}, -20, false},
        {"float 127.9", {msg("/brightness", 127.9f)}, 127, false},
        {"string \"200\"", {msg("/brightness", "200")}, 0, true},
        {"true", {msg("/brightness", true)}, 1, false},
        {"no argument", {msg("/brightness")}, 0, true},
    };
    for (const BrightnessCase& c : cases) {
        SCOPED_TRACE(c.name);
        Display d(640, 480);
        ASSERT_TRUE(d.ok());
        const Model before = model(d);
        d.deliver(c.messages);
        EXPECT_EQ(d->brightness, c.brightness);
        EXPECT_EQ(logged(d.log(), OF_LOG_ERROR, "ofxOscMessage") > 0, c.error);
        Model after = model(d);
        // Puts the one member that may differ back to its old value, so that a single comparison
        // covers the rest of the model.
        after.brightness = before.brightness;
        EXPECT_TRUE(after == before) << "a member besides brightness changed";
    }
}

// Addresses are compared exactly: letter case, a trailing slash or space, or
// wildcard characters make another address, which is dropped unread.
TEST(Dispatch, DropsEveryOtherAddressWithoutATrace) {
    const char* addresses[] = {
        "/Chars",    "/CHARS",    "/chars/",        "/chars ",     "/char",      "/charss",
        "/print3",   "/Print",    "/print/",        "/prin",       "/print2 ",   "/Brightness",
        "/capture/", "/captures", "/Capturing",     "/capturing/", "/*",         "/chars*",
        "/p?int",    "/[cp]rint", "/{print,chars}", "//chars",     "/proj_data", "/"};
    Display d(640, 480);
    ASSERT_TRUE(d.ok());
    // A typed text moves the model off its starting state, so a handler that reset something would
    // be noticed as well.
    d.deliver({chars("x")});
    // Leaves the log to the dropped messages, whose errors and warnings must both be 0 at the end.
    d.clearLog();
    const Model before = model(d);
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        // Four kinds of argument, so that a handler run by mistake would show: "enter" would break
        // the row, and reading a wrong or missing argument would be logged.
        d.deliver({msg(address, "enter"), msg(address, std::int32_t{7}), msg(address, true),
                   msg(address)});
        EXPECT_TRUE(model(d) == before);
        // A dropped message must still be taken off the queue, or it would wait there for good.
        EXPECT_FALSE(d->receiver.hasWaitingMessages());
    }
    EXPECT_EQ(logged(d.log(), OF_LOG_ERROR, "ofxOscMessage"), 0u);
    EXPECT_EQ(logged(d.log(), OF_LOG_WARNING, "ofxOscMessage"), 0u);
}

// Neighbouring addresses never run each other's handler.
TEST(Dispatch, NeighbouringAddressesKeepToTheirOwnHandlers) {
    Display d(640, 480);
    ASSERT_TRUE(d.ok());
    // "/print" is the beginning of this address: a comparison by prefix would add rows to the main
    // column.
    d.deliver({msg("/print2", "side")});
    EXPECT_EQ(d.rows(), withEmptyRows({">>> "}, d->rowCount));
    EXPECT_EQ(d->row, 0);

    // Any integer other than 0 is not assumed here, but 7 does switch capturing on, and it must
    // not count as a "/capture".
    d.deliver({msg("/capturing", std::int32_t{7})});
    EXPECT_EQ(d->frameNumber, 0u);
    EXPECT_FALSE(d->captureRequested);
    EXPECT_TRUE(d->saver.capturing);

    // Order matters: capturing is off by the time "/capture" comes, and the frame number still
    // goes up to 1.
    d.deliver({msg("/capturing", false), msg("/capture", true)});
    EXPECT_FALSE(d->saver.capturing);
    EXPECT_EQ(d->frameNumber, 1u);
}

// A burst costs one canvas pass: at grey 300 every pass logs one warning.
TEST(Dispatch, FiftyQueuedMessagesAreHandledInOrderByOneUpdate) {
    Display d(1920, 1080);
    ASSERT_TRUE(d.ok());
    // The brightness goes first so that the canvas pass of this update is already drawn at 300,
    // above the grey range.
    std::vector<Message> burst{msg("/brightness", std::int32_t{300})};
    std::string typed;
    for (int i = 0; i < 49; ++i) {
        // Counting from 100 keeps every text at 4 characters, "m100" to "m148".
        const std::string text = "m" + std::to_string(100 + i);
        burst.push_back(chars(text));
        typed += text;
    }
    ASSERT_EQ(burst.size(), 50u);
    d.send(burst);
    // All 50 messages must be waiting before the single update; one that came later would be left
    // for another update and spoil the counts.
    d.awaitQueued();
    ASSERT_TRUE(d->receiver.hasWaitingMessages());
    d.clearLog();
    d->update();

    EXPECT_FALSE(d->receiver.hasWaitingMessages());
    EXPECT_EQ(d->brightness, 300);
    // Counts texts, not characters: 49 here for 196 characters, and the wrap does not restart it.
    EXPECT_EQ(d->cursorColumn, 49);
    EXPECT_EQ(d.log().count(OF_LOG_WARNING, kit::kGrayAboveRangeWarning), 1u);
    // The texts, across the rows that the wrap began, in the order sent.
    std::string shown;
    // Rows begun by a soft break carry no prompt, so joining them gives one ">>> " followed by the
    // texts.
    for (int i = 0; i <= d->row; ++i) shown += d->lines[i];
    EXPECT_EQ(shown, ">>> " + typed);
    // Makes sure that a wrap did happen, without which the joined rows would say nothing about
    // order across rows.
    EXPECT_GE(d->row, 1) << "49 texts of 4 characters pass the wrap width of 1720 pixels";
}

TEST(Dispatch, AnUpdateWithoutMessagesChangesNothing) {
    Display d(640, 480);
    ASSERT_TRUE(d.ok());
    // Fills both columns and the tab state, so that an idle update has something to disturb.
    d.deliver({chars("a"), chars("tab"), msg("/print2", "b")});
    const Model before = model(d);
    for (int i = 0; i < 3; ++i) d->update();
    EXPECT_TRUE(model(d) == before);
}

// Without any font the commands change the model as they do with one, as
// long as no row reaches the wrap width. Nothing measures wider than 0 then,
// so text never begins a new row of its own.
TEST(Dispatch, WithoutAnyFontMessagesChangeTheModelAsWithOne) {
    const std::vector<Message> typed = {
        chars("d"),
        chars("e"),
        chars("f"),
        chars(":"),
        chars("enter"),
        chars("tab"),
        chars("x"),
        chars("backspace"),
        chars("y"),
        chars("enter"),
        chars("enter"),
        msg("/print", "out"),
        msg("/print2", "side"),
        msg("/brightness", std::int32_t{128}),
        msg("/capturing", true),
        msg("/capture", std::int32_t{7}),
        msg("/capturing", false),
        chars("upArrow"),
        chars("z"),
    };
    // Outlives the display with a font, which is gone before the one without a font is made.
    Model withFont{};
    {
        Display f(1280, 720);
        ASSERT_TRUE(f.ok());
        f.deliver(typed);
        withFont = model(f);
    }
    // Must have the same size as the first display, since the number of rows and the width limit
    // depend on it.
    Display d(1280, 720, FontSource::none);
    ASSERT_TRUE(d.ok());
    d.deliver(typed);
    // The rows are compared on their own first, because a failure then prints them, while the
    // comparison of whole models says just true or false.
    EXPECT_EQ(d.rows(), withFont.lines);
    EXPECT_EQ(d.secondRows(), withFont.secondScreenLines);
    EXPECT_TRUE(model(d) == withFont);

    const std::string before = d->lines[d->row];
    // 200 separate texts give 200 chances for a soft break; with nothing measured wider than 0
    // they all land on the cursor's row, and wrapColumn stays at -1, its value without a wrap.
    d.deliver(std::vector<Message>(200, chars("w")));
    EXPECT_EQ(d->row, withFont.row);
    EXPECT_EQ(d->lines[d->row], before + std::string(200, 'w'));
    EXPECT_EQ(d->wrapColumn, -1);
}

}  // namespace
