// The kit's OSC sender: a UDP socket connected to one host and port.
//
// Stands on: POSIX sockets and getaddrinfo; oscpack encodes each message.
// The host is resolved once, in setup, to an IPv4 address; broadcast is
// allowed. Failures are logged (module "ofxOscSender") and nothing is sent.
// Leaves out: IPv6, TCP, ofxOscBundle and sendBundle, ofParameter sync.
#pragma once

#include <string>

#include "ofxOscMessage.h"

class ofxOscSender {
  public:
    // No socket until setup.
    ofxOscSender() = default;
    ~ofxOscSender();
    ofxOscSender(const ofxOscSender&) = delete;
    ofxOscSender& operator=(const ofxOscSender&) = delete;

    // Resolves `host` and connects a UDP socket to it on `port`; a sender
    // already set up closes its old socket first. False, logged, when the
    // host cannot be resolved or the socket cannot be made.
    bool setup(const std::string& host, int port);
    std::string getHost() const { return host_; }
    int getPort() const { return port_; }

    // Sends `message` as one datagram at once, as a message alone or wrapped
    // in a bundle with the time tag "immediately". Without a socket it logs
    // and sends nothing.
    void sendMessage(const ofxOscMessage& message, bool wrapInBundle = true);

  private:
    void close();

    std::string host_;
    int port_ = 0;
    int socket_ = -1;
};
