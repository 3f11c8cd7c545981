// Watching a writer thread from outside, without sleeping: the order in which
// files of a folder are finished (inotify), and a named pipe standing in for
// one output file so that the writer is held inside that file's save until
// the test lets it go. Header-only and free of the test framework, so that the
// benchmarks use it too.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Names of the files in one folder as the kernel reports an event for them,
// in its order. By default, that their writing ended: a file closed after
// being written under its own name, or one renamed into place (a save writes
// a hidden temporary file and renames it over the name once complete); hidden
// names are then not reported. Or that they were created: a save's hidden
// temporary file, ".<name>.XXXXXX", then stands for <name>, whose save it
// begins.
class FolderWatch {
  public:
    enum class Event { written, created };

    explicit FolderWatch(const std::string& folder, Event event = Event::written) : event_(event) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        const std::uint32_t mask =
            event == Event::written ? IN_CLOSE_WRITE | IN_MOVED_TO : IN_CREATE;
        if (fd_ >= 0) watch_ = inotify_add_watch(fd_, folder.c_str(), mask);
    }
    ~FolderWatch() {
        if (fd_ >= 0) close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool ok() const { return fd_ >= 0 && watch_ >= 0; }

    // The next `count` names, waiting at most `timeout` for all of them;
    // fewer on time-out.
    std::vector<std::string> next(std::size_t count, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pending_.size() < count && ok()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            readEvents();
        }
        std::vector<std::string> names;
        while (!pending_.empty() && names.size() < count) {
            names.push_back(pending_.front());
            pending_.pop_front();
        }
        return names;
    }

    // The next name that begins with `prefix` (others are passed over), or
    // nothing within `timeout`.
    std::optional<std::string> nextStartingWith(const std::string& prefix,
                                                std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            const std::vector<std::string> names = next(1, left);
            if (names.empty()) return std::nullopt;
            if (names[0].rfind(prefix, 0) == 0) return names[0];
        }
    }

    // Names already reported, without waiting.
    std::vector<std::string> drain() {
        readEvents();
        std::vector<std::string> names(pending_.begin(), pending_.end());
        pending_.clear();
        return names;
    }

  private:
    void readEvents() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) report(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void report(std::string name) {
        const bool hidden = name[0] == '.';
        if (event_ == Event::written) {
            if (!hidden) pending_.push_back(std::move(name));
        } else {
            // ".<name>.XXXXXX" less its "." and ".XXXXXX"
            pending_.push_back(hidden && name.size() > 8 ? name.substr(1, name.size() - 8)
                                                         : std::move(name));
        }
    }

    Event event_;
    int fd_ = -1;
    int watch_ = -1;
    std::deque<std::string> pending_;
};

// A named pipe in place of an output file. Its reading end is open from the
// start, so the writer's open succeeds at once; once the pipe's buffer, made
// as small as the system allows (a page), is full the writer blocks inside
// its save until release() reads the rest. So any save of more than a page
// is held, whatever the machine's speed: a screen's JPEG, even a plain one.
class HeldFile {
  public:
    explicit HeldFile(const std::string& path) : path_(path) {
        if (mkfifo(path.c_str(), 0600) == 0)
            fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) fcntl(fd_, F_SETPIPE_SZ, 4096);
    }
    ~HeldFile() {
        if (fd_ >= 0) close(fd_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Waits until the writer has begun to write the file: it is then inside
    // that save and stays there until release().
    bool waitUntilWriting(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        return ok() && poll(&p, 1, static_cast<int>(timeout.count())) > 0 &&
               (p.revents & POLLIN) != 0;
    }

    // Reads until the writer closes the file; returns every byte written, or
    // an empty result on time-out.
    std::vector<unsigned char> release(std::chrono::milliseconds timeout) {
        std::vector<unsigned char> bytes;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        unsigned char buffer[65536];
        while (ok()) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got > 0) {
                bytes.insert(bytes.end(), buffer, buffer + got);
                continue;
            }
            if (got == 0) return bytes;  // the writer closed it
            if (errno != EAGAIN && errno != EINTR) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        }
        return {};
    }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace testing_support
