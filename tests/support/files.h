// Files and folders as the tests look at them from outside. Paths are taken
// as the kit's path type, so plain strings and joined paths both do.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "ofFileUtils.h"

namespace testing_support {

// The whole file, byte for byte; empty when it cannot be read (a file that
// is still to come reads as empty, so callers may poll it).
std::string readFile(const of::filesystem::path& file);
// The same bytes as unsigned ones, for byte-wise comparisons and parsers.
std::vector<unsigned char> readBytes(const of::filesystem::path& file);

// Makes `file` hold exactly `bytes` (replacing it) with `mode`; false when
// it cannot be written.
bool writeFile(const of::filesystem::path& file, const std::string& bytes, mode_t mode = 0644);

// Copies `from` to `to` (replacing it) and gives the copy `mode`.
bool copyFile(const of::filesystem::path& from, const of::filesystem::path& to, mode_t mode);

// The names in a folder, "." and ".." left out, sorted. A folder that cannot
// be read fails the running test, saying why, and gives no names.
std::vector<std::string> listDir(const of::filesystem::path& dir);

// Whether `name` is a save's hidden temporary, ".<name>.XXXXXX".
bool isSaveTemporary(const std::string& name);
// The names in `dir` that are save temporaries, sorted.
std::vector<std::string> saveTemporariesIn(const of::filesystem::path& dir);

}  // namespace testing_support
