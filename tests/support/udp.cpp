// A UDP socket on loopback; see udp.h.
#include "udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "wait.h"

namespace testing_support {
namespace {

// Wraps one IPv4 datagram socket that tests use as a peer, and probes whether a port can be taken.
// The descriptor is opened on construction and closed by the destructor, while the port is
// recorded only by a successful bind(), so a socket that has merely sent still reports port 0.
// Receiving comes in two forms: one waits for a single datagram, the other empties the queue
// without blocking.
sockaddr_in makeAddress(const std::string& address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

// Datagrams up to the largest UDP payload arrive whole.
constexpr std::size_t kLargestDatagram = 65536;

}  // namespace

UdpSocket::UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

// When bind() fails the port stays 0, so ok() is false although the descriptor is open.
UdpSocket::UdpSocket(int port) : UdpSocket() {
    if (!bind("127.0.0.1", port))
        ADD_FAILURE() << "cannot bind a loopback UDP socket at port " << port << ": "
                      << std::strerror(errno);
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

bool UdpSocket::bind(const std::string& address, int port) {
    sockaddr_in a = makeAddress(address, port);
    // Fails without a test failure because waitForFreePort() expects refusals and tries again.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    // With port 0 the kernel picks one, so the real number is read back from the socket.
    port_ = ntohs(a.sin_port);
    return true;
}

bool UdpSocket::sendTo(int port, const std::string& datagram) {
    sockaddr_in a = makeAddress("127.0.0.1", port);
    const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (sent != static_cast<ssize_t>(datagram.size())) {
        ADD_FAILURE() << "sendto port " << port << " failed: " << std::strerror(errno);
        return false;
    }
    return true;
}

std::optional<std::string> UdpSocket::receive(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    // poll() gives 0 on time-out and -1 on error; both end as nullopt.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    std::string buffer(kLargestDatagram, '\0');
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    // An empty datagram has n = 0 and comes back as an empty string, distinct from nullopt.
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::vector<UdpSocket::Datagram> UdpSocket::drain() {
    std::vector<Datagram> out;
    while (true) {
        std::string buffer(kLargestDatagram, '\0');
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        // With MSG_DONTWAIT an empty queue makes recvfrom() return -1, which ends the loop.
        if (n < 0) break;
        buffer.resize(static_cast<std::size_t>(n));
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
        out.push_back(Datagram{std::move(buffer), host, ntohs(from.sin_port)});
    }
    return out;
}

bool waitForFreePort(const std::string& address, int port, std::chrono::milliseconds timeout) {
    return waitFor(
        [&] {
            // The probe closes at the end of each try, so the port is free again before waitFor()
            // returns.
            UdpSocket probe;
            return probe.bind(address, port);
        },
        timeout, std::chrono::milliseconds(50));
}

}  // namespace testing_support
