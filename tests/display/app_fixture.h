// A set-up ofApp on a private X screen of a chosen size, driven through real
// UDP on loopback: messages go to port 8001 as a peer would send them, the
// fixture waits until the application's receiver holds them all, and then
// runs one update.
//
// Knowing that every datagram has been queued: the fixture counts the
// datagrams it sends, and the receiver counts those it has taken off its
// socket (after queueing their messages); once the two agree, everything sent
// is in the queue.
#pragma once

#include <gtest/gtest.h>
#include <osc/OscOutboundPacketStream.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "font_metrics.h"
#include "network.h"
#include "ofApp.h"
#include "test_support.h"
#include "udp.h"
#include "wait.h"

namespace apptest {

namespace fs = of::filesystem;
using testing_support::LogRecorder;

constexpr int kDisplayPort = 8001;
constexpr auto kQueueTimeout = std::chrono::seconds(20);

// ---------------------------------------------------------------- messages

struct Nil {};
struct Blob {
    std::string bytes;
};
struct Symbol {
    std::string text;
};
using Arg = std::variant<std::string, std::int32_t, float, bool, double, std::int64_t, char, Nil,
                         Blob, Symbol>;

// One OSC message as test data: an address and its arguments.
struct Message {
    std::string address;
    std::vector<Arg> args;
};

inline Message msg(std::string address) {
    return Message{std::move(address), {}};
}
inline Message msg(std::string address, const char* text) {
    return Message{std::move(address), {Arg{std::string(text)}}};
}
inline Message msg(std::string address, std::string text) {
    return Message{std::move(address), {Arg{std::move(text)}}};
}
inline Message msg(std::string address, std::int32_t number) {
    return Message{std::move(address), {Arg{number}}};
}
inline Message msg(std::string address, float number) {
    return Message{std::move(address), {Arg{number}}};
}
inline Message msg(std::string address, bool flag) {
    return Message{std::move(address), {Arg{flag}}};
}
inline Message chars(std::string text) {
    return msg("/chars", std::move(text));
}

inline std::vector<Message> charsAll(const std::vector<std::string>& texts) {
    std::vector<Message> out;
    for (const auto& t : texts) out.push_back(chars(t));
    return out;
}

inline void writeMessage(osc::OutboundPacketStream& p, const Message& m) {
    p << osc::BeginMessage(m.address.c_str());
    for (const Arg& a : m.args) {
        std::visit(
            [&p](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    p << v.c_str();
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    p << static_cast<osc::int32>(v);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    p << static_cast<osc::int64>(v);
                } else if constexpr (std::is_same_v<T, Nil>) {
                    p << osc::OscNil;
                } else if constexpr (std::is_same_v<T, Blob>) {
                    p << osc::Blob(v.bytes.data(),
                                   static_cast<osc::osc_bundle_element_size_t>(v.bytes.size()));
                } else if constexpr (std::is_same_v<T, Symbol>) {
                    p << osc::Symbol(v.text.c_str());
                } else {
                    p << v;
                }
            },
            a);
    }
    p << osc::EndMessage;
}

// The datagram of one message alone, or of several in one bundle.
inline std::string encode(const Message& m) {
    std::vector<char> buffer(m.address.size() + 256 + 70000);
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    writeMessage(p, m);
    return std::string(p.Data(), p.Size());
}
inline std::string encodeBundle(const std::vector<Message>& messages) {
    std::vector<char> buffer(1 << 16);
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    p << osc::BeginBundleImmediate;
    for (const auto& m : messages) writeMessage(p, m);
    p << osc::EndBundle;
    return std::string(p.Data(), p.Size());
}

// ------------------------------------------------------------------ screen

// The private X screen and the kit's window, shared by the tests of one
// program and changed only when a test asks for another size.
class Screen {
  public:
    static bool use(int width, int height) {
        Screen& s = instance();
        if (s.window_ && s.width_ == width && s.height_ == height) return s.window_->ok();
        s.close();
        s.server_ = std::make_unique<testing_support::XvfbServer>(width, height);
        if (!s.server_->ok()) return false;
        s.window_ = std::make_unique<testing_support::GlWindow>();
        s.width_ = width;
        s.height_ = height;
        return s.window_->ok();
    }
    static void close() {
        Screen& s = instance();
        s.window_.reset();
        s.server_.reset();
    }

  private:
    static Screen& instance() {
        static Screen screen;
        return screen;
    }
    std::unique_ptr<testing_support::XvfbServer> server_;
    std::unique_ptr<testing_support::GlWindow> window_;
    int width_ = 0;
    int height_ = 0;
};

// Isolates the network first; closes the window before the X server goes, at
// the end of the program.
class ScreenEnvironment : public ::testing::Environment {
  public:
    // Before any socket is made or thread started: ports 8001 and 1234 are
    // then this program's alone.
    void SetUp() override { testing_support::enterPrivateNetwork(); }
    void TearDown() override { Screen::close(); }
};
inline ::testing::Environment* const screenEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScreenEnvironment);

// --------------------------------------------------------------- the display

// Where the display finds its font: DejaVu Sans Mono as "Monaco.ttf" in the
// data folder, or nowhere (no file, and a fontconfig without fonts).
enum class FontSource { monaco, none };

// A data folder holding DejaVu Sans Mono under the name the display loads,
// or no font.
class DataFolder {
  public:
    explicit DataFolder(FontSource font = FontSource::monaco) {
        if (font == FontSource::monaco) {
            fs::copy_file(testing_support::dejaVuSansMono(), dir_ / "Monaco.ttf");
        }
        ofSetDataPathRoot(dir_.path());
    }
    const fs::path& path() const { return dir_.path(); }

