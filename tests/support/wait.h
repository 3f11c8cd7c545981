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

}  // namespace testing_support
