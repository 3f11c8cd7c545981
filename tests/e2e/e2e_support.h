// The end-to-end driver: each test runs the built codescreen the way a user
// would, from a folder of its own holding a copy of the program and a data
// folder with the font, on a private Xvfb server of a chosen size, driven with
// liblo's oscsend and oscsendfile, and watched through the "/proj_data"
// announcement on port 1234, the JPEG captures in the data folder, the log and
// the exit status. Processes, sockets, the private network and waits come
// from tests/support.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "network.h"
#include "ofGraphics.h"
#include "osc_bytes.h"
#include "process.h"
#include "test_support.h"
#include "udp.h"
#include "wait.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing_support::announcementBytes;
using testing_support::hex;
using testing_support::listDir;
using testing_support::readFile;
using testing_support::scaled;
using testing_support::slowFactor;
using testing_support::statusText;
using testing_support::waitFor;

constexpr int kInPort = 8001;
constexpr int kOutPort = 1234;

// Runs a tool to its end; its wait status, or -1 when it did not end in time.
inline int runTool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 60s) {
    return testing_support::runProgram(argv, timeout).value_or(-1);
}

// A decoded picture, 8-bit RGB, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return width == 0 || height == 0; }
    // The grey level of a pixel: the mean of its channels.
    int grey(int x, int y) const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return (p[0] + p[1] + p[2]) / 3;
    }
};

// Decodes with the suites' shared decoder (which fails the test on an unreadable file).
inline Image decodeImage(const std::string& path) {
    const ofPixels pixels = testing_support::decodeImageRgb(path);
    Image image;
    image.width = static_cast<int>(pixels.getWidth());
    image.height = static_cast<int>(pixels.getHeight());
    image.rgb.assign(pixels.getData(), pixels.getData() + pixels.size());
    return image;
}

// A JPEG file written to its end: start and end markers in place and a
// picture of the expected size decoded from it.
inline ::testing::AssertionResult isWholeJpeg(const std::string& path, int width, int height) {
    const std::string bytes = readFile(path);
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 4 || at(0) != 0xff || at(1) != 0xd8)
        return ::testing::AssertionFailure()
               << path << " does not begin as a JPEG (" << bytes.size() << " bytes)";
    if (at(bytes.size() - 2) != 0xff || at(bytes.size() - 1) != 0xd9)
        return ::testing::AssertionFailure()
               << path << " lacks the JPEG end marker: cut short at " << bytes.size() << " bytes";
    const Image image = decodeImage(path);
    if (image.width != width || image.height != height)
        return ::testing::AssertionFailure() << path << " decodes to " << image.width << "x"
                                             << image.height << ", not " << width << "x" << height;
    return ::testing::AssertionSuccess();
}

// The bounding box of the pixels at least as bright as `threshold` within
// [x0, x1) x [y0, y1); empty (right < left) when there are none.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive edges
    bool empty() const { return right < left; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

inline std::ostream& operator<<(std::ostream& out, const Box& b) {
    if (b.empty()) return out << "(no ink)";
    return out << "x " << b.left << ".." << b.right << ", y " << b.top << ".." << b.bottom;
}

inline Box inkBox(const Image& image, int x0, int y0, int x1, int y1, int threshold) {
    Box box{x1, y1, -1, -1};
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width);
    y1 = std::min(y1, image.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (image.grey(x, y) >= threshold) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    if (box.right < 0) return Box{};
    return box;
}

// The cursor block of a row band: the run of columns in which at least
// `minRun` pixels of [y0, y1) are bright (no glyph stands that tall), and the
// rows those columns are bright in.
inline Box findBlock(const Image& image, int x0, int x1, int y0, int y1, int threshold,
                     int minRun = 30) {
    Box box;
    int first = -1, last = -1;
    for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x) {
        int count = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y)
            count += image.grey(x, y) >= threshold;
        if (count >= minRun) {
            if (first < 0) first = x;
            last = x;
        } else if (first >= 0) {
            break;
        }
    }
    if (first < 0) return box;
    const int middle = (first + last) / 2;
    int top = -1, bottom = -1;
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y)
        if (image.grey(middle, y) >= threshold) {
            if (top < 0) top = y;
            bottom = y;
        }
    return Box{first, top, last, bottom};
}

