// Helpers shared by the test suites: outside programs found by name, a private
// X server, a recording log channel, temporary folders, image decoding, child
// processes and a window fixture. Each one fails the running test loudly when
// it cannot do its job.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofPixels.h"

namespace testing_support {

// Source and build folders of this checkout, as CMake saw them.
of::filesystem::path sourceDir();
of::filesystem::path binaryDir();
// The DejaVu Sans Mono file from fonts-dejavu-core.
of::filesystem::path dejaVuSansMono();

// Every outside program a test starts is found here. `name` is a bare program
// name that tests/support/programs.txt lists with the Debian package that
// brings it; the program is looked for only in the folders Debian installs
// programs into (/usr/bin, /usr/sbin, /bin, /sbin), so a local copy earlier on
// PATH never stands in for the packaged one. Returns the absolute path, or ""
// after failing the test (ADD_FAILURE) with a message that names the program
// and its package, or the table when it does not list the program.
std::string findProgram(const std::string& name);

// The command line that CODESCREEN_EMULATOR holds, to be put before a program
// of this build (a cross build sets it to the user-mode emulator), its program
// found with findProgram by file name. Empty when the variable is unset.
std::vector<std::string> emulatorPrefix();

namespace detail {
// findProgram with another table and other folders, for the tests of it.
std::string findProgramIn(const std::string& name, const of::filesystem::path& table,
                          const std::vector<std::string>& dirs);
}  // namespace detail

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

    bool ok() const { return pid_ > 0; }
    // ":N", the value DISPLAY holds.
    const std::string& display() const { return display_; }

  private:
    int pid_ = -1;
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

// A program started with fork/exec, its standard output and error read
// through pipes. The destructor kills it (SIGKILL) if it still runs. A bare
// name is an outside program, found with findProgram; a path is a program of
// the test's own (one of this build, or a copy of one), run as it is, under
// the emulator of a cross build when it is one of this build.
class ChildProcess {
  public:
    // `env` entries are set (or, with an empty optional, unset) in the
    // child only. `workDir` empty: the test's own working folder.
    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::optional<std::string>>& env = {},
                 const of::filesystem::path& workDir = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // Waits until a line of standard output contains `text`; false on time-out
    // or when the program ends first.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    void sendSignal(int signal);
    // Waits for the end; the status as waitpid gives it, or nullopt on
    // time-out (the program is then left running, for the destructor).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // All output read so far (more is read by wait and waitForOutput).
    std::string output() const;
    std::string errorOutput() const;

  private:
    void pump(int timeoutMs);

    int pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};

// Runs a program (as ChildProcess does) to its end and returns the status as
// waitpid gives it; nullopt when it did not start or did not end in time.
std::optional<int> runProgram(const std::vector<std::string>& argv,
                              std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace testing_support
