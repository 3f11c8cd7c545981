// ofxOscReceiver on real UDP sockets over loopback: what arrives from the
// kit's sender, from liblo's oscsend and from hand-built bytes; malformed,
// random and truncated datagrams; long strings; a burst drained while the
// listening thread appends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "../../kit/src/osc_packet.h"
#include "ofxOsc.h"
#include "osc_test_helpers.h"
#include "test_support.h"

namespace {

using osc_test::encodeWith;
using osc_test::numbered;
using osc_test::receiveMessages;
using testing_support::bytes;
using testing_support::ChildProcess;
using testing_support::LogRecorder;
using testing_support::UdpSocket;
using testing_support::waitFor;

// A receiver listening on a free port.
class OscReceiverOnLoopback : public ::testing::Test {
  protected:
    // Port 0 lets the system pick a free port, so tests can run side by side. getPort must then
    // report the port really bound, not the 0 that was asked for, since each test sends to it. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(receiver.setup(0));
        ASSERT_GT(receiver.getPort(), 0);
    }
    std::vector<ofxOscMessage> take(std::size_t count) { return receiveMessages(receiver, count); }

    // Members are destroyed in reverse order, so the recorder outlives the receiver. It must stay
    // declared first: the listening thread can log until the receiver is gone.
    LogRecorder log;
    ofxOscReceiver receiver;
    // The hand-built datagrams leave from this one socket. Its port is the one that the warnings
    // about malformed datagrams must name.
    UdpSocket peer{0};
};

// liblo's command-line client, run to its end; its exit status must be 0.
void oscsend(int port, const std::string& address, const std::string& types,
             const std::vector<std::string>& values) {
    std::vector<std::string> argv = {"oscsend", "127.0.0.1", std::to_string(port), address};
    // An empty type string is left out altogether, not passed as an empty argument; that is how
    // the case without arguments calls the program.
    if (!types.empty()) argv.push_back(types);
    argv.insert(argv.end(), values.begin(), values.end());
    ChildProcess child(argv);
    ASSERT_TRUE(child.started());
    const auto status = child.wait(std::chrono::seconds(20));
    // Comes before the status is dereferenced, for a client still running after 20 seconds has
    // none. The value is a raw wait status, so WIFEXITED must be tested before the exit code is
    // taken from it. A failure returns from this helper only; the test then goes on to its own
    // take().
    ASSERT_TRUE(status.has_value()) << "oscsend did not end";
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "oscsend failed: " << child.errorOutput();
}

// Before setup the port is 0 and the queue empty. A failed getNextMessage must leave the caller's
// message alone, so that a loop around it may keep using the last one.
TEST(OscReceiver, StartsWithoutSocketOrMessages) {
    ofxOscReceiver receiver;
    EXPECT_EQ(receiver.getPort(), 0);
    EXPECT_FALSE(receiver.isListening());
    EXPECT_FALSE(receiver.hasWaitingMessages());
    ofxOscMessage message;
    message.setAddress("/untouched");
    EXPECT_FALSE(receiver.getNextMessage(message));
    EXPECT_EQ(message.getAddress(), "/untouched");
}

TEST_F(OscReceiverOnLoopback, DeliversWhatTheKitsSenderSends) {
    ofxOscSender sender;
    ASSERT_TRUE(sender.setup("localhost", receiver.getPort()));
    ofxOscMessage out;
    out.setAddress("/proj_data");
    out.addIntArg(30);
    out.addIntArg(1920);
    out.addIntArg(1080);
    // Sent once bare and once in a bundle. The loop below makes the same checks on both, so the
    // wrapping must not show in what is received.
    sender.sendMessage(out, false);
    sender.sendMessage(out, true);
    const auto got = take(2);
    ASSERT_EQ(got.size(), 2u);
    for (const ofxOscMessage& m : got) {
        EXPECT_EQ(m.getAddress(), "/proj_data");
        EXPECT_EQ(m.getTypeString(), "iii");
        EXPECT_EQ(m.getArgAsInt(0), 30);
        EXPECT_EQ(m.getArgAsInt(1), 1920);
        EXPECT_EQ(m.getArgAsInt(2), 1080);
        EXPECT_EQ(m.getRemoteHost(), "127.0.0.1");
    }
    // take(2) would be content with more than two on the way; this checks that neither datagram
    // was delivered twice.
    EXPECT_FALSE(receiver.hasWaitingMessages());
}

