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
#include <numeric>
#include <random>
#include <sstream>

#include "ofAppRunner.h"
#include "ofConstants.h"

namespace fs = of::filesystem;

namespace testing_support {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Gives tests process-wide resources tied to the lifetime of an object, plus functions that read
// pixels back from image files and from GL. The environment, the kit's logger and its window are
// shared by the whole process, so fixtures that change them save the old state first and put it
// back in the destructor. Nested fixtures must therefore end in reverse order, and an XvfbServer
// must exist before a GlWindow that should open on it. Failures are recorded with ADD_FAILURE,
// which does not stop the test, so callers check ok() or the returned value before going on.
std::optional<std::string> getEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// An unset variable and one set to an empty text are different states: nullopt removes the
// variable, while an empty string is written back as it was.
void restoreEnv(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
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

// ---------------------------------------------------------------- XvfbServer

namespace {

// One Xvfb at width x height x 24 on the first free display; the server and
// the display number it took, or no server when it ended without one.
std::unique_ptr<ChildProcess> startXvfb(int width, int height, std::string& number) {
    int fds[2];
    // Close-on-exec keeps both ends out of unrelated children; only the write end is handed on,
    // through inheritFd.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "Xvfb: pipe failed: " << std::strerror(errno);
        return nullptr;
    }
    ChildProcess::Options options;
    options.argv = {
        "Xvfb",      "-displayfd", std::to_string(fds[1]),
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    options.outputFile = options.errorFile = "/dev/null";
    // The display number goes out on this descriptor.
    options.inheritFd = fds[1];
    auto server = std::make_unique<ChildProcess>(options);
    // The parent has to drop its own write end. Otherwise read() would never see end of file when
    // the server dies, and the loop would run until the deadline.
    close(fds[1]);
    number.clear();
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    while (server->started() && SteadyClock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at the deadline again even when the
        // server stays silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        const ssize_t n = read(fds[0], &c, 1);
        // The newline ends the number: the bytes "99\n" leave "99", which becomes display ":99".
        // End of file means the server closed its end.
        if (n <= 0 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) return nullptr;  // the server, if it runs at all, is killed with it
    return server;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height)
    : oldDisplay_(getEnv("DISPLAY")), oldDriver_(getEnv("SDL_VIDEODRIVER")) {
    // Servers that start at the same moment may reach for the same display
    // and one of them gives up: it is started again, on the next free one.
    std::string number;
    // Each attempt clears `number` first, so digits from a failed try cannot leak into the next
    // one.
    for (int attempt = 0; attempt < 3 && server_ == nullptr; ++attempt)
        server_ = startXvfb(width, height, number);
    if (server_ == nullptr) {
        ADD_FAILURE() << "Xvfb did not start at " << width << "x" << height
                      << " (is the xvfb package installed?)";
        return;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
}

XvfbServer::~XvfbServer() {
    // The server gets SIGTERM and up to a minute to end before the variables change back. Without
    // a server the saved values are simply written again.
    if (server_) {
        server_->sendSignal(SIGTERM);
        server_->wait(std::chrono::seconds(60));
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

// The old level is read in the initializer list, before the body raises it to verbose; reading it
// later would save the wrong one.
LogRecorder::LogRecorder() : channel_(std::make_shared<Channel>()), oldLevel_(ofGetLogLevel()) {
    ofSetLoggerChannel(channel_);
    ofSetLogLevel(OF_LOG_VERBOSE);
}

LogRecorder::~LogRecorder() {
    ofSetLoggerChannel(nullptr);
    ofSetLogLevel(oldLevel_);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<LogLine> LogRecorder::lines() const {
    std::lock_guard<std::mutex> lock(channel_->mutex);
    return channel_->lines;
}

std::size_t LogRecorder::count(const std::string& text) const {
    std::size_t n = 0;
    // lines() takes the lock itself. Holding it here as well would deadlock, as std::mutex is not
    // recursive. A line counts once, however often the text occurs in it.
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
        // create_directory returns false for a folder that already exists, so a name clash leads
        // to another random name and never to sharing, and later deleting, a folder of somebody
        // else.
        if (fs::create_directory(candidate, error) && !error) {
            path_ = candidate;
            return;
        }
    }
    ADD_FAILURE() << "could not make a temporary folder under " << base;
}

TempDir::~TempDir() {
    // The path is empty when no folder could be made, and then there is nothing to remove. The
    // error_code overload below keeps a failed removal from throwing out of the destructor.
    if (path_.empty()) return;
    boost::system::error_code error;
    fs::remove_all(path_, error);
}

// ---------------------------------------------------------------- decoding

ofPixels decodeImageRgb(const fs::path& file) {
    ofPixels pixels;
    const std::string name = file.string();
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.c_str(), 0);
    // The file's content decides first; the extension is asked only when the signature is not
    // recognised.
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
    // The conversion made a separate bitmap, so the loaded one is released at once, ahead of the
    // null check, and no return path leaks it.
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
        // Rows are copied one by one because FreeImage pads each scan line to 4 bytes while
        // ofPixels is packed. At width 5 a source row takes 16 bytes but a target row 15, so row y
        // = 2 starts at byte 30.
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

int meanLevel(const fs::path& file) {
    const ofPixels decoded = decodeImageRgb(file);
    if (!decoded.isAllocated()) return -1;
    // The 0L makes the sum a long: a white 3840x2160 image adds up to 6,345,216,000, too much for
    // a 32-bit int. The check above also rules out dividing by zero.
    const long sum = std::accumulate(decoded.getData(), decoded.getData() + decoded.size(), 0L);
    return static_cast<int>(sum / static_cast<long>(decoded.size()));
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
    // Only a window this object opened is closed.
    if (ok_) kit::closeWindow();
}

// Needs a current GL context; GL counts rows from the bottom. It reads RGBA and drops every fourth
// byte, so two pixels keep bytes 0, 1, 2 and 4, 5, 6.
std::vector<std::uint8_t> readGlRow(int x, int glRow, int count) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(count) * 4);
    GLint alignment = 4;
    // Pack alignment is context state, so it is saved and put back for whoever reads pixels next.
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

}  // namespace testing_support
