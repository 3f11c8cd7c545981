// No message, however malformed, crashes the display or leaves its columns:
// a few thousand random messages (missing arguments, wrong types, texts of
// 60,000 bytes, bytes that are not UTF-8, bundles, broken datagrams) go
// through real UDP, and after every update the model's invariants must hold.
// Meant to run under AddressSanitizer and UBSan as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <random>

#include "app_fixture.h"

namespace {

using namespace apptest;

// Makes the random messages that run() sends. Every choice draws from one seeded engine, so the
// order of calls is part of the sequence: adding or removing a draw anywhere changes all the
// messages after it for the same seed.
class Generator {
  public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    // Uniform over 0 to n - 1, as the distribution includes both its ends. n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }

    // Any bytes but zero, which ends an OSC string.
    std::string bytes(std::size_t length) {
        std::string s(length, ' ');
        // below(255) gives 0 to 254, so adding 1 covers 1 to 255 and leaves out only the zero
        // byte.
        for (auto& c : s) c = static_cast<char>(1 + below(255));
        return s;
    }
    std::string text() {
        static const char* const keys[] = {
            "backspace",  "tab", "enter", "clear", "del", "upArrow",  "downArrow", "leftArrow",
            "rightArrow", ":",   "",      "\t",    "\n",  "\xC3\xA9", "\xFF\xFE",  "\xE2\x82\xAC"};
        const int pick = below(100);
        // Out of 100 picks, 45 take a listed key or odd text, 40 take 0 to 11 random bytes, 13
        // take 100 to 2099 bytes, and 2 take the full 60000.
        if (pick < 45) return keys[below(static_cast<int>(std::size(keys)))];
        if (pick < 85) return bytes(static_cast<std::size_t>(below(12)));
        if (pick < 98) return bytes(static_cast<std::size_t>(100 + below(2000)));
        return bytes(60000);
    }
    Arg arg() {
        // Three of the eleven cases give a string, and the default gives a symbol with the same
        // kind of text. The other types share the remaining seven.
        switch (below(11)) {
            case 0:
            case 1:
            case 2:
                return text();
            case 3: {
                static const std::int32_t edges[] = {0,
                                                     -1,
                                                     1,
                                                     255,
                                                     256,
                                                     -20,
                                                     std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()};
                if (chance(50)) return edges[below(static_cast<int>(std::size(edges)))];
                return static_cast<std::int32_t>(random_());
            }
            case 4: {
                static const float edges[] = {127.9f,
                                              -0.5f,
                                              1e30f,
                                              -1e30f,
                                              std::numeric_limits<float>::infinity(),
                                              -std::numeric_limits<float>::infinity(),
                                              std::numeric_limits<float>::quiet_NaN()};
                return edges[below(static_cast<int>(std::size(edges)))];
            }
            case 5:
                return chance(50);
            case 6:
                return chance(50) ? 1e300 : std::numeric_limits<double>::quiet_NaN();
            case 7:
                // The draw is widened to 64 bits before the shift, so that it fills the upper half
                // and the other draw the lower.
                return static_cast<std::int64_t>((std::uint64_t{random_()} << 32) | random_());
            case 8:
                return static_cast<char>(1 + below(127));
            case 9:
                return chance(50) ? Arg{Nil{}} : Arg{Blob{bytes(below(40))}};
            default:
                return Symbol{text()};
        }
    }
    Message message() {
        static const char* const addresses[] = {"/chars",      "/print",   "/print2",
                                                "/brightness", "/capture", "/capturing",
                                                "/Chars",      "/print ",  "/x"};
        // The weights add up to 100, which keeps the search below inside the table. A pick of 70
        // loses 50, then 14, and the remaining 6 is under the next 14, so it lands on "/print2".
        static const int weights[] = {50, 14, 14, 8, 2, 2, 4, 3, 3};
        int pick = below(100);
        std::size_t a = 0;
        while (pick >= weights[a]) pick -= weights[a++];
        Message m{addresses[a], {}};
        // Two messages in ten carry no argument at all; the rest carry one to three.
        const int count = below(10) < 2 ? 0 : 1 + below(3);
        for (int i = 0; i < count; ++i) m.args.push_back(arg());
        // Keep every datagram whole under UDP's limit.
        std::size_t size = 0;
        for (const Arg& x : m.args) {
            if (const auto* s = std::get_if<std::string>(&x)) size += s->size();
            if (const auto* s = std::get_if<Symbol>(&x)) size += s->text.size();
        }
        // Arguments are dropped from the back until the text fits. With texts of 60000, 60000 and
        // 5 bytes, the size goes from 120005 to 120000 to 60000. Only strings and symbols are
        // counted, since the other arguments are small enough for the room left above 61000. A
        // size over the limit means a text is still there, so back() never meets an empty list.
        while (size > 61000) {
            size -= std::visit(
                [](const auto& v) -> std::size_t {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::string>) return v.size();
                    if constexpr (std::is_same_v<T, Symbol>) return v.text.size();
                    return 0;
                },
                m.args.back());
            m.args.pop_back();
        }
        return m;
    }

