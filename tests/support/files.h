// Files and folders as the tests look at them from outside.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// The whole file, byte for byte; empty when it cannot be read.
std::string readFile(const std::string& path);

// Copies `from` to `to` (replacing it) and gives the copy `mode`.
bool copyFile(const std::string& from, const std::string& to, mode_t mode);

// The names in a folder, "." and ".." left out, sorted; empty when it
// cannot be read.
std::vector<std::string> listDir(const std::string& dir);

}  // namespace testing_support
