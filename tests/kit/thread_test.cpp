// ofThread: one run at a time, refused starts, finished runs that block
// nothing, exceptions that end a run, and the stop-then-wait pattern of the
// writers (stop under the inherited mutex, then waitForThread).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "ofThread.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::LogRecorder;

constexpr auto kGenerous = 30s;
const std::string kRefused = " - Cannot start, thread already running.";

// A one-shot gate that threads wait at until the test opens it.
class Gate {
  public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout = kGenerous) {
        std::unique_lock<std::mutex> lock(mutex_);
        return condition_.wait_for(lock, timeout, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// Runs a test-given body on each run and counts the runs.
class Worker : public ofThread {
  public:
    ~Worker() { waitForThread(true, -1); }

    std::function<void(Worker&)> body = [](Worker&) {};
    std::atomic<int> runs{0};
    std::atomic<bool> ranOnOwnThread{false};
    Gate entered;

    using ofThread::mutex;

  private:
    void threadedFunction() override {
        ranOnOwnThread = isCurrentThread() && getThreadId() == std::this_thread::get_id();
        ++runs;
        entered.open();
        body(*this);
    }
};

// Waits, without sleeping, until a run has ended on its own.
bool waitForEnd(Worker& worker) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (worker.isThreadRunning()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(ofThread, StartRunsThreadedFunctionOnItsOwnThread) {
    Worker worker;
    EXPECT_FALSE(worker.isThreadRunning());
    worker.startThread();
    ASSERT_TRUE(worker.entered.wait());
    worker.waitForThread(true, -1);
    EXPECT_EQ(worker.runs, 1);
    EXPECT_TRUE(worker.ranOnOwnThread);
    EXPECT_FALSE(worker.isCurrentThread());
}

TEST(ofThread, RunningFlagHoldsFromStartUntilStopOrTheEndOfTheRun) {
    Worker worker;
    Gate release;
    worker.body = [&](Worker&) { release.wait(); };
    worker.startThread();
    EXPECT_TRUE(worker.isThreadRunning());
    ASSERT_TRUE(worker.entered.wait());
    EXPECT_TRUE(worker.isThreadRunning());
    worker.stopThread();  // clears the flag only: the run goes on
    EXPECT_FALSE(worker.isThreadRunning());
    release.open();
    worker.waitForThread(false, -1);
    EXPECT_EQ(worker.runs, 1);

    // A run that ends by itself clears the flag too.
    Worker quick;
    quick.startThread();
    EXPECT_TRUE(waitForEnd(quick));
}

TEST(ofThread, StartIsRefusedWhileThePreviousRunHasNotFinished) {
    LogRecorder log;
    Worker worker;
    Gate release;
    worker.body = [&](Worker&) { release.wait(); };  // ignores the running flag
    worker.startThread();
    ASSERT_TRUE(worker.entered.wait());

    struct Case {
        const char* what;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"while running", [] {}},
        {"after a stop", [&] { worker.stopThread(); }},
        {"after a wait that timed out", [&] { worker.waitForThread(true, 1); }},
    };
    std::size_t refusals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        worker.startThread();
        ++refusals;
        EXPECT_EQ(worker.runs, 1);
        ASSERT_EQ(log.count(OF_LOG_WARNING, kRefused), refusals);
    }
    for (const auto& line : log.lines()) {
        if (line.message.find(kRefused) == std::string::npos) continue;
        EXPECT_EQ(line.module, "ofThread");
        ASSERT_GE(line.message.size(), kRefused.size());
        EXPECT_EQ(line.message.substr(line.message.size() - kRefused.size()), kRefused);
    }
    EXPECT_FALSE(worker.isThreadRunning());  // the refused start set nothing

    release.open();
    worker.waitForThread(true, -1);
    worker.startThread();  // the run has finished: this one starts
    worker.waitForThread(true, -1);
    EXPECT_EQ(worker.runs, 2);
    EXPECT_EQ(log.count(kRefused), refusals);
}

TEST(ofThread, AFinishedRunLeavesNothingThatBlocksTheNextStart) {
    LogRecorder log;
    Worker worker;
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE(run);
        worker.startThread();
        // Nobody waits for or joins the run: it ends on its own.
        ASSERT_TRUE(waitForEnd(worker));
        EXPECT_EQ(worker.runs, run);
    }
    EXPECT_EQ(log.count(kRefused), 0u);
}

