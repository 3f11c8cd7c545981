// Datagrams that are not valid OSC reach port 8001 from anyone on the network:
// the program drops them and keeps answering; a valid message sent after them
// takes effect, and the announcement is still the only one ever sent.
#include <random>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The expected coordinates in the test below, 35 pixels per row from y 40, are counted inside a
// display of this size.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Gives the characters alone, with no terminating zero and no padding, which is how the list below
// cuts a string short.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// An OSC string: its bytes, a terminating zero, zeros up to a multiple of 4.
Bytes oscString(const std::string& s) {
    // The zero goes in before the padding, so a length already divisible by 4 still gains four
    // bytes: "/chars" takes 8 bytes, "/ab" takes 4, and a text of four characters would take 8.
    Bytes b = text(s);
    b.push_back(0);
    while (b.size() % 4 != 0) b.push_back(0);
    return b;
}

// Big-endian, as OSC sends its numbers: 1000 becomes 00 00 03 e8. Negative sizes are passed as
// their two's complement, so 0xfffffff0 reads as -16.
Bytes int32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 16 bytes: the padded "#bundle" and an 8-byte time tag whose value 1 means "immediately" in OSC.
Bytes bundleHeader() {
    return join({oscString("#bundle"), int32(0), int32(1)});
}

struct Malformed {
    const char* what;
    Bytes datagram;
};

std::vector<Malformed> malformedDatagrams() {
    // Bundles nested as deep as one datagram allows, the innermost cut short.
    Bytes nested = join({oscString("/chars"), oscString(",s")});
    // Each turn wraps the message in 20 more bytes, a 16-byte header and a 4-byte size. It grows
    // from 12 bytes to 64992, which still fits in one UDP datagram.
    while (nested.size() + 20 < 65000)
        nested = join({bundleHeader(), int32(nested.size()), nested});
    // Most entries break one rule and keep the rest well formed, so that parsing gets as far as
    // the broken part. The blob size 0x7ffffff0 is positive as a signed 32-bit number, but added
    // to the 16 bytes in front of the blob's data it makes 0x80000000, past the signed range.
    std::vector<Malformed> list = {
        {"bundles nested four thousand deep", nested},
        {"five bytes", text("/char")},
        {"one zero byte", Bytes{0}},
        {"an address without its end", text("/chars")},
        {"no type tags", oscString("/chars")},
        {"type tags without a comma", join({oscString("/chars"), oscString("s"), oscString("a")})},
        {"a string argument cut short", join({oscString("/chars"), oscString(",s"), text("abc")})},
        {"a string argument missing", join({oscString("/print"), oscString(",s")})},
        {"an integer argument cut short",
         join({oscString("/brightness"), oscString(",i"), Bytes{0, 0}})},
        {"an unknown type tag", join({oscString("/print"), oscString(",x"), int32(7)})},
        {"type tags without their end", join({oscString("/chars"), text(",ssss")})},
        {"a blob longer than the datagram",
         join({oscString("/print"), oscString(",b"), int32(0x7ffffff0), text("abcd")})},
        {"a blob of negative size",
         join({oscString("/print"), oscString(",b"), int32(0xffffffff), text("abcd")})},
        {"a blob size cut short", join({oscString("/print"), oscString(",b"), Bytes{0, 0, 1}})},
        {"many arguments, no data", join({oscString("/capture"), oscString(",iiiiiiiiiiiiiiii")})},
        {"a bundle header cut short", text("#bundle")},
        {"a bundle without its time tag", join({oscString("#bundle"), int32(0)})},
        {"a bundle element longer than the bundle",
         join({bundleHeader(), int32(1000), oscString("/chars"), oscString(",s"), oscString("q")})},
        {"a bundle element of negative size", join({bundleHeader(), int32(0xfffffff0)})},
        {"a bundle element size cut short", join({bundleHeader(), Bytes{0, 0}})},
        {"a bundle element of odd size",
         join({bundleHeader(), int32(3), text("/ab"), oscString(",")})},
        {"a bundle whose second element is cut short",
         join({bundleHeader(), int32(16), oscString("/ignored"), oscString(","), int32(64),
               oscString("/chars")})},
        {"a message whose address is not an address",
         join({oscString("chars"), oscString(",s"), oscString("q")})},
    };
    // Noise, the same every run.
    std::mt19937 random(20240611);
    for (int i = 0; i < 8; ++i) {
        // At least one byte, since noise[0] is written below.
        Bytes noise(1 + random() % 600);
        for (auto& b : noise) b = static_cast<std::uint8_t>(random());
        // Half of the noise starts like an address, and the last one starts with a whole "#bundle"
        // string, so that random bytes also get beyond a check of the first characters.
        if (i % 2 == 0) noise[0] = '/';
        if (i == 7) noise = join({text("#bundle"), Bytes{0}, noise});
        list.push_back({"random bytes", noise});
    }
    return list;
}

