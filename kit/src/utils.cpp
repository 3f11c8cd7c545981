// The kit's data folder and path helpers.
//
// Stands on: Boost.Filesystem and /proc/self/exe (Linux) for the program's
// own folder; the data folder is "data" beside it unless moved.
#include <mutex>

#include "ofLog.h"
#include "ofUtils.h"

namespace fs = of::filesystem;

namespace kit::detail {
namespace {

std::mutex dataRootMutex;
fs::path dataRoot;  // empty: not yet derived from the executable's folder

}  // namespace
}  // namespace kit::detail

fs::path ofGetExecutableDir() {
    boost::system::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return fs::current_path();
    return exe.parent_path();
}

void ofSetDataPathRoot(const fs::path& root) {
    std::lock_guard<std::mutex> lock(kit::detail::dataRootMutex);
    kit::detail::dataRoot = fs::absolute(root);
}

fs::path ofGetDataPathRoot() {
    std::lock_guard<std::mutex> lock(kit::detail::dataRootMutex);
    if (kit::detail::dataRoot.empty()) kit::detail::dataRoot = ofGetExecutableDir() / "data";
    return kit::detail::dataRoot;
}

std::string ofToDataPath(const fs::path& path, bool makeAbsolute) {
    if (path.is_absolute()) return path.string();
    const fs::path full = (ofGetDataPathRoot() / path).lexically_normal();
    if (makeAbsolute) return full.string();
    boost::system::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (error) return full.string();
    const fs::path relative = full.lexically_relative(cwd);
    return relative.empty() ? full.string() : relative.string();
}
