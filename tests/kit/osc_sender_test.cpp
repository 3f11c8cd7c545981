// ofxOscSender: the exact bytes it puts on a real UDP socket, and what it
// does without one.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ofxOsc.h"
#include "osc_test_helpers.h"
#include "test_support.h"

namespace {

using testing_support::bytes;
using testing_support::LogRecorder;
using testing_support::UdpSocket;

// Most tests here aim an ofxOscSender at a UdpSocket of the same process, which is opened on port
// 0 so that the system picks a free port, and compare the datagram that arrives with bytes written
// out by hand. Encoding and sending are thus checked together. Failures are checked through a
// LogRecorder, which has to exist before the calls whose lines it counts.
struct Announcement {
    int width;
    int height;
    std::string datagram;
};

TEST(OscSender, ProjDataArrivesAsExactlyItsThirtyTwoBytes) {
    // OSC pads each string with zeros to a multiple of four, with at least one zero: the 10
    // characters of the address take 12 bytes, the 4 of ",iii" take 8. With the big-endian 30
    // (0x1e) that makes 24 bytes, and width and height bring it to 32.
    const std::string head =
        bytes({0x2f, 0x70, 0x72, 0x6f, 0x6a, 0x5f, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00,
               0x2c, 0x69, 0x69, 0x69, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1e});
    const std::vector<Announcement> cases = {
        {1920, 1080, head + bytes({0x00, 0x00, 0x07, 0x80, 0x00, 0x00, 0x04, 0x38})},
        {1280, 720, head + bytes({0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0xd0})},
    };
    LogRecorder log;
    for (const Announcement& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        UdpSocket peer(0);
        ofxOscSender sender;
        ASSERT_TRUE(sender.setup("localhost", peer.port()));
        ofxOscMessage message;
        message.setAddress("/proj_data");
        message.addIntArg(30);
        message.addIntArg(c.width);
        message.addIntArg(c.height);
        // False sends the message bare; a bundle would put 20 more bytes in front.
        sender.sendMessage(message, false);
        const auto received = peer.receive();
        ASSERT_TRUE(received.has_value()) << "no datagram arrived";
        EXPECT_EQ(received->size(), 32u);
        EXPECT_EQ(*received, c.datagram);
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST(OscSender, WrapsInABundleTimedImmediatelyByDefault) {
    UdpSocket peer(0);
    ofxOscSender sender;
    ASSERT_TRUE(sender.setup("127.0.0.1", peer.port()));
    ofxOscMessage message;
    message.setAddress("/b");
    message.addIntArg(-2);
    sender.sendMessage(message);
    const auto received = peer.receive();
    ASSERT_TRUE(received.has_value());
    // The explicit 8 keeps the zero that ends "#bundle". The time tag 1 means "immediately", and
    // 12 is the size of the message that follows: 4 bytes each for address, type tags and the
    // integer.
    const std::string expected = std::string("#bundle\0", 8) +
                                 bytes({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12}) +
                                 bytes({'/', 'b', 0, 0, ',', 'i', 0, 0, 0xff, 0xff, 0xff, 0xfe});
    EXPECT_EQ(*received, expected);
}

TEST(OscSender, WithoutASocketLogsAndSendsNothing) {
    LogRecorder log;
    ofxOscMessage message;
    message.setAddress("/proj_data");
    message.addIntArg(30);
    {
        ofxOscSender never;
        never.sendMessage(message, false);
    }
    {
        ofxOscSender unresolved;
        // The top-level name .invalid is reserved, so this lookup fails on any network.
        EXPECT_FALSE(unresolved.setup("no-such-host.invalid", 1234));
        EXPECT_EQ(log.count(OF_LOG_ERROR, "cannot resolve host \"no-such-host.invalid\""), 1u);
        unresolved.sendMessage(message, false);
    }
    {
        ofxOscSender badPort;
        // Ports end at 65535.
        EXPECT_FALSE(badPort.setup("localhost", 70000));
        badPort.sendMessage(message, false);
    }
    EXPECT_EQ(log.count(OF_LOG_ERROR, "cannot send \"/proj_data\": the sender has no socket"), 3u);
    for (const auto& line : log.lines()) EXPECT_EQ(line.module, "ofxOscSender");
}

TEST(OscSender, BroadcastIsAllowed) {
    // Connecting to a broadcast address is refused unless SO_BROADCAST is on.
    LogRecorder log;
    ofxOscSender sender;
    EXPECT_TRUE(sender.setup("127.255.255.255", 9));
    EXPECT_EQ(log.count(OF_LOG_ERROR, ""), 0u);
}

// Sends "/print" with `text` alone from a fresh sender to a fresh peer on
// loopback; what the peer receives within `timeout`.
std::optional<std::string> printSentAlone(const std::string& text,
                                          std::chrono::milliseconds timeout) {
    // The peer comes first: its port is needed for setup, and the system queues the datagram until
    // receive is called.
    UdpSocket peer(0);
    ofxOscSender sender;
    // ASSERT_TRUE can't be used here, as it returns without a value.
    EXPECT_TRUE(sender.setup("127.0.0.1", peer.port()));
    ofxOscMessage message;
    message.setAddress("/print");
    message.addStringArg(text);
    sender.sendMessage(message, false);
    return peer.receive(timeout);
}

TEST(OscSender, WarnsWhenAStringHoldsAZeroByte) {
    LogRecorder log;
    // The length 5 keeps "cd" in the string; only "ab" reaches the wire.
    const auto received = printSentAlone(std::string("ab\0cd", 5), std::chrono::seconds(10));
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(*received,
              bytes({'/', 'p', 'r', 'i', 'n', 't', 0, 0, ',', 's', 0, 0, 'a', 'b', 0, 0}));
    EXPECT_EQ(log.count(OF_LOG_WARNING, "holds a zero byte"), 1u);
}

TEST(OscSender, ADatagramTooLargeForUdpIsLoggedNotSent) {
    LogRecorder log;
    // UDP over IPv4 carries at most 65507 bytes. Success means waiting out the whole time-out,
    // hence the short one.
    EXPECT_FALSE(printSentAlone(std::string(70000, 'x'), std::chrono::milliseconds(200)));
    EXPECT_EQ(log.count(OF_LOG_ERROR, "cannot send \"/print\""), 1u);
}

}  // namespace
