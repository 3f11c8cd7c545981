// Bytes of OSC packets, apart from any socket: the receiver's thread, the
// sender, the tests and the fuzz harness all call these.
//
// Stands on: oscpack, which reads and writes the bytes once they are known to
// be sound. Leaves out: arrays, time tags (bundles are opened at once).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ofxOscMessage.h"

namespace kit::detail {

// The largest datagram the receiver takes whole; a larger one is truncated
// by the socket and dropped.
constexpr std::size_t kMaxDatagramSize = 65535;
// Bundles nested deeper than this are refused rather than followed.
constexpr int kMaxBundleDepth = 64;

using MessageSink = std::function<void(ofxOscMessage&&)>;

// Decodes one datagram: a message, or a bundle whose messages (nested
// bundles opened in place) go to `sink` one at a time in bundle order.
// Every byte range is checked before oscpack reads it. Returns false at the
// first fault, with a sentence naming it and its byte offset in `*error`
// (when given); the messages before the fault have already gone to `sink`.
bool decodeDatagram(const char* data, std::size_t size, const MessageSink& sink,
                    std::string* error);
// The same, appending to `out`.
bool decodeDatagram(const char* data, std::size_t size, std::vector<ofxOscMessage>* out,
                    std::string* error);

// Encodes `message` as OSC 1.0 bytes, alone or wrapped in a bundle timed
// "immediately". False, with the reason in `*error`, when oscpack refuses it.
bool encodeMessage(const ofxOscMessage& message, bool wrapInBundle, std::vector<char>* out,
                   std::string* error);

}  // namespace kit::detail
