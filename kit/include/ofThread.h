// The kit's thread class: one run of threadedFunction at a time on a
// std::thread, an atomic running flag, and the mutex that subclasses lock.
//
// Stands on: std::thread, std::mutex, std::atomic. A run is one call of
// threadedFunction; the std::thread of a finished run is joined by the next
// startThread, by waitForThread or by the destructor, so nothing of it blocks
// the next start.
// Leaves out: thread names in the OS, the real kit's ofThread events, sleep
// functions, setThreadName.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class ofThread {
  public:
    static constexpr long INFINITE_JOIN_TIMEOUT = -1;

    ofThread();
    // Not virtual: subclasses are held by value, never deleted through the base.
    // Waits for a run still under way.
    ~ofThread();
    ofThread(const ofThread&) = delete;
    ofThread& operator=(const ofThread&) = delete;

    // Starts a run of threadedFunction, unless the previous run has not
    // finished: then a warning (module "ofThread", "... - Cannot start, thread
    // already running.") and nothing starts. Takes `mutex` itself.
    void startThread();
    // Clears the running flag; neither wakes nor waits for the thread.
    void stopThread();
    // Optionally clears the running flag (under `mutex`, taken briefly), then
    // waits for the run to finish: without limit for -1, else at most
    // `milliseconds`. Returns at once when no run is under way. Never call it
    // while holding `mutex`: the run may need that lock to end.
    void waitForThread(bool callStopThread = true, long milliseconds = INFINITE_JOIN_TIMEOUT);
    bool isThreadRunning() const;
    bool isCurrentThread() const;
    std::thread::id getThreadId() const;
    std::string getThreadName() const;

  protected:
    // Runs on the thread. An exception that escapes it is caught, logged at
    // error level, and ends the run.
    virtual void threadedFunction() {}

    std::mutex mutex;

  private:
    void run();

    std::thread thread_;
    std::atomic<bool> threadRunning_{false};
    std::atomic<bool> threadDone_{true};  // false from a start until the run has ended
    std::atomic<std::thread::id> threadId_{};
    std::mutex doneMutex_;
    std::condition_variable doneCondition_;
    std::string name_;
};
