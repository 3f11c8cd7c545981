// Datagrams as the tests write them down: raw bytes, hex dumps and the
// application's "/proj_data" announcement.
#pragma once

#include <initializer_list>
#include <string>

namespace testing_support {

// Bytes from a list of byte values, e.g. bytes({0x2f, 0x61, 0, 0}).
std::string bytes(std::initializer_list<int> values);

// "2f 70 72 ...": for failure messages that show every byte.
std::string hex(const std::string& bytes);

// The "/proj_data" datagram a screen of width x height announces: the
// address, its padding, the type tags ",iii", then the frame rate (30), the
// width and the height as big-endian 32-bit integers.
std::string announcementBytes(int width, int height);

}  // namespace testing_support
