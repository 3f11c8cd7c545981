// The data folder: beside the executable by default, movable for tests,
// relative and absolute forms.
#include <gtest/gtest.h>

#include "ofUtils.h"
#include "test_support.h"

namespace fs = of::filesystem;

namespace {

TEST(DataPathTest, DefaultIsTheDataFolderBesideTheExecutable) {
    // On Linux this link names the running binary itself, so the expected folder comes from the
    // kernel and depends on neither the working directory nor the functions being tested.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(ofGetExecutableDir(), exe.parent_path());
    EXPECT_EQ(ofGetDataPathRoot(), exe.parent_path() / "data");
    EXPECT_EQ(fs::path(ofToDataPath("Monaco.ttf", true)),
              exe.parent_path() / "data" / "Monaco.ttf");
}

TEST(DataPathTest, MovedRootGivesRelativeAndAbsolutePaths) {
    testing_support::TempDir dir;
    ofSetDataPathRoot(dir.path());
    // The working directory belongs to the whole process and each case changes it, so the starting
    // one is kept for the end of the test.
    const fs::path old = fs::current_path();
    struct Case {
        fs::path cwd;
        std::string name;
        bool absolute;
        fs::path expected;
    };
    // In the third case the working directory is the parent of the root, so the relative form has
    // to start with the root's own folder name, then a/b.jpg. Absolute names come back unchanged
    // in both forms.
    const Case cases[] = {
        {old, "KelvornFrame7.jpg", true, dir.path() / "KelvornFrame7.jpg"},
        {dir.path(), "KelvornFrame7.jpg", false, "KelvornFrame7.jpg"},
        {dir.path().parent_path(), "a/b.jpg", false, dir.path().filename() / "a" / "b.jpg"},
        {old, "/etc/hostname", false, "/etc/hostname"},
        {old, "/etc/hostname", true, "/etc/hostname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cwd.string() + " " + c.name);
        fs::current_path(c.cwd);
        EXPECT_EQ(fs::path(ofToDataPath(c.name, c.absolute)), c.expected);
        // Whatever its form, it names the same file from here.
        EXPECT_EQ(fs::absolute(ofToDataPath(c.name)).lexically_normal(),
                  fs::absolute(ofToDataPath(c.name, true)).lexically_normal());
    }
    fs::current_path(old);
}

TEST(DataPathTest, ToStringFormatsNumbersInDecimal) {
    // 4294967295 is the largest 32-bit unsigned value; formatted through a signed int it would
    // come out as -1.
    EXPECT_EQ(ofToString(4294967295u), "4294967295");
    EXPECT_EQ(ofToString(0), "0");
    EXPECT_EQ(ofToString(-12), "-12");
}

}  // namespace
