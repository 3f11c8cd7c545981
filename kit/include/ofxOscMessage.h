// The kit's OSC message: an address and a list of typed arguments.
//
// Stands on: the standard library; the receiver and the sender turn messages
// into bytes and back with oscpack. The getArgAs... readers convert between
// types the way the application relies on and log what they convert (module
// "ofxOscMessage"): a warning when a value is changed to fit, an error when
// there is nothing to convert and a default is returned.
// Leaves out: ofBuffer blobs (a blob is a std::string of bytes here), ofColor
// colours (an RGBA colour is its packed 32-bit value), arrays, OSC address
// pattern matching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ofxOscArg.h"

class ofxOscMessage {
  public:
    // An empty message: empty address, no arguments.
    ofxOscMessage() = default;

    // Empties the address, the arguments and the remote endpoint.
    void clear();

    void setAddress(const std::string& address);
    // The address byte for byte as it was set or received.
    std::string getAddress() const { return address_; }

    // Where a received message came from: dotted IPv4 address and UDP port;
    // empty and 0 for a message built here.
    std::string getRemoteHost() const { return remoteHost_; }
    int getRemotePort() const { return remotePort_; }
    void setRemoteEndpoint(const std::string& host, int port);

    std::size_t getNumArgs() const { return args_.size(); }
    // The type of argument `index`, or OFXOSC_TYPE_INDEXOUTOFBOUNDS (and an
    // error) when there is no such argument.
    ofxOscArgType getArgType(std::size_t index) const;
    // "int32", "string", ... for argument `index`; "index out of bounds"
    // (and an error) when there is no such argument.
    std::string getArgTypeName(std::size_t index) const;
    // The type tags of all arguments in order, e.g. "iis".
    std::string getTypeString() const;

    // Readers. Each one answers for any index: a missing argument gives the
    // reader's default with two errors (the index, then the conversion).
    // Text: s and S as they are; i, h, f and d as decimal text and c as its one
    // character, each with a warning; any other type "" with an error.
    std::string getArgAsString(std::size_t index) const;
    // Symbol: the same conversions as getArgAsString.
    std::string getArgAsSymbol(std::size_t index) const;
    // 32-bit integer: i as it is; h its low 32 bits with a warning; f
    // truncated toward zero silently, d with a warning (both held to the
    // int32 range, NaN giving 0); T 1, F 0; any other type 0 with an error.
    int32_t getArgAsInt(std::size_t index) const;
    int32_t getArgAsInt32(std::size_t index) const { return getArgAsInt(index); }
    // 64-bit integer: i and h as they are; f and d truncated toward zero (held
    // to the int64 range) with a warning; T 1, F 0; any other type 0, error.
    int64_t getArgAsInt64(std::size_t index) const;
    // Float: f as it is; i, h and d converted with a warning; T 1, F 0; any
    // other type 0 with an error.
    float getArgAsFloat(std::size_t index) const;
    // Double: d and f as they are; i and h converted with a warning; T 1, F 0;
    // any other type 0 with an error.
    double getArgAsDouble(std::size_t index) const;
    // Boolean: T true, F false; a number (i, h, f, d) true when greater than 0;
    // a string or symbol true when it is exactly "true"; any other type false
    // with an error.
    bool getArgAsBool(std::size_t index) const;
    // Character: c as it is; any other type '\0' with an error.
    char getArgAsChar(std::size_t index) const;
    // Impulse: true for an impulse (I); any other type false with an error.
    bool getArgAsTrigger(std::size_t index) const;
    bool getArgAsImpulse(std::size_t index) const { return getArgAsTrigger(index); }
    // Time tag: t as its 64-bit NTP value; any other type 0 with an error.
    uint64_t getArgAsTimetag(std::size_t index) const;
    // Blob: b as its bytes; any other type empty with an error.
    std::string getArgAsBlob(std::size_t index) const;
    // MIDI message (m) and RGBA colour (r) as their packed 32-bit values; any
    // other type 0 with an error.
    uint32_t getArgAsMidiMessage(std::size_t index) const;
    uint32_t getArgAsRgbaColor(std::size_t index) const;

    // Adders: each appends one argument of its OSC type.
    void addIntArg(int32_t value);
    void addInt32Arg(int32_t value) { addIntArg(value); }
    void addInt64Arg(int64_t value);
    void addFloatArg(float value);
    void addDoubleArg(double value);
    // OSC strings end at a zero byte: the sender warns about and cuts a text
    // that holds one.
    void addStringArg(const std::string& value);
    void addSymbolArg(const std::string& value);
    void addCharArg(char value);
    void addBoolArg(bool value);
    void addTriggerArg();
    void addImpulseArg() { addTriggerArg(); }
    void addNoneArg();
    void addNilArg() { addNoneArg(); }
    void addTimetagArg(uint64_t value);
    void addBlobArg(const std::string& bytes);
    void addMidiMessageArg(uint32_t value);
    void addRgbaColorArg(uint32_t value);

  private:
    struct Arg {
        ofxOscArgType type = OFXOSC_TYPE_NONE;
        int64_t integer = 0;  // i, h, c, m, r, t (as bits), T/F
        double real = 0;      // f (exactly, as a float widened) and d
        std::string bytes;    // s, S, b
    };

    void push(ofxOscArgType type, int64_t integer, double real, std::string bytes);
    // The argument at `index`, or nullptr after logging the index error.
    const Arg* argAt(std::size_t index, const char* reader) const;
    void logConversion(const char* reader, std::size_t index, const char* typeName,
                       const char* to) const;
    void logUnreadable(const char* reader, std::size_t index, const Arg* arg, const char* as) const;
    std::string readText(std::size_t index, const char* reader, const char* as) const;
    std::string quotedAddress() const;

    std::string address_;
    std::vector<Arg> args_;
    std::string remoteHost_;
    int remotePort_ = 0;
};
