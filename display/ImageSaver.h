// The capture writer: frames captured on the main thread wait in a fill queue;
// the writer thread takes the whole queue over once it holds more than
// batchThreshold frames and saves that batch, newest first, without a lock.
//
// Header-only on purpose: its code belongs to the program's entry unit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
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
    // The fill queue holds at most this many bytes of pixels, but never fewer
    // than two batches' worth of frames, whatever their size. A frame that
    // would pass the bound is dropped; nothing else is ever dropped.
    static constexpr std::size_t fillQueueByteBudget = std::size_t{256} << 20;
    static constexpr std::size_t fillQueueFewestFrames = 18;
    // Buffers of saved frames kept for reuse by later appends (one batch).
    static constexpr std::size_t spareFrames = 9;

    ImageSaver() = default;

    // Stops the writer, waits for its run to end, then drops every frame
    // still queued.
    ~ImageSaver() {
        std::unique_lock<std::mutex> lock(mutex);
        stopThread();
        wakeup.notify_all();
        lock.unlock();
        waitForThread(true, -1);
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
        bool warn = false;
        std::size_t queued = 0;
        std::size_t queuedBytes = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (fillQueue.size() < fillQueueFewestFrames ||
                fillBytes + bytes <= fillQueueByteBudget) {
                if (spares.empty()) {
                    fillQueue.push_back(frame);
                } else {
                    // Copied into the memory of a frame already saved: no
                    // fresh pages to fault in on the main thread.
                    Pixels copy;
                    copy.pixels = std::move(spares.back());
                    spares.pop_back();
                    copy.pixels = frame.pixels;
                    copy.fileName = frame.fileName;
                    fillQueue.push_back(std::move(copy));
                }
                fillBytes += bytes;
                dropping = false;
            } else {
                warn = !dropping;
                dropping = true;
                queued = fillQueue.size();
                queuedBytes = fillBytes;
            }
            wakeup.notify_all();
        }
        if (warn) {
            ofLogWarning("ImageSaver")
                << "capture queue full (" << queued << " frames, " << (queuedBytes >> 20)
                << " MiB): dropping new captures until the writer takes the queue; send "
                   "\"/capturing\" true to start it";
        }
    }

  private:
    void threadedFunction() override {
        while (isThreadRunning()) {
            if (!writeQueue.empty()) {
                Pixels& newest = writeQueue.back();
                ofSaveImage(newest.pixels, newest.fileName, OF_IMAGE_QUALITY_BEST);
                if (spent.size() < spareFrames && newest.pixels.isAllocated()) {
                    spent.push_back(std::move(newest.pixels));
                }
                writeQueue.pop_back();
                // A stop takes effect between two frames of a batch.
                if (!writeQueue.empty()) continue;
            }
            std::vector<ofPixels_<unsigned char>> surplus;  // freed after the unlock
            std::unique_lock<std::mutex> lock(mutex);
            while (!spent.empty()) {
                auto& pool = spares.size() < spareFrames ? spares : surplus;
                pool.push_back(std::move(spent.back()));
                spent.pop_back();
            }
            while (isThreadRunning() && !batchWaiting()) wakeup.wait(lock);
            if (batchWaiting()) {
                fillQueue.swap(writeQueue);
                fillBytes = 0;
            }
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
    std::size_t fillBytes = 0;       // pixel bytes in fillQueue; guarded by the mutex
    bool dropping = false;           // the last append was dropped; guarded by the mutex
    // Pixel memory of saved frames, kept for the next appends: the writer
    // gathers it while saving a batch and hands it over when it next takes
    // the lock. At most spareFrames buffers on each side.
    std::vector<ofPixels_<unsigned char>> spares;  // guarded by the mutex
    std::vector<ofPixels_<unsigned char>> spent;   // the writer thread's alone
};
