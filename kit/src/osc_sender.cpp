// The kit's OSC sender and the encoding of one message.
//
// Stands on: oscpack's OutboundPacketStream for the bytes; POSIX sockets,
// getaddrinfo and connect for the transport (IPv4, broadcast allowed).
// Leaves out: IPv6, TCP, bundles of several messages, ofParameter sync.
#include <arpa/inet.h>                    // Required for: inet_ntop
#include <netdb.h>                        // Required for: getaddrinfo
#include <netinet/in.h>                   // Required for: sockaddr_in
#include <osc/OscOutboundPacketStream.h>  // Required for: osc::OutboundPacketStream
#include <sys/socket.h>                   // Required for: socket, connect, send
#include <unistd.h>                       // Required for: close

#include <cerrno>
#include <cstring>
#include <exception>

#include "ofLog.h"
#include "ofxOscSender.h"
#include "osc_packet.h"

namespace kit::detail {
namespace {

// Turns one OSC message into bytes and sends it as a single UDP datagram to a fixed IPv4
// destination. setup() resolves the host and leaves a connected socket in socket_; sendMessage()
// needs that socket, has encodeMessage() fill a byte buffer, and hands the buffer to the kernel.
// Encoding touches no socket, so it works without a sender. A negative socket_ means "not set up",
// and close() and a failed setup() both leave it so. Problems are logged; only setup() and
// encodeMessage() also report them by their return value.
const char* const kModule = "ofxOscSender";

// Room enough for the encoded message: every part rounded up generously.
std::size_t encodedSizeBound(const ofxOscMessage& message, const std::vector<std::string>& texts) {
    // The fixed 64 covers the bundle header, the terminators and the padding to four bytes.
    // Address "/a/b" with one string "hello" gives 64 + 4 + 1, then 8, then 5 + 8: 90 bytes, where
    // the bundled encoding takes 40.
    std::size_t bound = 64 + message.getAddress().size() + message.getNumArgs();
    bound += message.getNumArgs() * 8;
    for (const std::string& text : texts) bound += text.size() + 8;
    return bound;
}

}  // namespace

// On success `out` holds exactly the encoded bytes; when the stream throws, it is left empty and
// the reason goes to `error`, which may be null. `out` itself must not be null.
bool encodeMessage(const ofxOscMessage& message, bool wrapInBundle, std::vector<char>* out,
                   std::string* error) {
    // The readers log conversions, so arguments are read by their own type only.
    const std::string types = message.getTypeString();
    // Variable-length arguments are fetched before the buffer exists because their sizes decide
    // its size. Entries of other types stay empty, which keeps the indexes equal to the argument
    // numbers.
    std::vector<std::string> texts(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        switch (types[i]) {
            case OFXOSC_TYPE_STRING:
                texts[i] = message.getArgAsString(i);
                break;
            case OFXOSC_TYPE_SYMBOL:
                texts[i] = message.getArgAsSymbol(i);
                break;
            case OFXOSC_TYPE_BLOB:
                texts[i] = message.getArgAsBlob(i);
                break;
            default:
                break;
        }
    }
    out->assign(encodedSizeBound(message, texts), '\0');
    try {
        // The stream writes straight into the vector's storage, so `out` must not be resized until
        // the last element is written.
        osc::OutboundPacketStream stream(out->data(), out->size());
        if (wrapInBundle) stream << osc::BeginBundleImmediate;
        stream << osc::BeginMessage(message.getAddress().c_str());
        for (std::size_t i = 0; i < types.size(); ++i) {
            switch (types[i]) {
                case OFXOSC_TYPE_INT32:
                    // Naming oscpack's own integer type picks the exact overload, and the braces
                    // make a narrowing conversion a compile error.
                    stream << osc::int32{message.getArgAsInt32(i)};
                    break;
                case OFXOSC_TYPE_INT64:
                    stream << osc::int64{message.getArgAsInt64(i)};
                    break;
                case OFXOSC_TYPE_FLOAT:
                    stream << message.getArgAsFloat(i);
                    break;
                case OFXOSC_TYPE_DOUBLE:
                    stream << message.getArgAsDouble(i);
                    break;
                case OFXOSC_TYPE_STRING:
                    stream << texts[i].c_str();
                    break;
                case OFXOSC_TYPE_SYMBOL:
                    stream << osc::Symbol(texts[i].c_str());
                    break;
                case OFXOSC_TYPE_CHAR:
                    stream << message.getArgAsChar(i);
                    break;
                case OFXOSC_TYPE_MIDI_MESSAGE:
                    stream << osc::MidiMessage(message.getArgAsMidiMessage(i));
                    break;
                case OFXOSC_TYPE_TRUE:
                    // True, false, nil and infinitum have no argument data in OSC: the type tag
                    // alone carries the value.
                    stream << true;
                    break;
                case OFXOSC_TYPE_FALSE:
                    stream << false;
                    break;
                case OFXOSC_TYPE_NONE:
                    stream << osc::OscNil;
                    break;
                case OFXOSC_TYPE_TRIGGER:
                    stream << osc::Infinitum;
                    break;
                case OFXOSC_TYPE_TIMETAG:
                    stream << osc::TimeTag(message.getArgAsTimetag(i));
                    break;
                case OFXOSC_TYPE_BLOB:
                    // A blob is passed with its length, so zero bytes inside it survive, unlike in
                    // the strings passed by c_str().
                    stream << osc::Blob(
                        texts[i].data(),
                        static_cast<osc::osc_bundle_element_size_t>(texts[i].size()));
                    break;
                case OFXOSC_TYPE_RGBA_COLOR:
                    stream << osc::RgbaColor(message.getArgAsRgbaColor(i));
                    break;
                default:
                    break;
            }
        }
        // The message has to be closed before the bundle around it; oscpack throws on elements
        // closed out of order.
        stream << osc::EndMessage;
        if (wrapInBundle) stream << osc::EndBundle;
        // Cuts off the unused part of the generous bound, so that the datagram carries no trailing
        // zeros.
        out->resize(stream.Size());
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        out->clear();
        return false;
    }
    return true;
}

}  // namespace kit::detail

