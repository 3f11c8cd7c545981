// The kit's thread class.
//
// Stands on: std::thread, std::mutex, std::condition_variable, std::atomic.
// The running flag says whether a run should go on; the done flag says whether
// the last run has ended, and only that decides whether a start is refused.
// Leaves out: OS thread names, thread events, sleep and yield functions.
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "ofLog.h"
#include "ofThread.h"

namespace kit::detail {
namespace {

std::atomic<unsigned> threadCount{0};

}  // namespace
}  // namespace kit::detail

ofThread::ofThread() : name_("Thread " + std::to_string(++kit::detail::threadCount)) {}

ofThread::~ofThread() {
    if (!thread_.joinable()) return;
    if (std::this_thread::get_id() == thread_.get_id()) {
        // Destroyed from its own run: joining would wait for itself.
        threadRunning_ = false;
        thread_.detach();
        return;
    }
    waitForThread(true, INFINITE_JOIN_TIMEOUT);
}

void ofThread::startThread() {
    std::thread previous;
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!threadDone_) {
            refused = true;
        } else {
            previous = std::move(thread_);
            threadDone_ = false;
            threadRunning_ = true;
        }
    }
    if (refused) {
        ofLogWarning("ofThread") << "- name: " << name_
                                 << " - Cannot start, thread already running.";
        return;
    }
    // The previous run has ended; its std::thread only has to be collected.
    if (previous.joinable()) previous.join();
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        threadRunning_ = false;
        threadDone_ = true;
        ofLogError("ofThread") << "- name: " << name_
                               << " - Cannot start a thread: " << error.what()
                               << ". Free some system resources and start again.";
    }
}

void ofThread::stopThread() {
    threadRunning_ = false;
}

void ofThread::waitForThread(bool callStopThread, long milliseconds) {
    if (!thread_.joinable()) {
        if (callStopThread) stopThread();
        return;
    }
    if (isCurrentThread()) {
        if (callStopThread) stopThread();
        ofLogWarning("ofThread") << "- name: " << name_
                                 << " - A thread cannot wait for itself; returning at once.";
        return;
    }
    if (callStopThread) {
        std::lock_guard<std::mutex> lock(mutex);
        stopThread();
    }
    {
        std::unique_lock<std::mutex> lock(doneMutex_);
        auto done = [this] { return threadDone_.load(); };
        if (milliseconds < 0) {
            doneCondition_.wait(lock, done);
        } else if (!doneCondition_.wait_for(lock, std::chrono::milliseconds(milliseconds), done)) {
            return;
        }
    }
    thread_.join();
}

bool ofThread::isThreadRunning() const {
    return threadRunning_;
}

bool ofThread::isCurrentThread() const {
    return std::this_thread::get_id() == threadId_.load();
}

std::thread::id ofThread::getThreadId() const {
    return threadId_.load();
}

std::string ofThread::getThreadName() const {
    return name_;
}

void ofThread::run() {
    threadId_ = std::this_thread::get_id();
    try {
        threadedFunction();
    } catch (const std::exception& error) {
        ofLogError("ofThread") << "- name: " << name_
                               << " - threadedFunction ended with an exception: " << error.what()
                               << ". The run has ended; start the thread again.";
    } catch (...) {
        ofLogError("ofThread") << "- name: " << name_
                               << " - threadedFunction ended with an unknown exception. The run "
                                  "has ended; start the thread again.";
    }
    threadId_ = std::thread::id();
    {
        // Both flags change under the mutex that startThread reads them
        // under: once isThreadRunning() has turned false on its own, a start
        // finds the run finished.
        std::lock_guard<std::mutex> lock(mutex);
        threadRunning_ = false;
        threadDone_ = true;
    }
    std::lock_guard<std::mutex> lock(doneMutex_);
    doneCondition_.notify_all();
}
