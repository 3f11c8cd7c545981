// The kit's OSC receiver: its socket, its listening thread and its queue.
//
// Stands on: POSIX sockets (recvmsg with MSG_TRUNC, so a datagram cut short
// by the buffer is noticed), poll and a self-pipe that ends the thread at
// once, std::thread and std::mutex; decodeDatagram turns the bytes into
// messages. Leaves out: IPv6, multicast, message events.
#include <arpa/inet.h>   // Required for: inet_ntop, htonl
#include <fcntl.h>       // Required for: O_CLOEXEC, O_NONBLOCK
#include <netinet/in.h>  // Required for: sockaddr_in
#include <poll.h>        // Required for: poll
#include <sys/socket.h>  // Required for: socket, bind, recvmsg
#include <unistd.h>      // Required for: pipe2, close, write

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ofLog.h"
#include "ofxOscReceiver.h"
#include "osc_packet.h"

namespace kit::detail {
namespace {

const char* const kModule = "ofxOscReceiver";

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace
}  // namespace kit::detail

using kit::detail::closeIfOpen;
using kit::detail::kModule;

ofxOscReceiver::~ofxOscReceiver() {
    stop();
}

void ofxOscReceiver::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        const char wake = 1;
        while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    stopping_ = false;
    closeIfOpen(socket_);
    closeIfOpen(wakeRead_);
    closeIfOpen(wakeWrite_);
    port_ = 0;
}

bool ofxOscReceiver::setup(int port) {
    stop();
    if (port < 0 || port > 65535) {
        ofLogError(kModule) << "cannot listen on port " << port
                            << ": a UDP port lies between 0 and 65535";
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ofLogError(kModule) << "cannot make a UDP socket for port " << port << ": "
                            << std::strerror(errno) << "; no OSC messages will arrive";
        return false;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        ofLogWarning(kModule) << "cannot turn address reuse on for port " << port << ": "
                              << std::strerror(errno);
    }
    // The largest datagram must fit in the receive buffer; a larger default
    // buffer is kept, as it absorbs bursts.
    int receiveBuffer = 0;
    socklen_t length = sizeof receiveBuffer;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &length) == 0 &&
        receiveBuffer < static_cast<int>(kit::detail::kMaxDatagramSize)) {
        receiveBuffer = static_cast<int>(kit::detail::kMaxDatagramSize);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ofLogError(kModule) << "cannot bind UDP port " << port << ": " << std::strerror(errno)
                            << "; is another program listening there? No OSC messages will "
                               "arrive";
        ::close(fd);
        return false;
    }
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);

    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ofLogError(kModule) << "cannot make the pipe that stops the listening thread: "
                            << std::strerror(errno) << "; no OSC messages will arrive";
        ::close(fd);
        return false;
    }
    socket_ = fd;
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    port_ = ntohs(bound.sin_port);
    try {
        thread_ = std::thread(&ofxOscReceiver::listen, this);
    } catch (const std::exception& e) {
        ofLogError(kModule) << "cannot start the listening thread for port " << port_ << ": "
                            << e.what() << "; no OSC messages will arrive";
        stop();
        return false;
    }
    return true;
}

bool ofxOscReceiver::hasWaitingMessages() const {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return !queue_.empty();
}

bool ofxOscReceiver::getNextMessage(ofxOscMessage& message) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queue_.empty()) return false;
    message = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

void ofxOscReceiver::listen() {
    // Larger than any UDP payload over IPv4 (65,507 bytes); MSG_TRUNC still
    // guards against anything longer.
    std::vector<char> buffer(kit::detail::kMaxDatagramSize);
    pollfd watched[2] = {{socket_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    while (!stopping_) {
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            ofLogError(kModule) << "listening on port " << port_
                                << " failed: " << std::strerror(errno)
                                << "; no more OSC messages will arrive";
            return;
        }
        if (watched[1].revents != 0) return;
        if (watched[0].revents != 0) receiveDatagrams(buffer.data(), buffer.size());
    }
}

void ofxOscReceiver::receiveDatagrams(char* buffer, std::size_t capacity) {
    // Take everything that waits before polling again; between datagrams a
    // stop request is honoured, so a flood cannot hold the destructor up.
    while (!stopping_) {
        sockaddr_in from{};
        iovec part{buffer, capacity};
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(socket_, &header, MSG_DONTWAIT | MSG_TRUNC);
        if (received < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ofLogWarning(kModule)
                    << "receiving on port " << port_ << " failed: " << std::strerror(errno)
                    << "; listening goes on";
            }
            return;
        }
        char host[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
        const int remotePort = ntohs(from.sin_port);
        if (static_cast<std::size_t>(received) > capacity || (header.msg_flags & MSG_TRUNC)) {
            ofLogWarning(kModule) << "dropped a datagram of " << received << " bytes from " << host
                                  << ":" << remotePort << " on port " << port_
                                  << ": larger than the " << capacity
                                  << " bytes taken whole; listening goes on";
            datagramsTaken_.fetch_add(1, std::memory_order_release);
            continue;
        }
        std::string error;
        std::size_t kept = 0;
        const bool ok = kit::detail::decodeDatagram(
            buffer, static_cast<std::size_t>(received),
            [&](ofxOscMessage&& message) {
                ++kept;
                message.setRemoteEndpoint(host, remotePort);
                std::lock_guard<std::mutex> lock(queueMutex_);
                queue_.push_back(std::move(message));
            },
            &error);
        if (!ok) {
            // One warning per datagram; messages before the fault stay queued.
            ofLogWarning(kModule) << "dropped a datagram of " << received << " bytes from " << host
                                  << ":" << remotePort << " on port " << port_
                                  << " that is not valid OSC: " << error
                                  << (kept > 0 ? "; the " + std::to_string(kept) +
                                                     " message(s) before the fault were kept"
                                               : std::string())
                                  << "; listening goes on";
        }
        datagramsTaken_.fetch_add(1, std::memory_order_release);
    }
}
