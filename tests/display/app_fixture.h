// A set-up ofApp on a private X screen of a chosen size, driven through real
// UDP on loopback: messages go to port 8001 as a peer would send them, the
// fixture waits until the application's receiver holds them all, and then
// runs one update.
//
// Knowing that every datagram has been queued: after the test's datagrams the
// fixture sends one that is not OSC. The receiver's single listening thread
// takes datagrams in order and warns about that one, so once its warning is
// logged everything sent before it is in the queue.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ip/UdpSocket.h>
#include <net/if.h>
#include <netinet/in.h>
#include <osc/OscOutboundPacketStream.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "font_metrics.h"
#include "ofApp.h"
#include "test_support.h"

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

// A plain UDP socket bound on loopback: the peer that hears "/proj_data".
class UdpListener {
  public:
    explicit UdpListener(int port) : port_(port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~UdpListener() { ::close(fd_); }
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    bool ok() const { return bound_; }

    // The next datagram, or nothing when none comes within `timeout`.
    std::optional<std::string> receive(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        std::string buffer(1 << 16, '\0');
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }

    // Sends `datagram` to this very socket: a marker behind everything
    // that reached it before.
    void sendToSelf(const std::string& datagram) {
        UdpTransmitSocket socket(IpEndpointName("127.0.0.1", port_));
        socket.Send(datagram.data(), datagram.size());
    }

  private:
    int port_;
    int fd_ = -1;
    bool bound_ = false;
};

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

// Moves the program, before it opens any socket or starts any thread, into a
// network namespace of its own with only the loopback interface, up: ports
// 8001 and 1234 are then this program's alone, whatever else runs on the
// machine. Where namespaces cannot be made the program shares the machine's
// network, and the suites' resource lock keeps them apart from each other.
inline void isolateNetwork() {
    const int shared = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (shared < 0) return;
    if (::unshare(CLONE_NEWNET) == 0) {
        bool up = false;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
            request.ifr_flags |= IFF_UP;
            up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        }
        ::close(fd);
        // A namespace without a working loopback is no use: go back.
        if (!up && ::setns(shared, CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "could not return to the machine's network";
        }
    }
    ::close(shared);
}

// Isolates the network first; closes the window before the X server goes, at
// the end of the program.
class ScreenEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { isolateNetwork(); }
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
        peer_ = std::make_unique<UdpTransmitSocket>(IpEndpointName("127.0.0.1", kDisplayPort));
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
    // `invalid`: the receiver is to drop the datagram with a warning.
    void sendBytes(const std::string& datagram, bool invalid = false) {
        peer_->Send(datagram.data(), static_cast<std::size_t>(datagram.size()));
        if (invalid) ++invalidSent_;
    }

    // Waits until everything sent so far waits in the receiver's queue:
    // until the receiver has warned about every invalid datagram sent, the
    // sentinel included.
    void awaitQueued() {
        sendBytes(kSentinel, true);
        const auto deadline = std::chrono::steady_clock::now() + kQueueTimeout;
        while (log_.count(OF_LOG_WARNING, "not valid OSC") < invalidSent_) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the receiver did not queue the datagrams sent to port " << kDisplayPort;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Forgets the lines logged so far (long runs log a great many).
    void clearLog() {
        awaitQueued();
        log_.clear();
        invalidSent_ = 0;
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
    // Not OSC: its datagrams are multiples of 4 bytes long.
    static constexpr const char* kSentinel = "sync!";

    // In this order, so that the application goes before its data folder and
    // fontconfig's own configuration comes back, and the log channel outlives
    // all of them.
    LogRecorder log_;
    FontSource font_;
    bool screenOk_ = false;
    std::unique_ptr<DataFolder> data_;
    std::unique_ptr<testing_support::NoFontconfigFonts> noFonts_;
    std::unique_ptr<ofApp> app_;
    std::unique_ptr<UdpTransmitSocket> peer_;
    std::size_t invalidSent_ = 0;
};

// Every member of the model that a message can change, for comparing whole
// states.
struct Model {
    std::vector<std::string> lines;
    std::vector<std::string> secondScreenLines;
    int brightness, row, secondScreenRow, rowCount, lineCount, secondScreenLineCount;
    int cursorColumn, wrapColumn, tabStop;
    std::string lastText;
    bool continuation;
    int tabCount;
    bool cursorAfterTab;
    std::uint32_t frameNumber;
    bool captureRequested, secondScreenOn;
    int screenWidth, screenHeight, halfWidth, lineWidthLimit, frameRate;
    bool capturing, writerRunning;

    bool operator==(const Model& o) const {
        return lines == o.lines && secondScreenLines == o.secondScreenLines &&
               brightness == o.brightness && row == o.row && secondScreenRow == o.secondScreenRow &&
               rowCount == o.rowCount && lineCount == o.lineCount &&
               secondScreenLineCount == o.secondScreenLineCount && cursorColumn == o.cursorColumn &&
               wrapColumn == o.wrapColumn && tabStop == o.tabStop && lastText == o.lastText &&
               continuation == o.continuation && tabCount == o.tabCount &&
               cursorAfterTab == o.cursorAfterTab && frameNumber == o.frameNumber &&
               captureRequested == o.captureRequested && secondScreenOn == o.secondScreenOn &&
               screenWidth == o.screenWidth && screenHeight == o.screenHeight &&
               halfWidth == o.halfWidth && lineWidthLimit == o.lineWidthLimit &&
               frameRate == o.frameRate && capturing == o.capturing &&
               writerRunning == o.writerRunning;
    }
};

inline Model model(Display& d) {
    ofApp& a = d.app();
    return Model{d.rows(),
                 d.secondRows(),
                 a.brightness,
                 a.row,
                 a.secondScreenRow,
                 a.rowCount,
                 a.lineCount,
                 a.secondScreenLineCount,
                 a.cursorColumn,
                 a.wrapColumn,
                 a.tabStop,
                 a.lastText,
                 a.continuation,
                 a.tabCount,
                 a.cursorAfterTab,
                 a.frameNumber,
                 a.captureRequested,
                 a.secondScreenOn,
                 a.screenWidth,
                 a.screenHeight,
                 a.halfWidth,
                 a.lineWidthLimit,
                 a.frameRate,
                 a.saver.capturing,
                 a.saver.isThreadRunning()};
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