using kit::detail::kModule;

ofxOscSender::~ofxOscSender() {
    close();
}

void ofxOscSender::close() {
    if (socket_ >= 0) ::close(socket_);
    // Makes a second close() harmless, and makes sendMessage() refuse until a setup() succeeds.
    socket_ = -1;
}

bool ofxOscSender::setup(const std::string& host, int port) {
    // The old socket goes first, so a failed setup never leaves the sender aimed at the previous
    // destination.
    close();
    host_ = host;
    port_ = port;
    if (port < 1 || port > 65535) {
        ofLogError(kModule) << "cannot send to " << host << " port " << port
                            << ": a UDP port lies between 1 and 65535";
        return false;
    }
    addrinfo hints{};
    // Asking for IPv4 only is what makes the copy into a sockaddr_in below valid. Only the first
    // address found is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || !found) {
        ofLogError(kModule) << "cannot resolve host \"" << host << "\": " << gai_strerror(status)
                            << "; check the name, or give an IPv4 address";
        return false;
    }
    sockaddr_in address{};
    // Copied out because freeaddrinfo() releases the whole list, the address included.
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);

    // Close-on-exec keeps the socket from leaking into programs this process starts. The
    // descriptor stays local until everything has succeeded.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ofLogError(kModule) << "cannot make a UDP socket: " << std::strerror(errno);
        return false;
    }
    const int on = 1;
    // Without this option the kernel refuses broadcast destinations. Failure is only a warning,
    // since ordinary hosts can still be reached.
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ofLogWarning(kModule) << "cannot allow broadcast on the socket to " << host << ": "
                              << std::strerror(errno);
    }
    // Room for the largest datagram in the send buffer.
    int sendBuffer = 0;
    socklen_t length = sizeof sendBuffer;
    // The buffer is only ever raised: a size already large enough is kept.
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &length) == 0 &&
        sendBuffer < static_cast<int>(kit::detail::kMaxDatagramSize)) {
        sendBuffer = static_cast<int>(kit::detail::kMaxDatagramSize);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    }
    // Connecting a UDP socket sends nothing; it fixes the destination, so send() needs no address.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        ofLogError(kModule) << "cannot connect a UDP socket to " << text << " port " << port << ": "
                            << std::strerror(errno);
        ::close(fd);
        return false;
    }
    socket_ = fd;
    return true;
}

void ofxOscSender::sendMessage(const ofxOscMessage& message, bool wrapInBundle) {
    if (socket_ < 0) {
        ofLogError(kModule) << "cannot send \"" << message.getAddress()
                            << "\": the sender has no socket; call setup() with a host and "
                               "port that resolve";
        return;
    }
    const std::string types = message.getTypeString();
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i] != OFXOSC_TYPE_STRING && types[i] != OFXOSC_TYPE_SYMBOL) continue;
        const std::string text =
            types[i] == OFXOSC_TYPE_STRING ? message.getArgAsString(i) : message.getArgAsSymbol(i);
        // This only warns, and the message still goes out: "ab", a zero byte and "cd" arrive as
        // "ab". Blobs are skipped above because they carry their length.
        if (text.find('\0') != std::string::npos) {
            ofLogWarning(kModule) << "argument " << i << " of \"" << message.getAddress()
                                  << "\" holds a zero byte; an OSC string ends there, so the "
                                     "rest is not sent";
        }
    }
    std::vector<char> bytes;
    std::string error;
    if (!kit::detail::encodeMessage(message, wrapInBundle, &bytes, &error)) {
        ofLogError(kModule) << "cannot encode \"" << message.getAddress() << "\": " << error;
        return;
    }
    // A datagram is sent whole or not at all, so there is no partial count to handle. On a
    // connected UDP socket the error may stem from an earlier datagram, such as a port found
    // closed.
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), 0);
    if (sent < 0) {
        ofLogError(kModule) << "cannot send \"" << message.getAddress() << "\" (" << bytes.size()
                            << " bytes) to " << host_ << " port " << port_ << ": "
                            << std::strerror(errno);
    }
}
