// Decoding of one OSC datagram into messages.
//
// Stands on: oscpack's ReceivedMessage, which reads the arguments. oscpack
// 1.1.0 trusts the sizes it finds in the bytes (it reads past the end for a
// blob larger than the datagram, loops for ever on a bundle element size that
// wraps its 32-bit offset, and dereferences a missing blob size word), so
// every element is checked here first, with 64-bit offsets, and only a
// message whose every byte range lies inside the datagram, and whose strings
// are padded with zeros as OSC 1.0 requires, reaches it.
// Leaves out: arrays, time tags (bundles are opened at once), SuperCollider's
// integer addresses.
#include <osc/OscException.h>         // Required for: osc::Exception
#include <osc/OscReceivedElements.h>  // Required for: osc::ReceivedMessage

#include <cstdint>
#include <cstring>
#include <exception>
#include <sstream>

#include "osc_packet.h"

namespace kit::detail {
namespace {

// Goes through unsigned char so that bytes from 0x80 up are not sign-extended, and widens before
// shifting. The bytes 00 00 01 02 give 258. The caller must have made sure that four bytes are
// there.
uint32_t readBigEndian32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// An OSC string takes its bytes, a terminating zero and padding to 4.
uint64_t paddedLength(uint64_t length) {
    // Adding 4 rather than 3 leaves room for the terminator: length 3 gives 4, but length 4 gives
    // 8, since the zero needs a group of its own. An empty string takes 4.
    return (length + 4) & ~uint64_t{3};
}

// oscpack finds the end of a string by the last byte of each 4-byte group, so
// a non-zero padding byte would move its idea of where the string ends.
bool zeroPadded(const char* terminator, const char* paddedEnd) {
    for (const char* p = terminator; p < paddedEnd; ++p) {
        if (*p != '\0') return false;
    }
    return true;
}

// Printable tags appear in quotes, anything else (space included) as hex, so a stray byte cannot
// garble the error text. The unsigned cast keeps 0xFF from turning negative.
std::string describeTag(char tag) {
    std::ostringstream text;
    const auto code = static_cast<unsigned char>(tag);
    if (code >= 0x21 && code < 0x7F) {
        text << "'" << tag << "'";
    } else {
        text << "0x" << std::hex << static_cast<int>(code);
    }
    return text.str();
}

// Walks one datagram recursively: element() picks bundle() or message(), and bundle() calls
// element() again for each of its parts. The first failure sets error_ and returns false through
// every level, so nothing after it is decoded. It keeps only a pointer to the bytes and a
// reference to the sink, so both must outlive it.
class Decoder {
  public:
    Decoder(const char* datagram, const MessageSink& sink) : datagram_(datagram), sink_(sink) {}

    bool element(const char* begin, uint64_t size, int depth);
    const std::string& error() const { return error_; }

  private:
    bool bundle(const char* begin, uint64_t size, int depth);
    bool message(const char* begin, uint64_t size);
    bool checkMessage(const char* begin, uint64_t size);
    bool readMessage(const char* begin, uint64_t size);

    // Measured from the start of the datagram, not of the element, so positions reported from
    // nested bundles can be looked up directly in the raw bytes.
    uint64_t offsetOf(const char* at) const { return static_cast<uint64_t>(at - datagram_); }
    // Returns false so that a check can record its error and leave in one statement.
    bool fail(const char* at, const std::string& what) {
        std::ostringstream text;
        text << what << " (at byte " << offsetOf(at) << ")";
        error_ = text.str();
        return false;
    }