inline std::string captureName(std::uint32_t frame) {
    return "KelvornFrame" + std::to_string(frame) + ".jpg";
}

// Puts the calling thread, and so every child it starts from then on, into a
// private network (see testing_support::enterPrivateNetwork), unless
// CODESCREEN_E2E_SHARED_NETWORK asks for the machine's own.
class NetworkIsolation {
  public:
    NetworkIsolation()
        : isolated_(std::getenv("CODESCREEN_E2E_SHARED_NETWORK") == nullptr &&
                    testing_support::enterPrivateNetwork()) {}
    bool isolated() const { return isolated_; }

  private:
    bool isolated_;
};

// One run of the program in a folder of its own, on a private X server.
class Program {
  public:
    Program(int width, int height) : width_(width), height_(height) {
        if (root_.empty()) {
            ADD_FAILURE() << "could not make a temporary folder";
            return;
        }
        program_ = root_ + "/codescreen";
        data_ = root_ + "/data";
        ::mkdir(data_.c_str(), 0755);
        if (!testing_support::copyFile(CODESCREEN_PROGRAM, program_, 0755))
            ADD_FAILURE() << "could not copy " << CODESCREEN_PROGRAM;
        if (!testing_support::copyFile(testing_support::dejaVuSansMono().string(),
                                       data_ + "/Monaco.ttf", 0644))
            ADD_FAILURE() << "could not copy " << testing_support::dejaVuSansMono();
        xvfb_ = std::make_unique<testing_support::XvfbServer>(width, height);
    }

    ~Program() {
        if (running()) {
            child_->sendSignal(SIGKILL);
            child_->wait(10s);
        }
        if (::testing::Test::HasFailure()) std::cerr << diagnostics();
    }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Binds the announcement listener, starts the program and waits for its
    // announcement; the datagrams that came are in announcements().
    ::testing::AssertionResult start() {
        if (xvfb_ == nullptr || !xvfb_->ok()) return ::testing::AssertionFailure() << "no X server";
        if (!waitFor([this] { return listener_.bind("127.0.0.1", kOutPort); }, 60s, 50ms))
            return ::testing::AssertionFailure() << "port " << kOutPort << " stays taken";
        if (!testing_support::waitForFreePort("0.0.0.0", kInPort, 60s))
            return ::testing::AssertionFailure() << "port " << kInPort << " stays taken";
        testing_support::ChildProcess::Options options;
        options.argv = {program_};
        options.ofThisBuild = true;
        options.env = {{"DISPLAY", xvfb_->display()}, {"SDL_VIDEODRIVER", "x11"}};
        options.workDir = root_;
        options.outputFile = root_ + "/stdout.log";
        options.errorFile = root_ + "/stderr.log";
        child_ = std::make_unique<testing_support::ChildProcess>(options);
        if (!child_->started())
            return ::testing::AssertionFailure() << "could not start " << program_;
        const bool announced = waitFor(
            [this] {
                collect();
                return !announcements_.empty() || !running();
            },
            scaled(30s));
        if (announcements_.empty()) {
            if (!running())
                return ::testing::AssertionFailure()
                       << "the program ended before it announced itself: " << endText();
            return ::testing::AssertionFailure()
                   << "no announcement within the time-out" << (announced ? "" : " (timed out)");
        }
        return ::testing::AssertionSuccess();
    }

    // Datagrams received on port 1234 so far, with their senders.
    const std::vector<testing_support::UdpSocket::Datagram>& announcements() {
        collect();
        return announcements_;
    }

