// Outside programs found by name, and child processes started with fork/exec:
// their output read through pipes or written to files, their end awaited.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ofFileUtils.h"

namespace testing_support {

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

// Everything runs slower under an emulator: time-outs and message spacing
// grow by this factor (1 without one).
int slowFactor();
inline std::chrono::milliseconds scaled(std::chrono::milliseconds d) {
    return d * slowFactor();
}

// A wait status in words: "exit status 0", "killed by Killed", ...
std::string statusText(int status);

namespace detail {
// findProgram with another table and other folders, for the tests of it.
std::string findProgramIn(const std::string& name, const of::filesystem::path& table,
                          const std::vector<std::string>& dirs);
}  // namespace detail

// A program started with fork/exec. The destructor kills it (SIGKILL) if it
// still runs. A bare name is an outside program, found with findProgram; a
// path is a program of the test's own (one of this build, or a copy of one),
// run as it is, under the emulator of a cross build when it is one of this
// build. Its standard output and error are read through pipes unless files
// are named for them; its standard input is /dev/null.
class ChildProcess {
  public:
    struct Options {
        std::vector<std::string> argv;
        // Set (or, with an empty optional, unset) in the child only.
        std::map<std::string, std::optional<std::string>> env;
        // Empty: the test's own working folder.
        of::filesystem::path workDir;
        // Empty: a pipe that output() and errorOutput() read.
        of::filesystem::path outputFile;
        of::filesystem::path errorFile;
        // A descriptor the child inherits (e.g. Xvfb's -displayfd).
        int inheritFd = -1;
        // A program of this build wherever it lies (a copy of one): it runs
        // under the emulator of a cross build.
        bool ofThisBuild = false;
    };

    explicit ChildProcess(const Options& options);
    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::optional<std::string>>& env = {},
                 const of::filesystem::path& workDir = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // Started and not yet ended; reads what waits in the pipes.
    bool running();
    // Waits until a line of standard output contains `text`; false on time-out
    // or when the program ends first.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    void sendSignal(int signal);
    // Waits for the end; the status as waitpid gives it, or nullopt on
    // time-out (the program is then left running, for the destructor).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // The status once the program has ended, else nullopt.
    std::optional<int> status() const { return status_; }
    // All output read so far (more is read by wait, running and waitForOutput).
    std::string output() const;
    std::string errorOutput() const;

  private:
    void pump(int timeoutMs);
    bool reap();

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