// One call of oscsend and what must arrive. `types` serves twice, as the program's argument and as
// the type string expected back, so its order must match both `values` and the indexes in `check`.
struct OscsendCase {
    const char* address;
    std::string types;
    std::vector<std::string> values;
    std::function<void(const ofxOscMessage&)> check;
};

TEST_F(OscReceiverOnLoopback, MessagesFromLibloArriveIntactForEveryTypeItSends) {
    const std::vector<OscsendCase> cases = {
        {"/chars",
         "s",
         {"a b\tc"},
         [](const ofxOscMessage& m) { EXPECT_EQ(m.getArgAsString(0), "a b\tc"); }},
        {"/print",
         "s",
         {"caf\xC3\xA9 >>> \xE2\x82\xAC"},
         [](const ofxOscMessage& m) {
             EXPECT_EQ(m.getArgAsString(0), "caf\xC3\xA9 >>> \xE2\x82\xAC");
         }},
        {"/brightness",
         "i",
         {"-2147483648"},
         [](const ofxOscMessage& m) { EXPECT_EQ(m.getArgAsInt32(0), INT32_MIN); }},
        {"/h",
         "h",
         {"-5000000000"},
         [](const ofxOscMessage& m) { EXPECT_EQ(m.getArgAsInt64(0), -5000000000LL); }},
        {"/f",
         "f",
         {"127.9"},
         [](const ofxOscMessage& m) { EXPECT_EQ(m.getArgAsFloat(0), 127.9f); }},
        {"/d",
         "d",
         {"2.718281828459045"},
         [](const ofxOscMessage& m) { EXPECT_EQ(m.getArgAsDouble(0), 2.718281828459045); }},
        {"/S",
         "S",
         {"symbol"},
         [](const ofxOscMessage& m) { EXPECT_EQ(m.getArgAsSymbol(0), "symbol"); }},
        {"/c", "c", {"q"}, [](const ofxOscMessage& m) { EXPECT_EQ(m.getArgAsChar(0), 'q'); }},
        {"/m",
         "m",
         {"00904060"},
         [](const ofxOscMessage& m) { EXPECT_EQ(m.getArgAsMidiMessage(0), 0x00904060u); }},
        {"/capturing", "T", {}, [](const ofxOscMessage& m) { EXPECT_TRUE(m.getArgAsBool(0)); }},
        {"/capturing", "F", {}, [](const ofxOscMessage& m) { EXPECT_FALSE(m.getArgAsBool(0)); }},
        {"/N",
         "N",
         {},
         [](const ofxOscMessage& m) { EXPECT_EQ(m.getArgType(0), OFXOSC_TYPE_NONE); }},
        {"/I", "I", {}, [](const ofxOscMessage& m) { EXPECT_TRUE(m.getArgAsTrigger(0)); }},
        {"/none", "", {}, [](const ofxOscMessage& m) { EXPECT_EQ(m.getNumArgs(), 0u); }},
        {"/all",
         "ihfdsScmTFNI",
         {"7", "8", "0.5", "-0.25", "text", "sym", "z", "01020304"},
         [](const ofxOscMessage& m) {
             EXPECT_EQ(m.getArgAsInt32(0), 7);
             EXPECT_EQ(m.getArgAsInt64(1), 8);
             EXPECT_EQ(m.getArgAsFloat(2), 0.5f);
             EXPECT_EQ(m.getArgAsDouble(3), -0.25);
             EXPECT_EQ(m.getArgAsString(4), "text");
             EXPECT_EQ(m.getArgAsSymbol(5), "sym");
             EXPECT_EQ(m.getArgAsChar(6), 'z');
             EXPECT_EQ(m.getArgAsMidiMessage(7), 0x01020304u);
             EXPECT_TRUE(m.getArgAsBool(8));
             EXPECT_FALSE(m.getArgAsBool(9));
             EXPECT_EQ(m.getArgType(10), OFXOSC_TYPE_NONE);
             EXPECT_TRUE(m.getArgAsTrigger(11));
         }},
    };
    for (const OscsendCase& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.types);
        // Each call is a process of its own, and its message is taken before the next one starts,
        // so the cases cannot overtake each other.
        oscsend(receiver.getPort(), c.address, c.types, c.values);
        const auto got = take(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].getAddress(), c.address);
        EXPECT_EQ(got[0].getTypeString(), c.types);
        EXPECT_EQ(got[0].getRemoteHost(), "127.0.0.1");
        // Anything logged during arrival is dropped here; the check after it is about the readers
        // in `check` only.
        log.clear();
        c.check(got[0]);
        EXPECT_TRUE(log.lines().empty()) << "each argument is read as its own type";
    }
}

