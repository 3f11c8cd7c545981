// ofSaveImage / ofLoadImage / ofImage_: real files in a temporary folder,
// decoded back by FreeImage and, for the colour and row order, by ImageMagick
// as a second, independent reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "noise.h"
#include "ofImage.h"
#include "small_disc.h"
#include "test_support.h"
#include "wait.h"

namespace {

namespace fs = of::filesystem;
using testing_support::decodeImageRgb;
using testing_support::isSaveTemporary;
using testing_support::LogRecorder;
using testing_support::saveTemporariesIn;
using testing_support::TempDir;

// Channels are ints, so expectNear can subtract them without wrap-around. makePixels narrows them
// to bytes, so colour functions must stay within 0 to 255.
struct Rgb {
    int r, g, b;
};

// Fills tightly packed rows from the top, calling `colour` once per pixel. With one channel the
// grey value is `r`, and `g` and `b` are dropped. With width 64 and three channels, pixel (2, 1)
// starts at byte (1 * 64 + 2) * 3 = 198.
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
            // Alpha changes with position, so a lost, constant or shifted alpha shows in a byte
            // comparison. Pixel (30, 8) gets 210 + 24 = 234.
            if (channels == 4) p[3] = static_cast<unsigned char>((x * 7 + y * 3) % 256);
        }
    }
    return pixels;
}

// Holds for three-channel pixels without row padding; the caller keeps x and y inside the picture.
// Grey or RGBA pixels would give the wrong offset.
Rgb at(const ofPixels& pixels, std::size_t x, std::size_t y) {
    const unsigned char* p = pixels.getData() + (y * pixels.getWidth() + x) * 3;
    return {p[0], p[1], p[2]};
}

// The file as raw RGB bytes, read by ImageMagick rather than FreeImage.
// Empty, after a test failure that says why, when convert cannot read it.
std::vector<unsigned char> magickRgb(const fs::path& file) {
    // "rgb:-" sends bare samples to standard output with no header, and a depth of 8 makes each
    // sample one byte. The output is therefore width * height * 3 bytes long, which the callers
    // check before they index it.
    testing_support::ChildProcess convert({"convert", file.string(), "-depth", "8", "rgb:-"});
    if (!convert.started()) return {};
    const std::optional<int> status = convert.wait(std::chrono::seconds(60));
    // An empty status means the wait ran out of time, so it is tested before the macros
    // dereference it. A child ended by a signal fails the WIFEXITED test.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        ADD_FAILURE() << "ImageMagick's convert could not read " << file << ": "
                      << (status ? "status " + std::to_string(*status) : "no end in 60 s") << "\n"
                      << convert.errorOutput();
        return {};
    }
    const std::string& out = convert.output();
    // The range constructor turns each char into an unsigned char, so bytes from 0x80 up come out
    // as 128 to 255 even where char is signed.
    return {out.begin(), out.end()};
}

// EXPECT rather than ASSERT, so one wrong channel does not hide the other two. The tolerance is
// inclusive: 250 passes for 254 with a tolerance of 4.
void expectNear(Rgb actual, Rgb expected, int tolerance) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// A frame whose every pixel tells where it sits: a lossless round trip must
// give back these bytes exactly.
Rgb positional(std::size_t x, std::size_t y) {
    // Red and green repeat after 251 columns and 241 rows; blue mixes both coordinates to tell the
    // repeats apart. Pixels (0, 0) and (251, 0) share red 0 and green 0, but their blues are 0 and
    // 251. Pixel (300, 2) is {49, 2, 50}.
    return {static_cast<int>(x % 251), static_cast<int>(y % 241),
            static_cast<int>((x + 3 * y) % 256)};
}

