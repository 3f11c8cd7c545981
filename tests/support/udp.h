// A plain UDP socket on loopback, the peer of the kit's OSC classes and of the
// application: it sends and receives raw bytes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class UdpSocket {
  public:
    // One datagram and where it came from.
    struct Datagram {
        std::string bytes;
        std::string fromAddress;  // dotted IPv4
        int fromPort = 0;
    };

    // Not bound: bind() names the port, or the first send takes a free one.
    UdpSocket();
    // Bound to 127.0.0.1 at `port` (0: a free one); fails the test
    // (ADD_FAILURE) when the port cannot be had, ok() tells.
    explicit UdpSocket(int port);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds `address` (dotted IPv4) at `port`; false, quietly, when taken.
    bool bind(const std::string& address, int port);
    bool ok() const { return fd_ >= 0 && port_ > 0; }
    // The bound port, 0 while unbound.
    int port() const { return port_; }

    // One datagram to 127.0.0.1 at `port`; fails the test when it does not go
    // out whole.
    bool sendTo(int port, const std::string& datagram);
    // Sends to this very socket: a marker behind everything that reached it
    // before.
    bool sendToSelf(const std::string& datagram) { return sendTo(port_, datagram); }
    // The next datagram, or nothing when none comes within `timeout`.
    std::optional<std::string> receive(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every datagram waiting now, without waiting for more.
    std::vector<Datagram> drain();

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Waits until a socket of our own can take `port` on `address`, then gives
// it back: fixed ports may be held for a while by another run on the machine.
bool waitForFreePort(const std::string& address, int port, std::chrono::milliseconds timeout);

}  // namespace testing_support
