// Fuzz harness of the OSC datagram decoder: any bytes must decode or be
// refused without a crash, a hang or a sanitizer report; every message that
// decodes must survive encoding and decoding again unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ofLog.h"
#include "osc_packet.h"

namespace {

// The same value bit for bit (NaNs included), read as its own type.
bool sameArguments(const ofxOscMessage& a, const ofxOscMessage& b) {
    if (a.getAddress() != b.getAddress() || a.getTypeString() != b.getTypeString()) return false;
    const std::string types = a.getTypeString();
    for (std::size_t i = 0; i < types.size(); ++i) {
        switch (types[i]) {
            case 'i':
                if (a.getArgAsInt32(i) != b.getArgAsInt32(i)) return false;
                break;
            case 'h':
                if (a.getArgAsInt64(i) != b.getArgAsInt64(i)) return false;
                break;
            case 'f': {
                const float x = a.getArgAsFloat(i), y = b.getArgAsFloat(i);
                if (std::memcmp(&x, &y, sizeof x) != 0) return false;
                break;
            }
            case 'd': {
                const double x = a.getArgAsDouble(i), y = b.getArgAsDouble(i);
                if (std::memcmp(&x, &y, sizeof x) != 0) return false;
                break;
            }
            case 's':
                if (a.getArgAsString(i) != b.getArgAsString(i)) return false;
                break;
            case 'S':
                if (a.getArgAsSymbol(i) != b.getArgAsSymbol(i)) return false;
                break;
            case 'c':
                if (a.getArgAsChar(i) != b.getArgAsChar(i)) return false;
                break;
            case 't':
                if (a.getArgAsTimetag(i) != b.getArgAsTimetag(i)) return false;
                break;
            case 'b':
                if (a.getArgAsBlob(i) != b.getArgAsBlob(i)) return false;
                break;
            case 'm':
                if (a.getArgAsMidiMessage(i) != b.getArgAsMidiMessage(i)) return false;
                break;
            case 'r':
                if (a.getArgAsRgbaColor(i) != b.getArgAsRgbaColor(i)) return false;
                break;
            default:
                break;  // T, F, N and I carry nothing but their tag
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ofSetLogLevel(OF_LOG_SILENT);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so AddressSanitizer sees any read past it.
    std::vector<char> datagram(data, data + size);
    std::vector<ofxOscMessage> messages;
    std::string error;
    const bool ok =
        kit::detail::decodeDatagram(datagram.data(), datagram.size(), &messages, &error);
    if (!ok && error.empty()) std::abort();  // a refusal always names its fault
    for (const ofxOscMessage& message : messages) {
        for (const bool wrap : {false, true}) {
            std::vector<char> encoded;
            if (!kit::detail::encodeMessage(message, wrap, &encoded, &error)) std::abort();
            std::vector<ofxOscMessage> again;
            if (!kit::detail::decodeDatagram(encoded.data(), encoded.size(), &again, &error))
                std::abort();
            if (again.size() != 1 || !sameArguments(message, again[0])) std::abort();
        }
    }
    return 0;
}