TEST_F(OscReceiverOnLoopback, TimeTagBlobAndColourBuiltByHandArriveIntact) {
    // oscsend has no tag for these three.
    const std::string blob("\x00\x01\xFF\x7F\x80", 5);
    // The blob starts with a zero, so its length is passed explicitly, and it has 5 bytes, so it
    // needs padding before the colour. Time tag and colour both have their top bit set, which
    // would show a value that passed through a signed type on the way.
    peer.sendTo(receiver.getPort(), encodeWith([&](osc::OutboundPacketStream& s) {
                    s << osc::BeginMessage("/tbr") << osc::TimeTag(0xDEADBEEF01234567ULL)
                      << osc::Blob(blob.data(), 5) << osc::RgbaColor(0x80FF00C0) << osc::EndMessage;
                }));
    const auto got = take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].getTypeString(), "tbr");
    EXPECT_EQ(got[0].getArgAsTimetag(0), 0xDEADBEEF01234567ULL);
    EXPECT_EQ(got[0].getArgAsBlob(1), blob);
    EXPECT_EQ(got[0].getArgAsRgbaColor(2), 0x80FF00C0u);
}

// The layout is a, then a bundle of b, a bundle of c, and d, then e. Messages d and e follow the
// end of an inner bundle, so the decoder must find its way back to the right place in the outer
// one. Neither the highest time tag nor a low one may delay or reorder a message.
TEST_F(OscReceiverOnLoopback, NestedBundlesArriveInBundleOrder) {
    peer.sendTo(receiver.getPort(), encodeWith([](osc::OutboundPacketStream& s) {
                    s << osc::BeginBundle(0xFFFFFFFFFFFFFFFFULL);  // far future: ignored
                    s << osc::BeginMessage("/print") << "a" << osc::EndMessage;
                    s << osc::BeginBundleImmediate;
                    s << osc::BeginMessage("/print") << "b" << osc::EndMessage;
                    s << osc::BeginBundle(12345) << osc::BeginMessage("/print") << "c"
                      << osc::EndMessage << osc::EndBundle;
                    s << osc::BeginMessage("/print") << "d" << osc::EndMessage;
                    s << osc::EndBundle;
                    s << osc::BeginMessage("/print") << "e" << osc::EndMessage;
                    s << osc::EndBundle;
                }));
    const auto got = take(5);
    ASSERT_EQ(got.size(), 5u);
    // Joining the texts checks all five places at once, and a wrong order can be read straight
    // from the failure.
    std::string order;
    for (const ofxOscMessage& m : got) order += m.getArgAsString(0);
    EXPECT_EQ(order, "abcde");
}