  private:
    std::mt19937 random_;
};

// The text that "/print2" stores for a message, where the conversion is
// plain; nothing where the kit's number formatting decides.
std::optional<std::string> expectedLine(const Message& m) {
    if (m.args.empty()) return std::string();
    const Arg& a = m.args[0];
    if (const auto* s = std::get_if<std::string>(&a)) return *s;
    if (const auto* s = std::get_if<Symbol>(&a)) return s->text;
    if (const auto* i = std::get_if<std::int32_t>(&a)) return std::to_string(*i);
    if (const auto* i = std::get_if<std::int64_t>(&a)) return std::to_string(*i);
    if (const auto* c = std::get_if<char>(&a)) return std::string(1, *c);
    if (std::holds_alternative<bool>(a) || std::holds_alternative<Nil>(a) ||
        std::holds_alternative<Blob>(a)) {
        return std::string();
    }
    // Only float and double arguments get here.
    return std::nullopt;
}

// The expected state of the second column, built from the messages sent and compared with the
// display in checkInvariants().
struct Tracker {
    std::int64_t secondLines = 0;
    std::deque<std::optional<std::string>> lastSecondLines;  // newest at the back

    void handled(const Message& m, int rowCount) {
        // The match is exact, so near misses such as "/print " do not count.
        if (m.address != "/print2") return;
        ++secondLines;
        // An unknown text is still stored as an empty optional, so that later entries stay lined
        // up with their rows.
        lastSecondLines.push_back(expectedLine(m));
        if (lastSecondLines.size() > static_cast<std::size_t>(rowCount)) {
            lastSecondLines.pop_front();
        }
    }
};

void checkInvariants(Display& d, const Tracker& t) {
    const ofApp& a = d.app();
    const int rows = a.rowCount;
    ASSERT_GE(rows, 2);
    ASSERT_GE(a.lineCount, 0);
    ASSERT_LE(a.lineCount, rows);
    // The current row follows the line count until the last row and then stays there: with 3 rows,
    // line counts 2 and 3 both give row 2.
    ASSERT_EQ(a.row, std::min(a.lineCount, rows - 1));
    for (int i = a.row + 1; i < rows; ++i) {
        EXPECT_TRUE(a.lines[i].empty()) << "main-column row " << i << " after the current row";
    }
    EXPECT_GE(a.cursorColumn, 0);

    const std::int64_t k = t.secondLines;
    ASSERT_EQ(a.secondScreenRow, static_cast<int>(std::min<std::int64_t>(k, rows - 1)));
    // The line count stops one above the number of rows, while the row index stops at the last
    // one. With 3 rows and 10 lines, the row is 2, the count 4, and 3 lines are held.
    ASSERT_EQ(a.secondScreenLineCount, static_cast<int>(std::min<std::int64_t>(k, rows + 1)));
    const int held = static_cast<int>(std::min<std::int64_t>(k, rows));
    for (int i = 0; i < rows; ++i) {
        if (i >= held) {
            EXPECT_TRUE(a.secondScreenLines[i].empty()) << "second-column row " << i;
            continue;
        }
        // The oldest line kept is at the front of the deque, which matches the top row.
        const auto& expected = t.lastSecondLines[static_cast<std::size_t>(i)];
        if (expected) {
            EXPECT_EQ(a.secondScreenLines[i], *expected) << "second-column row " << i;
        }
    }
}