    // One message with liblo's oscsend: types as oscsend takes them, one value each.
    ::testing::AssertionResult send(const std::string& address, const std::string& types = "",
                                    const std::vector<std::string>& values = {}) {
        std::vector<std::string> argv = {"oscsend", "127.0.0.1", std::to_string(kInPort), address};
        if (!types.empty()) argv.push_back(types);
        argv.insert(argv.end(), values.begin(), values.end());
        const int status = runTool(argv);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return ::testing::AssertionFailure()
                   << "oscsend " << address << ": " << statusText(status);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult chars(const std::string& text) {
        return send("/chars", "s", {text});
    }

    // A timed sequence with liblo's oscsendfile: one message a line, each
    // "<seconds>.<fraction> <address> <types> <values...>", sent at the times
    // given (relative to the first). Its times come from the program's own
    // measured frame period, so an emulator's slowness is already in them.
    ::testing::AssertionResult sendSequence(const std::string& text) {
        const std::string path = root_ + "/sequence-" + std::to_string(sequences_++) + ".txt";
        if (!testing_support::writeFile(path, text))
            return ::testing::AssertionFailure() << "could not write " << path;
        const int status =
            runTool({"oscsendfile", "127.0.0.1", std::to_string(kInPort), path}, scaled(120s));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return ::testing::AssertionFailure() << "oscsendfile: " << statusText(status);
        return ::testing::AssertionSuccess();
    }

    // Raw bytes to the program's port, as one datagram.
    bool sendRaw(const Bytes& datagram) {
        return rawSender_.sendTo(kInPort, std::string(datagram.begin(), datagram.end()));
    }

    // xdotool with the program's display.
    int xdotool(const std::vector<std::string>& args) {
        testing_support::ChildProcess::Options options;
        options.argv = {"xdotool"};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env = {{"DISPLAY", xvfb_->display()}};
        testing_support::ChildProcess tool(options);
        return tool.wait(scaled(30s)).value_or(-1);
    }

    // A frame clock read from the program's log. Every canvas pass drawn at a
    // grey level above 255 logs the kit's warning once (twice while the second
    // column is shown), so while "/brightness" is above 255 the count of those
    // lines counts updates. The warning's words come from the kit's header, so
    // rewording it leaves the clock running.
    std::size_t ticks() {
        const std::string log = readFile(root_ + "/stdout.log");
        for (std::size_t at = log.find(kTick, tickScan_); at != std::string::npos;
             at = log.find(kTick, at + 1)) {
            ++ticks_;
            tickScan_ = at + 1;
        }
        return ticks_;
    }

    // Waits until the count reaches `count`.
    ::testing::AssertionResult waitTicks(std::size_t count,
                                         std::chrono::milliseconds timeout = 20s) {
        if (waitFor([&] { return ticks() >= count || !running(); }, scaled(timeout), 2ms) &&
            ticks() >= count)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the program logged " << ticks() << " canvas passes at a grey above 255, not "
               << count << (running() ? "" : " (it has ended)");
    }

    // Draws at grey 300 (white, as 255) from now on, which starts the clock.
    ::testing::AssertionResult startTicking() {
        auto sent = send("/brightness", "i", {kTickBrightness});
        if (!sent) return sent;
        return waitTicks(ticks() + 3);
    }

    // Sends one message and returns once it has been handled and the update
    // that handled it has drawn its canvas, so that the next message goes to
    // a later update. A marker follows the message: "/brightness" 300 as a
    // double, which leaves the picture as it is but which the OSC layer,
    // converting it to the program's int32, logs in the update that reads it.
    // Messages are read in the order they came, so once that line is in the
    // log with a canvas pass after it, the message before it was handled.
    // Needs the clock running (startTicking).
    ::testing::AssertionResult sendHandled(const std::string& address, const std::string& types,
                                           const std::vector<std::string>& values) {
        const std::chrono::milliseconds timeout = scaled(20s);
        const std::size_t from = readFile(root_ + "/stdout.log").size();
        auto sent = send(address, types, values);
        if (sent) sent = send("/brightness", "d", {kTickBrightness});
        if (!sent) return sent;
        bool handled = false;
        waitFor(
            [&] {
                const std::string log = readFile(root_ + "/stdout.log");
                const std::size_t marker = log.find(kMarker, from);
                handled =
                    marker != std::string::npos && log.find(kTick, marker) != std::string::npos;
                return handled || !running();
            },
            timeout, 5ms);
        if (handled) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << address << " was not seen handled: within " << timeout.count()
               << " ms the program logged no conversion of the " << kMarker
               << " marker sent after it, followed by a canvas pass at a grey above 255"
               << (running() ? "" : " (it has ended: " + endText() + ")");
    }

    // Switches the writer on and requests one capture per update, numbered
    // as sent (OSC 32-bit integers). Needs the clock running. With `settleLast`
    // false the last request is sent without waiting for it.
    ::testing::AssertionResult captureEach(const std::vector<std::string>& numbers,
                                           bool settleLast = true) {
        auto result = sendHandled("/capturing", "T", {});
        for (std::size_t i = 0; result && i < numbers.size(); ++i) {
            if (i + 1 == numbers.size() && !settleLast)
                result = send("/capture", "i", {numbers[i]});
            else
                result = sendHandled("/capture", "i", {numbers[i]});
        }
        return result;
    }

    // captureEach for the frames numbered first, first + 1, ... (count of
    // them), then waits until all are written; their names in `names`.
    ::testing::AssertionResult captureFrames(int first, int count,
                                             std::vector<std::string>* names) {
        std::vector<std::string> numbers;
        names->clear();
        for (int frame = first; frame < first + count; ++frame) {
            numbers.push_back(std::to_string(frame));
            names->push_back(captureName(static_cast<std::uint32_t>(frame)));
        }
        auto result = captureEach(numbers);
        if (!result) return result;
        return waitForCaptures(*names);
    }

    // The time one update takes, measured over a few frames on the clock;
    // the grey level is then set to `brightness`.
    std::chrono::milliseconds framePeriod(int brightness) {
        if (!startTicking()) return 0ms;
        const std::size_t from = ticks();
        const auto start = Clock::now();
        if (!waitTicks(from + 10)) return 0ms;
        const auto period =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start) / 10;
        send("/brightness", "i", {std::to_string(brightness)});
        return period;
    }

