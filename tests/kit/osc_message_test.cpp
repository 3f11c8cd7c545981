// ofxOscMessage: the argument list, its types and the readers' conversions
// with the lines they log.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ofxOsc.h"
#include "test_support.h"

namespace {

using testing_support::LogLine;
using testing_support::LogRecorder;

// Shorthand for the log columns of the case table: {W} is one warning, {E, E} two errors in a row,
// {} silence.
constexpr ofLogLevel W = OF_LOG_WARNING;
constexpr ofLogLevel E = OF_LOG_ERROR;

// One row: an argument put first in a message, then for each of the three readers the value it
// must return and the levels of the lines it must log, in order.
struct ConversionCase {
    const char* name;
    std::function<void(ofxOscMessage&)> addFirst;  // nothing added: no argument
    std::string text;
    std::vector<ofLogLevel> textLog;
    int32_t integer;
    std::vector<ofLogLevel> integerLog;
    bool boolean;
    std::vector<ofLogLevel> booleanLog;
};

// Each reader's lines: all from module "ofxOscMessage", of the given levels.
void expectLog(const LogRecorder& log, const std::vector<ofLogLevel>& levels) {
    // The count is asserted before the loop indexes both lists by the same i. A failed ASSERT
    // leaves only this helper; the calling test goes on to its next reader.
    const std::vector<LogLine> lines = log.lines();
    ASSERT_EQ(lines.size(), levels.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].message);
        EXPECT_EQ(lines[i].level, levels[i]);
        EXPECT_EQ(lines[i].module, "ofxOscMessage");
        // Two wordings are accepted because a read past the end logs two different lines: one says
        // "index 0 is out of bounds", the next "argument 0 of ...".
        const bool namesIndex = lines[i].message.find("argument 0 ") != std::string::npos ||
                                lines[i].message.find("index 0 ") != std::string::npos;
        EXPECT_TRUE(namesIndex) << "the line names the index";
        EXPECT_NE(lines[i].message.find("\"/m\""), std::string::npos)
            << "the line names the address";
    }
}

