// Helpers for the end-to-end suites: each test runs the built codescreen the way a
// user would, from a folder of its own holding a copy of the program and a data
// folder with the font, on a private Xvfb server of a chosen size, driven with
// liblo's oscsend and oscsendfile, and watched through the "/proj_data"
// announcement on port 1234, the JPEG captures in the data folder, the log and
// the exit status.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr int kInPort = 8001;
constexpr int kOutPort = 1234;

// The program may run under an emulator (the 32-bit ARM build runs under
// qemu-arm): CODESCREEN_EMULATOR then holds the command line to put before it.
inline std::vector<std::string> emulatorPrefix() {
    return testing_support::emulatorPrefix();
}

// Everything runs slower under an emulator: time-outs and message spacing grow.
inline int slowFactor() {
    const char* emulator = std::getenv("CODESCREEN_EMULATOR");
    std::istringstream words(emulator != nullptr ? emulator : "");
    std::string first;
    return words >> first ? 8 : 1;
}

inline std::chrono::milliseconds scaled(std::chrono::milliseconds d) {
    return d * slowFactor();
}

// Polls `condition` until it holds or `timeout` has passed; true when it held.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds poll = 2ms) {
    const auto end = Clock::now() + timeout;
    while (true) {
        if (condition()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(poll);
    }
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    out.close();
    return out.good() && ::chmod(to.c_str(), mode) == 0;
}

inline std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* entry = ::readdir(d)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string statusText(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A child process started with fork and exec: working folder, environment and
// output files chosen by the caller. Killed and reaped if still running at the end.
// A bare name is an outside program, found with testing_support::findProgram.
class Child {
  public:
    struct Options {
        std::vector<std::string> argv;
        std::vector<std::string> env;  // empty: the test's own environment
        std::string cwd;
        std::string stdoutPath = "/dev/null";
        std::string stderrPath = "/dev/null";
        int keepFd = -1;  // a descriptor the child inherits (Xvfb's -displayfd)
    };

    Child() = default;
    explicit Child(const Options& options) { start(options); }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool start(const Options& options) {
        // Everything the child needs is built before the fork: between fork and
        // exec only async-signal-safe calls are made.
        std::vector<std::string> args = options.argv;
        if (args.empty()) return false;
        if (args[0].find('/') == std::string::npos) {
            args[0] = testing_support::findProgram(args[0]);
            if (args[0].empty()) return false;
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = options.env;
        std::vector<char*> envp;
        if (env.empty()) {
            for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
        } else {
            for (auto& e : env) envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        const int out =
            ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err =
            ::open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
        const int keep = options.keepFd;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (keep >= 0) ::fcntl(keep, F_SETFD, 0);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
        ::close(in);
        exited_ = false;
        return pid_ > 0;
    }

    pid_t pid() const { return pid_; }
    // The wait status; meaningful once running() has turned false.
    int status() const { return status_; }

    bool running() {
        poll();
        return pid_ > 0 && !exited_;
    }

    // The wait status once the child has ended within `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout) {
        if (pid_ <= 0) return std::nullopt;
        waitFor([this] { return !running(); }, timeout);
        if (!exited_) return std::nullopt;
        return status_;
    }

    void signal(int sig) {
        if (running()) ::kill(pid_, sig);
    }

  private:
    void poll() {
        if (pid_ <= 0 || exited_) return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
        }
    }

    pid_t pid_ = -1;
    bool exited_ = true;
    int status_ = 0;
};

// Runs a tool to its end; its wait status, or -1 when it did not end in time.
inline int runTool(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                   std::chrono::milliseconds timeout = 60s,
                   const std::string& outputPath = "/dev/null") {
    Child::Options options;
    options.argv = argv;
    options.env = env;
    options.stdoutPath = outputPath;
    options.stderrPath = outputPath == "/dev/null" ? "/dev/null" : outputPath + ".err";
    Child child(options);
    const auto status = child.waitExit(timeout);
    return status ? *status : -1;
}

// A UDP socket on the loopback address; receives datagrams without blocking.
class UdpSocket {
  public:
    UdpSocket() { fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
    ~UdpSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool bind(const char* address, int port) {
        sockaddr_in a = makeAddress(address, port);
        return ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }

    bool sendTo(const Bytes& data, int port) {
        sockaddr_in a = makeAddress("127.0.0.1", port);
        return ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a),
                        sizeof a) == static_cast<ssize_t>(data.size());
    }

    // Every datagram waiting now, with the address it came from.
    std::vector<std::pair<Bytes, sockaddr_in>> drain() {
        std::vector<std::pair<Bytes, sockaddr_in>> out;
        while (true) {
            Bytes buffer(65536);
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) break;
            buffer.resize(static_cast<std::size_t>(n));
            out.emplace_back(std::move(buffer), from);
        }
        return out;
    }

  private:
    static sockaddr_in makeAddress(const char* address, int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, address, &a.sin_addr);
        return a;
    }
    int fd_ = -1;
};