TEST(ofThread, StopUnderTheMutexThenWaitEndsAWaitingRun) {
    // The writers' shutdown: the run waits on a condition under the inherited
    // mutex; stop and notify are done holding it, the wait without it.
    Worker worker;
    std::condition_variable wakeup;
    worker.body = [&](Worker& self) {
        std::unique_lock<std::mutex> lock(self.mutex);
        while (self.isThreadRunning()) wakeup.wait(lock);
    };
    worker.startThread();
    ASSERT_TRUE(worker.entered.wait());
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.stopThread();
        wakeup.notify_all();
    }
    worker.waitForThread(true, -1);
    EXPECT_FALSE(worker.isThreadRunning());
    // The mutex is free again: waitForThread and the run left it unlocked.
    EXPECT_TRUE(worker.mutex.try_lock());
    worker.mutex.unlock();
}

TEST(ofThread, WaitForThreadClearsTheFlagAndReturnsOnceTheRunHasEnded) {
    Worker worker;
    std::atomic<bool> leftLoop{false};
    worker.body = [&](Worker& self) {
        while (self.isThreadRunning()) std::this_thread::yield();
        leftLoop = true;
    };
    worker.startThread();
    ASSERT_TRUE(worker.entered.wait());
    worker.waitForThread(true, -1);
    EXPECT_TRUE(leftLoop);
    EXPECT_FALSE(worker.isThreadRunning());
}

TEST(ofThread, WaitForThreadWithALimitReturnsWhileTheRunGoesOn) {
    Worker worker;
    Gate release;
    worker.body = [&](Worker&) { release.wait(); };
    worker.startThread();
    ASSERT_TRUE(worker.entered.wait());
    worker.waitForThread(false, 1);
    EXPECT_TRUE(worker.isThreadRunning());
    release.open();
    worker.waitForThread(true, -1);
    EXPECT_EQ(worker.runs, 1);
}

TEST(ofThread, WaitForThreadWithNoRunReturnsAtOnce) {
    Worker worker;
    worker.waitForThread(true, -1);
    worker.waitForThread(false, -1);
    EXPECT_EQ(worker.runs, 0);
    EXPECT_FALSE(worker.isThreadRunning());
}

TEST(ofThread, AnExceptionEndsTheRunAndIsLoggedAsAnError) {
    struct Case {
        const char* what;
        std::function<void()> raise;
        const char* logged;
    };
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("disc on fire"); }, "disc on fire"},
        {"anything else", [] { throw 42; }, "unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogRecorder log;
        Worker worker;
        worker.body = [&](Worker&) { c.raise(); };
        worker.startThread();
        worker.waitForThread(false, -1);  // returns: the run has finished
        EXPECT_FALSE(worker.isThreadRunning());
        EXPECT_EQ(log.count(OF_LOG_ERROR, c.logged), 1u);
        for (const auto& line : log.lines()) {
            if (line.level == OF_LOG_ERROR) {
                EXPECT_EQ(line.module, "ofThread");
            }
        }
        // The run is marked finished: a new one starts without a warning.
        worker.body = [](Worker&) {};
        worker.startThread();
        worker.waitForThread(true, -1);
        EXPECT_EQ(worker.runs, 2);
        EXPECT_EQ(log.count(kRefused), 0u);
    }
}

std::atomic<bool> spinnerFinished{false};
Gate spinnerEntered;

TEST(ofThread, DestructorWaitsForARunStillUnderWay) {
    {
        // No waiting destructor of its own: only the base's waits.
        struct Spinner : ofThread {
            void threadedFunction() override {
                spinnerEntered.open();
                while (isThreadRunning()) std::this_thread::yield();
                spinnerFinished = true;
            }
        } spinner;
        spinner.startThread();
        ASSERT_TRUE(spinnerEntered.wait());
    }
    EXPECT_TRUE(spinnerFinished);
}

}  // namespace