TEST(ofSaveImage, LosslessRoundTripKeepsEveryByte) {
    TempDir dir;
    struct Case {
        const char* name;
        std::size_t width, height, channels;
    };
    // The widths 5, 6 and 11 make rows of 15, 18 and 33 bytes: just under one 16-byte step, just
    // over one, and just over two. They exercise the leftover bytes at the end of a row. A row of
    // 4,098 bytes needs two bytes of padding to reach a multiple of 4, so a copy that ignores the
    // padding would shift each following row.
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
        // The sizes must agree before memcmp, which reads that many bytes from both buffers.
        ASSERT_EQ(loaded.getTotalBytes(), original.getTotalBytes());
        EXPECT_EQ(0, std::memcmp(loaded.getData(), original.getData(), original.getTotalBytes()));
        // magickRgb gives three bytes per pixel whatever the file holds, so grey and RGBA pictures
        // could not be compared with it byte for byte.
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
        // Each probe is an (x, y) position and the colour expected there.
        std::vector<std::pair<std::pair<std::size_t, std::size_t>, Rgb>> probes;
    };
    // Pure red comes back as 254 because JPEG stores rounded luma and chroma. Red 255 becomes Y
    // 76, Cb 85 and Cr 255, and decoding gives 76 + 1.402 * 127 = 254.05. Swapped red and blue
    // would miss by about 254, far beyond the tolerance of 4.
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
             // The edge at 32 falls on a 16-pixel boundary, so no 4:2:0 block mixes both colours.
             // The probes at x = 4 and x = 60 also stay clear of the blending that chroma
             // upsampling may cause next to the edge.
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
        // An empty result from magickRgb stops the test here, before the probes index into it.
        ASSERT_EQ(magick.size(), 64u * 64u * 3u);
        for (const auto& [where, expected] : c.probes) {
            SCOPED_TRACE(testing::Message() << "at " << where.first << "," << where.second);
            expectNear(at(decoded, where.first, where.second), expected, 4);
            // The same offset rule as at(): the probe (60, 8) reads from byte (8 * 64 + 60) * 3 =
            // 1716.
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
    // For the grey case the zeros in `colour` are never stored; the one channel holds 128 and must
    // decode to three equal values. In the RGBA case alpha varies by position and is 140 + 36 =
    // 176 at the probed pixel (20, 12). Red scaled by that alpha would be 176 instead of 254, so
    // the probe also shows that alpha leaves the colour alone.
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
    // A value of -1 means that no matching segment was met. It fails the checks for exactly 1 and
    // for more than 1 alike, so a file without tables cannot pass by accident.
    int largestStep = -1;
    int lumaSampling = -1;  // 0x22 is 4:2:0
    int components = -1;
};