TEST(MalformedInput, ProgramAnswersAfterAStreamOfMalformedDatagrams) {
    Program program(kWidth, kHeight);
    ASSERT_TRUE(program.start());

    // The list is rebuilt with the same seed, so all three rounds send identical datagrams.
    for (int round = 0; round < 3; ++round)
        for (const auto& m : malformedDatagrams()) {
            // Names the datagram in the message if the send fails.
            SCOPED_TRACE(m.what);
            ASSERT_TRUE(program.sendRaw(m.datagram));
        }
    // A valid message, and nine captures to show what it did: an output line
    // on row 1 and the new prompt with the cursor block on row 2, in white
    // (grey 300) so that the log counts the updates.
    ASSERT_TRUE(program.send("/print", "s", {"alive"}));
    ASSERT_TRUE(program.startTicking());
    std::vector<std::string> names;
    ASSERT_TRUE(program.captureFrames(1, 9, &names));
    // Tells a program that died from one that merely drew the wrong picture.
    ASSERT_TRUE(program.running());

    const Image image = decodeImage(program.dataPath(names.back()));
    ASSERT_EQ(image.width, kWidth);
    // Top of a row's band, which is also the end of the band before it: row 1 runs from y 75 up to
    // 110, row 2 from 110 up to 145.
    auto band = [](int row) { return 35 * row + 40; };
    const Box prompt0 = inkBox(image, 0, band(0), kWidth, band(1), 110);
    const Box output = inkBox(image, 0, band(1), kWidth, band(2), 110);
    const Box prompt2 = inkBox(image, 0, band(2), kWidth, band(3), 110);
    EXPECT_FALSE(prompt0.empty());
    EXPECT_FALSE(output.empty()) << "the output line is missing";
    // Output text starts at x 50; the slack is for the first glyph's left bearing.
    EXPECT_GE(output.left, 50);
    EXPECT_LE(output.left, 54);
    EXPECT_FALSE(prompt2.empty()) << "the new prompt is missing";
    // The block follows the current prompt, so it leaves row 0 only if "/print" took effect.
    EXPECT_TRUE(findBlock(image, 0, kWidth, band(0), band(1), 110).empty())
        << "the block stayed on the first row";
    EXPECT_FALSE(findBlock(image, 0, kWidth, band(2), band(3), 110).empty())
        << "no block on the new prompt";
    // An extra printed line would add an output row and another prompt, leaving ink at y 145 or
    // lower.
    EXPECT_TRUE(inkBox(image, 0, band(3), kWidth, kHeight, 110).empty())
        << "something was typed by the malformed datagrams: "
        << inkBox(image, 0, band(3), kWidth, kHeight, 110);

    program.signal(SIGTERM);
    const auto status = program.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(statusText(*status), "exit status 0");
    // Counted after the exit, when the program can send no more.
    EXPECT_EQ(program.announcements().size(), 1u);
}

}  // namespace
