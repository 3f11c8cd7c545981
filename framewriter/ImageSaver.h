// The queued frame writer: a thread object that saves every frame handed to
// it, oldest first, as "<frame number>.jpg" in the working directory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ofMain.h"

// One queued frame: its own deep copy of the pixels and the file name made
// from the frame number of the same update.
struct QueuedFrame {
    ofPixels_<unsigned char> pixels;
    std::string fileName;
};

class ImageSaver : public ofThread {
  public:
    // One budget over every byte of pixels the writer holds: the queued
    // frames, the frame being saved and the buffers kept for reuse. It is the
    // smaller of 256 MiB and an eighth of the machine's memory, but never less
    // than this many of the frame being handed in (as many as are kept, and
    // the frame being saved). A frame that would pass it is dropped; nothing
    // else is ever dropped.
    static constexpr std::size_t byteBudgetCeiling = std::size_t{256} << 20;
    static constexpr std::size_t fewestFrames = 10;
    // Buffers of saved frames kept for reuse by later updates.
    static constexpr std::size_t spareFrames = 9;

    // The budget on a machine of `physicalBytes` of memory, before the floor
    // of fewestFrames. 64-bit on purpose: the target's size_t is 32 bits.
    static std::size_t byteBudgetFor(std::uint64_t physicalBytes);
    // The budget on this machine.
    static std::size_t machineByteBudget();
    // The bound for frames of `frameBytes` each under a machine's budget: the
    // floor of fewestFrames where that is more. The floor saturates instead of
    // wrapping: on a 32-bit size_t ten frames of 430 MB do not fit.
    static std::size_t budgetFor(std::size_t frameBytes, std::size_t machineBudget);

    // Starts the writer thread.
    ImageSaver();
    // The same, held to `machineBudget` in place of this machine's: the bound
    // another board would get, byteBudgetFor(its memory).
    explicit ImageSaver(std::size_t machineBudget);
    // Stops the writer thread after the frame it is saving, waits for it and
    // drops the frames still queued.
    ~ImageSaver();

    // Queues a copy of the pixels, to be saved as "<frameNumber>.jpg". The
    // number is an unsigned 32-bit integer: only its low 32 bits count. The
    // pixels may be changed or freed as soon as the call returns.
    void update(ofPixels_<unsigned char>& pixels, unsigned long frameNumber);

    // Bytes of pixels held now: queued, being saved and kept.
    std::size_t bytesHeld();

  private:
    // What the warning of a run of drops tells: what was held when it began.
    struct Drops {
        std::size_t frames = 0;
        std::size_t bytes = 0;
    };

    // The steps of update, each under queueMutex but the warning. A kept
    // buffer is reused only for a frame of its own size, so that every buffer
    // holds exactly the bytes it is counted for: those of another size are
    // given up, to be freed after the unlock (an empty frame gives up none).
    std::vector<ofPixels_<unsigned char>> releaseSparesOfOtherSizes(std::size_t bytes);
    // Whether `added` more bytes keep what is held within `budget`.
    bool fits(std::size_t added, std::size_t budget) const;
    // Queues the copy: in the newest kept buffer when `reuse`, else in fresh memory.
    void queueCopy(const ofPixels_<unsigned char>& pixels, std::string fileName, bool reuse);
    // Marks a drop; what to warn of when it begins a run of drops.
    std::optional<Drops> noteDrop();
    // Outside the lock: the log may take a while.
    void warnOfDrops(const Drops& drops, std::size_t budget);

    void threadedFunction() override;
    // Hands a buffer over for later updates, or frees it when enough are kept.
    void keepForReuse(ofPixels_<unsigned char>&& buffer);

    std::deque<QueuedFrame> queue;  // oldest first; guarded by queueMutex
    std::mutex queueMutex;
    std::condition_variable queueCondition;
    bool stopping = false;          // set once, by the destructor; guarded by queueMutex
    ofImage_<unsigned char> image;  // the writer thread's alone
    const std::size_t byteBudget;   // the machine's, before the floor
    // Pixel bytes of the queue, the image and the spares; guarded by queueMutex.
    std::size_t heldBytes = 0;
    bool dropping = false;  // the last update was dropped; guarded by queueMutex
    // Pixel memory of frames already saved, for later copies; guarded by queueMutex.
    std::vector<ofPixels_<unsigned char>> spares;
};