// Walks the header segment by segment, from just after the two-byte start marker to the start of
// the scan. It expects a well-formed JPEG: the loop checks that a segment's first four bytes are
// there, while the reads inside a segment rely on its stated length.
JpegFacts readJpegFacts(const std::vector<unsigned char>& jpeg) {
    JpegFacts facts;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        // The length is big-endian and counts its own two bytes but not the two marker bytes. A
        // segment with one 8-bit table has length 2 + 1 + 64 = 67, so the next marker is 69 bytes
        // on.
        const std::size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
        const std::size_t body = at + 4;
        if (marker == 0xDB) {
            // One segment may hold several tables back to back, so reading goes on until the
            // segment's end.
            for (std::size_t t = body; t < at + 2 + length;) {
                // The high half of a table's first byte gives the width of its entries: zero for
                // one byte, otherwise two. The low half, the table's number, is not needed for a
                // maximum.
                const bool wide = (jpeg[t] >> 4) != 0;
                ++t;
                for (int i = 0; i < 64; ++i) {
                    const int step = wide ? (jpeg[t] << 8 | jpeg[t + 1]) : jpeg[t];
                    // The maximum runs over all tables, so a result of 1 proves that luma and
                    // chroma steps alike are 1.
                    facts.largestStep = std::max(facts.largestStep, step);
                    t += wide ? 2 : 1;
                }
            }
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // The frame header's body starts with one byte of precision, two of height and two of
            // width, which puts the component count at offset 5. The first component follows with
            // its identifier at 6 and its sampling factors at 7.
            facts.components = jpeg[body + 5];
            facts.lumaSampling = jpeg[body + 7];
        } else if (marker == 0xDA) {
            // Compressed data follows the scan header and is not divided into segments with
            // lengths, so the walk cannot go on past it.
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
    const JpegFacts best = readJpegFacts(testing_support::readBytes(dir / "best.jpg"));
    EXPECT_EQ(best.largestStep, 1);
    EXPECT_EQ(best.components, 3);
    EXPECT_EQ(best.lumaSampling, 0x22);
    // A coarser step at the lower setting shows that the quality argument reaches the encoder; if
    // both settings wrote quality 100, this would be 1.
    EXPECT_GT(readJpegFacts(testing_support::readBytes(dir / "high.jpg")).largestStep, 1);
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
    // Blue is the second picture, so this fails if the first save's red file was kept.
    expectNear(at(decodeImageRgb(file), 8, 8), {0, 0, 254}, 4);
    EXPECT_EQ(testing_support::listDir(dir.path()),
              std::vector<std::string>{"frame.jpg"});  // nothing left over
}

// A save that cannot be completed: the older file of the name keeps every
// byte, no other file is left in the folder, and the error names the file and
// the system's reason.
TEST(ofSaveImage, AFailedSaveLeavesNoFileBehindAndAnOlderFileAsItWas) {
    const ofPixels older = makePixels(16, 16, 3, [](auto, auto) { return Rgb{200, 30, 30}; });
    // Noise does not compress: far larger than the disc.
    const ofPixels large = makePixels(512, 512, 3, [](std::size_t x, std::size_t y) {
        // The remainder keeps v within 0 to 250, and the x * y term breaks up a pattern that would
        // otherwise repeat along straight lines. At (1, 1) the sum 112,679 gives v = 231 and the
        // pixel {231, 181, 81}.
        const auto v = static_cast<int>((x * 7919 + y * 104729 + x * y * 31) % 251);
        return Rgb{v, (v * 3) % 256, (v * 7) % 256};
    });
    struct Case {
        const char* what;
        bool readOnly;
    };
    for (const Case c : {Case{"the disc is full", false}, Case{"writing is not allowed", true}}) {
        SCOPED_TRACE(c.what);
        // Each case gets its own disc, since the second one turns it read-only. The size is
        // 430,080 bytes, against 786,432 bytes of raw samples in `large`, while `older` has only
        // 768.
        testing_support::SmallDisc disc(420 * 1024);
        if (!disc.isTmpfs()) GTEST_SKIP() << "no small disc can be had: " << disc.refusal();
        const fs::path file = disc / "frame.jpg";
        // The older picture must be in place before the disc is made read-only, and its bytes are
        // read back here so that any later change can be seen.
        ASSERT_TRUE(ofSaveImage(older, file));
        const std::vector<unsigned char> before = testing_support::readBytes(file);
        if (c.readOnly && !disc.makeReadOnly()) continue;  // said on standard error
        const std::string reason = c.readOnly ? disc.readOnlyReason() : disc.fullReason();
        // Recording starts after the successful save, so the lines checked below come from the
        // failing one.
        LogRecorder log;
        // The read-only case saves the small picture, which had room before, so lack of space
        // cannot be what makes it fail.
        EXPECT_FALSE(ofSaveImage(c.readOnly ? older : large, file));
        EXPECT_EQ(testing_support::readBytes(file), before);
        EXPECT_EQ(testing_support::listDir(disc.path()), std::vector<std::string>{"frame.jpg"});
        bool named = false;
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.module, "ofImage");
            // Level, file name and reason must meet in one line; the parts spread over several
            // lines do not count.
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
    // The last two cases make the same call and look for different text in the log: the word
    // "folder" and the system's own message for ENOENT. Checking them apart leaves the exact
    // wording of the line free.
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
        // In the missing-folder cases this also shows that the save did not create the folder and
        // write there.
        EXPECT_FALSE(fs::exists(c.file));
        EXPECT_GE(log.count(OF_LOG_ERROR, c.logged), 1u);
        for (const auto& line : log.lines()) EXPECT_EQ(line.module, "ofImage");
        EXPECT_GE(log.count(OF_LOG_ERROR, c.file.filename().string()), 1u);
    }
}

// Opening a pipe that nothing reads would wait for a reader for ever; the
// save fails at once instead and says why and what to do.
TEST(ofSaveImage, APipeWithoutAReaderFailsAtOnceAndSaysSo) {
    TempDir dir;
    const fs::path pipe = dir / "frame.jpg";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    LogRecorder log;
    const ofPixels pixels = makePixels(8, 8, 3, positional);
    // The save runs on its own thread so that a blocked open can be noticed by the time limit. The
    // lambda holds `pixels` and `pipe` by reference, so both must outlive the save; each path
    // below waits for it before returning.
    auto saving = std::async(std::launch::async, [&] { return ofSaveImage(pixels, pipe); });
    if (saving.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the save still waits for a reader after 20 s";
        // A reader lets the save go on, so that the test can end.
        const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        saving.wait();
        close(reader);
        return;
    }
    EXPECT_FALSE(saving.get());
    // ENXIO is what the system reports when a pipe is opened for writing without blocking and has
    // no reader. The count of exactly one also rules out a repeated message.
    EXPECT_EQ(log.count(OF_LOG_ERROR, "\"" + pipe.string() + "\": " + std::strerror(ENXIO) +
                                          ": it is a pipe or device that nothing reads"),
              1u);
    struct stat after {};
    // lstat looks at the name itself, so a regular file or a link put in the pipe's place would be
    // seen.
    ASSERT_EQ(lstat(pipe.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode)) << "the pipe was replaced";
    EXPECT_EQ(testing_support::listDir(dir.path()), std::vector<std::string>{"frame.jpg"});
}

