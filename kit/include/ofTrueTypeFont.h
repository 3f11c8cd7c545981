// The kit's TrueType font: glyphs of code points 32 to 255 in one atlas texture.
//
// Stands on: FreeType (glyph rendering, kerning) and fontconfig (the system
// font matched for a name when the data folder lacks the file); GL ES 1.1 for
// the atlas and the one draw call per string.
// Leaves out: outlines (contours), mipmaps, code points above 255, right-to-left.
#pragma once

#include <memory>
#include <string>

#include "ofFileUtils.h"

class ofTrueTypeFont {
  public:
    ofTrueTypeFont();
    ~ofTrueTypeFont();
    ofTrueTypeFont(const ofTrueTypeFont&) = delete;
    ofTrueTypeFont& operator=(const ofTrueTypeFont&) = delete;
    ofTrueTypeFont(ofTrueTypeFont&& other) noexcept;
    ofTrueTypeFont& operator=(ofTrueTypeFont&& other) noexcept;

    // The resolution of fonts loaded with dpi 0.
    static void setGlobalDpi(int dpi);

    // `filename` in the data folder; when it is not there or cannot be read,
    // the file fontconfig matches for the name (a font file's name stands for
    // its family: "Monaco.ttf" asks for "Monaco"). The chosen file is logged
    // at notice level; a failure is logged as an error and leaves the font
    // without glyphs. At 72 dpi, size 30 is 30 pixels to the em. Code points
    // 32 to 255 (32 to 127 without the full set); contours are not made.
    bool load(const of::filesystem::path& filename, int fontsize, bool antialiased = true,
              bool fullCharacterSet = true, bool makeContours = false, float simplifyAmt = 0.3f,
              int dpi = 0);
    bool isLoaded() const;

    // Width of `text` laid out as drawString lays it out: 0 for "", minus
    // infinity for a non-empty text in which no character counts; a trailing
    // tab adds nothing, a trailing space counts in full. 0 with no font loaded.
    float stringWidth(const std::string& text) const;
    // Draws `text` (UTF-8) in the current colour, pen starting at x on baseline y,
    // blended, in one draw call; nothing with no font loaded or no GL context.
    // Main thread only, like all drawing.
    void drawString(const std::string& text, float x, float y) const;

    // In pixels; 0 with no font loaded.
    float getLineHeight() const;
    float getSpaceAdvance() const;
    int getSize() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