// One bad datagram, the words its warning must contain, and the messages that must still come
// through.
struct BadDatagram {
    const char* name;
    std::string datagram;
    const char* reason;
    std::vector<std::string> kept;  // addresses queued before the fault
};

// Builds the bundle by hand, as an encoder could not be made to write the broken ones. The time
// tag is fixed at 1, and each size word is the element's length, most significant byte first.
std::string bundleOf(const std::vector<std::string>& elements) {
    std::string out = std::string("#bundle\0", 8) + bytes({0, 0, 0, 0, 0, 0, 0, 1});
    for (const std::string& e : elements) {
        const auto size = static_cast<uint32_t>(e.size());
        out += bytes({static_cast<int>(size >> 24), static_cast<int>((size >> 16) & 0xFF),
                      static_cast<int>((size >> 8) & 0xFF), static_cast<int>(size & 0xFF)});
        out += e;
    }
    return out;
}

// Sends each bad datagram followed by a good one. That "/next" arrives shows that the listening
// thread is still alive, and since it is handled second, the warning for the bad one has been
// logged by the time it can be taken.
TEST_F(OscReceiverOnLoopback, MalformedDatagramsAreDroppedWithOneWarningAndListeningGoesOn) {
    // The zero-length entry is a real UDP datagram without payload, so a receive of 0 bytes must
    // count as input to refuse, not as the end of the socket. In the last entry "/four" is well
    // formed but lies behind the fault, so it is not delivered.
    const std::vector<BadDatagram> cases = {
        {"blob without size word",
         bytes({0x2f, 0x61, 0, 0, 0x2c, 0x62, 0x62, 0}),
         "blob argument 0 without its size word",
         {}},
        {"blob larger than datagram",
         bytes({'/', 'a', 0, 0, ',', 'b', 0, 0, 0, 0, 0x10, 0, 'a', 'b', 'c', 'd'}),
         "claims 4096 bytes where 4 remain",
         {}},
        {"bundle element size 0xFFFFFFFC",
         bundleOf({numbered("/one", 1)}) + bytes({0xFF, 0xFF, 0xFF, 0xFC}) + numbered("/two", 2),
         "claims 4294967292 bytes",
         {"/one"}},
        {"5-byte datagram", "/abcd", "not a multiple of 4", {}},
        {"empty datagram", "", "an empty datagram", {}},
        {"malformed part-way",
         bundleOf({numbered("/one", 1), numbered("/two", 2),
                   bytes({'/', 'x', 0, 0, ',', 's', 0, 0, 'a', 'b', 'c', 'd'}),
                   numbered("/four", 4)}),
         "string argument 0 not terminated",
         {"/one", "/two"}},
    };
    for (const BadDatagram& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        peer.sendTo(receiver.getPort(), c.datagram);
        peer.sendTo(receiver.getPort(), numbered("/next", 7));
        // Asks for the kept messages and the "/next" behind them. If a message from behind the
        // fault slipped through, it would take the place of "/next" and the address check below
        // would fail.
        const auto got = take(c.kept.size() + 1);
        ASSERT_EQ(got.size(), c.kept.size() + 1);
        for (std::size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(got[i].getAddress(), c.kept[i]);
        EXPECT_EQ(got.back().getAddress(), "/next");
        EXPECT_EQ(got.back().getArgAsInt(0), 7);
        const auto lines = log.lines();
        // Exactly one line for each bad datagram, however many elements it had, and no line for
        // the good one.
        ASSERT_EQ(lines.size(), 1u) << "one warning per dropped datagram";
        EXPECT_EQ(lines[0].level, OF_LOG_WARNING);
        EXPECT_EQ(lines[0].module, "ofxOscReceiver");
        // The warning must give the sender's address and port, which is what a user needs to find
        // the program that sent the bytes.
        EXPECT_NE(lines[0].message.find("from 127.0.0.1:" + std::to_string(peer.port())),
                  std::string::npos)
            << lines[0].message;
        EXPECT_NE(lines[0].message.find(c.reason), std::string::npos) << lines[0].message;
    }
}

// Sends 72 truncations of a valid bundle, 1500 noise datagrams and 1500 copies with one byte
// overwritten, 3072 in all. The receiver must agree with decodeDatagram on the number of messages
// and on the number of refusals.
TEST_F(OscReceiverOnLoopback, RandomAndTruncatedDatagramsNeverStopTheThread) {
    std::mt19937 random(7);
    const std::string valid =
        bundleOf({numbered("/a", 1), encodeWith([](osc::OutboundPacketStream& s) {
                      s << osc::BeginMessage("/b") << "text" << osc::Blob("xyz", 3) << 2.5
                        << osc::EndMessage;
                  })});
    std::vector<std::string> datagrams;
    for (std::size_t length = 0; length < valid.size(); ++length)
        datagrams.push_back(valid.substr(0, length));
    for (int i = 0; i < 1500; ++i) {
        std::string d(random() % 200, '\0');
        for (char& c : d) c = static_cast<char>(random());
        // Gives every third noise datagram the first byte of an address or a bundle header, '/'
        // for odd i and '#' for even, so that more of them get past the first check.
        if (!d.empty() && i % 3 == 0) d[0] = i % 2 ? '/' : '#';
        datagrams.push_back(d);
    }
    for (int i = 0; i < 1500; ++i) {
        std::string d = valid;
        d[random() % d.size()] = static_cast<char>(random());
        datagrams.push_back(d);
    }
    // What each datagram should give, from the byte-level decoder.
    std::size_t expectedMessages = 0;
    std::size_t expectedWarnings = 0;
    for (const std::string& d : datagrams) {
        std::vector<ofxOscMessage> out;
        // The messages are counted whether or not the decode succeeds, because the receiver queues
        // those found before a fault. Counting only successes would make the total below too
        // small.
        if (!kit::detail::decodeDatagram(d.data(), d.size(), &out, nullptr)) ++expectedWarnings;
        expectedMessages += out.size();
    }
    // A marker after every 50 datagrams keeps the socket buffer from overflowing.
    std::vector<ofxOscMessage> got;
    int markers = 0;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        peer.sendTo(receiver.getPort(), datagrams[i]);
        // The second condition closes the last, shorter group: 3072 datagrams make 61 groups of 50
        // and one of 22, hence 62 markers. Without it the last 22 would be counted before they had
        // surely arrived.
        if (i % 50 == 49 || i + 1 == datagrams.size()) {
            peer.sendTo(receiver.getPort(), numbered("/marker", markers));
            // Holds the number just sent, while `markers` moves on to the next and ends as the
            // total.
            const int marker = markers++;
            ASSERT_TRUE(waitFor([&] {
                ofxOscMessage m;
                while (receiver.getNextMessage(m)) got.push_back(m);
                // The marker was sent last, so once it is at the back its whole group has been
                // handled. Its number has to be compared too: if a group gives no messages, the
                // previous marker is still at the back and would end the wait at once.
                return !got.empty() && got.back().getAddress() == "/marker" &&
                       got.back().getArgAsInt(0) == marker;
            })) << "the listening thread stopped after datagram "
                << i;
        }
    }
    std::size_t data = 0;
    int nextMarker = 0;
    for (const ofxOscMessage& m : got) {
        if (m.getAddress() == "/marker") {
            // The numbers must run 0, 1, 2 and so on without a gap; together with the total below,
            // that shows each marker arrived once and in order.
            EXPECT_EQ(m.getArgAsInt(0), nextMarker++);
        } else {
            ++data;
        }
    }
    EXPECT_EQ(nextMarker, markers);
    EXPECT_EQ(data, expectedMessages);
    // Equality in both directions: a refused datagram without its warning fails here, and so does
    // a second warning for the same one.
    EXPECT_EQ(log.count(OF_LOG_WARNING, "that is not valid OSC"), expectedWarnings);
    // Guards the test itself. If the generated bytes were mostly valid, the comparisons above
    // would prove little about refusals.
    EXPECT_GT(expectedWarnings, 2000u);
}

