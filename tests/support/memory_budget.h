// The memory rule both frame writers keep, checked the same way for each: the
// writers share no code, their tests share this.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>

#include "heap_usage.h"

namespace testing_support {

// The machine's physical memory in bytes.
inline std::uint64_t physicalMemory() {
    return static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
           static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// A writer's byte budget is the smaller of 256 MiB and an eighth of the
// machine's memory: `Writer` gives it as byteBudgetFor(physical) and, for this
// machine, machineByteBudget().
template <class Writer>
void expectTheSmallerOf256MiBAndAnEighthOfTheMemory() {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    const struct {
        std::uint64_t physical;
        std::size_t budget;
    } cases[] = {
        {512 * MiB, 64 << 20},
        {1024 * MiB, 128 << 20},
        {2048 * MiB, 256 << 20},
        {8192 * MiB, 256 << 20},
        {std::uint64_t{64} << 30, 256 << 20},  // past 32 bits
        {0, 0},  // then only the floor of one batch and the frame in the save is left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.physical);
        EXPECT_EQ(Writer::byteBudgetFor(c.physical), c.budget);
    }
    EXPECT_EQ(Writer::machineByteBudget(),
              std::min<std::uint64_t>(256 * MiB, physicalMemory() / 8));
}

// The least a writer may hold is ten frames of the frame handed in (a batch
// of nine and the frame being saved), above the machine's budget when that is
// less; `Writer` gives it as budgetFor(frameBytes, machineBudget). Ten frames
// of a size past a tenth of size_t saturate to its largest value instead of
// wrapping round to a small bound.
template <class Writer>
void expectAtLeastOneBatchAndTheFrameInTheSave() {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    constexpr std::size_t hd = 1920 * 1080 * 3, uhd = 3840 * 2160 * 3;
    // Ten of these pass 32 bits: on the target the bound saturates, here it
    // is the product.
    constexpr std::size_t past32 = 429496730;
    const std::size_t past32Bound =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{past32} * 10, most));
    const struct {
        const char* what;
        std::size_t frameBytes, machineBudget, bound;
    } cases[] = {
        {"1920 x 1080 on 1 GB: the machine's budget", hd, 128 * MiB, 128 * MiB},
        {"1920 x 1080 on 4 GB", hd, 256 * MiB, 256 * MiB},
        {"3840 x 2160 on 1 GB: ten frames", uhd, 128 * MiB, 10 * uhd},
        {"3840 x 2160 on 4 GB: the machine's budget", uhd, 256 * MiB, 256 * MiB},
        {"no pixels", 0, 128 * MiB, 128 * MiB},
        {"no machine budget", 1000, 0, 10000},
        {"ten frames pass 32 bits", past32, 256 * MiB, past32Bound},
        {"ten frames just fit", most / 10, 0, most / 10 * 10},
        {"ten frames pass size_t", most / 10 + 1, 256 * MiB, most},
        {"the largest frame", most, 0, most},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Writer::budgetFor(c.frameBytes, c.machineBudget), c.bound);
    }
}

// The boards whose bounds the README gives: a frame size, a board's memory
// (its writer's budget is byteBudgetFor that memory) and the frames a writer
// holds at most there.
struct Board {
    const char* name;
    std::size_t width, height;
    std::uint64_t memory;
    std::size_t frames;
};

inline const Board kBoards[] = {
    {"Frames1920x1080On1GB", 1920, 1080, std::uint64_t{1} << 30, 21},  // 128 MiB
    {"Frames1920x1080On4GB", 1920, 1080, std::uint64_t{4} << 30, 43},  // 256 MiB
    {"Frames3840x2160On1GB", 3840, 2160, std::uint64_t{1} << 30, 10},  // the floor
    {"Frames3840x2160On4GB", 3840, 2160, std::uint64_t{4} << 30, 10},  // 256 MiB
};

inline std::string boardName(const testing::TestParamInfo<Board>& info) {
    return info.param.name;
}

// Why a test that holds `bytes` at once should not run here, or empty: more
// than half of this machine's memory would crowd out the rest of it.
inline std::string tooMuchFor(std::uint64_t bytes) {
    if (bytes <= physicalMemory() / 2) return {};
    return "holding " + std::to_string(bytes >> 20) +
           " MiB needs more than half of this machine's " + std::to_string(physicalMemory() >> 20) +
           " MiB";
}

// A board's case for `Writer`: the bytes of its frame, the budget the board
// gets (byteBudgetFor its memory) and the bound the writer keeps there.
template <class Writer>
struct BoardBound {
    explicit BoardBound(const Board& board)
        : frameBytes(board.width * board.height * 3),
          budget(Writer::byteBudgetFor(board.memory)),
          bound(Writer::budgetFor(frameBytes, budget)) {}
    // Why this machine should not hold the bound, the encoder's bitmap and
    // a test's own two frames at once, or empty.
    std::string crowded() const { return tooMuchFor(bound + 3 * frameBytes); }

    std::size_t frameBytes;
    std::size_t budget;
    std::size_t bound;
};

// What a writer holds at most while frames are handed in, noted after each:
// the bytes it counts as held and, measured by the allocator rather than
// asked of the writer, the heap's growth from `base`.
class HeldPeak {
  public:
    // What the JPEG encoder works with beside its bitmap while it saves a
    // frame: a few rows of it, and its tables (about 270 KB at 3840 x 2160).
    static constexpr long long kEncoderState = 1 << 20;

    explicit HeldPeak(long long base) : base_(base) {}

    template <class Writer>
    void note(Writer& writer) {
        grown_ = std::max(grown_, heapBytesInUse() - base_);
        counted_ = std::max(counted_, writer.bytesHeld());
    }

    // Prints the peak, then checks that the writer held exactly `frames`
    // frames and that the heap grew by no more than those, the encoder's
    // bitmap of the frame in the save (one frame) and its state.
    void expectFrames(const Board& board, std::size_t frames, std::size_t frameBytes,
                      std::size_t bound) const {
        std::cout << board.name << ": the writer held " << counted_ << " bytes ("
                  << (counted_ >> 20) << " MiB, " << counted_ / frameBytes
                  << " frames) of a bound of " << bound << "; the heap grew by at most " << grown_
                  << " bytes (" << (grown_ >> 20) << " MiB)\n";
        EXPECT_EQ(counted_, frames * frameBytes);  // as many frames as fit, and no more
        EXPECT_LE(grown_, static_cast<long long>(counted_ + frameBytes + kEncoderState));
    }

  private:
    long long base_;
    long long grown_ = std::numeric_limits<long long>::min();
    std::size_t counted_ = 0;
};

}  // namespace testing_support
