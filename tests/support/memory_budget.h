// The memory rule both frame writers keep, checked the same way for each: the
// writers share no code, their tests share this.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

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
        {0, 0},                                // then only the floor of two batches is left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.physical);
        EXPECT_EQ(Writer::byteBudgetFor(c.physical), c.budget);
    }
    EXPECT_EQ(Writer::machineByteBudget(),
              std::min<std::uint64_t>(256 * MiB, physicalMemory() / 8));
}

}  // namespace testing_support