TEST_F(OscReceiverOnLoopback, LongStringsArriveWhole) {
    ofxOscSender sender;
    ASSERT_TRUE(sender.setup("127.0.0.1", receiver.getPort()));
    std::string line(60000, ' ');
    // The text runs from '!' to 'z' and repeats every 90 characters. A lost, doubled or shifted
    // block would break the pattern, unlike a string of one repeated letter.
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('!' + i % 90);
    ofxOscMessage out;
    out.setAddress("/print");
    out.addStringArg(line);
    sender.sendMessage(out);  // in a bundle, as the default
    // The largest UDP payload: 65,507 bytes in all.
    const std::string largest(65507 - 8 - 4 - 4, 'L');
    // 65,491 letters and their zero take 65,492 bytes; with 8 for the address and 4 for the tags
    // the datagram has 65,504, the largest multiple of 4 that fits. It goes out bare because the
    // 20 bytes a bundle adds would take it over the limit.
    ofxOscMessage biggest;
    biggest.setAddress("/print2");
    biggest.addStringArg(largest);
    sender.sendMessage(biggest, false);
    const auto got = take(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].getArgAsString(0), line);
    EXPECT_EQ(got[1].getAddress(), "/print2");
    // The length comes first, so a cut string shows as two numbers before the full texts are
    // compared.
    EXPECT_EQ(got[1].getArgAsString(0).size(), largest.size());
    EXPECT_EQ(got[1].getArgAsString(0), largest);
    EXPECT_EQ(log.count(OF_LOG_WARNING, ""), 0u);
}

