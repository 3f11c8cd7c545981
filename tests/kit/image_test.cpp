// ofSaveImage / ofLoadImage / ofImage_: real files in a temporary folder,
// decoded back by FreeImage and, for the colour and row order, by ImageMagick
// as a second, independent reader.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ofImage.h"
#include "small_disc.h"
#include "test_support.h"

namespace {

namespace fs = of::filesystem;
using testing_support::decodeImageRgb;
using testing_support::LogRecorder;
using testing_support::TempDir;

struct Rgb {
    int r, g, b;
};

ofPixels makePixels(std::size_t width, std::size_t height, std::size_t channels,
                    const std::function<Rgb(std::size_t x, std::size_t y)>& colour) {
    ofPixels pixels;
    pixels.allocate(width, height, channels);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            unsigned char* p = pixels.getData() + (y * width + x) * channels;
            p[0] = static_cast<unsigned char>(c.r);
            if (channels >= 3) {
                p[1] = static_cast<unsigned char>(c.g);
                p[2] = static_cast<unsigned char>(c.b);
            }
            if (channels == 4) p[3] = static_cast<unsigned char>((x * 7 + y * 3) % 256);
        }
    }
    return pixels;
}

Rgb at(const ofPixels& pixels, std::size_t x, std::size_t y) {
    const unsigned char* p = pixels.getData() + (y * pixels.getWidth() + x) * 3;
    return {p[0], p[1], p[2]};
}

