// The kit's pixel buffer: ofPixels_<T>, rows back to back, the top row first,
// 1, 3 or 4 interleaved channels.
//
// Stands on: the standard library alone. Copies are deep; moves take the
// buffer and leave the source empty. Frame-sized buffers come from a small
// process-wide reserve of freed ones (kit/src/pixels.cpp), so a buffer made
// and dropped every frame costs no fresh pages after the first.
// Leaves out: planar formats, ROI, resizing, mirroring, pixel iterators.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "ofConstants.h"

namespace kit::detail {

// Memory for pixel buffers. Blocks of at least kReservedPixelBytes that are
// given back are kept (a few, of a bounded total) for the next request of
// the same size instead of going back to the system; smaller ones are plain
// heap memory. Safe from any thread. The memory is not initialised.
constexpr std::size_t kReservedPixelBytes = std::size_t{1} << 20;
void* acquirePixelMemory(std::size_t bytes);
void releasePixelMemory(void* memory, std::size_t bytes) noexcept;
// What the reserve holds now, in bytes.
std::size_t reservedPixelBytes();

}  // namespace kit::detail

template <typename PixelType>
class ofPixels_;

namespace kit::detail {

// As allocate(), for a caller that overwrites every element at once (a
// read-back): the contents are left as the memory held them, not zeroed.
template <typename PixelType>
void allocateForOverwrite(ofPixels_<PixelType>& pixels, std::size_t width, std::size_t height,
                          std::size_t channels);

}  // namespace kit::detail

template <typename PixelType>
class ofPixels_ {
    static_assert(std::is_trivially_copyable_v<PixelType>, "pixels are copied as bytes");

  public:
    ofPixels_() = default;
    ofPixels_(const ofPixels_& other) { copyFrom(other); }
    ofPixels_& operator=(const ofPixels_& other) {
        if (this != &other) copyFrom(other);
        return *this;
    }
    ofPixels_(ofPixels_&& other) noexcept { take(other); }
    ofPixels_& operator=(ofPixels_&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~ofPixels_() { release(); }

    // Sizes of 0 or less, or a channel count other than 1, 3 or 4, leave the
    // buffer empty.
    void allocate(std::size_t width, std::size_t height, std::size_t channels) {
        if (shape(width, height, channels)) std::fill(data_, data_ + size_, PixelType{});
    }
    void allocate(std::size_t width, std::size_t height, ofImageType type) {
        allocate(width, height, channelsFor(type));
    }

    void setFromPixels(const PixelType* src, std::size_t width, std::size_t height,
                       std::size_t channels) {
        allocate(width, height, channels);
        if (isAllocated()) std::memcpy(data_, src, getTotalBytes());
    }

    // Converts between grey, RGB and RGBA in place; 3 channels stay as they are
    // for OF_IMAGE_COLOR.
    void setImageType(ofImageType type) {
        const std::size_t target = channelsFor(type);
        if (!isAllocated() || target == 0 || target == channels_) return;
        ofPixels_ out;
        out.resize(width_ * height_ * target);
        const std::size_t count = width_ * height_;
        for (std::size_t i = 0; i < count; ++i) {
            const PixelType* s = &data_[i * channels_];
            PixelType* d = &out.data_[i * target];
            if (target == 1) {
                d[0] = channels_ == 1 ? s[0] : static_cast<PixelType>((s[0] + s[1] + s[2]) / 3);
            } else {
                const PixelType r = s[0];
                const PixelType g = channels_ == 1 ? s[0] : s[1];
                const PixelType b = channels_ == 1 ? s[0] : s[2];
                d[0] = r;
                d[1] = g;
                d[2] = b;
                if (target == 4) d[3] = channels_ == 4 ? s[3] : maxValue();
            }
        }
        out.width_ = width_;
        out.height_ = height_;
        out.channels_ = target;
        swap(out);
    }

    void clear() { release(); }
    void swap(ofPixels_& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(width_, other.width_);
        std::swap(height_, other.height_);
        std::swap(channels_, other.channels_);
    }

    bool isAllocated() const { return size_ != 0; }
    PixelType* getData() { return data_; }
    const PixelType* getData() const { return data_; }
    std::size_t getWidth() const { return width_; }
    std::size_t getHeight() const { return height_; }
    std::size_t getNumChannels() const { return channels_; }
    std::size_t getBytesPerPixel() const { return channels_ * sizeof(PixelType); }
    std::size_t getBytesStride() const { return width_ * getBytesPerPixel(); }
    // Number of elements (channels times pixels).
    std::size_t size() const { return size_; }
    std::size_t getTotalBytes() const { return size_ * sizeof(PixelType); }
    ofImageType getImageType() const {
        switch (channels_) {
            case 1:
                return OF_IMAGE_GRAYSCALE;
            case 3:
                return OF_IMAGE_COLOR;
            case 4:
                return OF_IMAGE_COLOR_ALPHA;
            default:
                return OF_IMAGE_UNDEFINED;
        }
    }
    PixelType& operator[](std::size_t i) { return data_[i]; }
    const PixelType& operator[](std::size_t i) const { return data_[i]; }

  private:
    template <typename T>
    friend void kit::detail::allocateForOverwrite(ofPixels_<T>&, std::size_t, std::size_t,
                                                  std::size_t);

    // Sizes the buffer without touching its contents; false when it is left
    // empty.
    bool shape(std::size_t width, std::size_t height, std::size_t channels) {
        if (width == 0 || height == 0 || !(channels == 1 || channels == 3 || channels == 4)) {
            clear();
            return false;
        }
        resize(width * height * channels);
        width_ = width;
        height_ = height;
        channels_ = channels;
        return true;
    }
    static std::size_t channelsFor(ofImageType type) {
        switch (type) {
            case OF_IMAGE_GRAYSCALE:
                return 1;
            case OF_IMAGE_COLOR:
                return 3;
            case OF_IMAGE_COLOR_ALPHA:
                return 4;
            default:
                return 0;
        }
    }
    static PixelType maxValue() {
        if constexpr (std::is_floating_point_v<PixelType>) return PixelType(1);
        return static_cast<PixelType>(~PixelType{});
    }
    // Room for `count` elements, contents undefined; memory already held is
    // kept when it is large enough, as a vector keeps its capacity.
    void resize(std::size_t count) {
        if (count > capacity_) {
            release();
            data_ =
                static_cast<PixelType*>(kit::detail::acquirePixelMemory(count * sizeof(PixelType)));
            capacity_ = count;
        }
        size_ = count;
    }
    void copyFrom(const ofPixels_& other) {
        if (!other.isAllocated()) {
            release();
            return;
        }
        resize(other.size_);
        std::memcpy(data_, other.data_, other.getTotalBytes());
        width_ = other.width_;
        height_ = other.height_;
        channels_ = other.channels_;
    }
    void take(ofPixels_& other) noexcept {
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        channels_ = std::exchange(other.channels_, 0);
    }
    void release() noexcept {
        if (data_ != nullptr) kit::detail::releasePixelMemory(data_, capacity_ * sizeof(PixelType));
        data_ = nullptr;
        size_ = capacity_ = 0;
        width_ = height_ = channels_ = 0;
    }

    PixelType* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::size_t channels_ = 0;
};

template <typename PixelType>
void kit::detail::allocateForOverwrite(ofPixels_<PixelType>& pixels, std::size_t width,
                                       std::size_t height, std::size_t channels) {
    pixels.shape(width, height, channels);
}

using ofPixels = ofPixels_<unsigned char>;
