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

// Runs `work` on a thread of its own and returns once it has returned (its
// captured state gone with it), passing on what it throws. When it has not
// returned within `limit` it cannot be cancelled and may go on using what the
// test is about to destroy, so the test fails and the whole test program ends
// at once (exit status 1, the reason on standard error) rather than hang.
void mustReturnWithin(std::function<void()> work,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace testing_support
