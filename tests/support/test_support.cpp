// Helpers shared by the test suites; see test_support.h.
#include "test_support.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "ofAppRunner.h"
#include "ofConstants.h"

extern char** environ;

namespace fs = of::filesystem;

namespace testing_support {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::optional<std::string> getEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void restoreEnv(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

const std::vector<std::string>& debianProgramDirs() {
    static const std::vector<std::string> dirs = {"/usr/bin", "/usr/sbin", "/bin", "/sbin"};
    return dirs;
}

std::string joined(const std::vector<std::string>& words, const std::string& separator) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : separator) + word;
    return out;
}

// The program table's line for `name`: its package and install-deps set.
struct ProgramEntry {
    std::string package;
    std::string set;
};

std::optional<ProgramEntry> lookUpProgram(const std::string& name, const fs::path& table,
                                          bool& readable) {
    std::ifstream in(table.string());
    readable = static_cast<bool>(in);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string program;
        ProgramEntry entry;
        if (!(words >> program) || program[0] == '#') continue;
        if (program == name && words >> entry.package >> entry.set) return entry;
    }
    return std::nullopt;
}

std::vector<std::string> buildEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (changes.count(name) == 0) result.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) result.push_back(name + "=" + *value);
    }
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

fs::path sourceDir() {
    return CODESCREEN_SOURCE_DIR;
}

fs::path binaryDir() {
    return CODESCREEN_BINARY_DIR;
}

fs::path dejaVuSansMono() {
    return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
}

// ------------------------------------------------------------------ programs

namespace detail {

std::string findProgramIn(const std::string& name, const fs::path& table,
                          const std::vector<std::string>& dirs) {
    if (name.empty() || name.find('/') != std::string::npos) {
        ADD_FAILURE() << "findProgram takes a bare program name from " << table << ", not \""
                      << name << "\"";
        return "";
    }
    bool readable = false;
    const std::optional<ProgramEntry> entry = lookUpProgram(name, table, readable);
    if (!readable) {
        ADD_FAILURE() << "the program table " << table << " cannot be read, so " << name
                      << " cannot be looked up";
        return "";
    }
    if (!entry) {
        ADD_FAILURE() << "the test starts " << name << ", which the program table " << table
                      << " does not list: add it there with the Debian package that brings it, "
                         "and add that package to scripts/install-deps";
        return "";
    }
    for (const std::string& dir : dirs) {
        const std::string candidate = dir + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    const std::string install =
        entry->set == "base" ? "scripts/install-deps" : "scripts/install-deps " + entry->set;
    ADD_FAILURE() << "the test starts " << name << ", which is not installed in "
                  << joined(dirs, ", ") << ": it comes with the Debian package " << entry->package
                  << ", which `" << install << "` installs";
    return "";
}

}  // namespace detail

std::string findProgram(const std::string& name) {
    return detail::findProgramIn(name, sourceDir() / "tests" / "support" / "programs.txt",
                                 debianProgramDirs());
}

std::vector<std::string> emulatorPrefix() {
    std::vector<std::string> words;
    const char* value = std::getenv("CODESCREEN_EMULATOR");
    if (value == nullptr) return words;
    std::istringstream in(value);
    for (std::string word; in >> word;) words.push_back(word);
    if (!words.empty()) {
        // The build names the emulator by its full path; it is found by its
        // name like every other outside program.
        words[0] = findProgram(fs::path(words[0]).filename().string());
        if (words[0].empty()) words.clear();
    }
    return words;
}

// ---------------------------------------------------------------- XvfbServer

XvfbServer::XvfbServer(int width, int height)
    : oldDisplay_(getEnv("DISPLAY")), oldDriver_(getEnv("SDL_VIDEODRIVER")) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "Xvfb: pipe failed: " << std::strerror(errno);
        return;
    }
    const std::string program = findProgram("Xvfb");
    if (program.empty()) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    std::vector<std::string> args = {
        program,     "-displayfd", std::to_string(fds[1]),
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    std::vector<char*> argv = pointers(args);
    const int pid = fork();
    if (pid == 0) {
        // The display number goes out on this descriptor, so it must survive exec.
        fcntl(fds[1], F_SETFD, 0);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        ADD_FAILURE() << "Xvfb: fork failed: " << std::strerror(errno);
        return;
    }
    std::string number;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    while (SteadyClock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "Xvfb did not start at " << width << "x" << height
                      << " (is the xvfb package installed?)";
        return;
    }
    pid_ = pid;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    restoreEnv("DISPLAY", oldDisplay_);
    restoreEnv("SDL_VIDEODRIVER", oldDriver_);
}