    // Requests captures numbered from `first`, one every `gap`, until the
    // writer has begun a batch, then waits for that batch to be written. For
    // pictures that are the same in every frame: two requests that fall into
    // one update give one frame, so the count is not fixed. The names written.
    std::vector<std::string> captureUntilWritten(std::uint32_t first,
                                                 std::chrono::milliseconds gap = 100ms) {
        if (!send("/capturing", "T")) return {};
        std::vector<std::string> sent;
        for (std::uint32_t n = first; n < first + 100 && captureFiles().empty(); ++n) {
            if (!send("/capture", "i", {std::to_string(n)})) return {};
            sent.push_back(captureName(n));
            std::this_thread::sleep_for(scaled(gap));  // pacing of the peer, not a wait
        }
        // The batch is taken whole; its files are all in place once the
        // count has stopped growing for one poll and the last one is
        // finished. The poll grows with the emulator, as each save does.
        std::vector<std::string> written;
        waitFor(
            [&] {
                std::vector<std::string> now = captureFiles();
                const bool settled = !now.empty() && now == written && waitForCaptures(now, 0ms);
                written = now;
                return settled;
            },
            scaled(20s), scaled(200ms));
        return written;
    }

    // The capture files in the data folder, by name.
    std::vector<std::string> captureFiles() const {
        std::vector<std::string> out;
        for (const auto& name : listDir(data_))
            if (name.rfind("KelvornFrame", 0) == 0) out.push_back(name);
        return out;
    }

    std::string dataPath(const std::string& name) const { return data_ + "/" + name; }
    const std::string& dataDir() const { return data_; }