// What sits at the name is kept: the mode of a replaced file, the links that
// lead to the file (relative targets from each link's folder). The files and
// links of a case are made in order, a link where `link` is set.
TEST(ofSaveImage, AReplacedFileKeepsItsModeAndLinksAreFollowedToTheirEnd) {
    struct Entry {
        std::string name;
        // The value "." makes a folder instead of a link.
        std::string link;  // empty: an older picture, of `mode`
        mode_t mode = 0644;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::string savedAs;
        // A relative target counts from the folder of its link: sub/middle.jpg pointing to end.jpg
        // leads to sub/end.jpg, not to end.jpg beside frame.jpg.
        std::string writtenAt;  // where the new picture must be, a plain file
        mode_t mode;            // its mode
        mode_t umask = 022;
    };
    // A new file gets 0666 without the umask's bits: 027 leaves 0640 and 002 leaves 0664. A
    // replaced file of mode 0664 must stay so under umask 022, where a newly created one would get
    // 0644; that case tells a kept mode from a fresh one.
    const Case cases[] = {
        {"a file of mode 0600", {{"frame.jpg", "", 0600}}, "frame.jpg", "frame.jpg", 0600},
        {"a file of mode 0640", {{"frame.jpg", "", 0640}}, "frame.jpg", "frame.jpg", 0640},
        {"a file of mode 0664", {{"frame.jpg", "", 0664}}, "frame.jpg", "frame.jpg", 0664},
        {"a new file under umask 027", {}, "frame.jpg", "frame.jpg", 0640, 027},
        {"a new file under umask 002", {}, "frame.jpg", "frame.jpg", 0664, 002},
        {"a dangling link", {{"frame.jpg", "target.jpg"}}, "frame.jpg", "target.jpg", 0644},
        {"a link to a file of mode 0600",
         {{"target.jpg", "", 0600}, {"frame.jpg", "target.jpg"}},
         "frame.jpg",
         "target.jpg",
         0600},
        {"a chain into a folder, dangling at its end",
         {{"sub", "."}, {"sub/middle.jpg", "end.jpg"}, {"frame.jpg", "sub/middle.jpg"}},
         "frame.jpg",
         "sub/end.jpg",
         0644},
        {"a chain ending at a file of mode 0600",
         {{"sub", "."},
          {"sub/end.jpg", "", 0600},
          {"sub/middle.jpg", "end.jpg"},
          {"frame.jpg", "sub/middle.jpg"}},
         "frame.jpg",
         "sub/end.jpg",
         0600},
    };
    const ofPixels newer = makePixels(16, 16, 3, [](auto, auto) { return Rgb{0, 0, 255}; });
    const ofPixels older = makePixels(16, 16, 3, [](auto, auto) { return Rgb{255, 0, 0}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const Entry& e : c.entries) {
            const fs::path at = dir / e.name;
            // The folder mark is tested first, because "." is not empty and would otherwise be
            // made into a link. Entries are made in order, so a folder must be listed before what
            // goes into it.
            if (e.link == ".") {
                ASSERT_TRUE(fs::create_directory(at));
            } else if (!e.link.empty()) {
                ASSERT_EQ(symlink(e.link.c_str(), at.c_str()), 0) << std::strerror(errno);
            } else {
                ASSERT_TRUE(ofSaveImage(older, at));
                // chmod ignores the umask, so the picture gets exactly the mode the case asks for.
                ASSERT_EQ(chmod(at.c_str(), e.mode), 0);
            }
        }
        // The umask belongs to the whole process. It is put back before the assertion on `saved`,
        // so a failed save cannot leave the changed mask to later tests.
        const mode_t oldMask = umask(c.umask);
        const bool saved = ofSaveImage(newer, dir / c.savedAs);
        umask(oldMask);
        ASSERT_TRUE(saved);
        for (const Entry& e : c.entries) {
            if (e.link.empty() || e.link == ".") continue;
            boost::system::error_code error;
            // With an error code, read_symlink returns an empty path instead of throwing when the
            // name is no longer a link. The comparison then fails with the message below and the
            // other links are still checked.
            EXPECT_EQ(fs::read_symlink(dir / e.name, error).string(), e.link)
                << e.name << " is no longer that link";
        }
        struct stat written {};
        // lstat does not follow links, so a link at this name fails the regular-file check even if
        // it leads to a good picture.
        ASSERT_EQ(lstat((dir / c.writtenAt).c_str(), &written), 0) << "nothing at " << c.writtenAt;
        EXPECT_TRUE(S_ISREG(written.st_mode));
        // The mask removes the file type and keeps the permission, set-id and sticky bits.
        EXPECT_EQ(written.st_mode & 07777, c.mode);
        expectNear(at(decodeImageRgb(dir / c.writtenAt), 8, 8), {0, 0, 254}, 4);
    }
}