// --------------------------------------------------------------- LogRecorder

class LogRecorder::Channel : public ofBaseLoggerChannel {
  public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(LogLine{level, module, message});
    }
    mutable std::mutex mutex;
    std::vector<LogLine> lines;
};

LogRecorder::LogRecorder() : channel_(std::make_shared<Channel>()), oldLevel_(ofGetLogLevel()) {
    ofSetLoggerChannel(channel_);
    ofSetLogLevel(OF_LOG_VERBOSE);
}

LogRecorder::~LogRecorder() {
    ofSetLoggerChannel(nullptr);
    ofSetLogLevel(oldLevel_);
}

std::vector<LogLine> LogRecorder::lines() const {
    std::lock_guard<std::mutex> lock(channel_->mutex);
    return channel_->lines;
}

std::size_t LogRecorder::count(const std::string& text) const {
    std::size_t n = 0;
    for (const LogLine& line : lines()) {
        if (line.message.find(text) != std::string::npos) ++n;
    }
    return n;
}

std::size_t LogRecorder::count(ofLogLevel level, const std::string& text) const {
    std::size_t n = 0;
    for (const LogLine& line : lines()) {
        if (line.level == level && line.message.find(text) != std::string::npos) ++n;
    }
    return n;
}

void LogRecorder::clear() {
    std::lock_guard<std::mutex> lock(channel_->mutex);
    channel_->lines.clear();
}

// ------------------------------------------------------------------- TempDir

TempDir::TempDir() {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            base / ("codescreen-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
        boost::system::error_code error;
        if (fs::create_directory(candidate, error) && !error) {
            path_ = candidate;
            return;
        }
    }
    ADD_FAILURE() << "could not make a temporary folder under " << base;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    boost::system::error_code error;
    fs::remove_all(path_, error);
}

// ---------------------------------------------------------------- decoding

ofPixels decodeImageRgb(const fs::path& file) {
    ofPixels pixels;
    const std::string name = file.string();
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.c_str(), 0);
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(name.c_str());
    if (format == FIF_UNKNOWN) {
        ADD_FAILURE() << "not an image file FreeImage knows: " << name;
        return pixels;
    }
    FIBITMAP* loaded = FreeImage_Load(format, name.c_str(), 0);
    if (loaded == nullptr) {
        ADD_FAILURE() << "FreeImage could not read " << name;
        return pixels;
    }
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(loaded);
    FreeImage_Unload(loaded);
    if (rgb == nullptr) {
        ADD_FAILURE() << "FreeImage could not convert " << name << " to 24 bits";
        return pixels;
    }
    const unsigned width = FreeImage_GetWidth(rgb);
    const unsigned height = FreeImage_GetHeight(rgb);
    pixels.allocate(width, height, 3);
    for (unsigned y = 0; y < height; ++y) {
        // FreeImage keeps the bottom row first and, here, BGR order.
        const BYTE* src = FreeImage_GetScanLine(rgb, static_cast<int>(height - 1 - y));
        unsigned char* dst = pixels.getData() + static_cast<std::size_t>(y) * width * 3;
        for (unsigned x = 0; x < width; ++x) {
            dst[x * 3 + 0] = src[x * 3 + FI_RGBA_RED];
            dst[x * 3 + 1] = src[x * 3 + FI_RGBA_GREEN];
            dst[x * 3 + 2] = src[x * 3 + FI_RGBA_BLUE];
        }
    }
    FreeImage_Unload(rgb);
    return pixels;
}

