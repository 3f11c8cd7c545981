// Helpers of the OSC suites: a plain UDP socket on loopback that sends and
// receives raw bytes, byte-string builders and a wait on a condition.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <osc/OscOutboundPacketStream.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ofxOsc.h"

namespace osc_test {

// Polls `condition` until it holds or `timeout` passes; the time-out only
// fails the test, it never decides a result.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Takes messages from `receiver` until `count` have arrived in all (or the
// time-out passes); returns them all.
inline std::vector<ofxOscMessage> receiveMessages(
    ofxOscReceiver& receiver, std::size_t count,
    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::vector<ofxOscMessage> messages;
    waitUntil(
        [&] {
            ofxOscMessage message;
            while (receiver.getNextMessage(message)) messages.push_back(message);
            return messages.size() >= count;
        },
        timeout);
    return messages;
}

// Bytes from a list of byte values, e.g. bytes({0x2f, 0x61, 0, 0}).
inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out += static_cast<char>(value);
    return out;
}

// A UDP socket bound to 127.0.0.1 on a free port.
class UdpPeer {
  public:
    UdpPeer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot bind a loopback UDP socket";
            return;
        }
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~UdpPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    int port() const { return port_; }

    void sendTo(int port, const std::string& datagram) const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), 0,
                                      reinterpret_cast<sockaddr*>(&address), sizeof address);
        ASSERT_EQ(sent, static_cast<ssize_t>(datagram.size())) << "sendto failed";
    }

    // The next datagram, or nothing when none comes within `timeout`.
    std::optional<std::string> receive(
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        pollfd watched{fd_, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
        std::string buffer(70000, '\0');
        const ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (received < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(received));
        return buffer;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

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
