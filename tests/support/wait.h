// Waiting on a condition that another thread or process brings about.
#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

// Polls `condition` every `poll` until it holds or `timeout` has passed; true
// when it held. The time-out only fails a test, it never decides a result.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(20),
             std::chrono::milliseconds poll = std::chrono::milliseconds(1));

// Runs `work` on a thread of its own; false if it has not returned within
// `limit` (the test then fails rather than hangs; the thread is left to end).
bool returnsWithin(std::function<void()> work,
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace testing_support