TEST_F(OscReceiverOnLoopback, ABurstIsDeliveredOnceInOrderWhileTheMainThreadDrains) {
    // The listening thread appends while this thread drains (the race that a
    // ThreadSanitizer build watches). The sender is held at most `window`
    // messages ahead of the drain, so the socket buffer never overflows.
    constexpr int total = 10000;
    constexpr int window = 64;
    ofxOscSender sender;
    ASSERT_TRUE(sender.setup("127.0.0.1", receiver.getPort()));
    std::vector<int32_t> received;
    received.reserve(total);
    // Only this thread takes messages, so one reported as waiting must still be there for
    // getNextMessage. The ASSERTs return from the lambda, not from the test; the checks after the
    // last drain catch what was lost.
    auto drain = [&] {
        ofxOscMessage m;
        while (receiver.hasWaitingMessages()) {
            ASSERT_TRUE(receiver.getNextMessage(m));
            ASSERT_EQ(m.getAddress(), "/burst");
            received.push_back(m.getArgAsInt(0));
        }
    };
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < total; ++i) {
        ofxOscMessage out;
        out.setAddress("/burst");
        out.addIntArg(i);
        sender.sendMessage(out, false);
        drain();
        // i + 1 messages have been sent. If none of the first 64 has arrived at i = 63, the
        // difference is 64 and the sender waits until at least one is in.
        if (i + 1 - static_cast<int>(received.size()) >= window) {
            ASSERT_TRUE(waitFor([&] {
                drain();
                return i + 1 - static_cast<int>(received.size()) < window;
            })) << "stalled after "
                << received.size() << " of " << i + 1;
        }
    }
    // After the last send up to 63 messages may still be on their way, so the drain goes on until
    // the count is reached.
    ASSERT_TRUE(waitFor([&] {
        drain();
        return received.size() >= static_cast<std::size_t>(total);
    })) << "only "
        << received.size() << " of " << total << " arrived";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The wait ends at `total` or more; this rules out more. With the size exact and each value
    // equal to its index, no message can have been lost, repeated or swapped.
    ASSERT_EQ(received.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) ASSERT_EQ(received[i], i) << "at " << i;
    EXPECT_FALSE(receiver.hasWaitingMessages());
    // The rate goes into the test report and to the console but is not checked, so a slow machine
    // does not fail the test.
    RecordProperty("messages_per_second", static_cast<int>(total / seconds));
    std::printf("burst of %d messages: %.0f messages a second\n", total, total / seconds);
}

