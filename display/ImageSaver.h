// The capture writer: frames captured on the main thread wait in a fill queue;
// the writer thread takes the whole queue over once it holds more than
// batchThreshold frames and saves that batch, newest first, without a lock
// (taking it only between two frames, to hand a saved frame's memory back).
//
// Header-only on purpose: its code belongs to the program's entry unit.
#pragma once

#include <unistd.h>  // Required for: sysconf()

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ofMain.h"

// One captured frame: its own copy of the canvas (RGB, top row first, rows
// back to back) and the path it is saved under.
struct Pixels {
    ofPixels_<unsigned char> pixels;
    std::string fileName;
};

class ImageSaver : public ofThread {
  public:
    // One budget over every byte of pixels the writer holds: the frames of
    // both queues (the one being saved among them) and the buffers kept for
    // reuse. It is the smaller of 256 MiB and an eighth of the machine's
    // memory, but never less than one batch and the frame being saved
    // (fewestFrames) of the frame being appended, so that a batch can always
    // form behind a save, whatever the frames' size. A frame that would pass
    // it is dropped; nothing else is ever dropped.
    static constexpr std::size_t byteBudgetCeiling = std::size_t{256} << 20;
    static constexpr std::size_t fewestFrames = 10;
    // Buffers of saved frames kept for reuse by later appends (one batch).
    static constexpr std::size_t spareFrames = 9;

