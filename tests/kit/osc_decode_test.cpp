// decodeDatagram: the bytes of one datagram into messages, checked before
// oscpack reads them. Datagrams are built with oscpack's own encoder or by
// hand, byte for byte.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../kit/src/osc_packet.h"
#include "osc_test_helpers.h"
#include "test_support.h"

namespace {

using kit::detail::decodeDatagram;
using osc_test::encodeWith;
using testing_support::bytes;

// The result of one decode. A refusal does not imply an empty `messages`: a bundle that goes wrong
// part-way leaves there what was decoded before the fault, so the tests check `ok` and the list
// separately.
struct Decoded {
    bool ok = false;
    std::vector<ofxOscMessage> messages;
    std::string error;
};

// The length goes in beside the pointer because these strings carry zero bytes as data; nothing
// here may rely on a terminator to find the end.
Decoded decode(const std::string& datagram) {
    Decoded out;
    out.ok = decodeDatagram(datagram.data(), datagram.size(), &out.messages, &out.error);
    return out;
}

// Gives the order of arrival as one value, so a lost, repeated or swapped message fails a single
// comparison that prints both lists.
std::vector<std::string> addressesOf(const std::vector<ofxOscMessage>& messages) {
    std::vector<std::string> addresses;
    addresses.reserve(messages.size());
    for (const ofxOscMessage& m : messages) addresses.push_back(m.getAddress());
    return addresses;
}

// Most significant byte first, as OSC has it: 4096 is 0x00001000 and gives 00 00 10 00. The top
// byte needs no mask, because shifting an unsigned 32-bit value right by 24 leaves just 8 bits.
std::string bigEndian32(uint32_t value) {
    return bytes({static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
                  static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)});
}

// "#bundle", a time tag, then each element behind its size word.
std::string bundleOf(const std::vector<std::string>& elements, uint64_t timeTag = 1) {
    // The explicit length 8 keeps the zero after the seven characters; without it the constructor
    // would stop there and the header would be a byte short.
    std::string out("#bundle\0", 8);
    // The cast to char keeps the low 8 bits of each shifted value, so the default tag 1 comes out
    // as seven zero bytes and then a 1.
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(timeTag >> shift);
    for (const std::string& element : elements) {
        // The size word counts the element alone, not its own 4 bytes. A bundle of one 12-byte
        // message is therefore 8 + 8 + 4 + 12 = 32 bytes, and one without elements is 16.
        out += bigEndian32(static_cast<uint32_t>(element.size()));
        out += element;
    }
    return out;
}

std::string message(const char* address, int32_t number) {
    return osc_test::numbered(address, number);
}

TEST(OscDecode, ReadsEveryArgumentTypeOscpackWrites) {
    // Starts with a zero and ends with bytes above 0x7F, so a blob read as a C string, or cut at
    // its first zero, would not compare equal. Its 5 bytes also need 3 of padding before the next
    // argument.
    const char blob[] = {0, 1, 2, '\xFF', '\xFE'};
    const std::string datagram = encodeWith([&](osc::OutboundPacketStream& s) {
        s << osc::BeginMessage("/every") << osc::int32{-42} << osc::int64{-5000000000LL} << 3.5f
          << 2.718281828459045 << "text" << osc::Symbol("sym") << 'x' << true << false
          << osc::OscNil << osc::Infinitum << osc::TimeTag(0x0123456789ABCDEFULL)
          << osc::Blob(blob, sizeof blob) << osc::MidiMessage(0x00904060)
          << osc::RgbaColor(0x11223344) << osc::EndMessage;
    });
    // Recording starts before the decode, so the empty log demanded at the end covers both the
    // decoding and the typed reads.
    testing_support::LogRecorder log;
    const Decoded d = decode(datagram);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.messages.size(), 1u);
    const ofxOscMessage& m = d.messages[0];
    EXPECT_EQ(m.getAddress(), "/every");
    EXPECT_EQ(m.getTypeString(), "ihfdsScTFNItbmr");
    EXPECT_EQ(m.getArgAsInt32(0), -42);
    EXPECT_EQ(m.getArgAsInt64(1), -5000000000LL);
    EXPECT_EQ(m.getArgAsFloat(2), 3.5f);
    EXPECT_EQ(m.getArgAsDouble(3), 2.718281828459045);
    EXPECT_EQ(m.getArgAsString(4), "text");
    EXPECT_EQ(m.getArgAsSymbol(5), "sym");
    EXPECT_EQ(m.getArgAsChar(6), 'x');
    EXPECT_TRUE(m.getArgAsBool(7));
    EXPECT_FALSE(m.getArgAsBool(8));
    EXPECT_EQ(m.getArgType(9), OFXOSC_TYPE_NONE);
    EXPECT_TRUE(m.getArgAsTrigger(10));
    EXPECT_EQ(m.getArgAsTimetag(11), 0x0123456789ABCDEFULL);
    EXPECT_EQ(m.getArgAsBlob(12), std::string(blob, sizeof blob));
    EXPECT_EQ(m.getArgAsMidiMessage(13), 0x00904060u);
    EXPECT_EQ(m.getArgAsRgbaColor(14), 0x11223344u);
    EXPECT_TRUE(log.lines().empty());
}

