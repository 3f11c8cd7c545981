// A small file system of its own for tests; see small_disc.h.
#include "small_disc.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>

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

namespace {

std::vector<unsigned char> bytesOf(const of::filesystem::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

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
            const std::vector<unsigned char> bytes = bytesOf(file);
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
                EXPECT_EQ(bytesOf(file), *save.older) << "the older file was changed";
            }
            ++outcome.keptOlder;
        } else {
            EXPECT_FALSE(exists) << "a failed save left a file";
            ++outcome.absent;
        }
    }
    std::vector<std::string> names;
    for (const auto& entry : of::filesystem::directory_iterator(disc.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::sort(expectedNames.begin(), expectedNames.end());
    expectedNames.erase(std::unique(expectedNames.begin(), expectedNames.end()),
                        expectedNames.end());
    EXPECT_EQ(names, expectedNames) << "the folder holds files that no save should leave";
    return outcome;
}

}  // namespace testing_support
