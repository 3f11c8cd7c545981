// What the tests expect of text, from outside the kit: glyph metrics and text
// widths read from FreeType on the font file itself, and a fontconfig without
// any font, for runs in which no font can be found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ofFileUtils.h"

namespace testing_support {

// The display loads its font at size 30 and 72 dpi: 30 pixels to the em.
constexpr int kDisplayFontSize = 30;
constexpr int kDisplayFontDpi = 72;

// One font file at one size, its glyphs loaded by FreeType with rendering (so
// hinted, as drawn). Numbers in pixels: FreeType's 26.6 fixed-point values
// over 64. Hinting makes the advances whole pixels. Not thread safe.
class FontMetrics {
  public:
    // One rendered glyph: its advance and its bitmap's box, from the pen on
    // the baseline (top upward).
    struct Glyph {
        float advance = 0;
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        float right() const { return static_cast<float>(left + width); }
    };

    FontMetrics(const of::filesystem::path& file, int size, int dpi);
    ~FontMetrics();
    FontMetrics(const FontMetrics&) = delete;
    FontMetrics& operator=(const FontMetrics&) = delete;

    bool ok() const;
    Glyph glyph(std::uint32_t codePoint) const;
    float advance(std::uint32_t codePoint) const;
    // From the pen to the right edge of the glyph's bitmap.
    float right(std::uint32_t codePoint) const;
    float space() const { return advance(' '); }
    // The space glyph's right edge.
    float spaceExtent() const { return right(' '); }
    float lineHeight() const;
    bool hasKerning() const;
    float kerning(std::uint32_t previous, std::uint32_t current) const;

    // The width of `text` by the measure of the display's font: laid out from
    // x 0 (a glyph moves the pen by its advance after its kerning against the
    // character before, a space by one space advance, a tab by four, a
    // newline back to 0), the largest right edge minus the smallest left
    // point over the glyphs (pen to pen plus right edge), the spaces (pen
    // after the advance to that plus the space glyph's right edge) and the
    // tabs (the pen where they begin). 0 for "", minus infinity when nothing
    // counts. ASCII only: other bytes fail the test.
    float width(const std::string& text) const;
    // The width as the display places its cursor block by it: truncated
    // toward zero. Finite widths only.
    int wholeWidth(const std::string& text) const;

  private:
    struct Face;
    std::unique_ptr<Face> face_;
};

// DejaVu Sans Mono at the display's size, opened once per program.
const FontMetrics& displayFontMetrics();

// The file fontconfig's current configuration matches for `name`, or "".
std::string fontconfigMatch(const std::string& name);

// Makes fontconfig's current configuration one without any font for its
// lifetime, so that no name matches anything, and puts the old one back.
class NoFontconfigFonts {
  public:
    NoFontconfigFonts();
    ~NoFontconfigFonts();
    NoFontconfigFonts(const NoFontconfigFonts&) = delete;
    NoFontconfigFonts& operator=(const NoFontconfigFonts&) = delete;

    // Whether "Monaco" now matches no file.
    bool ok() const { return ok_; }

  private:
    void* saved_ = nullptr;  // the FcConfig that was current
    bool ok_ = false;
};

}  // namespace testing_support
