// A folder on a small file system of its own, for saves that must fail part
// way through a file because the disc is full, and a way to make it
// read-only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ofFileUtils.h"
#include "test_support.h"

namespace testing_support {

// A tmpfs of `bytes` capacity, mounted on a fresh temporary folder by a child
// process in a mount namespace of its own (inside a user namespace of its own
// when the caller may not make one otherwise, as a normal user may not), so
// the machine's mounts are never touched and no root is needed. The child
// holds the mount for the object's lifetime; this process reaches it through
// the child's root, /proc/<child>/root, which path() includes. A child is
// needed because a process that already runs threads may not enter a user
// namespace of its own.
//
// Where the machine refuses all of that, isTmpfs() is false and refusal() says
// what was refused: the test then skips with it, since no stand-in gives a
// real full disc.
class SmallDisc {
  public:
    explicit SmallDisc(std::size_t bytes);
    ~SmallDisc();
    SmallDisc(const SmallDisc&) = delete;
    SmallDisc& operator=(const SmallDisc&) = delete;

    const of::filesystem::path& path() const { return path_; }
    of::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    bool isTmpfs() const { return refusal_.empty(); }
    // Why there is no tmpfs here; empty when there is one.
    const std::string& refusal() const { return refusal_; }
    // How the system words a write that does not fit: strerror(ENOSPC).
    std::string fullReason() const;
    // Makes the folder refuse new files: the tmpfs remounted read-only. False,
    // with a note, when that is refused.
    bool makeReadOnly();
    // How the system words that refusal: strerror(EROFS).
    std::string readOnlyReason() const;

  private:
    TempDir dir_;
    of::filesystem::path path_;
    std::string refusal_;
    pid_t holder_ = -1;  // the child that holds the mount
    int channel_ = -1;   // its commands and replies; closing it ends the child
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