    // Waits until every named file exists and has reached its end marker.
    ::testing::AssertionResult waitForCaptures(const std::vector<std::string>& names,
                                               std::chrono::milliseconds timeout = 20s) {
        bool complete = false;
        bool ended = false;
        waitFor(
            [&] {
                // Once the program has ended no file can come any more.
                ended = !running();
                complete = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
                    const std::string bytes = readFile(dataPath(name));
                    return bytes.size() >= 2 && bytes[bytes.size() - 2] == '\xff' &&
                           bytes.back() == '\xd9';
                });
                return complete || ended;
            },
            scaled(timeout), 10ms);
        if (complete) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "captures missing; the data folder holds:";
        for (const auto& name : listDir(data_)) failure << " " << name;
        if (ended) failure << " (the program has ended: " << endText() << ")";
        return failure;
    }

    bool running() { return child_ != nullptr && child_->running(); }
    void signal(int sig) {
        if (child_ != nullptr) child_->sendSignal(sig);
    }
    std::optional<int> waitExit(std::chrono::milliseconds timeout = 30s) {
        if (child_ == nullptr) return std::nullopt;
        return child_->wait(scaled(timeout));
    }

    int width() const { return width_; }
    int height() const { return height_; }

    std::string diagnostics() const {
        std::ostringstream out;
        out << "--- codescreen in " << root_
            << (network_.isolated() ? " (own network namespace)" : " (shared network)")
            << "\n--- stdout:\n"
            << tail(readFile(root_ + "/stdout.log")) << "--- stderr:\n"
            << tail(readFile(root_ + "/stderr.log")) << "--- data folder:";
        for (const auto& name : listDir(data_)) out << " " << name;
        out << "\n";
        return out.str();
    }

  private:
    static std::string tail(const std::string& text) {
        return text.size() > 4000 ? "...\n" + text.substr(text.size() - 4000) : text;
    }
    void collect() {
        for (auto& d : listener_.drain()) announcements_.push_back(std::move(d));
    }
    std::string endText() const {
        const std::optional<int> status = child_ != nullptr ? child_->status() : std::nullopt;
        return status ? statusText(*status) : "not started";
    }

    NetworkIsolation network_;  // first: the sockets below are made inside it
    int width_;
    int height_;
    testing_support::TempDir dir_;
    std::string root_ = dir_.path().string();
    std::string program_;
    std::string data_;
    std::unique_ptr<testing_support::XvfbServer> xvfb_;
    testing_support::UdpSocket listener_;
    testing_support::UdpSocket rawSender_;
    std::vector<testing_support::UdpSocket::Datagram> announcements_;
    std::unique_ptr<testing_support::ChildProcess> child_;
    int sequences_ = 0;
    static constexpr const char* kTick = kit::kGrayAboveRangeWarning;
    static constexpr const char* kTickBrightness = "300";
    // Only the OSC layer's lines about a message quote its address.
    static constexpr const char* kMarker = "\"/brightness\"";
    std::size_t ticks_ = 0;
    std::size_t tickScan_ = 0;
};

// Lines for oscsendfile: one message each, `gap` apart.
class Sequence {
  public:
    explicit Sequence(std::chrono::milliseconds gap = 100ms) : gap_(gap) {}
    // The next message goes out one gap after the one before.
    Sequence& then(const std::string& address, const std::string& types = "",
                   const std::string& values = "") {
        const double seconds = std::chrono::duration<double>(gap_).count() * count_++;
        const auto whole = static_cast<std::uint32_t>(seconds);
        const auto fraction = static_cast<std::uint32_t>((seconds - whole) * 4294967296.0);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%08x.%08x", whole, fraction);
        text_ += std::string(stamp) + " " + address;
        if (!types.empty()) text_ += " " + types;
        if (!values.empty()) text_ += " " + values;
        text_ += "\n";
        return *this;
    }
    const std::string& text() const { return text_; }

  private:
    std::chrono::milliseconds gap_;
    int count_ = 0;
    std::string text_;
};

}  // namespace e2e