// The fixed ports may be held for a while by another run on the same machine:
// wait until a socket of our own can take the port, then give it back.
inline bool waitForFreePort(const char* address, int port, std::chrono::milliseconds timeout) {
    return waitFor(
        [&] {
            UdpSocket probe;
            return probe.bind(address, port);
        },
        timeout, 50ms);
}

// The "/proj_data" datagram that a screen of the given size announces.
inline Bytes expectedAnnouncement(int width, int height) {
    Bytes b = {0x2f, 0x70, 0x72, 0x6f, 0x6a, 0x5f, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00,
               0x2c, 0x69, 0x69, 0x69, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1e};
    for (std::uint32_t v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back((v >> shift) & 0xff);
    return b;
}

inline std::string hex(const Bytes& bytes) {
    std::string out;
    char buffer[4];
    for (auto b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x ", b);
        out += buffer;
    }
    return out;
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
    const Bytes bytes = readBytes(path);
    if (bytes.size() < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
        return ::testing::AssertionFailure()
               << path << " does not begin as a JPEG (" << bytes.size() << " bytes)";
    if (bytes[bytes.size() - 2] != 0xff || bytes[bytes.size() - 1] != 0xd9)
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
// network namespace of its own with only the loopback interface, up: the
// fixed ports 8001 and 1234 are then this test's alone, whatever else runs on
// the machine. Where namespaces cannot be made the test shares the machine's
// network (the suites' resource lock keeps them apart from each other).
class NetworkIsolation {
  public:
    NetworkIsolation() {
        if (std::getenv("CODESCREEN_E2E_SHARED_NETWORK") != nullptr) return;
        const int shared = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (shared < 0) return;
        if (::unshare(CLONE_NEWNET) == 0) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ifreq request{};
            std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
            if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
                request.ifr_flags |= IFF_UP;
                isolated_ = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
            }
            ::close(fd);
            // A namespace without a working loopback is no use: go back.
            if (!isolated_ && ::setns(shared, CLONE_NEWNET) != 0)
                ADD_FAILURE() << "could not return to the machine's network";
        }
        ::close(shared);
    }
    bool isolated() const { return isolated_; }

  private:
    bool isolated_ = false;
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
        if (!copyFile(CODESCREEN_PROGRAM, program_, 0755))
            ADD_FAILURE() << "could not copy " << CODESCREEN_PROGRAM;
        if (!copyFile(testing_support::dejaVuSansMono().string(), data_ + "/Monaco.ttf", 0644))
            ADD_FAILURE() << "could not copy " << testing_support::dejaVuSansMono();
        xvfb_ = std::make_unique<testing_support::XvfbServer>(width, height);
    }

    ~Program() {
        if (child_.running()) {
            child_.signal(SIGKILL);
            child_.waitExit(10s);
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
        if (!waitForFreePort("0.0.0.0", kInPort, 60s))
            return ::testing::AssertionFailure() << "port " << kInPort << " stays taken";
        Child::Options options;
        options.argv = emulatorPrefix();
        options.argv.push_back(program_);
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("SDL_VIDEODRIVER=", 0) != 0)
                options.env.push_back(entry);
        }
        options.env.push_back("DISPLAY=" + xvfb_->display());
        options.env.push_back("SDL_VIDEODRIVER=x11");
        options.cwd = root_;
        options.stdoutPath = root_ + "/stdout.log";
        options.stderrPath = root_ + "/stderr.log";
        if (!child_.start(options))
            return ::testing::AssertionFailure() << "could not start " << program_;
        const bool announced = waitFor(
            [this] {
                collect();
                return !announcements_.empty() || !child_.running();
            },
            scaled(30s));
        if (announcements_.empty()) {
            if (!child_.running())
                return ::testing::AssertionFailure()
                       << "the program ended before it announced itself: "
                       << statusText(child_.status());
            return ::testing::AssertionFailure()
                   << "no announcement within the time-out" << (announced ? "" : " (timed out)");
        }
        return ::testing::AssertionSuccess();
    }

    // Datagrams received on port 1234 so far, with their senders.
    const std::vector<std::pair<Bytes, sockaddr_in>>& announcements() {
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
    // given (relative to the first), slowed under an emulator.
    ::testing::AssertionResult sendSequence(const std::string& text) {
        const std::string path = root_ + "/sequence-" + std::to_string(sequences_++) + ".txt";
        std::ofstream(path) << text;
        const int status = runTool({"oscsendfile", "127.0.0.1", std::to_string(kInPort), path,
                                    std::to_string(1.0 / slowFactor())},
                                   {}, scaled(120s));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return ::testing::AssertionFailure() << "oscsendfile: " << statusText(status);
        return ::testing::AssertionSuccess();
    }

    // Raw bytes to the program's port, as one datagram.
    bool sendRaw(const Bytes& datagram) { return rawSender_.sendTo(datagram, kInPort); }

    // xdotool with the program's display.
    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
        env.push_back("DISPLAY=" + xvfb_->display());
        return runTool(argv, env, scaled(30s));
    }

    // A frame clock read from the program's log. Every canvas pass drawn at a
    // grey level above 255 logs the kit's warning once (twice while the second
    // column is shown), so while "/brightness" is above 255 the count of those
    // lines counts updates.
    std::size_t ticks() {
        const std::string log = readText(root_ + "/stdout.log");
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
        if (waitFor([&] { return ticks() >= count || !child_.running(); }, scaled(timeout)) &&
            ticks() >= count)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the program logged " << ticks() << " canvas passes at a grey above 255, not "
               << count << (child_.running() ? "" : " (it has ended)");
    }

    // Draws at grey 300 (white, as 255) from now on, which starts the clock.
    ::testing::AssertionResult startTicking() {
        auto sent = send("/brightness", "i", {"300"});
        if (!sent) return sent;
        return waitTicks(ticks() + 3);
    }

    // Sends one message and returns once an update that began after it
    // arrived has ended: the message has been handled, and the next one goes
    // to a later update. Needs the clock running.
    ::testing::AssertionResult sendHandled(const std::string& address, const std::string& types,
                                           const std::vector<std::string>& values) {
        auto sent = send(address, types, values);
        if (!sent) return sent;
        // The update under way may have drained before the message came, and
        // the listening thread needs a moment: three passes leave room for both.
        return waitTicks(ticks() + 3);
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
                ended = !child_.running();
                complete = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
                    const Bytes bytes = readBytes(dataPath(name));
                    return bytes.size() >= 2 && bytes[bytes.size() - 2] == 0xff &&
                           bytes.back() == 0xd9;
                });
                return complete || ended;
            },
            scaled(timeout), 10ms);
        if (complete) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "captures missing; the data folder holds:";
        for (const auto& name : listDir(data_)) failure << " " << name;
        if (ended) failure << " (the program has ended: " << statusText(child_.status()) << ")";
        return failure;
    }

    bool running() { return child_.running(); }
    void signal(int sig) { child_.signal(sig); }
    std::optional<int> waitExit(std::chrono::milliseconds timeout = 30s) {
        return child_.waitExit(scaled(timeout));
    }

    int width() const { return width_; }
    int height() const { return height_; }

    std::string diagnostics() const {
        std::ostringstream out;
        out << "--- codescreen in " << root_
            << (network_.isolated() ? " (own network namespace)" : " (shared network)")
            << "\n--- stdout:\n"
            << tail(readText(root_ + "/stdout.log")) << "--- stderr:\n"
            << tail(readText(root_ + "/stderr.log")) << "--- data folder:";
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

    NetworkIsolation network_;  // first: the sockets below are made inside it
    int width_;
    int height_;
    testing_support::TempDir dir_;
    std::string root_ = dir_.path().string();
    std::string program_;
    std::string data_;
    std::unique_ptr<testing_support::XvfbServer> xvfb_;
    UdpSocket listener_;
    UdpSocket rawSender_;
    std::vector<std::pair<Bytes, sockaddr_in>> announcements_;
    Child child_;
    int sequences_ = 0;
    static constexpr const char* kTick = "gray value > 255";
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
