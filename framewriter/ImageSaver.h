// The queued frame writer: a thread object that saves every frame handed to
// it, oldest first, as "<frame number>.jpg" in the working directory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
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
    // than this many of the frame being handed in. A frame that would pass it
    // is dropped; nothing else is ever dropped.
    static constexpr std::size_t byteBudgetCeiling = std::size_t{256} << 20;
    static constexpr std::size_t fewestFrames = 18;
    // Buffers of saved frames kept for reuse by later updates.
    static constexpr std::size_t spareFrames = 9;

    // The budget on a machine of `physicalBytes` of memory, before the floor
    // of fewestFrames. 64-bit on purpose: the target's size_t is 32 bits.
    static std::size_t byteBudgetFor(std::uint64_t physicalBytes);
    // The budget on this machine.
    static std::size_t machineByteBudget();

    // Starts the writer thread.
    ImageSaver();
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
    void threadedFunction() override;
    // Hands a buffer over for later updates, or frees it when enough are kept.
    void keepForReuse(ofPixels_<unsigned char>&& buffer);

    std::deque<QueuedFrame> queue;  // oldest first; guarded by queueMutex
    std::mutex queueMutex;
    std::condition_variable queueCondition;
    bool stopping = false;          // set once, by the destructor; guarded by queueMutex
    ofImage_<unsigned char> image;  // the writer thread's alone
    const std::size_t byteBudget = machineByteBudget();
    // Pixel bytes of the queue, the image and the spares; guarded by queueMutex.
    std::size_t heldBytes = 0;
    bool dropping = false;  // the last update was dropped; guarded by queueMutex
    // Pixel memory of frames already saved, for later copies; guarded by queueMutex.
    std::vector<ofPixels_<unsigned char>> spares;
};
