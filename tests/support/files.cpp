// Files and folders; see files.h.
#include "files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testing_support {

// Reads, writes, copies and lists files through standard streams and POSIX calls, telling of
// failure by the return value except in listing, which fails the running test. readBytes builds on
// readFile, and saveTemporariesIn filters what listDir gives, so it shares that failure and the
// sorted order.
std::string readFile(const of::filesystem::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> readBytes(const of::filesystem::path& file) {
    const std::string bytes = readFile(file);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

bool writeFile(const of::filesystem::path& file, const std::string& bytes, mode_t mode) {
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << bytes;
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows
    // in good().
    out.close();
    return out.good() && ::chmod(file.c_str(), mode) == 0;
}

bool copyFile(const of::filesystem::path& from, const of::filesystem::path& to, mode_t mode) {
    std::ifstream in(from.string(), std::ios::binary);
    std::ofstream out(to.string(), std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    out.close();
    return out.good() && ::chmod(to.c_str(), mode) == 0;
}

std::vector<std::string> listDir(const of::filesystem::path& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        ADD_FAILURE() << "cannot list the folder " << dir << ": " << std::strerror(errno);
        return names;
    }
    while (dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // readdir promises no order; sorting lets callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The shortest match has nine characters: in ".a.Q1w2E3" the second dot is at index 9 - 7 = 2.
// With eight, <name> would be empty.
bool isSaveTemporary(const std::string& name) {
    return name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.';
}

std::vector<std::string> saveTemporariesIn(const of::filesystem::path& dir) {
    std::vector<std::string> found;
    for (const auto& name : listDir(dir)) {
        if (isSaveTemporary(name)) found.push_back(name);
    }
    return found;
}

}  // namespace testing_support