// Runs each row through getArgAsString, getArgAsInt and getArgAsBool on the same message, so the
// reads must also leave the argument as it was for the next reader.
TEST(OscMessage, FirstArgumentConversionsAndWhatTheyLog) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Text counts as true only when it is exactly "true", and is not parsed as a number: "200"
    // gives 0 with an error. Numbers are true when above zero, tested before any narrowing, so
    // 0.25 is true though its integer is 0, and 2^31 is true though its integer is negative. An
    // int64 keeps its low 32 bits: 2^32+5 gives 5. Floats drop their fraction (-2.5 gives -2),
    // stop at the int32 limits and turn NaN into 0, all silently; doubles drop it with a warning.
    // Text of pi has six digits.
    const std::vector<ConversionCase> cases = {
        {"string",
         [](ofxOscMessage& m) { m.addStringArg("hello"); },
         "hello",
         {},
         0,
         {E},
         false,
         {}},
        {"string true",
         [](ofxOscMessage& m) { m.addStringArg("true"); },
         "true",
         {},
         0,
         {E},
         true,
         {}},
        {"string True",
         [](ofxOscMessage& m) { m.addStringArg("True"); },
         "True",
         {},
         0,
         {E},
         false,
         {}},
        {"string 200",
         [](ofxOscMessage& m) { m.addStringArg("200"); },
         "200",
         {},
         0,
         {E},
         false,
         {}},
        {"symbol", [](ofxOscMessage& m) { m.addSymbolArg("sym"); }, "sym", {}, 0, {E}, false, {}},
        {"symbol true",
         [](ofxOscMessage& m) { m.addSymbolArg("true"); },
         "true",
         {},
         0,
         {E},
         true,
         {}},
        {"int32 42", [](ofxOscMessage& m) { m.addIntArg(42); }, "42", {W}, 42, {}, true, {}},
        {"int32 -7", [](ofxOscMessage& m) { m.addIntArg(-7); }, "-7", {W}, -7, {}, false, {}},
        {"int32 0", [](ofxOscMessage& m) { m.addIntArg(0); }, "0", {W}, 0, {}, false, {}},
        {"int64 2^32+5",
         [](ofxOscMessage& m) { m.addInt64Arg(4294967301LL); },
         "4294967301",
         {W},
         5,
         {W},
         true,
         {}},
        {"int64 2^31",
         [](ofxOscMessage& m) { m.addInt64Arg(2147483648LL); },
         "2147483648",
         {W},
         std::numeric_limits<int32_t>::min(),
         {W},
         true,
         {}},
        {"int64 -1", [](ofxOscMessage& m) { m.addInt64Arg(-1); }, "-1", {W}, -1, {W}, false, {}},
        {"float 127.9",
         [](ofxOscMessage& m) { m.addFloatArg(127.9f); },
         "127.9",
         {W},
         127,
         {},
         true,
         {}},
        {"float -2.5",
         [](ofxOscMessage& m) { m.addFloatArg(-2.5f); },
         "-2.5",
         {W},
         -2,
         {},
         false,
         {}},
        {"float 0.25",
         [](ofxOscMessage& m) { m.addFloatArg(0.25f); },
         "0.25",
         {W},
         0,
         {},
         true,
         {}},
        {"float 1e10",
         [](ofxOscMessage& m) { m.addFloatArg(1e10f); },
         "1e+10",
         {W},
         std::numeric_limits<int32_t>::max(),
         {},
         true,
         {}},
        {"float -1e10",
         [](ofxOscMessage& m) { m.addFloatArg(-1e10f); },
         "-1e+10",
         {W},
         std::numeric_limits<int32_t>::min(),
         {},
         false,
         {}},
        {"float NaN",
         [nan](ofxOscMessage& m) { m.addFloatArg(nan); },
         "nan",
         {W},
         0,
         {},
         false,
         {}},
        {"double 3.75",
         [](ofxOscMessage& m) { m.addDoubleArg(3.75); },
         "3.75",
         {W},
         3,
         {W},
         true,
         {}},
        {"double -0.5",
         [](ofxOscMessage& m) { m.addDoubleArg(-0.5); },
         "-0.5",
         {W},
         0,
         {W},
         false,
         {}},
        {"double pi",
         [](ofxOscMessage& m) { m.addDoubleArg(3.14159265358979); },
         "3.14159",
         {W},
         3,
         {W},
         true,
         {}},
        {"char", [](ofxOscMessage& m) { m.addCharArg('x'); }, "x", {W}, 0, {E}, false, {E}},
        {"true", [](ofxOscMessage& m) { m.addBoolArg(true); }, "", {E}, 1, {}, true, {}},
        {"false", [](ofxOscMessage& m) { m.addBoolArg(false); }, "", {E}, 0, {}, false, {}},
        {"nil", [](ofxOscMessage& m) { m.addNoneArg(); }, "", {E}, 0, {E}, false, {E}},
        {"impulse", [](ofxOscMessage& m) { m.addTriggerArg(); }, "", {E}, 0, {E}, false, {E}},
        {"time tag", [](ofxOscMessage& m) { m.addTimetagArg(1); }, "", {E}, 0, {E}, false, {E}},
        {"blob", [](ofxOscMessage& m) { m.addBlobArg("\x01\x02"); }, "", {E}, 0, {E}, false, {E}},
        {"midi",
         [](ofxOscMessage& m) { m.addMidiMessageArg(0x00904060); },
         "",
         {E},
         0,
         {E},
         false,
         {E}},
        {"colour",
         [](ofxOscMessage& m) { m.addRgbaColorArg(0xFF0000FF); },
         "",
         {E},
         0,
         {E},
         false,
         {E}},
        {"no argument", nullptr, "", {E, E}, 0, {E, E}, false, {E, E}},
    };
    // One recorder serves all rows. It is cleared before each read, so the lines compared belong
    // to that one call.
    LogRecorder log;
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ofxOscMessage message;
        message.setAddress("/m");
        // The last row has a null function, which tests false here; calling it would throw. That
        // row gets no second argument either, so index 0 is really out of range.
        if (c.addFirst) {
            c.addFirst(message);
            message.addIntArg(99);  // a second argument is never read in place of the first
        }

        log.clear();
        EXPECT_EQ(message.getArgAsString(0), c.text);
        {
            // The trace lives as long as its block. The inner braces end it before the next reader
            // runs, so a failure names the right one.
            SCOPED_TRACE("getArgAsString");
            expectLog(log, c.textLog);
        }
        log.clear();
        EXPECT_EQ(message.getArgAsInt(0), c.integer);
        {
            SCOPED_TRACE("getArgAsInt");
            expectLog(log, c.integerLog);
        }
        log.clear();
        EXPECT_EQ(message.getArgAsBool(0), c.boolean);
        {
            SCOPED_TRACE("getArgAsBool");
            expectLog(log, c.booleanLog);
        }
    }
}