TEST(OscReceiver, APortThatCannotBeBoundIsLoggedAndNothingArrives) {
    LogRecorder log;
    // A socket without address reuse holds the port.
    UdpSocket holder(0);
    // The same receiver is refused twice for different reasons: first a valid port that is taken,
    // then 70000, which is above the highest port, 65535. Each has its own error line, and
    // afterwards the receiver behaves as one that was never set up.
    ofxOscReceiver receiver;
    EXPECT_FALSE(receiver.setup(holder.port()));
    EXPECT_FALSE(receiver.isListening());
    EXPECT_EQ(log.count(OF_LOG_ERROR, "cannot bind UDP port " + std::to_string(holder.port())), 1u);
    EXPECT_FALSE(receiver.setup(70000));
    EXPECT_EQ(log.count(OF_LOG_ERROR, "cannot listen on port 70000"), 1u);
    EXPECT_FALSE(receiver.hasWaitingMessages());
    ofxOscMessage m;
    EXPECT_FALSE(receiver.getNextMessage(m));
}

// The first receiver takes a free port and must stay alive while the second binds the same number.
// Only the binding is checked, not which of the two would get a datagram.
TEST(OscReceiver, AddressReuseLetsTwoReceiversShareAPort) {
    ofxOscReceiver first;
    ASSERT_TRUE(first.setup(0));
    ofxOscReceiver second;
    EXPECT_TRUE(second.setup(first.getPort()));
}

TEST(OscReceiver, SetupAgainMovesToTheNewPort) {
    ofxOscReceiver receiver;
    ASSERT_TRUE(receiver.setup(0));
    const int oldPort = receiver.getPort();
    ASSERT_TRUE(receiver.setup(0));
    EXPECT_NE(receiver.getPort(), oldPort);
    UdpSocket peer(0);
    // Sent to the port read after the second setup, so the test shows that the receiver really
    // listens there and not just that the reported number changed.
    peer.sendTo(receiver.getPort(), numbered("/here", 1));
    const auto got = receiveMessages(receiver, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].getAddress(), "/here");
}

TEST(OscReceiver, DestructionIsPromptEvenUnderAFlood) {
    // Held by pointer so that the destructor can be run at a chosen moment and on another thread,
    // where its duration can be watched.
    auto receiver = std::make_unique<ofxOscReceiver>();
    ASSERT_TRUE(receiver->setup(0));
    // Read once, before the threads start: the flooding thread needs the port while the receiver
    // is being destroyed and must not ask the object for it.
    const int port = receiver->getPort();
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        UdpSocket peer(0);
        const std::string datagram = numbered("/flood", 1);
        while (flooding) peer.sendTo(port, datagram);
    });
    // Makes sure that the flood has reached the listening thread before the destructor starts;
    // otherwise the test might destroy an idle receiver.
    ASSERT_TRUE(waitFor([&] { return receiver->hasWaitingMessages(); }));
    // The time-out only catches a destructor that hangs.
    auto done = std::async(std::launch::async, [&] { receiver.reset(); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The flood ends only after the result is in, so the destructor has to finish while datagrams
    // keep arriving.
    flooding = false;
    flood.join();
    // The task refers to the local `receiver`, so it must be over before that variable goes out of
    // scope, even when the check above has failed.
    done.wait();
}

}  // namespace
