// The capture writer: batches of more than 8 frames written newest first,
// Start / Stop / Append, the destructor, and the fill queue's bound. Real
// JPEG files in a temporary folder, decoded back; the order of writing is read
// from the kernel's file events, and a named pipe holds the writer inside one
// save when a test needs it there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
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
const std::string kRefused = " - Cannot start, thread already running.";

// Frame i is a flat grey of its own level, so that every decoded file tells
// which frame it holds.
int levelOf(int index) {
    return (5 + 12 * index) % 250;
}

Pixels greyFrame(const fs::path& file, int level, std::size_t width = 32, std::size_t height = 24) {
    Pixels frame;
    frame.pixels.allocate(width, height, 3);
    std::fill_n(frame.pixels.getData(), frame.pixels.getTotalBytes(),
                static_cast<unsigned char>(level));
    frame.fileName = file.string();
    return frame;
}

// Noise does not compress: its JPEG is far larger than a pipe's buffer.
Pixels noiseFrame(const fs::path& file, std::size_t width = 1024, std::size_t height = 1024) {
    Pixels frame;
    frame.pixels = testing_support::noisePixels(width, height, 7);
    frame.fileName = file.string();
    return frame;
}

std::string name(int index) {
    return "frame" + std::to_string(index) + ".jpg";
}

std::vector<std::string> names(std::initializer_list<int> indices) {
    std::vector<std::string> out;
    for (int i : indices) out.push_back(name(i));
    return out;
}

std::vector<std::string> newestFirst(int newest, int oldest) {
    std::vector<std::string> out;
    for (int i = newest; i >= oldest; --i) out.push_back(name(i));
    return out;
}

void expectHolds(const fs::path& file, int level) {
    SCOPED_TRACE(file.string());
    EXPECT_NEAR(meanLevel(file), level, 2);
}

// A writer and the folder it writes to, watched.
struct Rig {
    void appendFrames(int first, int last) {
        for (int i = first; i <= last; ++i) saver->append(greyFrame(dir / name(i), levelOf(i)));
    }

    TempDir dir;
    TempDir scratch;  // outside the watched folder
    FolderWatch watch{dir.path().string()};
    std::unique_ptr<ImageSaver> saver = std::make_unique<ImageSaver>();
};

class CaptureWriter : public testing::Test, protected Rig {
  protected:
    void SetUp() override { ASSERT_TRUE(watch.ok()); }
};

TEST_F(CaptureWriter, EightFramesWriteNothingAndTheNinthWritesAllNewestFirst) {
    // A first batch, held inside its newest frame's save while eight more
    // frames are appended behind it.
    HeldFile held((dir / name(109)).string());
    ASSERT_TRUE(held.ok());
    saver->start();
    appendFrames(101, 108);
    saver->append(noiseFrame(dir / name(109)));
    ASSERT_TRUE(held.waitUntilWriting(kGenerous));
    appendFrames(1, 8);
    EXPECT_FALSE(held.release(kGenerous).empty());
    EXPECT_EQ(watch.next(9, kGenerous), newestFirst(109, 101));
    // Once the last frame of a batch is saved the writer looks at the fill
    // queue before it tests for a stop: with eight there it must not take
    // them. Had it taken them, it would write one before ending (a stop lands
    // between two frames) or write them first on its next run.
    saver->stop();
    saver->waitForThread(true, -1);
    EXPECT_TRUE(watch.drain().empty());
    saver->start();
    appendFrames(9, 9);
    EXPECT_EQ(watch.next(9, kGenerous), newestFirst(9, 1));
    for (int i = 1; i <= 9; ++i) expectHolds(dir / name(i), levelOf(i));
}

TEST_F(CaptureWriter, FramesAppendedWhileOffAreOneBatchOnStart) {
    appendFrames(1, 20);
    EXPECT_FALSE(saver->isThreadRunning());
    saver->start();
    EXPECT_EQ(watch.next(20, kGenerous), newestFirst(20, 1));
    for (int i = 1; i <= 20; ++i) expectHolds(dir / name(i), levelOf(i));
}

TEST_F(CaptureWriter, StartWhileRunningChangesNothingAndLogsNothing) {
    LogRecorder log;
    saver->start();
    saver->start();
    appendFrames(1, 9);
    saver->start();
    EXPECT_EQ(watch.next(9, kGenerous), newestFirst(9, 1));
    EXPECT_EQ(log.count(kRefused), 0u);
    EXPECT_EQ(log.count(OF_LOG_WARNING, ""), 0u);
}

