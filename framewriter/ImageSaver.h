// The queued frame writer: a thread object that saves every frame handed to
// it, oldest first, as "<frame number>.jpg" in the working directory.
#pragma once

#include <condition_variable>
#include <cstddef>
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
    // The queue holds at most this many bytes of pixels, but never fewer than
    // this many frames, whatever their size. A frame that would pass the bound
    // is dropped; nothing else is ever dropped.
    static constexpr std::size_t queueByteBudget = std::size_t{256} << 20;
    static constexpr std::size_t queueFewestFrames = 18;
    // Buffers of saved frames kept for reuse by later updates.
    static constexpr std::size_t spareFrames = 9;

    // Starts the writer thread.
    ImageSaver();
    // Stops the writer thread after the frame it is saving, waits for it and
    // drops the frames still queued.
    ~ImageSaver();

    // Queues a copy of the pixels, to be saved as "<frameNumber>.jpg". The
    // number is an unsigned 32-bit integer: only its low 32 bits count. The
    // pixels may be changed or freed as soon as the call returns.
    void update(ofPixels_<unsigned char>& pixels, unsigned long frameNumber);

  private:
    void threadedFunction() override;

    std::deque<QueuedFrame> queue;  // oldest first; guarded by queueMutex
    std::mutex queueMutex;
    std::condition_variable queueCondition;
    bool stopping = false;          // set once, by the destructor; guarded by queueMutex
    ofImage_<unsigned char> image;  // the writer thread's alone
    std::size_t queuedBytes = 0;    // pixel bytes in queue; guarded by queueMutex
    bool dropping = false;          // the last update was dropped; guarded by queueMutex
    // Pixel memory of frames already saved, for later copies; guarded by queueMutex.
    std::vector<ofPixels_<unsigned char>> spares;
};
