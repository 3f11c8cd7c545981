// A private network namespace; see network.h.
#include "network.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace testing_support {

// Gives the calling thread its own network namespace and brings loopback up there, returning to
// the shared one if that fails. The descriptor of the old namespace is opened before unshare,
// since afterwards the same path would name the new one.
bool enterPrivateNetwork() {
    const int shared = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (shared < 0) return false;
    bool isolated = false;
    if (::unshare(CLONE_NEWNET) == 0) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        // Loopback starts down in a new namespace. Its flags are read first so that setting IFF_UP
        // keeps the others.
        if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
            request.ifr_flags |= IFF_UP;
            isolated = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        }
        ::close(fd);
        // A namespace without a working loopback is no use: go back.
        if (!isolated && ::setns(shared, CLONE_NEWNET) != 0)
            ADD_FAILURE() << "could not return to the machine's network";
    }
    ::close(shared);
    return isolated;
}

}  // namespace testing_support
