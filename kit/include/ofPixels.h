// The kit's pixel buffer: ofPixels_<T>, rows back to back, the top row first,
// 1, 3 or 4 interleaved channels.
//
// Stands on: the standard library alone. Copies are deep; moves take the
// buffer and leave the source empty.
// Leaves out: planar formats, ROI, resizing, mirroring, pixel iterators.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "ofConstants.h"

template <typename PixelType>
class ofPixels_ {
  public:
    ofPixels_() = default;
    ofPixels_(const ofPixels_&) = default;
    ofPixels_& operator=(const ofPixels_&) = default;
    ofPixels_(ofPixels_&& other) noexcept
        : data_(std::move(other.data_)),
          width_(other.width_),
          height_(other.height_),
          channels_(other.channels_) {
        other.reset();
    }
    ofPixels_& operator=(ofPixels_&& other) noexcept {
        if (this != &other) {
            data_ = std::move(other.data_);
            width_ = other.width_;
            height_ = other.height_;
            channels_ = other.channels_;
            other.reset();
        }
        return *this;
    }

    // Sizes of 0 or less, or a channel count other than 1, 3 or 4, leave the
    // buffer empty.
    void allocate(std::size_t width, std::size_t height, std::size_t channels) {
        if (width == 0 || height == 0 || !(channels == 1 || channels == 3 || channels == 4)) {
            clear();
            return;
        }
        width_ = width;
        height_ = height;
        channels_ = channels;
        data_.assign(width * height * channels, PixelType{});
    }
    void allocate(std::size_t width, std::size_t height, ofImageType type) {
        allocate(width, height, channelsFor(type));
    }

    void setFromPixels(const PixelType* src, std::size_t width, std::size_t height,
                       std::size_t channels) {
        allocate(width, height, channels);
        if (isAllocated()) std::memcpy(data_.data(), src, getTotalBytes());
    }

    // Converts between grey, RGB and RGBA in place; 3 channels stay as they are
    // for OF_IMAGE_COLOR.
    void setImageType(ofImageType type) {
        const std::size_t target = channelsFor(type);
        if (!isAllocated() || target == 0 || target == channels_) return;
        std::vector<PixelType> out(width_ * height_ * target);
        const std::size_t count = width_ * height_;
        for (std::size_t i = 0; i < count; ++i) {
            const PixelType* s = &data_[i * channels_];
            PixelType* d = &out[i * target];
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
        data_ = std::move(out);
        channels_ = target;
    }

    void clear() { reset(); }
    void swap(ofPixels_& other) noexcept {
        data_.swap(other.data_);
        std::swap(width_, other.width_);
        std::swap(height_, other.height_);
        std::swap(channels_, other.channels_);
    }

    bool isAllocated() const { return !data_.empty(); }
    PixelType* getData() { return data_.data(); }
    const PixelType* getData() const { return data_.data(); }
    std::size_t getWidth() const { return width_; }
    std::size_t getHeight() const { return height_; }
    std::size_t getNumChannels() const { return channels_; }
    std::size_t getBytesPerPixel() const { return channels_ * sizeof(PixelType); }
    std::size_t getBytesStride() const { return width_ * getBytesPerPixel(); }
    // Number of elements (channels times pixels).
    std::size_t size() const { return data_.size(); }
    std::size_t getTotalBytes() const { return data_.size() * sizeof(PixelType); }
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
    void reset() {
        data_.clear();
        data_.shrink_to_fit();
        width_ = height_ = channels_ = 0;
    }

    std::vector<PixelType> data_;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::size_t channels_ = 0;
};

using ofPixels = ofPixels_<unsigned char>;
