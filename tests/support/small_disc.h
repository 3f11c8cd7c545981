// A folder on a small file system of its own, for saves that must fail part
// way through a file because the disc is full, and a way to make it
// read-only. Fails the running test loudly when it cannot do its job.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <string>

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

}  // namespace testing_support