void run(int width, int height, int messages, std::uint32_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " on " + std::to_string(width) + " x " +
                 std::to_string(height));
    Display d(width, height);
    ASSERT_TRUE(d.ok());
    Generator g(seed);
    Tracker tracker;
    int sent = 0;
    std::optional<Message> carried;  // a large message waits for a batch of its own
    while (sent < messages) {
        std::size_t bytes = 0;
        // A batch stays well inside the receiving socket's buffer.
        for (int inBatch = 0; sent < messages && bytes < 24000 && inBatch < 40; ++inBatch) {
            // A carried message gets kind 100, which skips the broken and bundle branches and
            // sends it whole.
            const int kind = carried ? 100 : g.below(100);
            if (kind < 4) {
                // A broken datagram: a message cut short of its 4-byte boundary.
                std::string datagram = encode(g.message());
                // Cutting 1 to 3 bytes leaves a length that is not a multiple of 4.
                datagram.resize(datagram.size() - 1 - static_cast<std::size_t>(g.below(3)));
                if (datagram.size() > 8000 && inBatch > 0) continue;
                bytes += datagram.size();
                d.sendBytes(datagram);
                // It counts as sent but is not given to the tracker, so the later checks also
                // require that a broken "/print2" adds no line.
                ++sent;
                continue;
            }
            if (kind < 10) {
                std::vector<Message> bundle;
                for (int i = 0, n = 1 + g.below(4); i < n; ++i) {
                    Message m = g.message();
                    // Small enough that a bundle of them fits one datagram.
                    for (auto& x : m.args) {
                        // The cut comes before both encoding and tracking, so the expected line is
                        // the shortened text. Four messages of three arguments hold at most 2400
                        // bytes of text.
                        if (auto* t = std::get_if<std::string>(&x))
                            t->resize(std::min<std::size_t>(t->size(), 200));
                        if (auto* t = std::get_if<Symbol>(&x))
                            t->text.resize(std::min<std::size_t>(t->text.size(), 200));
                    }
                    bundle.push_back(std::move(m));
                }
                const std::string datagram = encodeBundle(bundle);
                bytes += datagram.size();
                d.sendBytes(datagram);
                for (const auto& m : bundle) tracker.handled(m, d->rowCount);
                sent += static_cast<int>(bundle.size());
                continue;
            }
            Message m = carried ? std::move(*carried) : g.message();
            carried.reset();
            const std::string datagram = encode(m);
            // Past the first place in a batch, a large message is put off. It then comes first in
            // the next batch, where inBatch is 0, so it is sent and not put off again. As it was
            // not yet counted in sent, the outer loop cannot end before it goes out.
            if (datagram.size() > 8000 && inBatch > 0) {
                carried = std::move(m);
                break;
            }
            bytes += datagram.size();
            d.sendBytes(datagram);
            tracker.handled(m, d->rowCount);
            ++sent;
        }
        // The datagrams travel through a real socket, so the update must wait for them; otherwise
        // the tracker would be ahead of the display.
        d.awaitQueued();
        d->update();
        ASSERT_FALSE(d->receiver.hasWaitingMessages());
        checkInvariants(d, tracker);
        // A failed ASSERT inside checkInvariants() returns from that function only, so the run has
        // to stop here itself.
        if (::testing::Test::HasFatalFailure()) return;
        d.clearLog();
    }
    // The run reached the second column's scrolling, not only its first rows.
    EXPECT_GT(tracker.secondLines, 2 * d->rowCount);
}

TEST(MalformedInput, ThreeRowColumnsKeepTheirInvariants) {
    run(800, 190, 4000, 20240601u);
}

TEST(MalformedInput, ElevenRowColumnsKeepTheirInvariants) {
    run(800, 480, 2000, 77u);
}

}  // namespace
