// The kit's OSC message: the argument list and its conversions.
//
// Stands on: the standard library and the kit's log and text conversion.
// Leaves out: ofBuffer and ofColor arguments, arrays, pattern matching.
#include <cmath>
#include <limits>

#include "ofLog.h"
#include "ofUtils.h"
#include "ofxOscMessage.h"

namespace kit::detail {
namespace {

// Holds a message as an address, a remote endpoint and an ordered list of tagged arguments. The
// add methods all go through push(), which stores a value in the integer, real or bytes field that
// its type calls for. The typed getters fetch the argument through argAt(), then either return the
// stored value, convert it, or log an error and return a fallback such as 0 or an empty string.
// Nothing here throws for a wrong index or type, so a caller that must tell a fallback from a real
// value checks getArgType() first. No lock is taken here.
const char* const kModule = "ofxOscMessage";

// There is no default label, so a compiler that checks enum switches can point out a type added
// later. The out-of-bounds marker and any value without a case share the text after the switch.
// The results are string literals, so the pointers never expire.
const char* typeName(ofxOscArgType type) {
    switch (type) {
        case OFXOSC_TYPE_INT32:
            return "int32";
        case OFXOSC_TYPE_INT64:
            return "int64";
        case OFXOSC_TYPE_FLOAT:
            return "float";
        case OFXOSC_TYPE_DOUBLE:
            return "double";
        case OFXOSC_TYPE_STRING:
            return "string";
        case OFXOSC_TYPE_SYMBOL:
            return "symbol";
        case OFXOSC_TYPE_CHAR:
            return "char";
        case OFXOSC_TYPE_MIDI_MESSAGE:
            return "midi";
        case OFXOSC_TYPE_TRUE:
            return "true";
        case OFXOSC_TYPE_FALSE:
            return "false";
        case OFXOSC_TYPE_NONE:
            return "none";
        case OFXOSC_TYPE_TRIGGER:
            return "trigger";
        case OFXOSC_TYPE_TIMETAG:
            return "timetag";
        case OFXOSC_TYPE_BLOB:
            return "blob";
        case OFXOSC_TYPE_RGBA_COLOR:
            return "rgba";
        case OFXOSC_TYPE_INDEXOUTOFBOUNDS:
            break;
    }
    return "index out of bounds";
}

// Truncation toward zero that stays defined outside the target's range: a
// value beyond it gives the nearest end, NaN gives 0.
template <class Int>
Int truncateToInt(double value) {
    // NaN makes both range comparisons below false, so without this test it would reach the cast,
    // which is undefined for it.
    if (std::isnan(value)) return 0;
    constexpr double high = static_cast<double>(std::numeric_limits<Int>::max());
    constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
    // The test must be >= and not >. For int64 the maximum 2^63-1 has no exact double, so high is
    // 2^63, which is itself one past the range; with > that value would reach the cast.
    if (value >= high) return std::numeric_limits<Int>::max();
    if (value <= low) return std::numeric_limits<Int>::min();
    return static_cast<Int>(value);
}

// Double to float without the undefined behaviour of an out-of-range cast.
float narrowToFloat(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    // A double of 1e39 becomes infinity here. NaN fails both comparisons and stays NaN through the
    // cast.
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Chars, timetags, midi messages and colours also keep their value in the integer field but don't
// count as numbers, so getArgAsBool() refuses them.
bool isNumber(ofxOscArgType type) {
    return type == OFXOSC_TYPE_INT32 || type == OFXOSC_TYPE_INT64 || type == OFXOSC_TYPE_FLOAT ||
           type == OFXOSC_TYPE_DOUBLE;
}

}  // namespace
}  // namespace kit::detail

using kit::detail::kModule;
using kit::detail::typeName;

// Resets the sender's endpoint as well as the content, so a reused message does not keep the host
// and port of an earlier one.
void ofxOscMessage::clear() {
    address_.clear();
    args_.clear();
    remoteHost_.clear();
    remotePort_ = 0;
}

void ofxOscMessage::setAddress(const std::string& address) {
    address_ = address;
}

void ofxOscMessage::setRemoteEndpoint(const std::string& host, int port) {
    remoteHost_ = host;
    remotePort_ = port;
}

std::string ofxOscMessage::quotedAddress() const {
    return "\"" + address_ + "\"";
}

// The getters rely on this as their one bounds check. A negative index passed by a caller wraps to
// a huge std::size_t and is caught too. The pointer refers into args_, so don't hold it across
// push() or clear().
const ofxOscMessage::Arg* ofxOscMessage::argAt(std::size_t index, const char* reader) const {
    if (index < args_.size()) return &args_[index];
    ofLogError(kModule) << reader << "(): index " << index << " is out of bounds; "
                        << quotedAddress() << " has " << args_.size()
                        << (args_.size() == 1 ? " argument" : " arguments");
    return nullptr;
}

// Runs on each converting read, so polling the same argument every frame repeats the warning.
void ofxOscMessage::logConversion(const char* reader, std::size_t index, const char* from,
                                  const char* to) const {
    ofLogWarning(kModule) << reader << "(): argument " << index << " of " << quotedAddress()
                          << " is " << from << ", converted to " << to;
}

// `arg` may be null: after a bad index, argAt() has already logged the bounds error and this adds
// a second line saying "missing". `as` holds the wanted type and the fallback together, as in
// "int32; returning 0", so keep that text in step with the getter's return value.
void ofxOscMessage::logUnreadable(const char* reader, std::size_t index, const Arg* arg,
                                  const char* as) const {
    ofLogError(kModule) << reader << "(): argument " << index << " of " << quotedAddress() << " is "
                        << (arg ? typeName(arg->type) : "missing") << ", which cannot be read as "
                        << as;
}

ofxOscArgType ofxOscMessage::getArgType(std::size_t index) const {
    const Arg* arg = argAt(index, "getArgType");
    return arg ? arg->type : OFXOSC_TYPE_INDEXOUTOFBOUNDS;
}

std::string ofxOscMessage::getArgTypeName(std::size_t index) const {
    const Arg* arg = argAt(index, "getArgTypeName");
    return typeName(arg ? arg->type : OFXOSC_TYPE_INDEXOUTOFBOUNDS);
}

std::string ofxOscMessage::getTypeString() const {
    std::string tags;
    // Relies on the enum's values being the tag characters themselves. The result has one
    // character per argument, in order, with no leading comma.
    for (const Arg& arg : args_) tags += static_cast<char>(arg.type);
    return tags;
}

std::string ofxOscMessage::readText(std::size_t index, const char* reader, const char* as) const {
    const Arg* arg = argAt(index, reader);
    if (arg) {
        switch (arg->type) {
            case OFXOSC_TYPE_STRING:
            case OFXOSC_TYPE_SYMBOL:
                // Strings and symbols read as each other without a log line.
                return arg->bytes;
            case OFXOSC_TYPE_INT32:
                logConversion(reader, index, "int32", as);
                // Casting back to int32_t, and to float further down, selects the ofToString
                // overload for the type that was added. The value is unchanged, as push() only
                // widened it.
                return ofToString(static_cast<int32_t>(arg->integer));
            case OFXOSC_TYPE_INT64:
                logConversion(reader, index, "int64", as);
                return ofToString(arg->integer);
            case OFXOSC_TYPE_FLOAT:
                logConversion(reader, index, "float", as);
                return ofToString(static_cast<float>(arg->real));
            case OFXOSC_TYPE_DOUBLE:
                logConversion(reader, index, "double", as);
                return ofToString(arg->real);
            case OFXOSC_TYPE_CHAR:
                logConversion(reader, index, "char", as);
                // A char of '\0' gives a string of length one, not an empty one.
                return std::string(1, static_cast<char>(arg->integer));
            default:
                break;
        }
    }
    // The temporary string lives until the end of this full expression, so the c_str() pointer
    // stays valid throughout the call.
    logUnreadable(reader, index, arg, (std::string(as) + "; returning \"\"").c_str());
    return std::string();
}

std::string ofxOscMessage::getArgAsString(std::size_t index) const {
    return readText(index, "getArgAsString", "a string");
}

std::string ofxOscMessage::getArgAsSymbol(std::size_t index) const {
    return readText(index, "getArgAsSymbol", "a symbol");
}

int32_t ofxOscMessage::getArgAsInt(std::size_t index) const {
    static const char* const reader = "getArgAsInt";
    const Arg* arg = argAt(index, reader);
    if (arg) {
        switch (arg->type) {
            case OFXOSC_TYPE_INT32:
                return static_cast<int32_t>(arg->integer);
            case OFXOSC_TYPE_INT64:
                logConversion(reader, index, "int64", "int32 (its low 32 bits)");
                // An int64 wraps where a double is clamped: 4294967301 (2^32 + 5) reads as 5 and
                // 3000000000 as -1294967296, but a double of 3000000000 reads as 2147483647.
                return static_cast<int32_t>(static_cast<uint32_t>(arg->integer & 0xFFFFFFFF));
            case OFXOSC_TYPE_FLOAT:
                // Drops the fraction without a warning, unlike the double case: 2.9 gives 2 and
                // -2.9 gives -2.
                return kit::detail::truncateToInt<int32_t>(arg->real);
            case OFXOSC_TYPE_DOUBLE:
                logConversion(reader, index, "double", "int32");
                return kit::detail::truncateToInt<int32_t>(arg->real);
            case OFXOSC_TYPE_TRUE:
                return 1;
            case OFXOSC_TYPE_FALSE:
                return 0;
            default:
                break;
        }
    }
    logUnreadable(reader, index, arg, "int32; returning 0");
    return 0;
}

int64_t ofxOscMessage::getArgAsInt64(std::size_t index) const {
    static const char* const reader = "getArgAsInt64";
    const Arg* arg = argAt(index, reader);
    if (arg) {
        switch (arg->type) {
            case OFXOSC_TYPE_INT32:
            case OFXOSC_TYPE_INT64:
                // An int32 was widened when it was stored, so both types return directly and
                // nothing is lost.
                return arg->integer;
            case OFXOSC_TYPE_FLOAT:
                logConversion(reader, index, "float", "int64");
                return kit::detail::truncateToInt<int64_t>(arg->real);
            case OFXOSC_TYPE_DOUBLE:
                logConversion(reader, index, "double", "int64");
                return kit::detail::truncateToInt<int64_t>(arg->real);
            case OFXOSC_TYPE_TRUE:
                return 1;
            case OFXOSC_TYPE_FALSE:
                return 0;
            default:
                break;
        }
    }
    logUnreadable(reader, index, arg, "int64; returning 0");
    return 0;
}

float ofxOscMessage::getArgAsFloat(std::size_t index) const {
    static const char* const reader = "getArgAsFloat";
    const Arg* arg = argAt(index, reader);
    if (arg) {
        switch (arg->type) {
            case OFXOSC_TYPE_FLOAT:
                return static_cast<float>(arg->real);
            case OFXOSC_TYPE_INT32:
                logConversion(reader, index, "int32", "float");
                // Floats hold whole numbers exactly only up to 2^24, so 16777217 reads as
                // 16777216. The int64 case rounds in the same way.
                return static_cast<float>(arg->integer);
            case OFXOSC_TYPE_INT64:
                logConversion(reader, index, "int64", "float");
                return static_cast<float>(arg->integer);
            case OFXOSC_TYPE_DOUBLE:
                logConversion(reader, index, "double", "float");
                return kit::detail::narrowToFloat(arg->real);
            case OFXOSC_TYPE_TRUE:
                return 1;
            case OFXOSC_TYPE_FALSE:
                return 0;
            default:
                break;
        }
    }
    logUnreadable(reader, index, arg, "float; returning 0");
    return 0;
}

double ofxOscMessage::getArgAsDouble(std::size_t index) const {
    static const char* const reader = "getArgAsDouble";
    const Arg* arg = argAt(index, reader);
    if (arg) {
        switch (arg->type) {
            case OFXOSC_TYPE_DOUBLE:
            case OFXOSC_TYPE_FLOAT:
                // A float comes back as its exact widened value, so one added as 0.1f reads as
                // about 0.10000000149, not as 0.1.
                return arg->real;
            case OFXOSC_TYPE_INT32:
                logConversion(reader, index, "int32", "double");
                return static_cast<double>(arg->integer);
            case OFXOSC_TYPE_INT64:
                logConversion(reader, index, "int64", "double");
                // Beyond 2^53 the result is rounded: 9007199254740993 reads as 9007199254740992.
                return static_cast<double>(arg->integer);
            case OFXOSC_TYPE_TRUE:
                return 1;
            case OFXOSC_TYPE_FALSE:
                return 0;
            default:
                break;
        }
    }
    logUnreadable(reader, index, arg, "double; returning 0");
    return 0;
}

bool ofxOscMessage::getArgAsBool(std::size_t index) const {
    static const char* const reader = "getArgAsBool";
    const Arg* arg = argAt(index, reader);
    if (arg) {
        if (arg->type == OFXOSC_TYPE_TRUE) return true;
        if (arg->type == OFXOSC_TYPE_FALSE) return false;
        // The match is exact and case-sensitive: "True" and "1" both read as false, with no log
        // line.
        if (arg->type == OFXOSC_TYPE_STRING || arg->type == OFXOSC_TYPE_SYMBOL)
            return arg->bytes == "true";
        if (kit::detail::isNumber(arg->type)) {
            // The type decides which field holds the number; push() left the other at 0, so
            // reading the wrong one would give false. The test is greater than zero: 0.5 is true,
            // while 0, -1 and NaN are false.
            if (arg->type == OFXOSC_TYPE_FLOAT || arg->type == OFXOSC_TYPE_DOUBLE)
                return arg->real > 0;
            return arg->integer > 0;
        }
    }
    logUnreadable(reader, index, arg, "a boolean; returning false");
    return false;
}

// From here down the getters are strict: one type is accepted and nothing is converted.
char ofxOscMessage::getArgAsChar(std::size_t index) const {
    const Arg* arg = argAt(index, "getArgAsChar");
    if (arg && arg->type == OFXOSC_TYPE_CHAR) return static_cast<char>(arg->integer);
    logUnreadable("getArgAsChar", index, arg, "a char; returning '\\0'");
    return '\0';
}

// A trigger carries no value, so true means only that one stands at this index.
bool ofxOscMessage::getArgAsTrigger(std::size_t index) const {
    const Arg* arg = argAt(index, "getArgAsTrigger");
    if (arg && arg->type == OFXOSC_TYPE_TRIGGER) return true;
    logUnreadable("getArgAsTrigger", index, arg, "a trigger; returning false");
    return false;
}

uint64_t ofxOscMessage::getArgAsTimetag(std::size_t index) const {
    const Arg* arg = argAt(index, "getArgAsTimetag");
    // Undoes the cast in addTimetagArg(), so a timetag with its top bit set, held as a negative
    // integer, comes back unchanged.
    if (arg && arg->type == OFXOSC_TYPE_TIMETAG) return static_cast<uint64_t>(arg->integer);
    logUnreadable("getArgAsTimetag", index, arg, "a timetag; returning 0");
    return 0;
}

std::string ofxOscMessage::getArgAsBlob(std::size_t index) const {
    const Arg* arg = argAt(index, "getArgAsBlob");
    // An empty blob and a failed read return the same empty string; only the log or getArgType()
    // tells them apart.
    if (arg && arg->type == OFXOSC_TYPE_BLOB) return arg->bytes;
    logUnreadable("getArgAsBlob", index, arg, "a blob; returning an empty one");
    return std::string();
}

uint32_t ofxOscMessage::getArgAsMidiMessage(std::size_t index) const {
    const Arg* arg = argAt(index, "getArgAsMidiMessage");
    // The value was widened from uint32_t, so 0xFFFFFFFF is held as 4294967295 and narrows back
    // exactly. Colours work the same way.
    if (arg && arg->type == OFXOSC_TYPE_MIDI_MESSAGE) return static_cast<uint32_t>(arg->integer);
    logUnreadable("getArgAsMidiMessage", index, arg, "a midi message; returning 0");
    return 0;
}

uint32_t ofxOscMessage::getArgAsRgbaColor(std::size_t index) const {
    const Arg* arg = argAt(index, "getArgAsRgbaColor");
    if (arg && arg->type == OFXOSC_TYPE_RGBA_COLOR) return static_cast<uint32_t>(arg->integer);
    logUnreadable("getArgAsRgbaColor", index, arg, "an rgba colour; returning 0");
    return 0;
}

// Callers fill the field that matches the type and pass 0 or {} for the rest. The getters choose a
// field by type alone, so a new add method must keep to the same pairing.
void ofxOscMessage::push(ofxOscArgType type, int64_t integer, double real, std::string bytes) {
    Arg arg;
    arg.type = type;
    arg.integer = integer;
    arg.real = real;
    arg.bytes = std::move(bytes);
    args_.push_back(std::move(arg));
}

void ofxOscMessage::addIntArg(int32_t value) {
    push(OFXOSC_TYPE_INT32, value, 0, {});
}
void ofxOscMessage::addInt64Arg(int64_t value) {
    push(OFXOSC_TYPE_INT64, value, 0, {});
}
void ofxOscMessage::addFloatArg(float value) {
    push(OFXOSC_TYPE_FLOAT, 0, value, {});
}
void ofxOscMessage::addDoubleArg(double value) {
    push(OFXOSC_TYPE_DOUBLE, 0, value, {});
}
void ofxOscMessage::addStringArg(const std::string& value) {
    push(OFXOSC_TYPE_STRING, 0, 0, value);
}
void ofxOscMessage::addSymbolArg(const std::string& value) {
    push(OFXOSC_TYPE_SYMBOL, 0, 0, value);
}
void ofxOscMessage::addCharArg(char value) {
    push(OFXOSC_TYPE_CHAR, value, 0, {});
}
// The boolean lives in the type; the getters test that and do not look at the 1 or 0 stored beside
// it.
void ofxOscMessage::addBoolArg(bool value) {
    push(value ? OFXOSC_TYPE_TRUE : OFXOSC_TYPE_FALSE, value ? 1 : 0, 0, {});
}
void ofxOscMessage::addTriggerArg() {
    push(OFXOSC_TYPE_TRIGGER, 0, 0, {});
}
// None of the value getters accepts this type, so it is recognised through getArgType(),
// getArgTypeName() or getTypeString().
void ofxOscMessage::addNoneArg() {
    push(OFXOSC_TYPE_NONE, 0, 0, {});
}
void ofxOscMessage::addTimetagArg(uint64_t value) {
    push(OFXOSC_TYPE_TIMETAG, static_cast<int64_t>(value), 0, {});
}
// The string serves as a byte container, so embedded zero bytes are kept and its size is the
// blob's length.
void ofxOscMessage::addBlobArg(const std::string& bytes) {
    push(OFXOSC_TYPE_BLOB, 0, 0, bytes);
}
void ofxOscMessage::addMidiMessageArg(uint32_t value) {
    push(OFXOSC_TYPE_MIDI_MESSAGE, value, 0, {});
}
void ofxOscMessage::addRgbaColorArg(uint32_t value) {
    push(OFXOSC_TYPE_RGBA_COLOR, value, 0, {});
}
