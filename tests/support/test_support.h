// Helpers shared by the test suites: a private X server, a recording log
// channel, temporary folders, image decoding and a window fixture; outside
// programs and child processes come with process.h, reading, writing and
// listing files with files.h. Each one fails the running test loudly when it
// cannot do its job.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofPixels.h"
#include "process.h"

namespace testing_support {

// Source and build folders of this checkout, as CMake saw them.
of::filesystem::path sourceDir();
of::filesystem::path binaryDir();
// The DejaVu Sans Mono file from fonts-dejavu-core.
of::filesystem::path dejaVuSansMono();

// An Xvfb server of its own at width x height x 24 on a free display number.
// While it lives, DISPLAY points at it and SDL_VIDEODRIVER is x11 for this
// process and the children it starts; the destructor kills the server and
// puts both variables back. Fails the test (ADD_FAILURE) when Xvfb does not
// start; ok() tells whether it did.
class XvfbServer {
  public:
    XvfbServer(int width, int height);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return server_ != nullptr; }
    // ":N", the value DISPLAY holds.
    const std::string& display() const { return display_; }

  private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
    std::optional<std::string> oldDisplay_;
    std::optional<std::string> oldDriver_;
};

// One line handed to the kit's logger.
struct LogLine {
    ofLogLevel level;
    std::string module;
    std::string message;
};

// Installs itself as the kit's log channel for its lifetime (and sets the
// level to verbose), restoring the console channel and the old level at the
// end. Thread safe: lines may come from any thread.
class LogRecorder {
  public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<LogLine> lines() const;
    // Lines whose message contains `text` (and, when given, of that level).
    std::size_t count(const std::string& text) const;
    std::size_t count(ofLogLevel level, const std::string& text) const;
    void clear();

  private:
    class Channel;
    std::shared_ptr<Channel> channel_;
    ofLogLevel oldLevel_;
};

// A fresh folder under the system's temporary folder, removed with all it
// holds by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const of::filesystem::path& path() const { return path_; }
    of::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    of::filesystem::path path_;
};

// Decodes a JPEG or PNG file with FreeImage into 8-bit RGB, the top row
// first. Empty pixels (and a test failure) when the file cannot be read.
ofPixels decodeImageRgb(const of::filesystem::path& file);

// The mean of every channel of every pixel of a decoded image file, rounded
// down; -1 when it cannot be decoded.
int meanLevel(const of::filesystem::path& file);

// Opens the kit's window (kit::openWindow, full screen) for the fixture's
// lifetime and closes it at the end. Under SDL's offscreen driver unless an
// XvfbServer is alive. Fails the test when no window opens; ok() tells.
class GlWindow {
  public:
    GlWindow();
    ~GlWindow();
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

// Reads `count` RGB pixels of the bound framebuffer's GL row `glRow` from x.
std::vector<std::uint8_t> readGlRow(int x, int glRow, int count);

}  // namespace testing_support