    // The budget on a machine of `physicalBytes` of memory, before the floor
    // of fewestFrames. 64-bit on purpose: the target's size_t is 32 bits.
    static std::size_t byteBudgetFor(std::uint64_t physicalBytes) {
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(byteBudgetCeiling, physicalBytes / 8));
    }
    // The budget on this machine.
    static std::size_t machineByteBudget() {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0) return byteBudgetCeiling;
        return byteBudgetFor(static_cast<std::uint64_t>(pages) *
                             static_cast<std::uint64_t>(pageSize));
    }
    // The bound for frames of `frameBytes` each under a machine's budget: the
    // floor of fewestFrames where that is more. The floor saturates instead of
    // wrapping: on a 32-bit size_t ten frames of 430 MB do not fit.
    static std::size_t budgetFor(std::size_t frameBytes, std::size_t machineBudget) {
        constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
        const std::size_t least =
            frameBytes > most / fewestFrames ? most : frameBytes * fewestFrames;
        return std::max(machineBudget, least);
    }

    ImageSaver() : ImageSaver(machineByteBudget()) {}
    // Held to `machineBudget` in place of this machine's: the bound another
    // board would get, byteBudgetFor(its memory).
    explicit ImageSaver(std::size_t machineBudget) : byteBudget(machineBudget) {}

    // Stops the writer, waits for its run to end, then drops every frame
    // still queued.
    ~ImageSaver() {
        std::unique_lock<std::mutex> lock(mutex);
        stopThread();
        wakeup.notify_all();
        lock.unlock();
        waitForThread(true, -1);
    }

    // Bytes of pixels held now: both queues and the kept buffers.
    std::size_t bytesHeld() {
        std::lock_guard<std::mutex> lock(mutex);
        return heldBytes;
    }

    // Starts the writer thread unless it runs already (then nothing, no warning).
    void start() {
        if (!isThreadRunning()) startThread();
    }

    // Asks a running writer to end after the frame it is saving.
    void stop() {
        if (!isThreadRunning()) return;
        std::lock_guard<std::mutex> lock(mutex);
        stopThread();
        wakeup.notify_all();
    }

    // Queues a copy of the frame whether or not the writer runs.
    void append(const Pixels& frame) {
        const std::size_t bytes = frame.pixels.getTotalBytes();
        const std::size_t budget = budgetFor(bytes, byteBudget);
        std::vector<ofPixels_<unsigned char>> unused;  // freed after the unlock
        std::optional<Drops> drops;
        {
            std::lock_guard<std::mutex> lock(mutex);
            unused = releaseSparesOfOtherSizes(bytes);
            // Reusing a kept buffer does not grow what is held, so it is
            // done at the bound too.
            const bool reuse = bytes > 0 && !spares.empty();
            if (fits(reuse ? 0 : bytes, budget)) {
                queueCopy(frame, reuse);
            } else {
                drops = noteDrop();
            }
            wakeup.notify_all();
        }
        if (drops) warnOfDrops(*drops, budget);
    }

  private:
    // What the warning of a run of drops tells: what was held when it began.
    struct Drops {
        std::size_t frames = 0;
        std::size_t bytes = 0;
    };

    // A kept buffer is reused only for a frame of its own size, so that every
    // buffer holds exactly the bytes it is counted for; those of another size
    // are given up, to be freed by the caller after the unlock. An empty frame
    // takes no buffer and gives none up. Under the lock.
    std::vector<ofPixels_<unsigned char>> releaseSparesOfOtherSizes(std::size_t bytes) {
        std::vector<ofPixels_<unsigned char>> released;
        if (bytes == 0) return released;
        for (auto spare = spares.begin(); spare != spares.end();) {
            if (spare->getTotalBytes() == bytes) {
                ++spare;
                continue;
            }
            heldBytes -= spare->getTotalBytes();
            released.push_back(std::move(*spare));
            spare = spares.erase(spare);
        }
        return released;
    }

    // Whether `added` more bytes keep what is held within `budget`. Under
    // the lock.
    bool fits(std::size_t added, std::size_t budget) const {
        return added <= budget && heldBytes <= budget - added;
    }

    // Queues the frame's copy: in the newest kept buffer when `reuse`, else
    // in fresh memory. Under the lock.
    void queueCopy(const Pixels& frame, bool reuse) {
        if (!reuse) {
            fillQueue.push_back(frame);
            heldBytes += frame.pixels.getTotalBytes();
        } else {
            // Copied into the memory of a frame already saved: no fresh
            // pages to fault in on the main thread.
            Pixels copy;
            copy.pixels = std::move(spares.back());
            spares.pop_back();
            copy.pixels = frame.pixels;
            copy.fileName = frame.fileName;
            fillQueue.push_back(std::move(copy));
        }
        ++heldFrames;
        dropping = false;
    }

    // Marks a drop; what to warn of when it begins a run of drops. Under the
    // lock.
    std::optional<Drops> noteDrop() {
        const bool first = !dropping;
        dropping = true;
        if (!first) return std::nullopt;
        return Drops{heldFrames, heldBytes};
    }

    // Outside the lock: the log may take a while.
    void warnOfDrops(const Drops& drops, std::size_t budget) {
        ofLogWarning("ImageSaver")
            << "capture queue full (" << drops.frames << " frames queued, " << (drops.bytes >> 20)
            << " of " << (budget >> 20) << " MiB held): dropping new captures; "
            << (isThreadRunning()
                    ? "the writer is running but behind, and takes new ones once it has "
                      "saved a batch"
                    : "the writer is off: send \"/capturing\" true to start it");
    }

    void threadedFunction() override {
        while (isThreadRunning()) {
            if (!writeQueue.empty()) {
                Pixels& newest = writeQueue.back();
                ofSaveImage(newest.pixels, newest.fileName, OF_IMAGE_QUALITY_BEST);
                ofPixels_<unsigned char> saved = std::move(newest.pixels);
                writeQueue.pop_back();
                keepForReuse(std::move(saved));
                // A stop takes effect between two frames of a batch.
                if (!writeQueue.empty()) continue;
            }
            std::unique_lock<std::mutex> lock(mutex);
            while (isThreadRunning() && !batchWaiting()) wakeup.wait(lock);
            if (batchWaiting()) fillQueue.swap(writeQueue);
        }
    }

    // Hands a saved frame's memory over for later appends, or frees it when
    // enough is kept; either way the frame no longer counts as queued. Taken
    // under the lock after each frame, so that an append short of room can
    // give up any kept buffer.
    void keepForReuse(ofPixels_<unsigned char>&& buffer) {
        ofPixels_<unsigned char> surplus;  // freed after the unlock
        std::lock_guard<std::mutex> lock(mutex);
        --heldFrames;
        if (buffer.isAllocated() && spares.size() < spareFrames) {
            spares.push_back(std::move(buffer));
        } else {
            heldBytes -= buffer.getTotalBytes();
            surplus = std::move(buffer);
        }
    }

    bool batchWaiting() const {
        return static_cast<std::int64_t>(fillQueue.size()) > std::int64_t{batchThreshold};
    }

    // Declared in this order on purpose; the main thread touches only the
    // public two, and fillQueue only through append.
    std::deque<Pixels> fillQueue;   // guarded by the inherited mutex
    std::deque<Pixels> writeQueue;  // the writer thread's alone

  public:
    std::int32_t batchThreshold = 8;
    bool capturing = false;  // the main thread's alone

  private:
    std::condition_variable wakeup;  // used with the inherited mutex
    const std::size_t byteBudget;    // the machine's, before the floor
    // Pixel bytes of both queues and of the spares, and the frames of both
    // queues; guarded by the mutex.
    std::size_t heldBytes = 0;
    std::size_t heldFrames = 0;
    bool dropping = false;  // the last append was dropped; guarded by the mutex
    // Pixel memory of saved frames, kept for the next appends (at most
    // spareFrames buffers); guarded by the mutex.
    std::vector<ofPixels_<unsigned char>> spares;
};