TEST_F(CaptureWriter, StopWhileSavingFinishesThatFrameAndTheNextRunSavesTheRest) {
    LogRecorder log;
    HeldFile held((dir / name(9)).string());
    ASSERT_TRUE(held.ok());
    saver->start();
    appendFrames(1, 8);
    saver->append(noiseFrame(dir / name(9)));
    ASSERT_TRUE(held.waitUntilWriting(kGenerous));  // the writer is inside frame 9's save

    saver->stop();
    EXPECT_FALSE(saver->isThreadRunning());
    // Stop and Start in one update while a frame is being saved: refused.
    saver->start();
    EXPECT_EQ(log.count(OF_LOG_WARNING, kRefused), 1u);
    EXPECT_FALSE(saver->isThreadRunning());

    const std::vector<unsigned char> jpeg = held.release(kGenerous);
    ASSERT_GT(jpeg.size(), 65536u);  // the whole frame was written
    {
        std::ofstream out((scratch / "held.jpg").string(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<long>(jpeg.size()));
    }
    const ofPixels decoded = decodeImageRgb(scratch / "held.jpg");
    EXPECT_EQ(decoded.getWidth(), 1024u);
    EXPECT_EQ(decoded.getHeight(), 1024u);

    saver->waitForThread(true, -1);  // the run ends after that frame
    EXPECT_EQ(watch.drain(), names({9}));
    EXPECT_EQ(listDir(dir.path().string()).size(), 1u);

    saver->start();  // a later Start: the rest of the batch, newest first
    EXPECT_EQ(watch.next(8, kGenerous), newestFirst(8, 1));
    for (int i = 1; i <= 8; ++i) expectHolds(dir / name(i), levelOf(i));
    EXPECT_EQ(log.count(kRefused), 1u);
}

TEST_F(CaptureWriter, SameNameInOneBatchEndsWithTheOlderFrame) {
    saver->start();
    saver->append(greyFrame(dir / "same.jpg", 40));
    appendFrames(2, 8);
    saver->append(greyFrame(dir / "same.jpg", 200));
    std::vector<std::string> order = newestFirst(8, 2);
    order.insert(order.begin(), "same.jpg");
    order.push_back("same.jpg");
    EXPECT_EQ(watch.next(9, kGenerous), order);
    expectHolds(dir / "same.jpg", 40);
}

TEST_F(CaptureWriter, SameNameInTwoBatchesEndsWithTheLaterBatch) {
    saver->start();
    saver->append(greyFrame(dir / "same.jpg", 40));
    appendFrames(2, 9);
    EXPECT_EQ(watch.next(9, kGenerous).back(), "same.jpg");
    saver->append(greyFrame(dir / "same.jpg", 200));
    appendFrames(11, 18);
    EXPECT_EQ(watch.next(9, kGenerous).back(), "same.jpg");
    expectHolds(dir / "same.jpg", 200);
}

TEST_F(CaptureWriter, LaterBatchesOfOtherSizesKeepTheirOwnSizeAndPixels) {
    // Later frames are copied into the memory of frames saved before them.
    const struct { std::size_t width, height; } sizes[] = {{64, 48}, {32, 24}, {96, 20}, {64, 48}};
    saver->start();
    int index = 1;
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const int first = index;
        for (int i = 0; i < 9; ++i, ++index) {
            saver->append(
                greyFrame(dir / name(index), levelOf(index % 20), size.width, size.height));
        }
        ASSERT_EQ(watch.next(9, kGenerous), newestFirst(index - 1, first));
        for (int i = first; i < index; ++i) {
            const ofPixels decoded = decodeImageRgb(dir / name(i));
            EXPECT_EQ(decoded.getWidth(), size.width);
            EXPECT_EQ(decoded.getHeight(), size.height);
            expectHolds(dir / name(i), levelOf(i % 20));
        }
    }
}

TEST_F(CaptureWriter, AFrameWithEmptyPixelsWritesNoFileAndTheBatchGoesOn) {
    LogRecorder log;
    saver->start();
    appendFrames(1, 4);
    Pixels empty;
    empty.fileName = (dir / "empty.jpg").string();
    saver->append(empty);
    appendFrames(6, 9);
    EXPECT_EQ(watch.next(8, kGenerous), names({9, 8, 7, 6, 4, 3, 2, 1}));
    EXPECT_FALSE(fs::exists(dir / "empty.jpg"));
    EXPECT_EQ(log.count(OF_LOG_ERROR, "pixels are not allocated"), 1u);
}

