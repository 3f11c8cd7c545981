// The queued frame writer's update, writer loop and shutdown.
#include "ImageSaver.h"

#include <cstdint>
#include <utility>

ImageSaver::ImageSaver() {
    startThread();
}

ImageSaver::~ImageSaver() {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        stopping = true;
        queueCondition.notify_all();
    }
    waitForThread(true, -1);
}

void ImageSaver::update(ofPixels_<unsigned char>& pixels, unsigned long frameNumber) {
    // unsigned long is 32 bits on the target and 64 here: keep the same meaning on both.
    std::string fileName = std::to_string(static_cast<std::uint32_t>(frameNumber)) + ".jpg";
    const std::size_t bytes = pixels.getTotalBytes();
    bool warn = false;
    std::size_t queued = 0;
    std::size_t heldBytes = 0;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (stopping) return;
        if (queue.size() < queueFewestFrames || queuedBytes + bytes <= queueByteBudget) {
            if (spares.empty()) {
                queue.push_back(QueuedFrame{pixels, std::move(fileName)});
            } else {
                // Copied into the memory of a frame already saved: no fresh
                // pages to fault in while the lock is held.
                QueuedFrame entry;
                entry.pixels = std::move(spares.back());
                spares.pop_back();
                entry.pixels = pixels;
                entry.fileName = std::move(fileName);
                queue.push_back(std::move(entry));
            }
            queuedBytes += bytes;
            dropping = false;
            queueCondition.notify_one();
        } else {
            warn = !dropping;
            dropping = true;
            queued = queue.size();
            heldBytes = queuedBytes;
        }
    }
    if (warn) {
        ofLogWarning("ImageSaver")
            << "frame queue full (" << queued << " frames, " << (heldBytes >> 20)
            << " MiB): dropping new frames until the writer catches up; "
               "hand frames in more slowly or use a faster disc";
    }
}

void ImageSaver::threadedFunction() {
    QueuedFrame frame;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            if (stopping) return;
            while (queue.empty() && !stopping) queueCondition.wait(lock);
            if (stopping) return;
            std::swap(frame, queue.front());
            queuedBytes -= frame.pixels.getTotalBytes();
            // The front entry now holds the previous frame: its memory is
            // kept for a later update rather than freed.
            ofPixels_<unsigned char>& previous = queue.front().pixels;
            if (previous.isAllocated() && spares.size() < spareFrames) {
                spares.push_back(std::move(previous));
            }
            queue.pop_front();
        }
        // Handed over without a copy; the entry gets the image's previous
        // frame back, whose memory the next take keeps for a later update.
        image.setFromPixels(std::move(frame.pixels));
        image.save(frame.fileName, OF_IMAGE_QUALITY_BEST);
    }
}
