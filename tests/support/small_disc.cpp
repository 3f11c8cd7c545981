// A small file system of its own for tests; see small_disc.h.
#include "small_disc.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace testing_support {
namespace {

// Once per thread: a mount namespace of its own whose mounts do not spread
// back to the machine's.
int privateMounts() {
    thread_local int result = [] {
        if (::unshare(CLONE_NEWNS) != 0) return errno;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
        return 0;
    }();
    return result;
}

void note(const std::string& what) {
    std::cerr << "note: " << what << "\n";
    testing::Test::RecordProperty("small_disc", what);
}

}  // namespace

SmallDisc::SmallDisc(std::size_t bytes) {
    if (dir_.path().empty()) return;  // TempDir has failed the test already
    int refusal = privateMounts();
    if (refusal == 0) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) ==
            0) {
            mounted_ = true;
            return;
        }
        refusal = errno;
    }
    note(std::string("no tmpfs of its own here (") + std::strerror(refusal) +
         "): the file-size limit stands in for a full disc");
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &oldLimit_);
    rlimit limit = oldLimit_;
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limited_ = true;
    } else {
        ADD_FAILURE() << "neither a tmpfs nor a file-size limit can be had: "
                      << std::strerror(errno);
    }
}

SmallDisc::~SmallDisc() {
    if (mounted_ && ::umount2(dir_.path().c_str(), MNT_DETACH) != 0) {
        ADD_FAILURE() << "could not unmount " << dir_.path() << ": " << std::strerror(errno);
    }
    if (limited_) {
        ::setrlimit(RLIMIT_FSIZE, &oldLimit_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    if (readOnly_ && !mounted_) ::chmod(dir_.path().c_str(), 0700);
}

std::string SmallDisc::fullReason() const {
    return std::strerror(mounted_ ? ENOSPC : EFBIG);
}

bool SmallDisc::makeReadOnly() {
    if (mounted_) {
        if (::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
            readOnly_ = true;
            return true;
        }
        note(std::string("the tmpfs cannot be made read-only: ") + std::strerror(errno));
        return false;
    }
    if (::geteuid() == 0) {
        note("running as root without a tmpfs: a folder cannot be made unwritable");
        return false;
    }
    readOnly_ = ::chmod(dir_.path().c_str(), 0500) == 0;
    return readOnly_;
}

std::string SmallDisc::readOnlyReason() const {
    return std::strerror(mounted_ ? EROFS : EACCES);
}

}  // namespace testing_support