TEST(CaptureWriterDestruction, ReturnsPromptlyAndDropsWhatIsQueued) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> before;
        std::size_t filesAfter;
    };
    const Case cases[] = {
        {"never started", [](Rig&) {}, 0},
        {"never started, 20 frames queued", [](Rig& r) { r.appendFrames(1, 20); }, 0},
        {"waiting with 5 frames queued",
         [](Rig& r) {
             r.saver->start();
             r.appendFrames(1, 5);
         },
         0},
        {"waiting after a written batch, 8 frames queued",
         [](Rig& r) {
             r.saver->start();
             r.appendFrames(1, 9);
             EXPECT_EQ(r.watch.next(9, kGenerous).size(), 9u);
             r.appendFrames(10, 17);
         },
         9},
        {"stopped in the middle of a batch, the rest queued",
         [](Rig& r) {
             HeldFile held((r.dir / name(9)).string());
             r.saver->start();
             r.appendFrames(1, 8);
             r.saver->append(noiseFrame(r.dir / name(9)));
             ASSERT_TRUE(held.waitUntilWriting(kGenerous));
             r.saver->stop();
             EXPECT_FALSE(held.release(kGenerous).empty());
             r.saver->waitForThread(true, -1);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_TRUE(rig.watch.ok());
        c.before(rig);
        mustReturnWithin([&rig] { rig.saver.reset(); });
        EXPECT_EQ(listDir(rig.dir.path().string()).size(), c.filesAfter);
    }
}

TEST_F(CaptureWriter, DestructionWhileSavingFinishesThatFrameAndDropsTheRest) {
    HeldFile held((dir / name(9)).string());
    ASSERT_TRUE(held.ok());
    // Destroyed in place, on a thread of its own, while this one watches its
    // running flag: the storage outlives the destructor.
    std::optional<ImageSaver> writer(std::in_place);
    ImageSaver* raw = &*writer;
    raw->start();
    for (int i = 1; i <= 8; ++i) raw->append(greyFrame(dir / name(i), levelOf(i)));
    raw->append(noiseFrame(dir / name(9)));
    ASSERT_TRUE(held.waitUntilWriting(kGenerous));
    std::thread destroyer([&writer] { writer.reset(); });
    // The destructor's stop comes first: then the held frame is let go.
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (raw->isThreadRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_GT(held.release(kGenerous).size(), 65536u);
    destroyer.join();
    EXPECT_EQ(watch.drain(), names({9}));
    EXPECT_EQ(listDir(dir.path().string()).size(), 1u);  // frames 8 to 1 were dropped
}

// The bound: frames of `bytes` each, appended to a new writer that is off,
// are kept up to this count (everything it holds counts, but it holds
// nothing else yet).
std::size_t keptFrames(std::size_t bytes) {
    return ImageSaver::budgetFor(bytes, ImageSaver::machineByteBudget()) / bytes;
}

TEST(CaptureWriterBudget, IsTheSmallerOf256MiBAndAnEighthOfTheMachinesMemory) {
    testing_support::expectTheSmallerOf256MiBAndAnEighthOfTheMemory<ImageSaver>();
}

TEST(CaptureWriterBudget, IsNeverLessThanOneBatchAndTheFrameInTheSave) {
    testing_support::expectAtLeastOneBatchAndTheFrameInTheSave<ImageSaver>();
}

TEST_F(CaptureWriter, TheFillQueueDropsNewFramesAtTheByteBudgetAndWarnsOncePerRunOfDrops) {
    LogRecorder log;
    // About 31 frames to the budget: 8 MiB frames at 256 MiB.
    const std::size_t width = 2048;
    const std::size_t height = ImageSaver::machineByteBudget() / (width * 3 * 31);
    const int kept = static_cast<int>(keptFrames(width * height * 3));
    ASSERT_GT(kept, static_cast<int>(ImageSaver::fewestFrames));  // the budget decides
    auto appendBig = [&](int first, int last) {
        for (int i = first; i <= last; ++i) {
            saver->append(greyFrame(dir / name(i), levelOf(i % 12), width, height));
        }
    };
    appendBig(1, kept + 3);  // three too many
    EXPECT_EQ(log.count(OF_LOG_WARNING, "capture queue full"), 1u);
    EXPECT_EQ(log.count(OF_LOG_WARNING, "the writer is off: send \"/capturing\" true"), 1u);
    for (const auto& line : log.lines()) EXPECT_EQ(line.module, "ImageSaver");

    saver->start();
    EXPECT_EQ(watch.next(static_cast<std::size_t>(kept), kGenerous), newestFirst(kept, 1));
    saver->stop();
    saver->waitForThread(true, -1);
    EXPECT_TRUE(watch.drain().empty());  // the dropped frames never came
    expectHolds(dir / name(kept), levelOf(kept % 12));

    // Frames were taken since: the next run of drops is reported again, once.
    // The memory kept from the last batch counts, and is reused first.
    appendBig(100, 100 + kept + 1);
    EXPECT_EQ(log.count(OF_LOG_WARNING, "capture queue full"), 2u);
    EXPECT_LE(saver->bytesHeld(), ImageSaver::machineByteBudget());
    saver->start();
    EXPECT_EQ(watch.next(static_cast<std::size_t>(kept), kGenerous),
              newestFirst(100 + kept - 1, 100));
}

// Frames so large that eight fill the budget: ten are still taken, a batch
// and the frame to be saved, and the eleventh is dropped. A small budget of
// its own keeps the test light on any board.
TEST_F(CaptureWriter, TheFillQueueAlwaysHoldsOneBatchAndTheFrameInTheSave) {
    LogRecorder log;
    const std::size_t budget = std::size_t{16} << 20;
    const std::size_t width = 2048, height = budget / (width * 3 * 8), bytes = width * height * 3;
    saver = std::make_unique<ImageSaver>(budget);
    for (std::size_t i = 1; i <= 11; ++i) {
        SCOPED_TRACE(i);
        saver->append(greyFrame(dir / name(static_cast<int>(i)), 30, width, height));
        EXPECT_EQ(log.count(OF_LOG_WARNING, "capture queue full"), i <= 10 ? 0u : 1u);
        EXPECT_EQ(saver->bytesHeld(), std::min<std::size_t>(i, 10) * bytes);
    }
    saver->start();
    EXPECT_EQ(watch.next(10, kGenerous), newestFirst(10, 1));
}

// The whole of what the writer holds on a board, at the budget that board
// gets, measured by the allocator rather than asked of the writer: the heap's
// growth from before the first frame, with a batch saved and its memory kept,
// then the writer held inside the newest frame of the next batch while 200
// full-size frames are appended. Beside the writer's own, the growth holds
// the encoder's bitmap of the frame in the save (one frame) and its state.
class CaptureWriterOnABoard : public CaptureWriter,
                              public testing::WithParamInterface<testing_support::Board> {};

TEST_P(CaptureWriterOnABoard, EverythingItHoldsStaysWithinItsBound) {
    const testing_support::Board& board = GetParam();
    const std::size_t width = board.width, height = board.height, frames = board.frames;
    const testing_support::BoardBound<ImageSaver> bound(board);
    EXPECT_EQ(bound.bound / bound.frameBytes, frames);
    const std::string crowded = bound.crowded();
    if (!crowded.empty()) GTEST_SKIP() << crowded;
    saver = std::make_unique<ImageSaver>(bound.budget);
    LogRecorder log;
    HeldFile held((dir / name(9)).string());
    ASSERT_TRUE(held.ok());
    Pixels blocker = noiseFrame(dir / name(9), width, height);
    Pixels frame = greyFrame(dir / name(0), 80, width, height);
    auto appendAs = [&](int index) {
        frame.fileName = (dir / name(index)).string();
        saver->append(frame);
    };
    testing_support::HeldPeak peak(testing_support::heapBytesInUse());
    saver->start();
    for (int i = 1001; i <= 1009; ++i) appendAs(i);
    ASSERT_EQ(watch.next(9, kGenerous), newestFirst(1009, 1001));
    for (int i = 1; i <= 8; ++i) appendAs(i);
    saver->append(blocker);
    ASSERT_TRUE(held.waitUntilWriting(kGenerous));
    peak.note(*saver);
    for (int i = 10; i <= 209; ++i) {
        appendAs(i);
        peak.note(*saver);
    }
    peak.expectFrames(board, frames, bound.frameBytes, bound.bound);
    EXPECT_EQ(log.count(OF_LOG_WARNING, "capture queue full"), 1u);
    EXPECT_EQ(log.count(OF_LOG_WARNING, "running but behind"), 1u);

    // On the disc: the held batch; the frames that fitted beside it, at once
    // if they make a batch, else with the next frames that do.
    const int fitted = static_cast<int>(frames) - 9;
    ASSERT_GE(fitted, 1);
    EXPECT_FALSE(held.release(kGenerous).empty());
    EXPECT_EQ(watch.next(9, kGenerous), newestFirst(9, 1));
    std::vector<std::string> expected;
    int last = 300;
    if (fitted > 8) {
        EXPECT_EQ(watch.next(static_cast<std::size_t>(fitted), kGenerous),
                  newestFirst(9 + fitted, 10));
        last = 309;
        expected = newestFirst(309, 301);
    } else {
        last = 300 + 9 - fitted;
        expected = newestFirst(last, 301);
        const std::vector<std::string> waiting = newestFirst(9 + fitted, 10);
        expected.insert(expected.end(), waiting.begin(), waiting.end());
    }
    for (int i = 301; i <= last; ++i) appendAs(i);
    EXPECT_EQ(watch.next(9, kGenerous), expected);
    EXPECT_EQ(listDir(dir.path().string()).size(),
              9 + 9 + static_cast<std::size_t>(fitted) + static_cast<std::size_t>(last - 300));
}

INSTANTIATE_TEST_SUITE_P(Boards, CaptureWriterOnABoard, testing::ValuesIn(testing_support::kBoards),
                         testing_support::boardName);

// A frame whose pixels tell its level, and that compresses badly enough to
// fill a small disc within a few files.
Pixels noisyLevel(const fs::path& file, int level, std::size_t width, std::size_t height,
                  unsigned seed) {
    Pixels frame;
    frame.pixels.allocate(width, height, 3);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < frame.pixels.getTotalBytes(); ++i) {
        frame.pixels[i] = static_cast<unsigned char>(level - 24 + static_cast<int>(random() % 49));
    }
    frame.fileName = file.string();
    return frame;
}

// Forty captures on a disc of 420 KB: those that fit are there whole, the
// others leave nothing or the older file of their name, each failure logged.
TEST(CaptureWriterOnAFullDisc, EveryFileIsWholeOrAsItWas) {
    testing_support::SmallDisc disc(420 * 1024);
    if (!disc.isTmpfs()) GTEST_SKIP() << "no full disc can be had: " << disc.refusal();
    std::vector<testing_support::SaveOnDisc> saves;
    for (int n = 1; n <= 40; ++n) {
        // Every fourth frame is far larger than the disc.
        const bool large = n % 4 == 0;
        saves.push_back(
            {name(n), large ? 640u : 160u, large ? 480u : 120u, 40 + n * 4, std::nullopt});
    }
    for (int n : {2, 20, 39}) {
        auto& save = saves[static_cast<std::size_t>(n - 1)];
        Pixels older = greyFrame(disc / save.name, 200, 16, 16);
        ASSERT_TRUE(ofSaveImage(older.pixels, older.fileName));
        save.older = testing_support::readBytes(older.fileName);
    }
    // One batch, newest first: the oldest frame, written in place whatever
    // the disc holds, comes last, when every other frame has been tried.
    HeldFile last((disc / "last.jpg").string());
    ASSERT_TRUE(last.ok());
    LogRecorder log;
    {
        ImageSaver saver;
        saver.append(greyFrame(disc / "last.jpg", 10));
        for (const auto& save : saves) {
            saver.append(noisyLevel(disc / save.name, save.level, save.width, save.height,
                                    static_cast<unsigned>(save.level)));
        }
        saver.start();
        ASSERT_TRUE(last.waitUntilWriting(kGenerous));
        EXPECT_FALSE(last.release(kGenerous).empty());
    }
    const auto outcome = testing_support::expectWholeOrUntouched(
        disc, saves, log.lines(), disc.path().string() + "/", disc.fullReason(), {"last.jpg"});
    std::cout << outcome.written << " written, " << outcome.keptOlder << " older kept, "
              << outcome.absent << " left no file\n";
    EXPECT_GT(outcome.written, 0u);
    EXPECT_GT(outcome.keptOlder, 0u);
    EXPECT_GT(outcome.absent, 0u);
}

}  // namespace
