// The kit's images: ofImage_<unsigned char> and the free load and save
// functions, the format chosen by the file name's extension.
//
// Stands on: FreeImage. JPEG at OF_IMAGE_QUALITY_BEST is FreeImage's superb
// quality (100, 4:2:0). Channel order (FreeImage keeps BGR on little-endian
// machines) and row order (FreeImage keeps the bottom row first) are handled
// here, so pixels go in and come out as RGB with the top row first. A relative
// file name is taken from the working directory as it stands (ofToDataPath
// places names in the data folder). Saving replaces a file of the same name,
// keeping its mode; a symbolic link is followed to the file it names.
// Leaves out: textures, drawing, resizing, formats that FreeImage cannot write.
#pragma once

#include "ofConstants.h"
#include "ofFileUtils.h"
#include "ofPixels.h"

template <typename PixelType>
class ofImage_ {
  public:
    ofImage_() = default;

    void setFromPixels(const ofPixels_<PixelType>& pixels);
    // Takes the pixels without a copy. The argument is left holding the
    // image's previous pixels (empty for a new image), so that a caller
    // handing over frame after frame can reuse that memory.
    void setFromPixels(ofPixels_<PixelType>&& pixels);
    // Empty pixels write no file and log an error.
    bool save(const of::filesystem::path& fileName,
              ofImageQualityType quality = OF_IMAGE_QUALITY_BEST) const;
    bool load(const of::filesystem::path& fileName);

    const ofPixels_<PixelType>& getPixels() const { return pixels_; }
    ofPixels_<PixelType>& getPixels() { return pixels_; }
    bool isAllocated() const { return pixels_.isAllocated(); }
    float getWidth() const { return static_cast<float>(pixels_.getWidth()); }
    float getHeight() const { return static_cast<float>(pixels_.getHeight()); }
    void clear() { pixels_.clear(); }

  private:
    ofPixels_<PixelType> pixels_;
};

using ofImage = ofImage_<unsigned char>;

bool ofSaveImage(const ofPixels_<unsigned char>& pixels, const of::filesystem::path& fileName,
                 ofImageQualityType quality = OF_IMAGE_QUALITY_BEST);
bool ofLoadImage(ofPixels_<unsigned char>& pixels, const of::filesystem::path& fileName);

namespace kit {
// Removes what saves killed part way left in `folder` (their hidden
// temporaries), once per process and folder; a temporary that a live save,
// in this process or another, still writes is left alone. The program's start
// does it for the data folder; the first save into any other folder does it
// itself.
void removeUnfinishedSaves(const of::filesystem::path& folder);
}  // namespace kit
