// Outside programs and child processes; see process.h.
#include "process.h"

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
#include <sstream>

#include "test_support.h"

// POSIX leaves this declaration to the program; buildEnvironment copies from it.
extern char** environ;

namespace fs = of::filesystem;

namespace testing_support {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Searched in this order, so a program present in two of them is taken from the earlier one.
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

// Sets `readable` apart from the result, so the caller can tell a table that does not open from
// one that lacks the name.
std::optional<ProgramEntry> lookUpProgram(const std::string& name, const fs::path& table,
                                          bool& readable) {
    std::ifstream in(table.string());
    // Taken before the loop, since reading to the end of the file leaves the stream in a failed
    // state too.
    readable = static_cast<bool>(in);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string program;
        ProgramEntry entry;
        if (!(words >> program) || program[0] == '#') continue;
        // A line that names the program but lacks the package or the set is passed over and the
        // search goes on; the first complete line wins.
        if (program == name && words >> entry.package >> entry.set) return entry;
    }
    return std::nullopt;
}

// The words of CODESCREEN_EMULATOR, as the build wrote them.
std::vector<std::string> emulatorWords() {
    std::vector<std::string> words;
    const char* value = std::getenv("CODESCREEN_EMULATOR");
    if (value == nullptr) return words;
    std::istringstream in(value);
    // Split at white space alone, with no quoting: a path with a space in it would become two
    // words.
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Changed names are left out of the copy first and then added back if they have a value, so none
// appears twice. With {A: "1", B: nullopt}, the result holds "A=1" once and no B.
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

// The result points into `strings`, which must outlive it and stay unchanged until the exec. The
// null at the end is what execve takes as the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// The two ends of a pipe for one output stream, or a file opened for it.
bool openOutput(const fs::path& file, int ends[2]) {
    // Close-on-exec keeps these ends out of other programs the test starts; one that held a write
    // end would keep the reader from seeing the end of the output.
    if (file.empty()) return pipe2(ends, O_CLOEXEC) == 0;
    // No read end for a file: the -1 ends up in outFd_ or errFd_, where pump takes it as a stream
    // with nothing to read.
    ends[0] = -1;
    ends[1] = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return ends[1] >= 0;
}

void closeBoth(int ends[2]) {
    for (int i = 0; i < 2; ++i)
        if (ends[i] >= 0) close(ends[i]);
}

}  // namespace

// ------------------------------------------------------------------ programs

namespace detail {

// The table is consulted before the folders, so a program missing from it fails the test even on a
// machine that has it installed.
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
        // stat follows symbolic links, so a link to an executable file counts; a folder, which may
        // also have its execute bit set, does not.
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
    std::vector<std::string> words = emulatorWords();
    if (!words.empty()) {
        // The build names the emulator by its full path; it is found by its
        // name like every other outside program.
        words[0] = findProgram(fs::path(words[0]).filename().string());
        // findProgram has already failed the test here. Clearing drops the emulator's options too,
        // so they are not mistaken for a program to run.
        if (words[0].empty()) words.clear();
    }
    return words;
}

// Asks only whether the variable holds a word and does not look the emulator up, so calling this
// cannot fail a test.
int slowFactor() {
    return emulatorWords().empty() ? 1 : 8;
}

// Takes the raw value from waitpid, not an exit code: on Linux 256 reads "exit status 1" and 9
// reads "killed by Killed".
std::string statusText(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// -------------------------------------------------------------- ChildProcess

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env,
                           const fs::path& workDir)
    : ChildProcess([&] {
          Options options;
          options.argv = argv;
          options.env = env;
          options.workDir = workDir;
          return options;
      }()) {}

