// Datagrams written down; see osc_bytes.h.
#include "osc_bytes.h"

#include <cstdint>
#include <cstdio>

namespace testing_support {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out += static_cast<char>(value);
    return out;
}

std::string hex(const std::string& bytes) {
    std::string out;
    char buffer[4];
    // Read as unsigned, so a byte of 0xff prints as "ff"; a negative char would widen to int and
    // print "ffffffff", too long for the buffer.
    for (unsigned char b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x ", b);
        out += buffer;
    }
    return out;
}

std::string announcementBytes(int width, int height) {
    constexpr std::uint32_t kFrameRate = 30;
    // The length is given because the text holds NULs: without it the string would end after the
    // 10 characters of the address.
    std::string out("/proj_data\0\0,iii\0\0\0\0", 20);
    for (std::uint32_t v :
         {kFrameRate, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
    return out;
}

}  // namespace testing_support
