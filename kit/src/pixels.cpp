// The memory of the kit's pixel buffers.
//
// Stands on: the standard library alone. A frame-sized block freed to the C
// library goes back to the system (glibc maps blocks this large on their own
// and unmaps them on free), so a buffer made and dropped every frame, as the
// capture step's local frame is, would fault in every page of it again each
// time. A small reserve of freed large blocks keeps that memory for the next
// request of the same size instead.
//
// Bound: at most two blocks and 24 MiB in all, whatever the callers do, so on
// a 1 GB board the reserve never holds more than a few percent of memory (two
// RGB frames of 1920 x 1080 are 12.4 MB; one of 3840 x 2160, 24.9 MB, fits
// alone, and is kept on purpose: that frame is alive through every capture
// anyway, and faulting its 6,000 pages in again each time costs the most). A
// block that does not fit pushes out the oldest; a block larger than the
// whole bound is never kept.
// Leaves out: sizes other than the exact one asked (frames of one program
// are all of one size).
#include <array>
#include <cstdlib>
#include <mutex>
#include <new>

#include "ofPixels.h"

namespace kit::detail {
namespace {

constexpr std::size_t kKeptBlocks = 2;
constexpr std::size_t kKeptBytes = std::size_t{24} << 20;

struct Block {
    void* memory = nullptr;
    std::size_t bytes = 0;
};

struct Reserve {
    std::mutex mutex;
    std::array<Block, kKeptBlocks> blocks{};  // oldest first; empty ones at the end
    std::size_t count = 0;
    std::size_t bytes = 0;

    void removeAt(std::size_t i) {
        bytes -= blocks[i].bytes;
        for (std::size_t j = i + 1; j < count; ++j) blocks[j - 1] = blocks[j];
        --count;
        blocks[count] = Block{};
    }
};

// Never destroyed: buffers of static objects may still be given back while
// the program ends, and what it holds then is reachable, not leaked.
Reserve& reserve() {
    static Reserve* instance = new Reserve;
    return *instance;
}

}  // namespace

void* acquirePixelMemory(std::size_t bytes) {
    if (bytes >= kReservedPixelBytes) {
        Reserve& r = reserve();
        std::lock_guard<std::mutex> lock(r.mutex);
        // The newest first: it is the likeliest to be the size wanted now.
        for (std::size_t i = r.count; i-- > 0;) {
            if (r.blocks[i].bytes == bytes) {
                void* memory = r.blocks[i].memory;
                r.removeAt(i);
                return memory;
            }
        }
    }
    return ::operator new(bytes);
}

void releasePixelMemory(void* memory, std::size_t bytes) noexcept {
    if (memory == nullptr) return;
    if (bytes < kReservedPixelBytes || bytes > kKeptBytes) {
        ::operator delete(memory);
        return;
    }
    void* pushedOut[kKeptBlocks] = {};
    std::size_t pushed = 0;
    {
        Reserve& r = reserve();
        std::lock_guard<std::mutex> lock(r.mutex);
        while (r.count == kKeptBlocks || r.bytes + bytes > kKeptBytes) {
            pushedOut[pushed++] = r.blocks[0].memory;
            r.removeAt(0);
        }
        r.blocks[r.count++] = Block{memory, bytes};
        r.bytes += bytes;
    }
    // Given back to the system outside the lock: unmapping takes a while.
    for (std::size_t i = 0; i < pushed; ++i) ::operator delete(pushedOut[i]);
}

std::size_t reservedPixelBytes() {
    Reserve& r = reserve();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.bytes;
}

}  // namespace kit::detail