// Pins both lines of a read past the end and their order: first the index with the number of
// arguments, in the singular for 1, then the conversion with the value returned instead. The text
// reader returns an empty string here and does not throw.
TEST(OscMessage, AMissingArgumentLogsTheIndexThenTheConversion) {
    LogRecorder log;
    ofxOscMessage message;
    message.setAddress("/print");
    message.addStringArg("only");
    EXPECT_EQ(message.getArgAsString(1), "");
    const std::vector<LogLine> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message,
              "getArgAsString(): index 1 is out of bounds; \"/print\" has 1 argument");
    EXPECT_EQ(lines[1].message,
              "getArgAsString(): argument 1 of \"/print\" is missing, which cannot be read as a "
              "string; returning \"\"");
    // Clearing drops the two lines above, so the count below covers just the two calls that
    // follow.
    log.clear();
    EXPECT_EQ(message.getArgType(3), OFXOSC_TYPE_INDEXOUTOFBOUNDS);
    EXPECT_EQ(message.getArgTypeName(3), "index out of bounds");
    // getArgType and getArgTypeName each log the bad index once, which makes 2. Neither adds a
    // conversion line, since neither reads a value.
    EXPECT_EQ(log.count(OF_LOG_ERROR, "index 3 is out of bounds"), 2u);
}

// A refused read and a lossy one are worded differently. "200" cannot become an int, so its line
// ends with the 0 returned; 2.5 becomes 2 and its line says only that it was converted. Both give
// type, index and address, so the sender at fault can be found from the log.
TEST(OscMessage, ConversionLinesNameTypeIndexAndAddress) {
    LogRecorder log;
    ofxOscMessage message;
    message.setAddress("/brightness");
    message.addStringArg("200");
    message.addDoubleArg(2.5);
    EXPECT_EQ(message.getArgAsInt(0), 0);
    EXPECT_EQ(message.getArgAsInt(1), 2);
    const std::vector<LogLine> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message,
              "getArgAsInt(): argument 0 of \"/brightness\" is string, which cannot be read as "
              "int32; returning 0");
    EXPECT_EQ(lines[1].message,
              "getArgAsInt(): argument 1 of \"/brightness\" is double, converted to int32");
}

// An address is stored as given: no change of case, no trimming of a space or trailing slash, no
// expansion of pattern characters, no change to bytes above 0x7F. The same message is reused for
// all of them, so setAddress must replace the old address and not add to it.
TEST(OscMessage, StartsEmptyAndKeepsTheAddressByteForByte) {
    ofxOscMessage message;
    EXPECT_EQ(message.getAddress(), "");
    EXPECT_EQ(message.getNumArgs(), 0u);
    EXPECT_EQ(message.getTypeString(), "");
    for (const std::string& address :
         std::vector<std::string>{"/print", "/Print", "/print ", "/print/", "/pr*nt?[a-z]",
                                  std::string("/\xC3\xA9t\xC3\xA9")}) {
        message.setAddress(address);
        EXPECT_EQ(message.getAddress(), address);
    }
}

