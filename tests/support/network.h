// A private network for the test program.
#pragma once

namespace testing_support {

// Moves the calling thread, and so every thread and child it starts from then
// on, into a network namespace of its own with only the loopback interface,
// up: the application's fixed ports 8001 and 1234 are then this test's alone,
// whatever else runs on the machine. Call it before any socket is made. Where
// namespaces cannot be made the test shares the machine's network (the
// suites' resource lock keeps them apart from each other); false then.
bool enterPrivateNetwork();

}  // namespace testing_support
