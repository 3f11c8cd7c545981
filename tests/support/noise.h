// Pixels of noise, which JPEG cannot compress: a save of them takes a while
// and writes far more than a pipe's buffer holds. Header-only on the kit's
// pixels, so that the kit's own test programs use it too.
#pragma once

#include <cstddef>
#include <random>

#include "ofPixels.h"

namespace testing_support {

// RGB noise of `width` x `height`, the same for the same `seed`.
inline ofPixels noisePixels(std::size_t width, std::size_t height, unsigned seed = 7) {
    ofPixels pixels;
    pixels.allocate(width, height, 3);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < pixels.getTotalBytes(); ++i) {
        pixels[i] = static_cast<unsigned char>(random());
    }
    return pixels;
}

}  // namespace testing_support
