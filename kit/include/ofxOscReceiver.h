// The kit's OSC receiver: a UDP socket on all IPv4 interfaces and a listening
// thread that queues every message of every datagram that arrives.
//
// Stands on: POSIX sockets, poll and a self-pipe for the thread; oscpack reads
// the arguments of each datagram once its structure has been checked here.
// Datagrams up to 65,535 bytes arrive whole; a truncated or malformed one is
// dropped with one warning (module "ofxOscReceiver") naming its sender and
// the fault, and listening goes on. Bundles, nested too, are opened and their
// messages queued in bundle order, time tags ignored; of a bundle that proves
// malformed part-way, the messages before the bad element stay queued.
// Leaves out: IPv6, multicast, TCP, message events and ofxOscReceiverSettings.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "ofxOscMessage.h"

class ofxOscReceiver {
  public:
    // No socket and no thread until setup.
    ofxOscReceiver() = default;
    // Stops the listening thread and closes the socket at once.
    ~ofxOscReceiver();
    ofxOscReceiver(const ofxOscReceiver&) = delete;
    ofxOscReceiver& operator=(const ofxOscReceiver&) = delete;

    // Binds UDP `port` on all interfaces, address reuse on, and starts the
    // listening thread; a receiver already set up is stopped first. Port 0
    // binds a free port (getPort tells which). On failure the kit logs why and
    // the receiver stays without socket, receiving nothing.
    bool setup(int port);
    // The bound port, 0 before a successful setup.
    int getPort() const { return port_; }
    bool isListening() const { return socket_ >= 0; }

    // True while at least one message waits; safe beside the listening thread.
    bool hasWaitingMessages() const;
    // Moves the oldest waiting message into `message` and removes it from the
    // queue; false, with `message` untouched, when none waits.
    bool getNextMessage(ofxOscMessage& message);

    // How many datagrams the listening thread has taken off the socket since
    // construction, valid or not (dropped ones too). It grows only after the
    // messages of that datagram are queued, so a peer that has sent n
    // datagrams knows they are all handled once it reads n. Safe from any
    // thread.
    std::uint64_t datagramsTaken() const { return datagramsTaken_.load(std::memory_order_acquire); }

  private:
    void stop();
    void listen();
    void receiveDatagrams(char* buffer, std::size_t capacity);

    int port_ = 0;
    int socket_ = -1;
    int wakeRead_ = -1;  // the self-pipe that ends the thread's poll
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    mutable std::mutex queueMutex_;
    std::deque<ofxOscMessage> queue_;
    std::atomic<std::uint64_t> datagramsTaken_{0};
};
