// The frame pacing rule, checked on a table of times without sleeping.
#include <gtest/gtest.h>

#include "ofAppRunner.h"

namespace {

using kit::detail::Clock;
using kit::detail::nextWakeUp;
using std::chrono::milliseconds;

TEST(FramePacingTest, NextWakeUpFollowsTheTable) {
    struct Case {
        const char* what;
        int last;    // ms since an arbitrary origin
        int now;     // ms
        int period;  // ms
        int next;    // ms
    };
    const Case cases[] = {
        {"on time: one period after the last wake-up", 0, 10, 33, 33},
        {"just woken: still one period on", 100, 100, 33, 133},
        {"ends exactly at the boundary", 0, 33, 33, 33},
        {"a little late: followed at once", 0, 40, 33, 40},
        {"several periods missed: not made up", 0, 250, 33, 250},
        {"a clock that seems to run back: one period on", 500, 480, 33, 533},
        {"no frame rate: never sleeps", 0, 5, 0, 5},
    };
    const Clock::time_point origin = Clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point next = nextWakeUp(
            origin + milliseconds(c.last), origin + milliseconds(c.now), milliseconds(c.period));
        EXPECT_EQ(next, origin + milliseconds(c.next));
    }
}

// A run of frames: after a late frame the boundaries start again from its
// end, one period apart, with no burst of short frames to catch up.
TEST(FramePacingTest, ALateFrameShiftsTheFollowingBoundaries) {
    struct Step {
        int frameEnds;  // ms at which the frame's work is done
        int wakesAt;    // ms of the wake-up that follows
    };
    const Step steps[] = {{5, 33}, {40, 66}, {150, 150}, {160, 183}, {190, 216}, {216, 249}};
    const Clock::time_point origin = Clock::now();
    Clock::time_point last = origin;
    for (const Step& s : steps) {
        SCOPED_TRACE("frame ending at " + std::to_string(s.frameEnds) + " ms");
        last = nextWakeUp(last, origin + milliseconds(s.frameEnds), milliseconds(33));
        EXPECT_EQ(last, origin + milliseconds(s.wakesAt));
    }
}

}  // namespace
