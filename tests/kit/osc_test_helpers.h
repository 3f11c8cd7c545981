// Helpers of the OSC suites: messages taken from a receiver and datagrams
// written with oscpack. Sockets, byte strings and waits come from
// tests/support.
#pragma once

#include <osc/OscOutboundPacketStream.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ofxOsc.h"
#include "osc_bytes.h"
#include "udp.h"
#include "wait.h"

namespace osc_test {

// Takes messages from `receiver` until `count` have arrived in all (or the
// time-out passes); returns them all.
inline std::vector<ofxOscMessage> receiveMessages(
    ofxOscReceiver& receiver, std::size_t count,
    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::vector<ofxOscMessage> messages;
    testing_support::waitFor(
        [&] {
            ofxOscMessage message;
            while (receiver.getNextMessage(message)) messages.push_back(message);
            return messages.size() >= count;
        },
        timeout);
    return messages;
}

// The bytes of an oscpack stream filled by `fill`, in a buffer of `capacity`.
inline std::string encodeWith(const std::function<void(osc::OutboundPacketStream&)>& fill,
                              std::size_t capacity = 4096) {
    std::vector<char> buffer(capacity);
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    fill(stream);
    return std::string(stream.Data(), stream.Size());
}

// A message alone: "/n" with one 32-bit integer.
inline std::string numbered(const std::string& address, int32_t number) {
    return encodeWith([&](osc::OutboundPacketStream& s) {
        s << osc::BeginMessage(address.c_str()) << osc::int32{number} << osc::EndMessage;
    });
}

}  // namespace osc_test