// ------------------------------------------------------------------ GlWindow

GlWindow::GlWindow() {
    ok_ = kit::openWindow(1080, 720, OF_FULLSCREEN);
    if (!ok_) {
        ADD_FAILURE() << "no GL window could be opened (SDL_VIDEODRIVER="
                      << getEnv("SDL_VIDEODRIVER").value_or("unset") << ")";
    }
}

GlWindow::~GlWindow() {
    if (ok_) kit::closeWindow();
}

std::vector<std::uint8_t> readGlRow(int x, int glRow, int count) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(count) * 4);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, glRow, count, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
        rgb[i * 3 + 0] = rgba[i * 4 + 0];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
    }
    return rgb;
}

// -------------------------------------------------------------- ChildProcess

ChildProcess::ChildProcess(const std::vector<std::string>& argvIn,
                           const std::map<std::string, std::optional<std::string>>& env,
                           const fs::path& workDir) {
    if (argvIn.empty()) {
        ADD_FAILURE() << "ChildProcess: no program given";
        return;
    }
    std::vector<std::string> args = argvIn;
    if (args[0].find('/') == std::string::npos) {
        args[0] = findProgram(args[0]);
        if (args[0].empty()) return;
    }
    // A cross-built test program runs the programs of this build that it
    // starts under the same emulator as itself (CODESCREEN_EMULATOR, e.g.
    // qemu-arm); the machine's own tools run as they are.
    const bool ofThisBuild = args[0].rfind(CODESCREEN_BINARY_DIR "/", 0) == 0;
    if (ofThisBuild && std::getenv("CODESCREEN_EMULATOR") != nullptr) {
        const std::vector<std::string> prefix = emulatorPrefix();
        args.insert(args.begin(), prefix.begin(), prefix.end());
    }
    std::vector<char*> argv = pointers(args);
    std::vector<std::string> envStrings = buildEnvironment(env);
    std::vector<char*> envp = pointers(envStrings);
    const std::string dir = workDir.string();

    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "ChildProcess: pipe failed: " << std::strerror(errno);
        return;
    }
    const int pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        ADD_FAILURE() << "ChildProcess: fork failed: " << std::strerror(errno);
        return;
    }
    pid_ = pid;
    outFd_ = out[0];
    errFd_ = err[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

void ChildProcess::pump(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP)) == 0 || fds[i].fd < 0) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
        } else {
            close(fds[i].fd);
            (i == 0 ? outFd_ : errFd_) = -1;
        }
    }
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    while (out_.find(text) == std::string::npos) {
        if (SteadyClock::now() >= deadline) return false;
        if (outFd_ < 0 && errFd_ < 0) return false;
        pump(50);
    }
    return true;
}

void ChildProcess::sendSignal(int signal) {
    if (pid_ > 0 && !status_) kill(pid_, signal);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = SteadyClock::now() + timeout;
    while (!status_) {
        int status = 0;
        const int r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            break;
        }
        if (SteadyClock::now() >= deadline) return std::nullopt;
        if (outFd_ >= 0 || errFd_ >= 0) {
            pump(20);
        } else {
            usleep(20000);
        }
    }
    // The program has ended: read what it left in the pipes.
    const auto drainDeadline = SteadyClock::now() + std::chrono::seconds(5);
    while ((outFd_ >= 0 || errFd_ >= 0) && SteadyClock::now() < drainDeadline) pump(50);
    return status_;
}

std::string ChildProcess::output() const {
    return out_;
}

std::string ChildProcess::errorOutput() const {
    return err_;
}

std::optional<int> runProgram(const std::vector<std::string>& argv,
                              std::chrono::milliseconds timeout) {
    ChildProcess child(argv);
    if (!child.started()) return std::nullopt;
    return child.wait(timeout);
}

}  // namespace testing_support