// Sends one message through the kit's encoder and back, bare and wrapped, and expects the same
// single message both times. The empty string and empty blob sit before non-empty ones, so a wrong
// step over either would spoil the arguments that follow.
TEST(OscDecode, EncodeThenDecodeGivesTheSameMessage) {
    ofxOscMessage m;
    m.setAddress("/round/trip");
    m.addIntArg(7);
    m.addStringArg("");
    m.addStringArg("abc");
    m.addBlobArg("");
    m.addBlobArg("12345");
    m.addDoubleArg(-0.0);
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "in a bundle" : "alone");
        std::vector<char> encoded;
        std::string error;
        ASSERT_TRUE(kit::detail::encodeMessage(m, wrap, &encoded, &error)) << error;
        const Decoded d = decode(std::string(encoded.begin(), encoded.end()));
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_EQ(d.messages.size(), 1u);
        EXPECT_EQ(d.messages[0].getAddress(), "/round/trip");
        EXPECT_EQ(d.messages[0].getTypeString(), "issbbd");
        EXPECT_EQ(d.messages[0].getArgAsString(2), "abc");
        EXPECT_EQ(d.messages[0].getArgAsBlob(4), "12345");
        // -0.0 == 0.0 holds, so an equality check would not notice a lost sign; signbit does.
        EXPECT_TRUE(std::signbit(d.messages[0].getArgAsDouble(5)));
    }
}

// Each message carries its expected place as its number, so address and argument must agree on the
// order. The outer bundle has tag 1, the middle one 2^40 and the inner one the highest value;
// sorting by tag would put "/e" before "/b". The empty bundle between "/d" and "/e" must add
// nothing and stop nothing.
TEST(OscDecode, OpensNestedBundlesInBundleOrderWhateverTheTimeTags) {
    const std::string inner = bundleOf({message("/c", 3)}, 0xFFFFFFFFFFFFFFFFULL);
    const std::string middle = bundleOf({message("/b", 2), inner, message("/d", 4)}, 1ULL << 40);
    const std::string datagram =
        bundleOf({message("/a", 1), middle, bundleOf({}), message("/e", 5)});
    const Decoded d = decode(datagram);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(addressesOf(d.messages), (std::vector<std::string>{"/a", "/b", "/c", "/d", "/e"}));
    for (std::size_t i = 0; i < d.messages.size(); ++i) {
        EXPECT_EQ(d.messages[i].getArgAsInt(0), static_cast<int32_t>(i + 1));
    }
}

// Three valid inputs without arguments: an address alone, an address with an empty tag list, and a
// bundle without elements. The last gives no messages, so for it the inner loop has nothing to
// check and only `ok` counts.
TEST(OscDecode, AMessageWithoutTypeTagsOrArgumentsIsValid) {
    for (const std::string& datagram :
         {bytes({'/', 'a', 0, 0}), bytes({'/', 'a', 0, 0, ',', 0, 0, 0}), bundleOf({})}) {
        const Decoded d = decode(datagram);
        EXPECT_TRUE(d.ok) << d.error;
        for (const ofxOscMessage& m : d.messages) EXPECT_EQ(m.getNumArgs(), 0u);
    }
}

// One bad input with the words its refusal must contain. The datagram is a std::string so that it
// can hold zero bytes.
struct MalformedCase {
    const char* name;
    std::string datagram;
    const char* reason;  // a part of the error text
};

