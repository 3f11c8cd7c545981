// The queued frame writer's update, writer loop and shutdown.
#include "ImageSaver.h"

#include <unistd.h>  // Required for: sysconf()

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

ImageSaver::ImageSaver() : ImageSaver(machineByteBudget()) {}

ImageSaver::ImageSaver(std::size_t machineBudget) : byteBudget(machineBudget) {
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

std::size_t ImageSaver::byteBudgetFor(std::uint64_t physicalBytes) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(byteBudgetCeiling, physicalBytes / 8));
}

std::size_t ImageSaver::machineByteBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return byteBudgetCeiling;
    return byteBudgetFor(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize));
}

std::size_t ImageSaver::budgetFor(std::size_t frameBytes, std::size_t machineBudget) {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    const std::size_t least = frameBytes > most / fewestFrames ? most : frameBytes * fewestFrames;
    return std::max(machineBudget, least);
}

std::size_t ImageSaver::bytesHeld() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return heldBytes;
}

void ImageSaver::update(ofPixels_<unsigned char>& pixels, unsigned long frameNumber) {
    // unsigned long is 32 bits on the target and 64 here: keep the same meaning on both.
    std::string fileName = std::to_string(static_cast<std::uint32_t>(frameNumber)) + ".jpg";
    const std::size_t bytes = pixels.getTotalBytes();
    const std::size_t budget = budgetFor(bytes, byteBudget);
    std::vector<ofPixels_<unsigned char>> unused;  // freed after the unlock
    std::optional<Drops> drops;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (stopping) return;
        unused = releaseSparesOfOtherSizes(bytes);
        // Reusing a kept buffer does not grow what is held, so it is done at
        // the bound too.
        const bool reuse = bytes > 0 && !spares.empty();
        if (fits(reuse ? 0 : bytes, budget)) {
            queueCopy(pixels, std::move(fileName), reuse);
            queueCondition.notify_one();
        } else {
            drops = noteDrop();
        }
    }
    if (drops) warnOfDrops(*drops, budget);
}

std::vector<ofPixels_<unsigned char>> ImageSaver::releaseSparesOfOtherSizes(std::size_t bytes) {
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

bool ImageSaver::fits(std::size_t added, std::size_t budget) const {
    return added <= budget && heldBytes <= budget - added;
}

void ImageSaver::queueCopy(const ofPixels_<unsigned char>& pixels, std::string fileName,
                           bool reuse) {
    if (!reuse) {
        queue.push_back(QueuedFrame{pixels, std::move(fileName)});
        heldBytes += pixels.getTotalBytes();
    } else {
        // Copied into the memory of a frame already saved: no fresh pages to
        // fault in while the lock is held.
        QueuedFrame entry;
        entry.pixels = std::move(spares.back());
        spares.pop_back();
        entry.pixels = pixels;
        entry.fileName = std::move(fileName);
        queue.push_back(std::move(entry));
    }
    dropping = false;
}

std::optional<ImageSaver::Drops> ImageSaver::noteDrop() {
    const bool first = !dropping;
    dropping = true;
    if (!first) return std::nullopt;
    return Drops{queue.size(), heldBytes};
}

void ImageSaver::warnOfDrops(const Drops& drops, std::size_t budget) {
    ofLogWarning("ImageSaver")
        << "frame queue full (" << drops.frames << " frames queued, " << (drops.bytes >> 20)
        << " of " << (budget >> 20)
        << " MiB held): dropping new frames; the writer is running but behind, and takes "
           "new ones as it catches up: hand frames in more slowly or use a faster disc";
}

void ImageSaver::keepForReuse(ofPixels_<unsigned char>&& buffer) {
    ofPixels_<unsigned char> surplus;  // freed after the unlock
    std::lock_guard<std::mutex> lock(queueMutex);
    if (buffer.isAllocated() && spares.size() < spareFrames) {
        spares.push_back(std::move(buffer));
    } else {
        heldBytes -= buffer.getTotalBytes();
        surplus = std::move(buffer);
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
            frame = std::move(queue.front());
            queue.pop_front();
        }
        // Handed over without a copy; the frame gets the image's previous
        // pixels back, whose memory is kept for a later update at once, so
        // that an update short of room finds it. The image holds the frame
        // being saved until the next one comes.
        image.setFromPixels(std::move(frame.pixels));
        keepForReuse(std::move(frame.pixels));
        image.save(frame.fileName, OF_IMAGE_QUALITY_BEST);
    }
}