TEST(ofSaveImage, ALinkThatLeadsRoundInACircleFailsAndStaysALink) {
    TempDir dir;
    ASSERT_EQ(symlink("b.jpg", (dir / "a.jpg").c_str()), 0);
    ASSERT_EQ(symlink("a.jpg", (dir / "b.jpg").c_str()), 0);
    LogRecorder log;
    EXPECT_FALSE(ofSaveImage(makePixels(8, 8, 3, positional), dir / "a.jpg"));
    // ELOOP is the system's error for a path with too many links to resolve. The save must report
    // it once and, as the next checks show, leave both links and add no file.
    EXPECT_EQ(log.count(OF_LOG_ERROR, std::strerror(ELOOP)), 1u);
    EXPECT_EQ(fs::read_symlink(dir / "a.jpg").string(), "b.jpg");
    EXPECT_EQ(fs::read_symlink(dir / "b.jpg").string(), "a.jpg");
    EXPECT_EQ(testing_support::listDir(dir.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// A child that saves `pixels` into `dir` for ever, over one name and under a
// new one in turn, writing a byte to `progress` after each save.
pid_t startSaving(const fs::path& dir, const ofPixels& pixels, int progress) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (unsigned n = 0;; ++n) {
        // Even turns replace the same file and odd ones create new-1.jpg, new-3.jpg and so on, so
        // kills can land in both kinds of save.
        const std::string name = n % 2 == 0 ? "replaced.jpg" : "new-" + std::to_string(n) + ".jpg";
        if (!ofSaveImage(pixels, dir / name)) _exit(2);
        const char byte = 1;
        if (write(progress, &byte, 1) != 1) _exit(3);
    }
}

// Saves killed at spread-out moments leave only whole pictures and
// temporaries of the kit's naming; the next save into the folder, by another
// process, removes those temporaries.
TEST(ofSaveImage, SavesKilledPartWayLeaveNothingThatOutlivesTheNextSave) {
    TempDir dir;
    TempDir elsewhere;
    const ofPixels pixels = testing_support::noisePixels(1280, 720);
    // One save's time, to spread the kills over the next one.
    const auto before = std::chrono::steady_clock::now();
    // The timed save goes to a separate folder, so `dir` holds nothing but what the killed
    // children wrote.
    ASSERT_TRUE(ofSaveImage(pixels, elsewhere / "timing.jpg"));
    const auto saveTime = std::chrono::steady_clock::now() - before;
    int killedInsideASave = 0;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(testing::Message() << "killed " << k << "/8 of a save after one ended");
        int progress[2];
        ASSERT_EQ(pipe2(progress, O_CLOEXEC), 0);
        const pid_t child = startSaving(dir.path(), pixels, progress[1]);
        ASSERT_GT(child, 0);
        // The parent must give up its copy of the write end. Otherwise a child that dies before
        // its first save would leave the read below waiting for ever instead of returning 0.
        close(progress[1]);
        char byte = 0;
        const bool savedOnce = read(progress[0], &byte, 1) == 1;
        // The byte marks the end of one save, so this delay aims into the next. If a save takes 40
        // ms, k = 3 kills about 15 ms into it; k = 0 kills at once.
        std::this_thread::sleep_for(saveTime * k / 8);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(progress[0]);
        // The assertions come after the kill and the waitpid, so a failure here leaves no child
        // running.
        ASSERT_TRUE(savedOnce) << "the child did not save: status " << status;
        // A child that ended by itself, with exit status 2 or 3, is a failure of saving and not a
        // kill part way.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        for (const std::string& name : testing_support::listDir(dir.path())) {
            if (isSaveTemporary(name)) continue;
            SCOPED_TRACE(name);
            const std::vector<unsigned char> bytes = testing_support::readBytes(dir / name);
            ASSERT_GE(bytes.size(), 4u);
            // FF D9 is the JPEG end marker. A file cut short may still decode in part, so the last
            // two bytes are checked as well as the decoded width.
            EXPECT_TRUE(bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9) << "cut short";
            EXPECT_EQ(decodeImageRgb(dir / name).getWidth(), 1280u);
        }
        // Counts the kills that left a temporary behind. The check after the loop needs at least
        // one, or the final sweep would have had nothing to prove.
        killedInsideASave += saveTemporariesIn(dir.path()).empty() ? 0 : 1;
    }
    EXPECT_GT(killedInsideASave, 0) << "no kill landed inside a save; nothing was left to remove";
    ASSERT_TRUE(ofSaveImage(makePixels(8, 8, 3, positional), dir / "next.jpg"));
    EXPECT_EQ(saveTemporariesIn(dir.path()), std::vector<std::string>{});
}