    const char* datagram_;
    const MessageSink& sink_;
    std::string error_;
};

bool Decoder::element(const char* begin, uint64_t size, int depth) {
    if (size == 0) return fail(begin, "an empty element");
    // Everything below leans on this: with sizes and offsets all multiples of 4, a terminator
    // found inside an element has its padding inside too, and a bundle offset short of the end has
    // a whole size word after it.
    if (size % 4 != 0) {
        return fail(begin, "an element of " + std::to_string(size) +
                               " bytes, which is not a multiple of 4");
    }
    // oscpack's own limit on element sizes; far above any UDP datagram.
    if (size > 0x7FFFFFFC) return fail(begin, "an element larger than 2 GiB");
    if (begin[0] == '#') return bundle(begin, size, depth);
    return message(begin, size);
}

bool Decoder::bundle(const char* begin, uint64_t size, int depth) {
    // Compares 8 bytes, so the zero after "#bundle" must be there too. The 16 bytes are header
    // plus time tag; a bundle of exactly that size is valid and yields no messages.
    if (size < 16 || std::memcmp(begin, "#bundle", 8) != 0) {
        return fail(begin, "an element that begins with '#' but is no \"#bundle\" header");
    }
    // Bounds the recursion, and so the stack a datagram can use. The outermost bundle has depth 0,
    // and only bundles are counted: a message inside the deepest allowed bundle still passes.
    if (depth >= kMaxBundleDepth) {
        return fail(begin,
                    "bundles nested deeper than " + std::to_string(kMaxBundleDepth) + " levels");
    }
    // The time tag (bytes 8 to 15) is ignored: messages are queued at once.
    uint64_t offset = 16;
    while (offset < size) {
        // Offsets and sizes are multiples of 4, so the size word lies inside.
        const char* sizeWord = begin + offset;
        const uint64_t elementSize = readBigEndian32(sizeWord);
        // For a 28-byte bundle at offset 16 this is 28 - 16 - 4 = 8, so an element of 8 bytes just
        // fits and moves the offset to 28, which ends the loop.
        const uint64_t remaining = size - offset - 4;
        if (elementSize > remaining) {
            return fail(sizeWord, "a bundle element that claims " + std::to_string(elementSize) +
                                      " bytes where " + std::to_string(remaining) + " remain");
        }
        // Messages reach the sink as they are met, so those ahead of a bad element have already
        // been delivered when this returns false.
        if (!element(sizeWord + 4, elementSize, depth + 1)) return false;
        // element() has refused sizes that are zero or not a multiple of 4, so the offset stays
        // aligned.
        offset += 4 + elementSize;
    }
    return true;
}

bool Decoder::message(const char* begin, uint64_t size) {
    // The order matters: readMessage() uses oscpack's unchecked accessors and relies on
    // checkMessage() having passed the same bytes.
    return checkMessage(begin, size) && readMessage(begin, size);
}

// Walks the message without building anything: address, type tags, then the arguments in tag
// order, with offset at the next unread byte. It succeeds only if the arguments end exactly where
// the message does.
bool Decoder::checkMessage(const char* begin, uint64_t size) {
    if (begin[0] != '/') return fail(begin, "an address that does not begin with '/'");
    const void* addressEnd = std::memchr(begin, '\0', size);
    if (!addressEnd) return fail(begin, "an address not terminated inside its message");
    // "/ab" ends at 3 and takes 4 bytes; "/abc" ends at 4 and takes 8.
    uint64_t offset = paddedLength(static_cast<const char*>(addressEnd) - begin);
    if (!zeroPadded(static_cast<const char*>(addressEnd), begin + offset)) {
        return fail(begin, "an address padded with non-zero bytes");
    }
    // A message without a type tag string carries no arguments.
    if (offset >= size) return true;
    const char* tags = begin + offset;
    if (tags[0] != ',') return fail(tags, "a type tag string that does not begin with ','");
    const void* tagsEnd = std::memchr(tags, '\0', size - offset);
    if (!tagsEnd) return fail(tags, "a type tag string not terminated inside its message");
    // Leaves out the comma: for ",if" the terminator is at 3, giving 2 tags. The comma is added
    // back for the padded length, paddedLength(3) = 4.
    const uint64_t tagCount = static_cast<const char*>(tagsEnd) - tags - 1;
    offset += paddedLength(tagCount + 1);
    if (!zeroPadded(static_cast<const char*>(tagsEnd), begin + offset)) {
        return fail(tags, "a type tag string padded with non-zero bytes");
    }

    for (uint64_t i = 0; i < tagCount; ++i) {
        const char tag = tags[1 + i];
        const char* argument = begin + offset;
        // The comparison keeps the unsigned subtraction from wrapping to a huge count.
        const uint64_t remaining = size > offset ? size - offset : 0;
        uint64_t length = 0;
        switch (tag) {
            // These tags carry their whole value themselves, so length stays 0 and offset does not
            // move.
            case 'T':
            case 'F':
            case 'N':
            case 'I':
                break;
            case 'i':
            case 'f':
            case 'c':
            case 'm':
            case 'r':
                length = 4;
                break;
            case 'h':
            case 'd':
            case 't':
                length = 8;
                break;
            case 's':
            case 'S': {
                // With nothing remaining, argument points just past the message, so no search is
                // made and the string counts as unterminated.
                const void* end = remaining ? std::memchr(argument, '\0', remaining) : nullptr;
                if (!end) {
                    return fail(argument, "string argument " + std::to_string(i) +
                                              " not terminated inside its message");
                }
                length = paddedLength(static_cast<const char*>(end) - argument);
                if (!zeroPadded(static_cast<const char*>(end), argument + length)) {
                    return fail(argument, "string argument " + std::to_string(i) +
                                              " padded with non-zero bytes");
                }
                break;
            }
            case 'b': {
                if (remaining < 4) {
                    return fail(argument,
                                "blob argument " + std::to_string(i) + " without its size word");
                }
                const uint64_t blobSize = readBigEndian32(argument);
                // The size word plus the data rounded up to 4: a 5-byte blob takes 4 + 8 = 12. In
                // 64 bits a claimed size of 0xFFFFFFFF becomes 0x100000004 and fails the next
                // test, where 32-bit arithmetic would wrap to a small number. Blob padding is not
                // checked for zeros.
                length = 4 + ((blobSize + 3) & ~uint64_t{3});
                if (length > remaining) {
                    return fail(argument, "blob argument " + std::to_string(i) + " that claims " +
                                              std::to_string(blobSize) + " bytes where " +
                                              std::to_string(remaining - 4) + " remain");
                }
                break;
            }
            // An unknown tag has no known length, so the arguments after it could not be located;
            // the whole message is refused.
            default:
                return fail(tags + 1 + i, "the unknown type tag " + describeTag(tag) +
                                              " for argument " + std::to_string(i));
        }
        // Catches the fixed-size arguments, such as an 'h' that needs 8 bytes where 4 remain. It
        // also keeps offset from ever passing size.
        if (length > remaining) {
            return fail(argument, "argument " + std::to_string(i) + " (" + describeTag(tag) +
                                      ") running past the end of its message");
        }
        offset += length;
    }
    // offset cannot exceed size here, so the difference is the true number of bytes left over.
    if (offset != size) {
        return fail(begin + offset,
                    std::to_string(size - offset) + " stray bytes after the last argument");
    }
    return true;
}

// Copies a checked message into an ofxOscMessage. The sink is called only after every argument has
// been converted, so it never sees a half-filled message.
bool Decoder::readMessage(const char* begin, uint64_t size) {
    ofxOscMessage out;
    try {
        // The size limit in element() makes this narrowing cast lossless.
        const osc::ReceivedPacket packet(begin, static_cast<osc::osc_bundle_element_size_t>(size));
        const osc::ReceivedMessage received(packet);
        out.setAddress(received.AddressPattern());
        for (auto arg = received.ArgumentsBegin(); arg != received.ArgumentsEnd(); ++arg) {
            // Must stay in step with the tags checkMessage() accepts: a tag added there alone ends
            // in the default branch and fails the message.
            switch (arg->TypeTag()) {
                case 'i':
                    out.addIntArg(arg->AsInt32Unchecked());
                    break;
                case 'h':
                    out.addInt64Arg(arg->AsInt64Unchecked());
                    break;
                case 'f':
                    out.addFloatArg(arg->AsFloatUnchecked());
                    break;
                case 'd':
                    out.addDoubleArg(arg->AsDoubleUnchecked());
                    break;
                case 's':
                    out.addStringArg(arg->AsStringUnchecked());
                    break;
                case 'S':
                    out.addSymbolArg(arg->AsSymbolUnchecked());
                    break;
                case 'c':
                    out.addCharArg(arg->AsCharUnchecked());
                    break;
                case 'm':
                    out.addMidiMessageArg(arg->AsMidiMessageUnchecked());
                    break;
                case 'r':
                    out.addRgbaColorArg(arg->AsRgbaColorUnchecked());
                    break;
                case 't':
                    out.addTimetagArg(arg->AsTimeTagUnchecked());
                    break;
                case 'T':
                    out.addBoolArg(true);
                    break;
                case 'F':
                    out.addBoolArg(false);
                    break;
                case 'N':
                    out.addNoneArg();
                    break;
                case 'I':
                    out.addTriggerArg();
                    break;
                case 'b': {
                    const void* data = nullptr;
                    osc::osc_bundle_element_size_t length = 0;
                    arg->AsBlobUnchecked(data, length);
                    // Built with an explicit length, because a blob may contain zero bytes that
                    // would cut a C string short.
                    out.addBlobArg(std::string(static_cast<const char*>(data),
                                               static_cast<std::size_t>(length)));
                    break;
                }
                default:
                    // checkMessage lets no other tag through.
                    return fail(begin,
                                "an argument oscpack reads as " + describeTag(arg->TypeTag()));
            }
        }
    } catch (const std::exception& e) {
        return fail(begin, std::string("a message oscpack refuses: ") + e.what());
    } catch (...) {
        return fail(begin, "a message oscpack refuses");
    }
    // Outside the try block, so an exception thrown by the sink reaches the caller of
    // decodeDatagram() and is not reported as a refusal by oscpack.
    sink_(std::move(out));
    return true;
}

}  // namespace

// Returns true only if the whole datagram decoded. On failure the sink may already have received
// messages from earlier bundle elements. error may be null, and is left untouched on success.
bool decodeDatagram(const char* data, std::size_t size, const MessageSink& sink,
                    std::string* error) {
    Decoder decoder(data, sink);
    // Must come before element(), which subtracts from and reads through this pointer.
    if (size == 0 || data == nullptr) {
        if (error) *error = "an empty datagram";
        return false;
    }
    const bool ok = decoder.element(data, size, 0);
    if (!ok && error) *error = decoder.error();
    return ok;
}

// Appends to out, which must not be null, and never clears it; after a failure it can hold the
// messages decoded before the bad element. The sink made from the lambda lasts until the call
// returns, which is as long as the Decoder needs it.
bool decodeDatagram(const char* data, std::size_t size, std::vector<ofxOscMessage>* out,
                    std::string* error) {
    return decodeDatagram(
        data, size, [out](ofxOscMessage&& message) { out->push_back(std::move(message)); }, error);
}

}  // namespace kit::detail
