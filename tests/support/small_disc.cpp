// A small file system of its own for tests; see small_disc.h.
#include "small_disc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <numeric>

namespace testing_support {
namespace {

constexpr long kTmpfsMagic = 0x01021994;

// What the holder reports once: the step it got to, and errno if that step
// failed.
enum Step : int { kMounted, kUnshare, kIdentity, kPrivate, kMount };

struct Reply {
    int step = kMounted;
    int error = 0;
};

const char* stepName(int step) {
    switch (step) {
        case kUnshare:
            return "unshare(CLONE_NEWNS), then unshare(CLONE_NEWUSER | CLONE_NEWNS), in a forked "
                   "child";
        case kIdentity:
            return "writing the user namespace's uid and gid maps";
        case kPrivate:
            return "making the namespace's mounts private";
        case kMount:
            return "mounting the tmpfs";
        default:
            return "an unknown step";
    }
}

// MSG_NOSIGNAL on the socket: a holder that has ended is an error here, not
// a SIGPIPE that ends the test program.
bool sendAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The holder's own system calls, made raw: it is a copy of a process whose
// other threads may have held any lock, the C library's and a sanitizer's
// among them, when it was made, so it calls no wrapper that could take one.
long raw(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
    return ::syscall(number, a, b, c, d, e);
}

// Moves all `size` bytes at `address` through `call`, SYS_read or
// SYS_write. Also how this process reads the holder's replies: the same loop
// serves both.
bool rawAll(long call, int fd, long address, std::size_t size) {
    while (size > 0) {
        const long n = raw(call, fd, address, static_cast<long>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        address += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool rawWriteAll(int fd, const void* data, std::size_t size) {
    return rawAll(SYS_write, fd, reinterpret_cast<long>(data), size);
}

bool rawReadAll(int fd, void* data, std::size_t size) {
    return rawAll(SYS_read, fd, reinterpret_cast<long>(data), size);
}

bool rawWriteFile(const char* file, const char* text) {
    const long fd = raw(SYS_openat, AT_FDCWD, reinterpret_cast<long>(file), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t size = 0;
    while (text[size] != '\0') ++size;
    const bool ok = rawWriteAll(static_cast<int>(fd), text, size);
    raw(SYS_close, fd);
    return ok;
}

long rawMount(const char* source, const char* target, const char* type, unsigned long flags,
              const char* options) {
    return raw(SYS_mount, reinterpret_cast<long>(source), reinterpret_cast<long>(target),
               reinterpret_cast<long>(type), static_cast<long>(flags),
               reinterpret_cast<long>(options));
}

// The holder child, made by clone straight into its namespaces (a process
// that already runs threads may not unshare a user namespace, but may make a
// child in one), with every string prepared before. It mounts the tmpfs,
// reports, then remounts it read-only when asked and ends when this process
// closes its end of the socket, taking its namespace and the tmpfs with it.
[[noreturn]] void holdMount(bool forked, bool userNamespace, const char* dir, const char* options,
                            const char* uidMap, const char* gidMap, int channel) {
    Reply reply;
    // A forked child leaves for its namespaces itself: a mount namespace, or
    // for a normal user one inside a user namespace.
    if (forked && raw(SYS_unshare, CLONE_NEWNS) != 0) {
        userNamespace = true;
        if (errno != EPERM || raw(SYS_unshare, CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            reply = {kUnshare, errno};
        }
    }
    if (reply.step == kMounted && userNamespace &&
        (!rawWriteFile("/proc/self/setgroups", "deny") ||
         !rawWriteFile("/proc/self/uid_map", uidMap) ||
         !rawWriteFile("/proc/self/gid_map", gidMap))) {
        reply = {kIdentity, errno};
    }
    if (reply.step == kMounted &&
        rawMount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reply = {kPrivate, errno};
    }
    if (reply.step == kMounted &&
        rawMount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
        reply = {kMount, errno};
    }
    rawWriteAll(channel, &reply, sizeof reply);
    char command = 0;
    while (rawReadAll(channel, &command, 1)) {
        int error = 0;
        if (command == 'r' &&
            rawMount(nullptr, dir, nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                     nullptr) != 0) {
            error = errno;
        }
        rawWriteAll(channel, &error, sizeof error);
    }
    raw(SYS_exit_group, 0);
    for (;;) {
    }
}

// Leaves the holder no descriptor of this process but its end of the socket:
// a copy of a pipe's end it kept would hide that end's closing from a test.
void closeAllBut(int keep) {
    const unsigned top = ~0U;
    if (raw(SYS_close_range, 3, keep - 1, 0) == 0 && raw(SYS_close_range, keep + 1, top, 0) == 0) {
        return;
    }
    for (int fd = 3; fd < 65536; ++fd) {
        if (fd != keep) raw(SYS_close, fd);
    }
}

// Like fork, into new namespaces: null stack and thread pointers make the
// child run on a copy of this stack, as fork does, whatever the architecture's
// order of clone's later arguments.
pid_t cloneInto(unsigned long namespaces) {
    return static_cast<pid_t>(raw(SYS_clone, static_cast<long>(namespaces | SIGCHLD)));
}

void note(const std::string& what) {
    std::cerr << "note: " << what << "\n";
    testing::Test::RecordProperty("small_disc", what);
}

}  // namespace

SmallDisc::SmallDisc(std::size_t bytes) : path_(dir_.path()) {
    if (dir_.path().empty()) {
        refusal_ = "no temporary folder could be made";
        return;
    }
    const std::string dir = dir_.path().string();
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1";
    // Close-on-exec, so that no program a test starts keeps the holder alive.
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        refusal_ = std::string("socketpair: ") + std::strerror(errno);
        note(refusal_);
        return;
    }
    // Root may have a mount namespace alone; a normal user needs a user
    // namespace around it, where it is root over nothing but its own.
    bool userNamespace = false;
    holder_ = cloneInto(CLONE_NEWNS);
    if (holder_ < 0 && errno == EPERM) {
        userNamespace = true;
        holder_ = cloneInto(CLONE_NEWUSER | CLONE_NEWNS);
    }
    // A user-mode emulator (qemu-user) makes no child straight into new
    // namespaces: there the child is forked and unshares them itself, which a
    // mount namespace allows even beside the emulator's own threads.
    const bool forked = holder_ < 0 && errno == EINVAL;
    if (forked) {
        userNamespace = false;
        holder_ = cloneInto(0);
    }
    if (holder_ == 0) {
        closeAllBut(channel[1]);
        holdMount(forked, userNamespace, dir.c_str(), options.c_str(), uidMap.c_str(),
                  gidMap.c_str(), channel[1]);
    }
    const int cloneError = errno;
    ::close(channel[1]);
    channel_ = channel[0];
    Reply reply;
    if (holder_ < 0) {
        refusal_ = std::string(forked          ? "fork"
                               : userNamespace ? "clone(CLONE_NEWUSER | CLONE_NEWNS)"
                                               : "clone(CLONE_NEWNS)") +
                   " was refused: " + std::strerror(cloneError);
    } else if (!rawReadAll(channel_, &reply, sizeof reply)) {
        refusal_ = "the child holding the tmpfs ended before it reported";
    } else if (reply.step != kMounted) {
        refusal_ =
            std::string(stepName(reply.step)) + " was refused: " + std::strerror(reply.error);
    } else {
        const of::filesystem::path reached =
            of::filesystem::path("/proc/" + std::to_string(holder_) + "/root") /
            dir_.path().relative_path();
        struct statfs fs {};
        if (::statfs(reached.c_str(), &fs) != 0) {
            refusal_ =
                "the tmpfs cannot be reached as " + reached.string() + ": " + std::strerror(errno);
        } else if (static_cast<long>(fs.f_type) != kTmpfsMagic) {
            refusal_ = reached.string() + " is not the tmpfs";
        } else {
            path_ = reached;
        }
    }
    if (!refusal_.empty()) note("no tmpfs of its own here: " + refusal_);
}

SmallDisc::~SmallDisc() {
    if (channel_ >= 0) ::close(channel_);
    if (holder_ > 0) {
        int status = 0;
        while (::waitpid(holder_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string SmallDisc::fullReason() const {
    return std::strerror(ENOSPC);
}

bool SmallDisc::makeReadOnly() {
    if (!isTmpfs()) return false;
    const char command = 'r';
    int error = EPIPE;
    if (!sendAll(channel_, &command, 1) || !rawReadAll(channel_, &error, sizeof error)) {
        error = EPIPE;
    }
    if (error != 0)
        note(std::string("the tmpfs cannot be made read-only: ") + std::strerror(error));
    return error == 0;
}

std::string SmallDisc::readOnlyReason() const {
    return std::strerror(EROFS);
}

DiscOutcome expectWholeOrUntouched(const SmallDisc& disc, const std::vector<SaveOnDisc>& saves,
                                   const std::vector<LogLine>& log, const std::string& loggedPrefix,
                                   const std::string& reason,
                                   const std::vector<std::string>& allowed) {
    DiscOutcome outcome;
    std::vector<std::string> expectedNames = allowed;
    for (const SaveOnDisc& save : saves) {
        SCOPED_TRACE(save.name);
        const of::filesystem::path file = disc / save.name;
        const std::string quoted = "\"" + loggedPrefix + save.name + "\"";
        const bool failed = std::any_of(log.begin(), log.end(), [&](const LogLine& line) {
            return line.level == OF_LOG_ERROR && line.message.find(quoted) != std::string::npos &&
                   line.message.find(reason) != std::string::npos;
        });
        const bool exists = of::filesystem::exists(file);
        if (exists) expectedNames.push_back(save.name);
        if (!failed) {
            EXPECT_TRUE(exists) << "neither saved nor reported as failed for \"" << reason << "\"";
            if (!exists) continue;
            const std::vector<unsigned char> bytes = readBytes(file);
            EXPECT_GE(bytes.size(), 4u);
            if (bytes.size() >= 4) {  // the JPEG's end marker: nothing cut off
                EXPECT_EQ(bytes[bytes.size() - 2], 0xff);
                EXPECT_EQ(bytes.back(), 0xd9);
            }
            const ofPixels decoded = decodeImageRgb(file);
            EXPECT_EQ(decoded.getWidth(), save.width);
            EXPECT_EQ(decoded.getHeight(), save.height);
            if (decoded.isAllocated()) {
                const long sum =
                    std::accumulate(decoded.getData(), decoded.getData() + decoded.size(), 0L);
                EXPECT_NEAR(sum / static_cast<long>(decoded.size()), save.level, 3);
            }
            ++outcome.written;
        } else if (save.older) {
            EXPECT_TRUE(exists);
            if (exists) {
                EXPECT_EQ(readBytes(file), *save.older) << "the older file was changed";
            }
            ++outcome.keptOlder;
        } else {
            EXPECT_FALSE(exists) << "a failed save left a file";
            ++outcome.absent;
        }
    }
    const std::vector<std::string> names = listDir(disc.path());
    std::sort(expectedNames.begin(), expectedNames.end());
    expectedNames.erase(std::unique(expectedNames.begin(), expectedNames.end()),
                        expectedNames.end());
    EXPECT_EQ(names, expectedNames) << "the folder holds files that no save should leave";
    return outcome;
}

}  // namespace testing_support
