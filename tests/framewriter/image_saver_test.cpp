// The queued frame writer: frames written oldest first under their own
// numbers, copies taken at update, the destructor, and the queue's bound. Real
// JPEG files in a temporary working folder, decoded back; the order of writing
// is read from the kernel's file events, and a named pipe holds the writer
// inside one save when a test needs it there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ImageSaver.h"
#include "file_events.h"
#include "files.h"
#include "heap_usage.h"
#include "memory_budget.h"
#include "noise.h"
#include "small_disc.h"
#include "test_support.h"
#include "wait.h"

namespace {

namespace fs = of::filesystem;
using namespace std::chrono_literals;
using testing_support::decodeImageRgb;
using testing_support::FolderWatch;
using testing_support::HeldFile;
using testing_support::listDir;
using testing_support::LogRecorder;
using testing_support::meanLevel;
using testing_support::mustReturnWithin;
using testing_support::TempDir;

constexpr auto kGenerous = 60s;

ofPixels grey(int level, std::size_t width = 32, std::size_t height = 24) {
    ofPixels pixels;
    pixels.allocate(width, height, 3);
    std::fill_n(pixels.getData(), pixels.getTotalBytes(), static_cast<unsigned char>(level));
    return pixels;
}

// Noise does not compress: its JPEG is far larger than a pipe's buffer.
ofPixels noise(std::size_t width = 1024, std::size_t height = 1024) {
    return testing_support::noisePixels(width, height, 11);
}

std::vector<std::string> jpgs(std::initializer_list<unsigned long> numbers) {
    std::vector<std::string> out;
    for (unsigned long n : numbers) out.push_back(std::to_string(n) + ".jpg");
    return out;
}

std::vector<std::string> jpgRange(unsigned long first, unsigned long last) {
    std::vector<std::string> out;
    for (unsigned long n = first; n <= last; ++n) out.push_back(std::to_string(n) + ".jpg");
    return out;
}

// The writer's names are relative: each test works inside its own folder.
class FrameWriter : public testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(watch.ok());
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        saver.reset();
        ASSERT_EQ(chdir(oldDir.c_str()), 0);
    }

    std::vector<unsigned char> releaseInto(HeldFile& held, const std::string& name) {
        std::vector<unsigned char> bytes = held.release(kGenerous);
        std::ofstream out((scratch / name).string(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        return bytes;
    }

    fs::path oldDir = fs::current_path();
    TempDir dir;
    TempDir scratch;  // outside the watched folder
    FolderWatch watch{dir.path().string()};
    std::unique_ptr<ImageSaver> saver;
};

TEST_F(FrameWriter, FramesAreWrittenOldestFirstEachUnderItsOwnNumber) {
    saver = std::make_unique<ImageSaver>();
    const struct {
        unsigned long number;
        int level;
    } frames[] = {{5, 40}, {3, 120}, {5, 200}};
    for (const auto& f : frames) {
        ofPixels pixels = grey(f.level);
        saver->update(pixels, f.number);
    }
    EXPECT_EQ(watch.next(3, kGenerous), jpgs({5, 3, 5}));
    EXPECT_NEAR(meanLevel(dir / "3.jpg"), 120, 2);
    EXPECT_NEAR(meanLevel(dir / "5.jpg"), 200, 2);  // the second 5 came last
    EXPECT_EQ(listDir(dir.path().string()).size(), 2u);
}

TEST_F(FrameWriter, TheNameIsTheFrameNumberAsAnUnsigned32BitDecimal) {
    saver = std::make_unique<ImageSaver>();
    const struct {
        unsigned long number;
        const char* file;
    } cases[] = {
        {0, "0.jpg"},
        {4294967295UL, "4294967295.jpg"},
        {1000000UL, "1000000.jpg"},
        // Only the low 32 bits count, on a 64-bit build as on the 32-bit target.
        {static_cast<unsigned long>(std::numeric_limits<std::uint32_t>::max()) + 8UL, "7.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ofPixels pixels = grey(90);
        saver->update(pixels, c.number);
        EXPECT_EQ(watch.next(1, kGenerous), std::vector<std::string>{c.file});
        EXPECT_NEAR(meanLevel(dir / c.file), 90, 2);
    }
}

TEST_F(FrameWriter, UpdateReturnsWhileAFrameIsSavedAndQueuesItsOwnCopy) {
    HeldFile held((dir / "1.jpg").string());
    ASSERT_TRUE(held.ok());
    saver = std::make_unique<ImageSaver>();
    ofPixels first = noise();
    saver->update(first, 1);
    ASSERT_TRUE(held.waitUntilWriting(kGenerous));  // the writer is inside frame 1's save

    // These return while frame 1 is still being written.
    ofPixels pixels = grey(60);
    saver->update(pixels, 2);
    std::fill_n(pixels.getData(), pixels.getTotalBytes(), 250);  // changed after the call
    saver->update(pixels, 3);
    pixels.clear();  // and freed
    first.clear();

    EXPECT_GT(releaseInto(held, "1.jpg").size(), 65536u);
    EXPECT_EQ(decodeImageRgb(scratch / "1.jpg").getWidth(), 1024u);
    EXPECT_EQ(watch.next(3, kGenerous), jpgs({1, 2, 3}));
    EXPECT_NEAR(meanLevel(dir / "2.jpg"), 60, 2);
    EXPECT_NEAR(meanLevel(dir / "3.jpg"), 250, 2);
}

TEST_F(FrameWriter, LaterFramesOfOtherSizesKeepTheirOwnSizeAndPixels) {
    // Later frames are copied into the memory of frames saved before them.
    const struct {
        std::size_t width, height;
        int level;
    } frames[] = {{64, 48, 30}, {32, 24, 90}, {96, 20, 150}, {64, 48, 210}, {16, 16, 60}};
    saver = std::make_unique<ImageSaver>();
    unsigned long number = 1;
    for (const auto& f : frames) {
        SCOPED_TRACE(number);
        ofPixels pixels = grey(f.level, f.width, f.height);
        saver->update(pixels, number);
        const std::string file = std::to_string(number++) + ".jpg";
        ASSERT_EQ(watch.next(1, kGenerous), std::vector<std::string>{file});
        const ofPixels decoded = decodeImageRgb(dir / file);
        EXPECT_EQ(decoded.getWidth(), f.width);
        EXPECT_EQ(decoded.getHeight(), f.height);
        EXPECT_NEAR(meanLevel(dir / file), f.level, 2);
    }
}

TEST_F(FrameWriter, EmptyPixelsArePassedOnAndWriteNoFile) {
    LogRecorder log;
    saver = std::make_unique<ImageSaver>();
    ofPixels empty;
    saver->update(empty, 7);
    ofPixels pixels = grey(100);
    saver->update(pixels, 8);
    EXPECT_EQ(watch.next(1, kGenerous), jpgs({8}));
    EXPECT_FALSE(fs::exists(dir / "7.jpg"));
    EXPECT_EQ(log.count(OF_LOG_ERROR, "pixels are not allocated"), 1u);
    EXPECT_EQ(log.count(OF_LOG_ERROR, "7.jpg"), 1u);
}

TEST_F(FrameWriter, DestructionReturnsPromptly) {
    struct Case {
        const char* what;
        std::function<void(FrameWriter&)> before;
        std::size_t files;
    };
    const Case cases[] = {
        {"right after construction", [](FrameWriter&) {}, 0},
        {"while waiting",
         [](FrameWriter& t) {
             ofPixels pixels = grey(10);
             t.saver->update(pixels, 1);
             EXPECT_EQ(t.watch.next(1, kGenerous), jpgs({1}));
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        saver = std::make_unique<ImageSaver>();
        c.before(*this);
        mustReturnWithin([this] { saver.reset(); });
        EXPECT_EQ(listDir(dir.path().string()).size(), c.files);
    }
}

TEST_F(FrameWriter, DestructionWhileSavingFinishesThatFrameAndDropsTheRest) {
    HeldFile held((dir / "1.jpg").string());
    ASSERT_TRUE(held.ok());
    // Destroyed in place, on a thread of its own, while this one watches its
    // running flag: the storage outlives the destructor.
    std::optional<ImageSaver> writer(std::in_place);
    ImageSaver* raw = &*writer;
    ofPixels first = noise();
    raw->update(first, 1);
    ASSERT_TRUE(held.waitUntilWriting(kGenerous));
    for (unsigned long n : {2UL, 3UL}) {
        ofPixels pixels = grey(50);
        raw->update(pixels, n);
    }
    std::thread destroyer([&writer] { writer.reset(); });
    // The destructor sets its stop before it waits, and its wait clears the
    // running flag: once that is clear, the held frame may finish.
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (raw->isThreadRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_GT(releaseInto(held, "1.jpg").size(), 65536u);
    destroyer.join();
    EXPECT_EQ(watch.drain(), jpgs({1}));  // the held frame, and nothing after it
    EXPECT_FALSE(fs::exists(dir / "2.jpg"));
    EXPECT_FALSE(fs::exists(dir / "3.jpg"));
}

// Frames of `bytes` each that the writer takes on top of `heldBefore` bytes
// it holds already: everything it holds counts against one budget.
std::size_t keptFrames(std::size_t bytes, std::size_t heldBefore) {
    const std::size_t budget = ImageSaver::budgetFor(bytes, ImageSaver::machineByteBudget());
    return (budget - heldBefore) / bytes;
}

TEST(FrameWriterBudget, IsTheSmallerOf256MiBAndAnEighthOfTheMachinesMemory) {
    testing_support::expectTheSmallerOf256MiBAndAnEighthOfTheMemory<ImageSaver>();
}

TEST(FrameWriterBudget, IsNeverLessThanOneBatchAndTheFrameInTheSave) {
    testing_support::expectAtLeastOneBatchAndTheFrameInTheSave<ImageSaver>();
}

TEST_F(FrameWriter, TheQueueDropsNewFramesAtItsBoundAndWarnsOncePerRunOfDrops) {
    LogRecorder log;
    const std::size_t budget = ImageSaver::machineByteBudget();
    const std::size_t width = 2048;
    struct Case {
        const char* what;
        std::size_t height;
    };
    const Case cases[] = {
        {"the byte budget decides", budget / (width * 3 * 31)},  // 8 MiB frames at 256 MiB
        {"one batch and the frame in the save at the least", budget / (width * 3 * 8)},
    };
    HeldFile held1((dir / "1.jpg").string());
    HeldFile held2((dir / "2.jpg").string());
    HeldFile* held[] = {&held1, &held2};
    saver = std::make_unique<ImageSaver>();
    unsigned long number = 100;
    std::size_t warnings = 0;
    for (std::size_t round = 0; round < 2; ++round) {
        const Case& c = cases[round];
        SCOPED_TRACE(c.what);
        const std::size_t bytes = width * c.height * 3;
        // Hold the writer inside one save while the queue fills: it holds
        // that frame, and the frames before it have been saved and freed or
        // kept for frames of their own size only.
        ofPixels blocker = noise();
        saver->update(blocker, round + 1);
        ASSERT_TRUE(held[round]->waitUntilWriting(kGenerous));
        const std::size_t kept = keptFrames(bytes, blocker.getTotalBytes());
        if (round == 0) {
            ASSERT_GT(kept + 1, ImageSaver::fewestFrames);
        } else {
            ASSERT_GT(ImageSaver::fewestFrames * bytes, budget);
            ASSERT_EQ(kept + 1, ImageSaver::fewestFrames);  // the frame in the save is one
        }
        const unsigned long first = number;
        for (std::size_t i = 0; i < kept + 2; ++i) {
            ofPixels pixels = grey(static_cast<int>(20 + i * 5 % 200), width, c.height);
            saver->update(pixels, number++);
            EXPECT_EQ(log.count(OF_LOG_WARNING, "frame queue full"), warnings + (i < kept ? 0 : 1));
            EXPECT_LE(saver->bytesHeld(), ImageSaver::budgetFor(bytes, budget));
        }
        ++warnings;
        for (const auto& line : log.lines()) EXPECT_EQ(line.module, "ImageSaver");
        EXPECT_EQ(log.count(OF_LOG_WARNING, "running but behind"), warnings);

        EXPECT_GT(held[round]->release(kGenerous).size(), 65536u);
        std::vector<std::string> expected = jpgs({round + 1});
        const std::vector<std::string> kept_names = jpgRange(first, first + kept - 1);
        expected.insert(expected.end(), kept_names.begin(), kept_names.end());
        EXPECT_EQ(watch.next(kept + 1, kGenerous), expected);
        EXPECT_FALSE(fs::exists(dir / (std::to_string(first + kept) + ".jpg")));
    }
}

// The whole of what the writer holds on a board, at the budget that board
// gets, measured by the allocator rather than asked of the writer: the heap's
// growth from before the first frame, with frames saved and their memory
// kept, then the writer held inside one save while 200 full-size frames are
// handed in. Beside the writer's own, the growth holds the encoder's bitmap of
// the frame in the save (one frame) and its state.
class FrameWriterOnABoard : public FrameWriter,
                            public testing::WithParamInterface<testing_support::Board> {};

TEST_P(FrameWriterOnABoard, EverythingItHoldsStaysWithinItsBound) {
    const testing_support::Board& board = GetParam();
    const std::size_t width = board.width, height = board.height, frames = board.frames;
    const testing_support::BoardBound<ImageSaver> bound(board);
    EXPECT_EQ(bound.bound / bound.frameBytes, frames);
    const std::string crowded = bound.crowded();
    if (!crowded.empty()) GTEST_SKIP() << crowded;
    LogRecorder log;
    HeldFile held((dir / "1.jpg").string());
    ASSERT_TRUE(held.ok());
    ofPixels blocker = noise(width, height);
    ofPixels pixels = grey(80, width, height);
    testing_support::HeldPeak peak(testing_support::heapBytesInUse());
    saver = std::make_unique<ImageSaver>(bound.budget);
    // One at a time: at 3840 x 2160 the bound is ten frames.
    for (unsigned long n = 1001; n <= 1012; ++n) {
        saver->update(pixels, n);
        ASSERT_EQ(watch.next(1, kGenerous), jpgs({n}));
    }
    saver->update(blocker, 1);
    ASSERT_TRUE(held.waitUntilWriting(kGenerous));
    peak.note(*saver);
    for (unsigned long n = 2; n <= 201; ++n) {
        saver->update(pixels, n);
        peak.note(*saver);
    }
    peak.expectFrames(board, frames, bound.frameBytes, bound.bound);
    EXPECT_EQ(log.count(OF_LOG_WARNING, "frame queue full"), 1u);

    // On the disc: frame 1 and the frames that fitted beside it (in the
    // memory of the kept buffers first), then nothing until the next frame.
    EXPECT_GT(releaseInto(held, "1.jpg").size(), 65536u);
    EXPECT_EQ(watch.next(frames, kGenerous), jpgRange(1, frames));
    saver->update(pixels, 999);
    EXPECT_EQ(watch.next(1, kGenerous), jpgs({999}));
    EXPECT_EQ(listDir(dir.path().string()).size(), 12 + frames + 1);
}

INSTANTIATE_TEST_SUITE_P(Boards, FrameWriterOnABoard, testing::ValuesIn(testing_support::kBoards),
                         testing_support::boardName);

// A frame whose pixels tell its level, and that compresses badly enough to
// fill a small disc within a few files.
ofPixels noisyLevel(int level, std::size_t width, std::size_t height, unsigned seed) {
    ofPixels pixels;
    pixels.allocate(width, height, 3);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < pixels.getTotalBytes(); ++i) {
        pixels[i] = static_cast<unsigned char>(level - 24 + static_cast<int>(random() % 49));
    }
    return pixels;
}

// Forty frames on a disc of 420 KB: those that fit are there whole, the others
// leave nothing or the older file of their name, each failure logged.
TEST(FrameWriterOnAFullDisc, EveryFileIsWholeOrAsItWas) {
    const fs::path oldDir = fs::current_path();
    testing_support::SmallDisc disc(420 * 1024);
    if (!disc.isTmpfs()) GTEST_SKIP() << "no full disc can be had: " << disc.refusal();
    ASSERT_EQ(chdir(disc.path().c_str()), 0);
    std::vector<testing_support::SaveOnDisc> saves;
    for (unsigned long n = 1; n <= 40; ++n) {
        // Every fourth frame is far larger than the disc.
        const bool large = n % 4 == 0;
        saves.push_back({std::to_string(n) + ".jpg", large ? 640u : 160u, large ? 480u : 120u,
                         static_cast<int>(40 + n * 4), std::nullopt});
    }
    for (unsigned long n : {2UL, 20UL, 39UL}) {
        auto& save = saves[n - 1];
        ASSERT_TRUE(ofSaveImage(grey(200, 16, 16), save.name));
        save.older = testing_support::readBytes(save.name);
    }
    // Saved last, oldest first, and written in place whatever the disc
    // holds: once it is written, every frame before it has been tried.
    HeldFile last("999.jpg");
    ASSERT_TRUE(last.ok());
    LogRecorder log;
    {
        ImageSaver saver;
        for (unsigned long n = 1; n <= 40; ++n) {
            const auto& save = saves[n - 1];
            ofPixels pixels = noisyLevel(save.level, save.width, save.height, n);
            saver.update(pixels, n);
        }
        ofPixels pixels = grey(10);
        saver.update(pixels, 999);
        ASSERT_TRUE(last.waitUntilWriting(kGenerous));
        EXPECT_FALSE(last.release(kGenerous).empty());
    }
    const auto outcome = testing_support::expectWholeOrUntouched(disc, saves, log.lines(), "",
                                                                 disc.fullReason(), {"999.jpg"});
    std::cout << outcome.written << " written, " << outcome.keptOlder << " older kept, "
              << outcome.absent << " left no file\n";
    EXPECT_GT(outcome.written, 0u);
    EXPECT_GT(outcome.keptOlder, 0u);
    EXPECT_GT(outcome.absent, 0u);
    ASSERT_EQ(chdir(oldDir.c_str()), 0);
}

}  // namespace