// The file as raw RGB bytes, read by ImageMagick rather than FreeImage.
// Empty, after a test failure that says why, when convert cannot read it.
std::vector<unsigned char> magickRgb(const fs::path& file) {
    testing_support::ChildProcess convert({"convert", file.string(), "-depth", "8", "rgb:-"});
    if (!convert.started()) return {};
    const std::optional<int> status = convert.wait(std::chrono::seconds(60));
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        ADD_FAILURE() << "ImageMagick's convert could not read " << file << ": "
                      << (status ? "status " + std::to_string(*status) : "no end in 60 s") << "\n"
                      << convert.errorOutput();
        return {};
    }
    const std::string& out = convert.output();
    return {out.begin(), out.end()};
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> fileBytes(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void expectNear(Rgb actual, Rgb expected, int tolerance) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// A frame whose every pixel tells where it sits: a lossless round trip must
// give back these bytes exactly.
Rgb positional(std::size_t x, std::size_t y) {
    return {static_cast<int>(x % 251), static_cast<int>(y % 241),
            static_cast<int>((x + 3 * y) % 256)};
}

TEST(ofSaveImage, LosslessRoundTripKeepsEveryByte) {
    TempDir dir;
    struct Case {
        const char* name;
        std::size_t width, height, channels;
    };
    const Case cases[] = {
        {"rgb.png", 64, 48, 3},
        // Rows of 4,098 bytes: not a multiple of 4, as FreeImage's own rows are.
        {"odd-width.png", 1366, 7, 3},
        {"odd-width.bmp", 1366, 5, 3},
        {"one-pixel.png", 1, 1, 3},
        // Around the 16-byte steps of the channel swap.
        {"five-wide.png", 5, 3, 3},
        {"six-wide.png", 6, 2, 3},
        {"eleven-wide.png", 11, 4, 3},
        {"grey.png", 33, 17, 1},
        {"rgba.png", 31, 9, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ofPixels original = makePixels(c.width, c.height, c.channels, positional);
        const fs::path file = dir / c.name;
        ASSERT_TRUE(ofSaveImage(original, file));
        ofPixels loaded;
        ASSERT_TRUE(ofLoadImage(loaded, file));
        ASSERT_EQ(loaded.getWidth(), c.width);
        ASSERT_EQ(loaded.getHeight(), c.height);
        ASSERT_EQ(loaded.getNumChannels(), c.channels);
        ASSERT_EQ(loaded.getTotalBytes(), original.getTotalBytes());
        EXPECT_EQ(0, std::memcmp(loaded.getData(), original.getData(), original.getTotalBytes()));
        if (c.channels == 3) {
            // A second reader agrees, byte for byte.
            const std::vector<unsigned char> magick = magickRgb(file);
            ASSERT_EQ(magick.size(), original.getTotalBytes());
            EXPECT_EQ(0, std::memcmp(magick.data(), original.getData(), magick.size()));
        }
    }
}

TEST(ofSaveImage, JpegKeepsColoursAndRowOrder) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<Rgb(std::size_t, std::size_t)> colour;
        std::vector<std::pair<std::pair<std::size_t, std::size_t>, Rgb>> probes;
    };
    const Case cases[] = {
        {"red",
         [](std::size_t, std::size_t) {
             return Rgb{255, 0, 0};
         },
         {{{8, 8}, {254, 0, 0}}}},
        {"green",
         [](std::size_t, std::size_t) {
             return Rgb{0, 255, 0};
         },
         {{{8, 8}, {0, 255, 0}}}},
        {"blue",
         [](std::size_t, std::size_t) {
             return Rgb{0, 0, 255};
         },
         {{{8, 8}, {0, 0, 254}}}},
        // White top half, black bottom half: the top row stays on top.
        {"top-white",
         [](std::size_t, std::size_t y) {
             return y < 32 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
         },
         {{{8, 2}, {255, 255, 255}}, {{8, 60}, {0, 0, 0}}}},
        // Red on the left, blue on the right: no mirroring.
        {"left-red",
         [](std::size_t x, std::size_t) {
             return x < 32 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
         },
         {{{4, 8}, {254, 0, 0}}, {{60, 8}, {0, 0, 254}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".jpg");
        ASSERT_TRUE(ofSaveImage(makePixels(64, 64, 3, c.colour), file, OF_IMAGE_QUALITY_BEST));
        const ofPixels decoded = decodeImageRgb(file);
        ASSERT_EQ(decoded.getWidth(), 64u);
        ASSERT_EQ(decoded.getHeight(), 64u);
        const std::vector<unsigned char> magick = magickRgb(file);
        ASSERT_EQ(magick.size(), 64u * 64u * 3u);
        for (const auto& [where, expected] : c.probes) {
            SCOPED_TRACE(testing::Message() << "at " << where.first << "," << where.second);
            expectNear(at(decoded, where.first, where.second), expected, 4);
            const unsigned char* m = magick.data() + (where.second * 64 + where.first) * 3;
            expectNear({m[0], m[1], m[2]}, expected, 4);
        }
    }
}

TEST(ofSaveImage, GreyAndAlphaPixelsSaveAsJpegWithoutAlpha) {
    TempDir dir;
    struct Case {
        const char* name;
        std::size_t channels;
        Rgb colour, expected;
    };
    const Case cases[] = {
        {"grey.jpg", 1, {128, 0, 0}, {128, 128, 128}},
        {"rgba.jpg", 4, {255, 0, 0}, {254, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ofPixels pixels =
            makePixels(40, 24, c.channels, [&](std::size_t, std::size_t) { return c.colour; });
        ASSERT_TRUE(ofSaveImage(pixels, dir / c.name));
        const ofPixels decoded = decodeImageRgb(dir / c.name);
        ASSERT_EQ(decoded.getWidth(), 40u);
        expectNear(at(decoded, 20, 12), c.expected, 4);
    }
}

// The JPEG's own markers: best quality is quality 100 (every quantisation
// step 1) with 4:2:0 chroma subsampling; lower qualities quantise coarser.
struct JpegFacts {
    int largestStep = -1;
    int lumaSampling = -1;  // 0x22 is 4:2:0
    int components = -1;
};

JpegFacts readJpegFacts(const std::vector<unsigned char>& jpeg) {
    JpegFacts facts;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        const std::size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
        const std::size_t body = at + 4;
        if (marker == 0xDB) {
            for (std::size_t t = body; t < at + 2 + length;) {
                const bool wide = (jpeg[t] >> 4) != 0;
                ++t;
                for (int i = 0; i < 64; ++i) {
                    const int step = wide ? (jpeg[t] << 8 | jpeg[t + 1]) : jpeg[t];
                    facts.largestStep = std::max(facts.largestStep, step);
                    t += wide ? 2 : 1;
                }
            }
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            facts.components = jpeg[body + 5];
            facts.lumaSampling = jpeg[body + 7];
        } else if (marker == 0xDA) {
            break;
        }
        at += 2 + length;
    }
    return facts;
}

TEST(ofSaveImage, BestQualityIsQuality100With420Subsampling) {
    TempDir dir;
    const ofPixels pixels = makePixels(64, 32, 3, positional);
    ASSERT_TRUE(ofSaveImage(pixels, dir / "best.jpg", OF_IMAGE_QUALITY_BEST));
    ASSERT_TRUE(ofSaveImage(pixels, dir / "high.jpg", OF_IMAGE_QUALITY_HIGH));
    const JpegFacts best = readJpegFacts(fileBytes(dir / "best.jpg"));
    EXPECT_EQ(best.largestStep, 1);
    EXPECT_EQ(best.components, 3);
    EXPECT_EQ(best.lumaSampling, 0x22);
    EXPECT_GT(readJpegFacts(fileBytes(dir / "high.jpg")).largestStep, 1);
}

TEST(ofSaveImage, ReplacesAFileOfTheSameName) {
    TempDir dir;
    const fs::path file = dir / "frame.jpg";
    ASSERT_TRUE(ofSaveImage(makePixels(16, 16, 3,
                                       [](auto, auto) {
                                           return Rgb{255, 0, 0};
                                       }),
                            file));
    ASSERT_TRUE(ofSaveImage(makePixels(16, 16, 3,
                                       [](auto, auto) {
                                           return Rgb{0, 0, 255};
                                       }),
                            file));
    expectNear(at(decodeImageRgb(file), 8, 8), {0, 0, 254}, 4);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"frame.jpg"});  // nothing left over
}

// A save that cannot be completed: the older file of the name keeps every
// byte, no other file is left in the folder, and the error names the file and
// the system's reason.
TEST(ofSaveImage, AFailedSaveLeavesNoFileBehindAndAnOlderFileAsItWas) {
    const ofPixels older = makePixels(16, 16, 3, [](auto, auto) { return Rgb{200, 30, 30}; });
    // Noise does not compress: far larger than the disc.
    const ofPixels large = makePixels(512, 512, 3, [](std::size_t x, std::size_t y) {
        const auto v = static_cast<int>((x * 7919 + y * 104729 + x * y * 31) % 251);
        return Rgb{v, (v * 3) % 256, (v * 7) % 256};
    });
    struct Case {
        const char* what;
        bool readOnly;
    };
    for (const Case c : {Case{"the disc is full", false}, Case{"writing is not allowed", true}}) {
        SCOPED_TRACE(c.what);
        testing_support::SmallDisc disc(420 * 1024);
        const fs::path file = disc / "frame.jpg";
        ASSERT_TRUE(ofSaveImage(older, file));
        const std::vector<unsigned char> before = fileBytes(file);
        if (c.readOnly && !disc.makeReadOnly()) continue;  // said on standard error
        const std::string reason = c.readOnly ? disc.readOnlyReason() : disc.fullReason();
        LogRecorder log;
        EXPECT_FALSE(ofSaveImage(c.readOnly ? older : large, file));
        EXPECT_EQ(fileBytes(file), before);
        EXPECT_EQ(namesIn(disc.path()), std::vector<std::string>{"frame.jpg"});
        bool named = false;
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.module, "ofImage");
            named = named || (line.level == OF_LOG_ERROR &&
                              line.message.find("frame.jpg") != std::string::npos &&
                              line.message.find(reason) != std::string::npos);
        }
        EXPECT_TRUE(named) << "no error line names the file and \"" << reason << "\"";
        // What the failed save wrote is gone: a small file still fits.
        if (!c.readOnly) {
            EXPECT_TRUE(ofSaveImage(older, disc / "small.jpg"));
        }
    }
}

