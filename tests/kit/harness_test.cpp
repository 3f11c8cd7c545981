// The shared test harness itself, where a fault of its own would let the
// suites pass or misbehave: a bounded wait on work that cannot be cancelled,
// and the file helpers every suite reads its results with.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "test_support.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

// Lets go of its flag slowly, then raises it: what a work's captured state
// does when its destructor still runs on the work's thread.
struct SlowToLetGo {
    explicit SlowToLetGo(std::shared_ptr<std::atomic<bool>> gone) : gone_(std::move(gone)) {}
    ~SlowToLetGo() {
        std::this_thread::sleep_for(300ms);
        *gone_ = true;
    }
    SlowToLetGo(const SlowToLetGo&) = delete;
    SlowToLetGo& operator=(const SlowToLetGo&) = delete;

  private:
    std::shared_ptr<std::atomic<bool>> gone_;
};

TEST(MustReturnWithin, AStuckWorkEndsTheTestProgramWithItsReason) {
    // The child runs this test alone in a fresh program, so no thread of
    // the parent's is forked along. Under a user-mode emulator the program
    // cannot execute itself again; it is forked as it is, which is safe as
    // long as this test runs before any thread starts (CTest runs it alone).
    GTEST_FLAG_SET(death_test_style,
                   testing_support::emulatorPrefix().empty() ? "threadsafe" : "fast");
    EXPECT_EXIT(testing_support::mustReturnWithin(
                    [] {
                        std::promise<void> never;
                        never.get_future().wait();
                    },
                    100ms),
                ::testing::ExitedWithCode(1), "did not return within 100 ms");
}

TEST(MustReturnWithin, NothingOfTheWorkOutlivesTheCall) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_shared<SlowToLetGo>(gone);
    testing_support::mustReturnWithin([held = std::move(held)] {}, 60s);
    EXPECT_TRUE(*gone) << "the work's state was still being destroyed after the call returned";
}

TEST(MustReturnWithin, WhatTheWorkThrowsReachesTheCaller) {
    EXPECT_THROW(
        testing_support::mustReturnWithin([] { throw std::runtime_error("refused"); }, 60s),
        std::runtime_error);
}

TEST(Files, WrittenBytesReadBackWhole) {
    struct Case {
        const char* what;
        std::string bytes;
        mode_t mode;
    };
    const Case cases[] = {
        {"nothing", "", 0644},
        {"zero bytes and high ones", std::string("a\0b\xff\xd9\0", 6), 0600},
        {"a script", "#!/bin/sh\nexit 0\n", 0755},
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "file";
        ASSERT_TRUE(testing_support::writeFile(file, c.bytes, c.mode));
        EXPECT_EQ(testing_support::readFile(file), c.bytes);
        EXPECT_EQ(testing_support::readBytes(file),
                  std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
    // A file still to come reads as nothing, so that it can be polled.
    EXPECT_EQ(testing_support::readFile(dir / "absent"), "");
    EXPECT_FALSE(testing_support::writeFile(dir / "absent" / "file", "x"));
}

TEST(Files, AFolderListsItsNamesSorted) {
    testing_support::TempDir dir;
    for (const char* name : {"b.jpg", ".hidden", "a.jpg", "10"})
        ASSERT_TRUE(testing_support::writeFile(dir / name, name));
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    EXPECT_EQ(testing_support::listDir(dir.path()),
              (std::vector<std::string>{".hidden", "10", "a.jpg", "b.jpg", "sub"}));
}

TEST(Files, AFolderThatCannotBeListedFailsTheTest) {
    testing_support::TempDir dir;
    const std::string missing = (dir / "missing").string();
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(testing_support::listDir(missing).empty()),
                            "cannot list the folder \"" + missing + "\"");
}

}  // namespace