// A save that is still under way, here held stopped by a signal, keeps its
// temporary through another process's sweep, and ends as a whole file.
TEST(ofSaveImage, TheSweepLeavesTheTemporaryOfALiveSave) {
    TempDir dir;
    const ofPixels pixels = testing_support::noisePixels(1920, 1080);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports the save through its exit status and uses _exit, so it does not go on into
    // the test.
    if (child == 0) _exit(ofSaveImage(pixels, dir / "live.jpg") ? 0 : 1);
    // Stopped once bytes have reached its temporary: the save locks the file
    // before it writes, and a sweep may take an unlocked one, new or not.
    const auto writing = [&] {
        for (const std::string& name : saveTemporariesIn(dir.path())) {
            struct stat st {};
            if (stat((dir / name).c_str(), &st) == 0 && st.st_size > 0) return true;
        }
        return false;
    };
    const bool caught = testing_support::waitFor(writing, std::chrono::seconds(30));
    kill(child, SIGSTOP);
    // The save may have finished between the last poll and the stop, so the folder is listed
    // again. An empty list means there is no live temporary left to test.
    const std::vector<std::string> live = saveTemporariesIn(dir.path());
    if (!caught || live.empty()) {
        // SIGKILL ends a stopped process too, and waitpid then collects it before the test is
        // skipped.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        GTEST_SKIP() << "the save ended before it could be stopped inside";
    }
    // This save runs in the parent while the child is stopped, so its sweep meets a temporary that
    // belongs to another, living process.
    ASSERT_TRUE(ofSaveImage(makePixels(8, 8, 3, positional), dir / "other.jpg"));
    EXPECT_EQ(saveTemporariesIn(dir.path()), live) << "a live save's temporary was removed";
    kill(child, SIGCONT);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the live save failed";
    EXPECT_EQ(decodeImageRgb(dir / "live.jpg").getWidth(), 1920u);
    // The complete listing shows that the resumed save turned its temporary into live.jpg and left
    // nothing else behind.
    EXPECT_EQ(testing_support::listDir(dir.path()),
              (std::vector<std::string>{"live.jpg", "other.jpg"}));
}

TEST(ofImage, SetFromPixelsThenSaveWritesThosePixels) {
    TempDir dir;
    ofPixels pixels = makePixels(20, 10, 3, positional);
    ofImage copied;
    copied.setFromPixels(pixels);
    ofImage moved;
    ofPixels handedOver = pixels;
    // Moving exchanges buffers: the argument receives what the image held before. A new image
    // holds nothing, so `handedOver` ends unallocated; `second` further down gets the
    // 20-pixel-wide picture back.
    moved.setFromPixels(std::move(handedOver));
    EXPECT_FALSE(handedOver.isAllocated());  // it got the new image's nothing back
    ofPixels second = makePixels(3, 2, 3, positional);
    ofImage swapped;
    // A temporary copy is handed over here, so `pixels` itself stays intact for the steps that
    // follow.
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
        // The total size must match before memcmp reads both buffers to that length.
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
    // The pixels start out allocated, so the check below shows that a failed load clears them and
    // does not leave the old picture looking like a loaded one.
    ofPixels pixels = makePixels(4, 4, 3, positional);
    EXPECT_FALSE(ofLoadImage(pixels, dir / "absent.png"));
    EXPECT_FALSE(pixels.isAllocated());
    EXPECT_EQ(log.count(OF_LOG_ERROR, "absent.png"), 1u);
}

}  // namespace
