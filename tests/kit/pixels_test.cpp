// ofPixels_<unsigned char>: allocation, layout, deep copies, moves and the
// conversion to RGB.
#include <gtest/gtest.h>

#include <numeric>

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

}  // namespace
