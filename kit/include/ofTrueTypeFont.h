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

    bool load(const of::filesystem::path& filename, int fontsize, bool antialiased = true,
              bool fullCharacterSet = true, bool makeContours = false, float simplifyAmt = 0.3f,
              int dpi = 0);
    bool isLoaded() const;

    // Width of `text` laid out as drawString lays it out: 0 for "", minus
    // infinity for a non-empty text in which no character counts; a trailing
    // tab adds nothing, a trailing space counts in full. 0 with no font loaded.
    float stringWidth(const std::string& text) const;
    // Draws `text` (UTF-8) in the current colour, pen starting at x on baseline y.
    void drawString(const std::string& text, float x, float y) const;

    float getLineHeight() const;
    float getSpaceAdvance() const;
    int getSize() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
