// ofPixels_<unsigned char>: allocation, layout, deep copies, moves, the
// conversion to RGB and the reserve of freed frame-sized buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "ofPixels.h"

namespace {

ofPixels numbered(std::size_t w, std::size_t h, std::size_t channels) {
    ofPixels p;
    p.allocate(w, h, channels);
    std::iota(p.getData(), p.getData() + p.size(), static_cast<unsigned char>(1));
    return p;
}

TEST(PixelsTest, AllocateGivesRowsBackToBackWithoutPadding) {
    struct Case {
        std::size_t w, h, channels;
        ofImageType type;
    };
    const Case cases[] = {
        {1366, 768, 3, OF_IMAGE_COLOR},
        {1920, 1080, 3, OF_IMAGE_COLOR},
        {7, 3, 1, OF_IMAGE_GRAYSCALE},
        {5, 2, 4, OF_IMAGE_COLOR_ALPHA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ofPixels p;
        p.allocate(c.w, c.h, c.channels);
        ASSERT_TRUE(p.isAllocated());
        EXPECT_EQ(p.getWidth(), c.w);
        EXPECT_EQ(p.getHeight(), c.h);
        EXPECT_EQ(p.getNumChannels(), c.channels);
        EXPECT_EQ(p.size(), c.w * c.h * c.channels);
        EXPECT_EQ(p.getTotalBytes(), c.w * c.h * c.channels);
        EXPECT_EQ(p.getBytesStride(), c.w * c.channels);
        EXPECT_EQ(p.getImageType(), c.type);
        for (std::size_t i = 0; i < p.size(); ++i) ASSERT_EQ(p[i], 0) << i;

        ofPixels byType;
        byType.allocate(c.w, c.h, c.type);
        EXPECT_EQ(byType.getNumChannels(), c.channels);
    }
}

TEST(PixelsTest, InvalidSizesOrChannelsLeaveItEmpty) {
    struct Case {
        std::size_t w, h, channels;
    };
    const Case cases[] = {{0, 10, 3}, {10, 0, 3}, {4, 4, 2}, {4, 4, 0}, {4, 4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" +
                     std::to_string(c.channels));
        ofPixels p = numbered(2, 2, 3);
        p.allocate(c.w, c.h, c.channels);
        EXPECT_FALSE(p.isAllocated());
        EXPECT_EQ(p.size(), 0u);
        EXPECT_EQ(p.getWidth(), 0u);
        EXPECT_EQ(p.getNumChannels(), 0u);
    }
}

TEST(PixelsTest, CopiesAreDeep) {
    ofPixels a = numbered(3, 2, 3);
    ofPixels b(a);
    ASSERT_EQ(b.size(), a.size());
    EXPECT_NE(b.getData(), a.getData());
    b[0] = 200;
    EXPECT_EQ(a[0], 1);
    ofPixels c;
    c = a;
    c[5] = 99;
    EXPECT_EQ(a[5], 6);
    EXPECT_EQ(c.getWidth(), 3u);
    EXPECT_EQ(c.getHeight(), 2u);
}

TEST(PixelsTest, MovesTakeTheBufferAndLeaveTheSourceEmpty) {
    ofPixels a = numbered(4, 4, 3);
    const unsigned char* data = a.getData();
    ofPixels b(std::move(a));
    EXPECT_EQ(b.getData(), data);
    EXPECT_EQ(b.getWidth(), 4u);
    EXPECT_FALSE(a.isAllocated());
    EXPECT_EQ(a.getWidth(), 0u);
    EXPECT_EQ(a.getNumChannels(), 0u);
    ofPixels c;
    c = std::move(b);
    EXPECT_EQ(c.getData(), data);
    EXPECT_FALSE(b.isAllocated());
    EXPECT_EQ(c[47], 48);
}

TEST(PixelsTest, SetImageTypeColorGivesRgb) {
    // Grey 2x1 and RGBA 2x1 become RGB; RGB stays untouched.
    ofPixels grey;
    const unsigned char greyData[] = {10, 250};
    grey.setFromPixels(greyData, 2, 1, 1);
    grey.setImageType(OF_IMAGE_COLOR);
    ASSERT_EQ(grey.getNumChannels(), 3u);
    EXPECT_EQ(std::vector<int>(grey.getData(), grey.getData() + grey.size()),
              (std::vector<int>{10, 10, 10, 250, 250, 250}));

    ofPixels rgba;
    const unsigned char rgbaData[] = {1, 2, 3, 4, 5, 6, 7, 8};
    rgba.setFromPixels(rgbaData, 2, 1, 4);
    rgba.setImageType(OF_IMAGE_COLOR);
    ASSERT_EQ(rgba.getNumChannels(), 3u);
    EXPECT_EQ(std::vector<int>(rgba.getData(), rgba.getData() + rgba.size()),
              (std::vector<int>{1, 2, 3, 5, 6, 7}));

    ofPixels rgb = numbered(2, 2, 3);
    const unsigned char* before = rgb.getData();
    rgb.setImageType(OF_IMAGE_COLOR);
    EXPECT_EQ(rgb.getData(), before);
    EXPECT_EQ(rgb.getNumChannels(), 3u);

    ofPixels empty;
    empty.setImageType(OF_IMAGE_COLOR);
    EXPECT_FALSE(empty.isAllocated());
}

TEST(PixelsTest, SwapAndClear) {
    ofPixels a = numbered(2, 2, 3);
    ofPixels b = numbered(1, 1, 1);
    a.swap(b);
    EXPECT_EQ(a.getWidth(), 1u);
    EXPECT_EQ(b.getWidth(), 2u);
    b.clear();
    EXPECT_FALSE(b.isAllocated());
    EXPECT_EQ(b.getHeight(), 0u);
}

// A frame made and dropped every frame gets the same memory back each time,
// zeroed by allocate as fresh memory would be; a read-back's buffer is not
// zeroed, since the read writes every byte.
TEST(PixelsTest, AFrameDroppedAndMadeAgainReusesItsMemory) {
    const unsigned char* first = nullptr;
    {
        ofPixels frame = numbered(1920, 1080, 3);
        first = frame.getData();
        std::fill(frame.getData(), frame.getData() + frame.size(), 0xAB);
    }
    for (int i = 0; i < 3; ++i) {
        ofPixels frame;
        frame.allocate(1920, 1080, 3);
        EXPECT_EQ(frame.getData(), first);
        EXPECT_EQ(std::count(frame.getData(), frame.getData() + frame.size(), 0), 1920 * 1080 * 3);
        ofPixels copy = frame;  // a second buffer of the size while the first lives
        EXPECT_NE(copy.getData(), first);
    }
    ofPixels overwritten;
    kit::detail::allocateForOverwrite(overwritten, 1920, 1080, 3);
    EXPECT_EQ(overwritten.getData(), first);
    EXPECT_EQ(overwritten.getNumChannels(), 3u);
    EXPECT_EQ(overwritten.size(), 1920u * 1080 * 3);
}

// However many buffers are dropped, of whatever sizes, the reserve keeps at
// most two and 24 MiB: two frames of 1920 x 1080, one of 3840 x 2160 (23.7
// MiB); small buffers and ones above the bound are never kept.
TEST(PixelsTest, TheReserveOfFreedBuffersStaysBounded) {
    struct Case {
        std::size_t w, h, channels, count, kept;
    };
    const Case cases[] = {
        {1920, 1080, 3, 20, 2},  // RGB frames
        {1920, 1080, 4, 20, 2},  // RGBA frames
        {3840, 2160, 3, 3, 1},   // 4K: one fits, two would pass the bound
        {3840, 2160, 4, 3, 0},   // 4K RGBA: 31.6 MiB, above the bound
        {64, 64, 3, 50, 0},      // small: plain heap memory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " x " +
                     std::to_string(c.channels));
        {
            std::vector<ofPixels> frames(c.count);
            for (ofPixels& p : frames) p.allocate(c.w, c.h, c.channels);
        }
        const std::size_t reserved = kit::detail::reservedPixelBytes();
        EXPECT_LE(reserved, std::size_t{24} << 20);
        const std::size_t bytes = c.w * c.h * c.channels;
        EXPECT_GE(reserved, c.kept * bytes);  // the newest are kept
        if (bytes >= kit::detail::kReservedPixelBytes) {
            EXPECT_LT(reserved, (c.kept + 1) * bytes);
        }
    }
}

}  // namespace