TEST(OscDecode, RefusesMalformedDatagramsAndNamesTheFault) {
    const std::string ok = message("/ok", 1);
    std::string deep = message("/deep", 1);
    // 70 wrappings pass the limit of 64 levels while each size word stays correct, so depth is the
    // one thing wrong with this datagram.
    for (int i = 0; i < 70; ++i) deep = bundleOf({deep});
    // Each entry breaks one rule, and the figures in the reasons follow from the layout. `ok` is
    // 12 bytes and a bundle of it 32, so the size word added after it stands at byte 32 and 12
    // bytes remain behind it. 0xFFFFFFFC is a multiple of 4, so the alignment rule does not catch
    // it, and as a signed number it would be -4: it must be compared unsigned with what remains.
    // The 4096-byte blob likewise has just "abcd" behind its size word.
    const std::vector<MalformedCase> cases = {
        {"blob without its size word", bytes({0x2f, 0x61, 0, 0, 0x2c, 0x62, 0x62, 0}),
         "blob argument 0 without its size word (at byte 8)"},
        {"blob larger than the datagram",
         bytes({'/', 'a', 0, 0, ',', 'b', 0, 0}) + bigEndian32(4096) + "abcd",
         "blob argument 0 that claims 4096 bytes where 4 remain"},
        {"blob size 0xFFFFFFFF", bytes({'/', 'a', 0, 0, ',', 'b', 0, 0}) + bigEndian32(0xFFFFFFFF),
         "claims 4294967295 bytes"},
        {"bundle element size 0xFFFFFFFC", bundleOf({ok}) + bigEndian32(0xFFFFFFFC) + ok,
         "a bundle element that claims 4294967292 bytes where 12 remain (at byte 32)"},
        {"bundle element size 0", bundleOf({ok}) + bigEndian32(0) + ok, "an empty element"},
        {"bundle element size not a multiple of 4", bundleOf({ok}) + bigEndian32(6) + ok,
         "not a multiple of 4"},
        {"5-byte datagram", "/abcd", "an element of 5 bytes, which is not a multiple of 4"},
        {"empty datagram", "", "an empty datagram"},
        {"address not terminated", "/abc", "an address not terminated"},
        {"no leading slash", bytes({'a', 0, 0, 0}), "an address that does not begin with '/'"},
        {"type tags without comma", bytes({'/', 'a', 0, 0, 'i', 0, 0, 0, 0, 0, 0, 1}),
         "does not begin with ','"},
        {"type tags not terminated", bytes({'/', 'a', 0, 0, ',', 'i', 'i', 'i'}),
         "a type tag string not terminated"},
        {"unknown type tag", bytes({'/', 'a', 0, 0, ',', 'i', 'x', 0, 0, 0, 0, 1, 0, 0, 0, 0}),
         "the unknown type tag 'x' for argument 1"},
        {"array tags", bytes({'/', 'a', 0, 0, ',', '[', 'i', ']', 0, 0, 0, 0, 0, 0, 0, 1}),
         "the unknown type tag '['"},
        {"string not terminated", bytes({'/', 'a', 0, 0, ',', 's', 0, 0, 'a', 'b', 'c', 'd'}),
         "string argument 0 not terminated"},
        {"integer past the end", bytes({'/', 'a', 0, 0, ',', 'i', 'i', 0, 0, 0, 0, 1}),
         "argument 1 ('i') running past the end"},
        {"double past the end", bytes({'/', 'a', 0, 0, ',', 'd', 0, 0, 0, 0, 0, 1}),
         "argument 0 ('d') running past the end"},
        {"type tags padded with a non-zero byte (oscpack then reads past the end)",
         bytes({0x2f, 0x61, 0, 0, 0x2c, 0x62, 0, 0x89, 0, 0, 0, 0}),
         "a type tag string padded with non-zero bytes"},
        {"address padded with a non-zero byte", bytes({'/', 'a', 0, 1, ',', 0, 0, 0}),
         "an address padded with non-zero bytes"},
        {"string padded with a non-zero byte",
         bytes({'/', 'a', 0, 0, ',', 's', 0, 0, 'a', 'b', 0, 'c'}),
         "string argument 0 padded with non-zero bytes"},
        {"stray bytes", bytes({'/', 'a', 0, 0, ',', 0, 0, 0, 1, 2, 3, 4}),
         "4 stray bytes after the last argument"},
        {"bad bundle header", std::string("#bundlX\0", 8) + std::string(8, '\0'),
         "no \"#bundle\" header"},
        {"bundle without time tag", std::string("#bundle\0", 8), "no \"#bundle\" header"},
        {"bundles nested too deep", deep, "bundles nested deeper than 64 levels"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.datagram);
        EXPECT_FALSE(d.ok);
        EXPECT_NE(d.error.find(c.reason), std::string::npos) << "error: " << d.error;
    }
}

// Elements are delivered as they are reached, not after the whole bundle has been checked. A fault
// ends the entire datagram: with the bad element inside a nested bundle, "/three" in the outer
// bundle is not read either, though it is well formed.
TEST(OscDecode, ABundleMalformedPartWayKeepsTheMessagesBeforeTheFault) {
    // The string argument fills its four bytes without a terminating zero, so the fault lies in
    // the argument data, after a valid address and tag list.
    const std::string bad = bytes({'/', 'x', 0, 0, ',', 's', 0, 0, 'a', 'b', 'c', 'd'});
    struct Case {
        const char* name;
        std::string datagram;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"bad third element",
         bundleOf({message("/one", 1), message("/two", 2), bad, message("/four", 4)}),
         {"/one", "/two"}},
        {"bad element inside a nested bundle",
         bundleOf({message("/one", 1), bundleOf({message("/two", 2), bad}), message("/three", 3)}),
         {"/one", "/two"}},
        {"size word past what remains",
         bundleOf({message("/one", 1)}) + bigEndian32(0xFFFFFFFC) + message("/two", 2),
         {"/one"}},
        {"bad first element", bundleOf({bad, message("/two", 2)}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.datagram);
        EXPECT_FALSE(d.ok);
        EXPECT_FALSE(d.error.empty());
        EXPECT_EQ(addressesOf(d.messages), c.kept);
    }
}