TEST(ofSaveImage, FailuresWriteNoFileAndLogAnError) {
    TempDir dir;
    const ofPixels good = makePixels(8, 8, 3, positional);
    struct Case {
        const char* what;
        ofPixels pixels;
        fs::path file;
        const char* logged;
    };
    const Case cases[] = {
        {"empty pixels", ofPixels(), dir / "empty.jpg", "pixels are not allocated"},
        {"unknown extension", good, dir / "frame.nothing", "extension"},
        {"missing folder", good, dir / "missing" / "frame.jpg", "folder"},
        {"missing folder, said as the system says it", good, dir / "missing" / "frame.jpg",
         std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogRecorder log;
        EXPECT_FALSE(ofSaveImage(c.pixels, c.file));
        EXPECT_FALSE(fs::exists(c.file));
        EXPECT_GE(log.count(OF_LOG_ERROR, c.logged), 1u);
        for (const auto& line : log.lines()) EXPECT_EQ(line.module, "ofImage");
        EXPECT_GE(log.count(OF_LOG_ERROR, c.file.filename().string()), 1u);
    }
}

TEST(ofImage, SetFromPixelsThenSaveWritesThosePixels) {
    TempDir dir;
    ofPixels pixels = makePixels(20, 10, 3, positional);
    ofImage copied;
    copied.setFromPixels(pixels);
    ofImage moved;
    ofPixels handedOver = pixels;
    moved.setFromPixels(std::move(handedOver));
    EXPECT_FALSE(handedOver.isAllocated());  // it got the new image's nothing back
    ofPixels second = makePixels(3, 2, 3, positional);
    ofImage swapped;
    swapped.setFromPixels(ofPixels(pixels));
    swapped.setFromPixels(std::move(second));
    EXPECT_EQ(second.getWidth(), 20u);  // the previous pixels, to reuse
    EXPECT_EQ(swapped.getWidth(), 3.0f);
    pixels.clear();  // the images hold their own pixels
    for (const ofImage* image : {&copied, &moved}) {
        ASSERT_TRUE(image->isAllocated());
        const fs::path file = dir / (image == &copied ? "copied.png" : "moved.png");
        ASSERT_TRUE(image->save(file, OF_IMAGE_QUALITY_BEST));
        ofImage loaded;
        ASSERT_TRUE(loaded.load(file));
        ASSERT_EQ(loaded.getPixels().getTotalBytes(), image->getPixels().getTotalBytes());
        EXPECT_EQ(0, std::memcmp(loaded.getPixels().getData(), image->getPixels().getData(),
                                 image->getPixels().getTotalBytes()));
    }
    LogRecorder log;
    ofImage empty;
    EXPECT_FALSE(empty.save(dir / "empty.jpg"));
    EXPECT_FALSE(fs::exists(dir / "empty.jpg"));
    EXPECT_EQ(log.count(OF_LOG_ERROR, "pixels are not allocated"), 1u);
}

TEST(ofLoadImage, AMissingFileLeavesEmptyPixelsAndLogsAnError) {
    TempDir dir;
    LogRecorder log;
    ofPixels pixels = makePixels(4, 4, 3, positional);
    EXPECT_FALSE(ofLoadImage(pixels, dir / "absent.png"));
    EXPECT_FALSE(pixels.isAllocated());
    EXPECT_EQ(log.count(OF_LOG_ERROR, "absent.png"), 1u);
}

}  // namespace