// Adds one argument for each type tag, with both bools, and reads each back with the reader of its
// own type. Argument 9 has no value, so only its type and name are checked.
TEST(OscMessage, EveryAdderKeepsItsTypeAndValue) {
    LogRecorder log;
    ofxOscMessage m;
    m.setAddress("/all");
    m.addIntArg(-5);
    m.addInt64Arg(-6000000000LL);
    m.addFloatArg(1.5f);
    m.addDoubleArg(-2.25);
    m.addStringArg("text");
    m.addSymbolArg("symbol");
    m.addCharArg('q');
    m.addBoolArg(true);
    m.addBoolArg(false);
    m.addNoneArg();
    m.addTriggerArg();
    m.addTimetagArg(0x0123456789ABCDEFULL);
    // The length 3 is given because the first byte is zero; without it the blob would be empty.
    // The 'z' is no hex digit, so it ends the \xFF escape and stands as a byte of its own.
    m.addBlobArg(std::string("\x00\xFFz", 3));
    m.addMidiMessageArg(0x00904060);
    m.addRgbaColorArg(0x11223344);
    ASSERT_EQ(m.getNumArgs(), 15u);
    EXPECT_EQ(m.getTypeString(), "ihfdsScTFNItbmr");
    const char* names[] = {"int32",   "int64",   "float", "double", "string",
                           "symbol",  "char",    "true",  "false",  "none",
                           "trigger", "timetag", "blob",  "midi",   "rgba"};
    for (std::size_t i = 0; i < 15; ++i) {
        // The type enum's values are the tag characters themselves, so character i of the type
        // string, cast, must equal the type of argument i. A change to the enum's numbers would
        // break this.
        EXPECT_EQ(m.getArgType(i), static_cast<ofxOscArgType>(m.getTypeString()[i]));
        EXPECT_EQ(m.getArgTypeName(i), names[i]);
    }
    EXPECT_EQ(m.getArgAsInt32(0), -5);
    EXPECT_EQ(m.getArgAsInt64(1), -6000000000LL);
    EXPECT_EQ(m.getArgAsFloat(2), 1.5f);
    EXPECT_EQ(m.getArgAsDouble(3), -2.25);
    EXPECT_EQ(m.getArgAsString(4), "text");
    EXPECT_EQ(m.getArgAsSymbol(5), "symbol");
    EXPECT_EQ(m.getArgAsChar(6), 'q');
    EXPECT_TRUE(m.getArgAsBool(7));
    EXPECT_FALSE(m.getArgAsBool(8));
    EXPECT_TRUE(m.getArgAsTrigger(10));
    EXPECT_EQ(m.getArgAsTimetag(11), 0x0123456789ABCDEFULL);
    EXPECT_EQ(m.getArgAsBlob(12), std::string("\x00\xFFz", 3));
    EXPECT_EQ(m.getArgAsMidiMessage(13), 0x00904060u);
    EXPECT_EQ(m.getArgAsRgbaColor(14), 0x11223344u);
    // Covers the adders as well as the readers, because the recorder was made before the first
    // argument was added. A line here means that some exact-type read went through a conversion.
    EXPECT_TRUE(log.lines().empty()) << "reading each argument as its own type logs nothing";

    // The copy is taken before clear() so that the checks below show it has arguments of its own.
    // Were the list shared, clearing `m` would empty the copy too.
    const ofxOscMessage copy = m;
    m.clear();
    // clear() resets the address along with the arguments, so a reused message needs setAddress
    // again.
    EXPECT_EQ(m.getAddress(), "");
    EXPECT_EQ(m.getNumArgs(), 0u);
    EXPECT_EQ(copy.getNumArgs(), 15u);
    EXPECT_EQ(copy.getArgAsString(4), "text");
}

}  // namespace
