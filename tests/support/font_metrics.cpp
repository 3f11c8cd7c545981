// FreeType and fontconfig as the tests use them; see font_metrics.h.
#include "font_metrics.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "test_support.h"

namespace testing_support {
namespace {

// Measures text with FreeType directly and asks fontconfig which file a name matches. Each measure
// loads its glyph afresh into the face's single slot and converts 26.6 values to pixels, so 1216
// becomes 19; width() lays text out from those measures and wholeWidth() truncates the result. A
// font that failed to open leaves no face, and the single measures then give zeros.
// NoFontconfigFonts swaps fontconfig's process-wide configuration, which fontconfigMatch reads.
float pixels(FT_Pos value) {
    return static_cast<float>(value) / 64.0f;
}

}  // namespace

std::string fontconfigMatch(const std::string& name) {
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    // Both substitutions must precede the match: they apply the configuration's rules and fill in
    // the defaults that FcFontMatch relies on.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::string file;
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        // `path` points into `match`, so the name is copied before the pattern is destroyed.
        file = reinterpret_cast<const char*>(path);
    }
    if (match) FcPatternDestroy(match);
    return file;
}

struct FontMetrics::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    // The face goes first, since closing the library also frees its faces. The null checks cover
    // an opening that stopped halfway.
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    FT_GlyphSlot load(std::uint32_t codePoint) const {
        EXPECT_EQ(FT_Load_Char(face, codePoint, FT_LOAD_RENDER), 0) << "code point " << codePoint;
        return face->glyph;
    }
};

FontMetrics::FontMetrics(const of::filesystem::path& file, int size, int dpi)
    : face_(std::make_unique<Face>()) {
    bool opened = FT_Init_FreeType(&face_->library) == 0 &&
                  FT_New_Face(face_->library, file.string().c_str(), 0, &face_->face) == 0;
    // Sizes are in 64ths of a point: size 30 is passed as 1920, which at 72 dpi gives 30 pixels to
    // the em.
    opened = opened && FT_Set_Char_Size(face_->face, size * 64, size * 64,
                                        static_cast<FT_UInt>(dpi), static_cast<FT_UInt>(dpi)) == 0;
    if (!opened) {
        ADD_FAILURE() << "FreeType cannot open " << file << " at size " << size;
        face_.reset();
    }
}

// Defined here because unique_ptr can delete a Face only where that type is complete.
FontMetrics::~FontMetrics() = default;

bool FontMetrics::ok() const {
    return face_ != nullptr;
}

FontMetrics::Glyph FontMetrics::glyph(std::uint32_t codePoint) const {
    if (!ok()) return {};
    const FT_GlyphSlot slot = face_->load(codePoint);
    return {pixels(slot->advance.x), slot->bitmap_left, slot->bitmap_top,
            static_cast<int>(slot->bitmap.width), static_cast<int>(slot->bitmap.rows)};
}

float FontMetrics::advance(std::uint32_t codePoint) const {
    return ok() ? pixels(face_->load(codePoint)->advance.x) : 0.0f;
}

float FontMetrics::right(std::uint32_t codePoint) const {
    if (!ok()) return 0.0f;
    const FT_GlyphSlot slot = face_->load(codePoint);
    return static_cast<float>(slot->bitmap_left + static_cast<int>(slot->bitmap.width));
}

float FontMetrics::lineHeight() const {
    return ok() ? pixels(face_->face->size->metrics.height) : 0.0f;
}

bool FontMetrics::hasKerning() const {
    return ok() && FT_HAS_KERNING(face_->face);
}

float FontMetrics::kerning(std::uint32_t previous, std::uint32_t current) const {
    if (!hasKerning()) return 0.0f;
    FT_Vector delta{0, 0};
    FT_Get_Kerning(face_->face, FT_Get_Char_Index(face_->face, previous),
                   FT_Get_Char_Index(face_->face, current), FT_KERNING_DEFAULT, &delta);
    return pixels(delta.x);
}

// Extents outlive a newline while the pen does not, so the widest line decides. With an advance of
// 18, "a\tb" puts the tab at 18 and b at 18 + 72 = 90, giving 90 + right('b').
float FontMetrics::width(const std::string& text) const {
    if (text.empty()) return 0.0f;
    float left = std::numeric_limits<float>::infinity();
    float rightmost = -std::numeric_limits<float>::infinity();
    auto counts = [&](float from, float to) {
        left = std::min(left, from);
        rightmost = std::max(rightmost, to);
    };
    float pen = 0.0f;
    std::uint32_t previous = 0;  // 0: no glyph to kern against
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '\n') {
            pen = 0.0f;
            previous = 0;
        } else if (c == '\t') {
            counts(pen, pen);
            pen += 4 * space();
            previous = 0;
        } else if (c == ' ') {
            // The pen moves before the space is counted, unlike for glyphs and tabs, so a leading
            // space does not pull `left` to 0.
            pen += space();
            counts(pen, pen + right(' '));
            previous = c;
        } else if (c > ' ' && c < 127) {
            // A space counts as a kerning partner; a tab or newline clears it.
            if (previous != 0) pen += kerning(previous, c);
            counts(pen, pen + right(c));
            pen += advance(c);
            previous = c;
        } else {
            ADD_FAILURE() << "the expected width covers ASCII text only, not byte "
                          << static_cast<int>(c);
            return std::numeric_limits<float>::quiet_NaN();
        }
    }
    return rightmost - left;
}

int FontMetrics::wholeWidth(const std::string& text) const {
    const float w = width(text);
    EXPECT_TRUE(std::isfinite(w)) << "\"" << text << "\" measures " << w;
    // Converting an infinity or NaN to int is undefined, so those become 0 after failing the test.
    return std::isfinite(w) ? static_cast<int>(std::trunc(w)) : 0;
}

const FontMetrics& displayFontMetrics() {
    static const FontMetrics metrics(dejaVuSansMono(), kDisplayFontSize, kDisplayFontDpi);
    return metrics;
}

NoFontconfigFonts::NoFontconfigFonts() {
    FcInit();
    // This reference keeps the old configuration alive while another is current; the destructor
    // gives it back.
    saved_ = FcConfigReference(nullptr);
    FcConfig* empty = FcConfigCreate();
    EXPECT_EQ(FcConfigSetCurrent(empty), FcTrue);
    FcConfigDestroy(empty);  // the current configuration holds it now
    // Fontconfig normally answers an unknown name with its closest font, so an empty result shows
    // there are none.
    ok_ = fontconfigMatch("Monaco").empty();
    EXPECT_TRUE(ok_) << "fontconfig still matches a font for \"Monaco\"";
}

NoFontconfigFonts::~NoFontconfigFonts() {
    auto* saved = static_cast<FcConfig*>(saved_);
    FcConfigSetCurrent(saved);
    FcConfigDestroy(saved);
}

}  // namespace testing_support
