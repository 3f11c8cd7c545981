// Waiting on a condition; see wait.h.
#include "wait.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>

namespace testing_support {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(poll);
    }
}

void mustReturnWithin(std::function<void()> work, std::chrono::milliseconds limit) {
    // The task holds the work, so the work's state is destroyed on its thread
    // before that thread ends: joining it waits for that too.
    std::packaged_task<void()> task(std::move(work));
    std::future<void> returned = task.get_future();
    std::thread runner(std::move(task));
    if (returned.wait_for(limit) != std::future_status::ready) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name =
            test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "a test";
        ADD_FAILURE() << "the work did not return within " << limit.count() << " ms";
        std::fflush(stdout);
        // Neither exit() nor a return: static destructors and the test's own
        // would pull objects from under the thread that still runs.
        std::cerr << name << ": the work did not return within " << limit.count()
                  << " ms; it cannot be stopped and may still use what the test would destroy, "
                     "so the test program ends here"
                  << std::endl;
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();
    returned.get();
}

}  // namespace testing_support