// A return before the end leaves pid_ at -1, so started() is false and the other methods have no
// process to act on.
ChildProcess::ChildProcess(const Options& options) {
    if (options.argv.empty()) {
        ADD_FAILURE() << "ChildProcess: no program given";
        return;
    }
    // Everything the child needs is built before the fork: between fork and
    // exec only async-signal-safe calls are made.
    std::vector<std::string> args = options.argv;
    if (args[0].find('/') == std::string::npos) {
        args[0] = findProgram(args[0]);
        if (args[0].empty()) return;
    }
    // A cross-built test program runs the programs of this build that it
    // starts under the same emulator as itself (CODESCREEN_EMULATOR, e.g.
    // qemu-arm); the machine's own tools run as they are.
    if (options.ofThisBuild || args[0].rfind(CODESCREEN_BINARY_DIR "/", 0) == 0) {
        const std::vector<std::string> prefix = emulatorPrefix();
        // Put in front only after args[0] was resolved and tested, because from here on args[0] is
        // the emulator. An empty prefix changes nothing.
        args.insert(args.begin(), prefix.begin(), prefix.end());
    }
    // `args` must not change after this, as argv points into its strings.
    std::vector<char*> argv = pointers(args);
    std::vector<std::string> envStrings = buildEnvironment(options.env);
    std::vector<char*> envp = pointers(envStrings);
    const std::string dir = options.workDir.string();
    const int keep = options.inheritFd;

    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (!openOutput(options.outputFile, out) || !openOutput(options.errorFile, err)) {
        ADD_FAILURE() << "ChildProcess: cannot open the output of " << args[0] << ": "
                      << std::strerror(errno);
        closeBoth(out);
        closeBoth(err);
        return;
    }
    const int pid = fork();
    if (pid == 0) {
        // The copies dup2 makes lack the close-on-exec flag, so the program keeps its output while
        // the original ends close at the exec.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        // Clears close-on-exec in the child's own descriptor table; the test's descriptor keeps
        // its flag.
        if (keep >= 0) fcntl(keep, F_SETFD, 0);
        // _exit skips the exit handlers and buffered output copied from the test program. The
        // parent sees 126 (no such folder) or 127 (exec failed) as an ordinary exit status, with
        // started() true.
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent has to give up its write ends, or its reads would never meet the end of the
    // output.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        if (out[0] >= 0) close(out[0]);
        if (err[0] >= 0) close(err[0]);
        ADD_FAILURE() << "ChildProcess: fork failed: " << std::strerror(errno);
        return;
    }
    pid_ = pid;
    outFd_ = out[0];
    errFd_ = err[0];
}

ChildProcess::~ChildProcess() {
    // Once the status has been collected the system may give the pid to another process, so it is
    // no longer signalled.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

// Waits at most once and reads at most 4096 bytes from either stream; callers loop to get more.
void ChildProcess::pump(int timeoutMs) {
    if (outFd_ < 0 && errFd_ < 0) {
        // With both streams closed there is nothing to poll; sleeping keeps the loop in wait from
        // spinning.
        if (timeoutMs > 0) usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return;
    }
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        // A hang-up may come with no data waiting; the read then returns 0 and the stream is
        // closed below. poll ignores a negative descriptor.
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

// Collects the status without blocking and keeps it, since waitpid gives it out only once; later
// calls answer from status_.
bool ChildProcess::reap() {
    if (pid_ <= 0) return false;
    if (status_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = status;
    return true;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    if (outFd_ >= 0 || errFd_ >= 0) pump(0);
    return !reap();
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    // Searches all standard output since the start, so text that came earlier matches at once, and
    // text split over two reads is still found.
    while (out_.find(text) == std::string::npos) {
        if (SteadyClock::now() >= deadline) return false;
        // Needs both streams closed. When both go to files this is so from the start, and the call
        // returns false without waiting.
        if (outFd_ < 0 && errFd_ < 0) return false;
        pump(50);
    }
    return true;
}

void ChildProcess::sendSignal(int signal) {
    // Reaping first keeps the signal from a pid whose process has already been collected.
    if (pid_ > 0 && !reap()) kill(pid_, signal);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = SteadyClock::now() + timeout;
    while (!reap()) {
        if (SteadyClock::now() >= deadline) return std::nullopt;
        // Reading while waiting keeps the program from blocking on a full pipe. poll wakes early
        // for output, a plain sleep does not, hence the shorter step without streams.
        pump(outFd_ >= 0 || errFd_ >= 0 ? 20 : 2);
    }
    // The program has ended: read what it left in the pipes.
    const auto drainDeadline = SteadyClock::now() + std::chrono::seconds(5);
    while ((outFd_ >= 0 || errFd_ >= 0) && SteadyClock::now() < drainDeadline) pump(50);
    // Returned even if the 5 seconds of draining ran out, as when a process the program started
    // still holds a pipe open; the output may then be incomplete.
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
    // On a time-out the destructor kills and collects the program as `child` goes out of scope, so
    // none is left running.
    return child.wait(timeout);
}

}  // namespace testing_support
