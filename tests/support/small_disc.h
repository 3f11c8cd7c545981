// A folder on a small file system of its own, for saves that must fail part
// way through a file because the disc is full, and a way to make it
// read-only. Fails the running test loudly when it cannot do its job.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ofFileUtils.h"
#include "test_support.h"

namespace testing_support {

// A tmpfs of `bytes` capacity mounted on a fresh temporary folder, in a mount
// namespace private to the calling thread (and the threads it starts later),
// so the machine's mounts are never touched. Where the machine refuses the
// mount, the folder is an ordinary one and the process's file-size limit
// stands in for the capacity: a file that would pass `bytes` fails to write
// (with EFBIG, not ENOSPC). The fallback is said on standard error and in the
// test's properties, so that it is never taken silently.
class SmallDisc {
  public:
    explicit SmallDisc(std::size_t bytes);
    ~SmallDisc();
    SmallDisc(const SmallDisc&) = delete;
    SmallDisc& operator=(const SmallDisc&) = delete;

    const of::filesystem::path& path() const { return dir_.path(); }
    of::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    bool isTmpfs() const { return mounted_; }
    // How the system words a write that does not fit: strerror(ENOSPC) on
    // the tmpfs, strerror(EFBIG) under the file-size limit.
    std::string fullReason() const;
    // Makes the folder refuse new files: the tmpfs remounted read-only, or,
    // in the fallback, the folder's write permission taken away (which root
    // does not heed). False, with a note, when neither works here.
    bool makeReadOnly();
    // How the system words that refusal.
    std::string readOnlyReason() const;

  private:
    TempDir dir_;
    bool mounted_ = false;
    bool limited_ = false;
    bool readOnly_ = false;
    rlimit oldLimit_{};
    void (*oldHandler_)(int) = nullptr;
};

// One frame a writer was asked to save on a small disc: the file name it goes
// under, what its decoded picture must be (size, mean grey level) and the
// bytes of an older file of that name, if there was one.
struct SaveOnDisc {
    std::string name;
    std::size_t width = 0, height = 0;
    int level = 0;
    std::optional<std::vector<unsigned char>> older;
};

// How the saves came out.
struct DiscOutcome {
    std::size_t written = 0;    // the whole new frame is there
    std::size_t keptOlder = 0;  // failed, the older file is as it was
    std::size_t absent = 0;     // failed, no file of the name
};

// Checks that each save either put the whole frame under its name, or failed
// with an error line naming the file (as `loggedPrefix` + name, quoted) and
// `reason`, leaving the older file byte for byte or no file at all; and that
// the folder holds no other file than `allowed` and the names of `saves`.
DiscOutcome expectWholeOrUntouched(const SmallDisc& disc, const std::vector<SaveOnDisc>& saves,
                                   const std::vector<LogLine>& log, const std::string& loggedPrefix,
                                   const std::string& reason,
                                   const std::vector<std::string>& allowed = {});

}  // namespace testing_support