  private:
    testing_support::TempDir dir_;
};

// A set-up display on a screen of `width` x `height` and a peer that drives it.
class Display {
  public:
    Display(int width, int height, FontSource font = FontSource::monaco) : font_(font) {
        screenOk_ = Screen::use(width, height);
        data_ = std::make_unique<DataFolder>(font);
        if (font == FontSource::none) {
            noFonts_ = std::make_unique<testing_support::NoFontconfigFonts>();
            screenOk_ = screenOk_ && noFonts_->ok();
        }
        app_.reset(new ofApp());
        if (!screenOk_) return;
        app_->setup();
    }

    // Set up on its screen, with the font loaded or, without one, not.
    bool ok() const { return screenOk_ && app_->font.isLoaded() == (font_ == FontSource::monaco); }
    ofApp& app() { return *app_; }
    ofApp* operator->() { return app_.get(); }
    const LogRecorder& log() const { return log_; }
    const fs::path& dataFolder() const { return data_->path(); }

    // Each message in a datagram of its own, in order.
    void send(const std::vector<Message>& messages) {
        for (const auto& m : messages) sendBytes(encode(m));
    }
    void sendBundle(const std::vector<Message>& messages) { sendBytes(encodeBundle(messages)); }
    void sendBytes(const std::string& datagram) {
        peer_.sendTo(kDisplayPort, datagram);
        ++sent_;
    }

    // Waits until everything sent so far waits in the receiver's queue (or,
    // if not OSC, has been dropped): until the receiver has taken as many
    // datagrams off its socket as were sent.
    void awaitQueued() {
        const bool taken = testing_support::waitFor(
            [&] { return app_->receiver.datagramsTaken() >= sent_; }, kQueueTimeout);
        ASSERT_TRUE(taken) << "the receiver took " << app_->receiver.datagramsTaken() << " of the "
                           << sent_ << " datagrams sent to port " << kDisplayPort;
    }

    // Forgets the lines logged so far (long runs log a great many).
    void clearLog() {
        awaitQueued();
        log_.clear();
    }

    // Sends `messages`, waits until all are queued, and runs one update.
    void deliver(const std::vector<Message>& messages) {
        send(messages);
        awaitQueued();
        app_->update();
    }
    void deliverBundle(const std::vector<Message>& messages) {
        sendBundle(messages);
        awaitQueued();
        app_->update();
    }

    // The current rows of the main column and of the second column.
    std::vector<std::string> rows() const {
        return std::vector<std::string>(app_->lines.get(), app_->lines.get() + app_->rowCount);
    }
    std::vector<std::string> secondRows() const {
        return std::vector<std::string>(app_->secondScreenLines.get(),
                                        app_->secondScreenLines.get() + app_->rowCount);
    }

  private:
    // In this order, so that the application goes before its data folder and
    // fontconfig's own configuration comes back, and the log channel outlives
    // all of them.
    LogRecorder log_;
    FontSource font_;
    bool screenOk_ = false;
    std::unique_ptr<DataFolder> data_;
    std::unique_ptr<testing_support::NoFontconfigFonts> noFonts_;
    std::unique_ptr<ofApp> app_;
    testing_support::UdpSocket peer_;
    std::uint64_t sent_ = 0;
};

// Every plain member of the model that a message can change, named once: the
// model below declares, compares and copies each of them through this list.
// clang-format off
#define APPTEST_MODEL_MEMBERS(X)                                                   \
    X(brightness) X(row) X(secondScreenRow) X(rowCount) X(lineCount)               \
    X(secondScreenLineCount) X(cursorColumn) X(wrapColumn) X(tabStop) X(lastText)  \
    X(continuation) X(tabCount) X(cursorAfterTab) X(frameNumber)                   \
    X(captureRequested) X(secondScreenOn) X(screenWidth) X(screenHeight)           \
    X(halfWidth) X(lineWidthLimit) X(frameRate)
// clang-format on

// The whole state a message can change, for comparing whole states: the two
// columns' rows, the members above and the capture writer's switch and thread.
struct Model {
#define APPTEST_DECLARE(name) decltype(ofApp::name) name{};
#define APPTEST_LIST(name) name,
    std::vector<std::string> lines;
    std::vector<std::string> secondScreenLines;
    APPTEST_MODEL_MEMBERS(APPTEST_DECLARE)
    bool capturing = false;
    bool writerRunning = false;

    auto tied() const {
        return std::tie(lines, secondScreenLines, APPTEST_MODEL_MEMBERS(APPTEST_LIST) capturing,
                        writerRunning);
    }

    bool operator==(const Model& o) const {
        return tied() == o.tied();
    }
#undef APPTEST_LIST
#undef APPTEST_DECLARE
};

inline Model model(Display& d) {
    const ofApp& a = d.app();
    Model m;
    m.lines = d.rows();
    m.secondScreenLines = d.secondRows();
#define APPTEST_COPY(name) m.name = a.name;
    APPTEST_MODEL_MEMBERS(APPTEST_COPY)
#undef APPTEST_COPY
    m.capturing = a.saver.capturing;
    m.writerRunning = a.saver.isThreadRunning();
    return m;
}

// Lines logged by `module` at `level`.
inline std::size_t logged(const LogRecorder& log, ofLogLevel level, const std::string& module) {
    std::size_t n = 0;
    for (const auto& line : log.lines()) n += line.level == level && line.module == module;
    return n;
}

// A whole column: `first`, then empty rows down to `rowCount`.
inline std::vector<std::string> withEmptyRows(std::vector<std::string> first, int rowCount) {
    first.resize(static_cast<std::size_t>(rowCount));
    return first;
}

}  // namespace apptest