// The full datagram is 52 bytes: 8 of address, 8 of tags, 4 for the int, 12 for the string, 12 for
// the blob with its size word and 8 for the double. Cutting at 8 leaves just the address, which is
// valid without tags; each other cut must be refused.
TEST(OscDecode, EveryTruncationOfAMessageIsRefusedButTheBareAddress) {
    const std::string datagram = encodeWith([](osc::OutboundPacketStream& s) {
        s << osc::BeginMessage("/trunc") << osc::int32{1} << "some text" << osc::Blob("abcdef", 6)
          << 1.5 << osc::EndMessage;
    });
    const std::size_t addressLength = 8;  // "/trunc" with its zero and padding
    for (std::size_t length = 0; length < datagram.size(); ++length) {
        SCOPED_TRACE(length);
        const Decoded d = decode(datagram.substr(0, length));
        EXPECT_EQ(d.ok, length == addressLength) << d.error;
        // A message cut inside its arguments must not be handed over with the arguments read so
        // far.
        EXPECT_EQ(d.messages.size(), d.ok ? 1u : 0u);
    }
    EXPECT_TRUE(decode(datagram).ok);
}

TEST(OscDecode, RandomAndMutatedBytesNeverEscapeTheChecks) {
    // The fixed seed gives the same 20000 datagrams on each run, so a failing round can be
    // repeated.
    std::mt19937 random(20240611);
    const std::string valid =
        bundleOf({message("/a", 1), bundleOf({encodeWith([](osc::OutboundPacketStream& s) {
                      s << osc::BeginMessage("/b") << "xyz" << osc::Blob("12345", 5)
                        << osc::int64{9} << osc::EndMessage;
                  })})});
    std::size_t refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string datagram;
        // Even rounds are pure noise of 0 to 95 bytes. Every second one gets a first byte of '/'
        // or '#' (round 8 '/', round 12 '#'); otherwise about one in 256 would get past the test
        // of that byte.
        if (round % 2 == 0) {
            datagram.resize(random() % 96);
            for (char& c : datagram) c = static_cast<char>(random());
            if (!datagram.empty() && round % 4 == 0) datagram[0] = (round % 8 == 0) ? '/' : '#';
        } else {
            // Odd rounds start from a valid 92-byte nested bundle and overwrite 1 to 4 bytes,
            // which reaches checks deep inside that noise seldom would. One odd round in three is
            // also cut to 0 to 91 bytes.
            datagram = valid;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int f = 0; f < flips; ++f) {
                datagram[random() % datagram.size()] = static_cast<char>(random());
            }
            if (round % 3 == 0) datagram.resize(random() % datagram.size());
        }
        // Neither outcome is demanded of a single round, since an overwritten byte may land in a
        // value and leave the message valid. What must hold is that the call returns and that a
        // refusal has a text.
        const Decoded d = decode(datagram);
        if (!d.ok) {
            ++refused;
            EXPECT_FALSE(d.error.empty());
        }
    }
    // More than half must be refused, so a decoder that accepted nearly everything would fail
    // here.
    EXPECT_GT(refused, 10000u);
}

TEST(OscDecode, FuzzSeedsDecodeAsTheirNamesSay) {
    const boost::filesystem::path corpus = testing_support::sourceDir() / "tests/fuzz/corpus";
    std::size_t seen = 0;
    for (const std::string& name : testing_support::listDir(corpus)) {
        SCOPED_TRACE(name);
        const std::string datagram = testing_support::readFile(corpus / name);
        // rfind with position 0 matches at the start of the name only, which makes it a prefix
        // test. The assertion below stops at a name with neither prefix, rather than counting it
        // as a bad seed.
        const bool expectValid = name.rfind("valid-", 0) == 0;
        ASSERT_TRUE(expectValid || name.rfind("bad-", 0) == 0) << "seed names begin valid- or bad-";
        const Decoded d = decode(datagram);
        EXPECT_EQ(d.ok, expectValid) << d.error;
        ++seen;
    }
    // With an empty directory the loop would check nothing and the test would pass; this demands
    // at least ten seeds.
    EXPECT_GE(seen, 10u);
}

}  // namespace
