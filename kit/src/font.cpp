// The kit's TrueType font.
//
// Stands on: FreeType (glyph bitmaps, metrics, the 'kern' table) and
// fontconfig (the system font matched for a name when the data folder lacks
// the file); GL ES 1.1 for the glyph atlas and one textured draw per string.
// The atlas is also kept in memory, so that it can be uploaded again when a
// new GL context replaces the one it was made with.
// Leaves out: outlines (contours) and their simplification, mipmaps, code
// points above 255, GPOS kerning, right-to-left text, letter and line spacing.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gl_state.h"
#include "ofLog.h"
#include "ofTrueTypeFont.h"
#include "ofUtils.h"

namespace kit::detail {
namespace {

constexpr const char* kModule = "ofTrueTypeFont";
constexpr std::uint32_t kFirstCodePoint = 32;
constexpr std::uint32_t kNotACharacter = 0xFFFFFFFFu;
constexpr int kTabSpaces = 4;
constexpr int kAtlasPadding = 1;  // keeps linear filtering from reading a neighbour
// No driver offers a texture beyond this side; the bound keeps an absurd size
// from exhausting memory while the glyphs are rendered.
constexpr std::size_t kMaxAtlasSide = 8192;

int globalDpi = 96;

}  // namespace

// One glyph of the loaded set, in whole pixels.
struct FontGlyph {
    float advance = 0.0f;
    int left = 0;   // from the pen to the bitmap's left edge
    int top = 0;    // from the baseline up to the bitmap's top edge
    int width = 0;  // bitmap size in pixels
    int height = 0;
    int atlasX = 0;  // bitmap position in the atlas
    int atlasY = 0;
};

namespace {

// The next character of UTF-8 text from byte `i`, moving `i` past it. An
// invalid sequence (a stray continuation byte, an overlong form, a surrogate,
// a truncated sequence) is one character, kNotACharacter, that spans its lead
// byte and the continuation bytes that were valid so far.
std::uint32_t nextCodePoint(const std::string& text, std::size_t& i) {
    const auto byteAt = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byteAt(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        ++i;
        return kNotACharacter;
    }
    std::size_t k = 1;
    for (; k < length && i + k < text.size(); ++k) {
        const unsigned next = byteAt(i + k);
        if ((next & 0xC0u) != 0x80u) break;
        // The second byte's range rules out overlong forms, surrogates and
        // code points beyond U+10FFFF.
        if (k == 1 && ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) ||
                       (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next > 0x8F))) {
            break;
        }
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    i += k;
    return k == length ? codePoint : kNotACharacter;
}

struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FT_Error error = 0;
    FreeTypeLibrary() { error = FT_Init_FreeType(&library); }
    ~FreeTypeLibrary() {
        if (error == 0) FT_Done_FreeType(library);
    }
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
};

struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

struct PatternDestroyer {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDestroyer>;

std::string freeTypeErrorText(FT_Error error) {
    std::string text = "FreeType error " + std::to_string(error);
#ifdef FT_CONFIG_OPTION_ERROR_STRINGS
    if (const char* message = FT_Error_String(error)) text += std::string(": ") + message;
#endif
    return text;
}

// What fontconfig is asked for: a font file's name stands for its family,
// so "Monaco.ttf" asks for the family "Monaco"; other names are fontconfig
// patterns as they stand ("DejaVu Sans Mono:bold").
std::string fontconfigName(const of::filesystem::path& filename) {
    std::string extension = filename.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* const fontExtensions[] = {".ttf", ".otf", ".ttc",  ".otc",
                                                 ".pfa", ".pfb", ".woff", ".woff2"};
    for (const char* known : fontExtensions) {
        if (extension == known) return filename.stem().string();
    }
    return filename.string();
}

struct FontFile {
    std::string path;
    int index = 0;  // face inside a collection
};

// The file fontconfig's current configuration matches for `name`; an empty
// path when there is none (no configuration, no fonts installed).
FontFile matchFontFile(const std::string& name) {
    FontFile found;
    if (FcInit() == FcFalse) return found;
    PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str())));
    if (!pattern) return found;
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match) return found;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
        return found;
    }
    found.path = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch) found.index = index;
    return found;
}

bool isRegularFile(const of::filesystem::path& path) {
    boost::system::error_code error;
    return of::filesystem::is_regular_file(path, error);
}

// Copies a rendered FreeType bitmap (8-bit grey or 1-bit mono, either row
// order) into the atlas at (x, y) as coverage 0..255.
void copyBitmap(const FT_Bitmap& bitmap, std::vector<unsigned char>& atlas, int atlasWidth, int x,
                int y) {
    const int rows = static_cast<int>(bitmap.rows);
    const int width = static_cast<int>(bitmap.width);
    const int stride = std::abs(bitmap.pitch);
    for (int row = 0; row < rows; ++row) {
        const int sourceRow = bitmap.pitch < 0 ? rows - 1 - row : row;
        const unsigned char* source =
            bitmap.buffer + static_cast<std::ptrdiff_t>(sourceRow) * stride;
        unsigned char* target =
            atlas.data() + static_cast<std::ptrdiff_t>(y + row) * atlasWidth + x;
        for (int column = 0; column < width; ++column) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                const bool on = (source[column >> 3] >> (7 - (column & 7))) & 1u;
                target[column] = on ? 255 : 0;
            } else {
                target[column] = source[column];
            }
        }
    }
}

int nextPowerOfTwo(int value) {
    int result = 1;
    while (result < value) result <<= 1;
    return result;
}

// Each glyph's coverage, width x height bytes, top row first; empty for a
// glyph without pixels.
using GlyphBitmaps = std::vector<std::vector<unsigned char>>;

// A face set to the size asked for, and the file it was read from.
struct OpenedFace {
    FacePtr face;
    std::string path;
};

// `file` at `fontsize` pixels to the em at `dpi`; null, and logged, when
// FreeType cannot read it or set that size.
FacePtr openFace(FT_Library library, const FontFile& file, int fontsize, int dpi) {
    FT_Face opened = nullptr;
    FT_Error error = FT_New_Face(library, file.path.c_str(), file.index, &opened);
    FacePtr face(error == 0 ? opened : nullptr);
    if (error == 0) {
        const FT_F26Dot6 size = static_cast<FT_F26Dot6>(fontsize) * 64;
        error = FT_Set_Char_Size(opened, size, size, static_cast<FT_UInt>(dpi),
                                 static_cast<FT_UInt>(dpi));
    }
    if (error != 0) {
        ofLogError(kModule) << "could not load the font file " << file.path << " at size "
                            << fontsize << " (" << freeTypeErrorText(error)
                            << "): replace it with a TrueType or OpenType font";
        return nullptr;
    }
    return face;
}

// The file in the data folder first; if there is none, or it cannot be read,
// the font that fontconfig matches for the name. No face, and logged, when
// neither gives one.
OpenedFace findFace(FT_Library library, const of::filesystem::path& filename, int fontsize,
                    int dpi) {
    const of::filesystem::path dataFile = ofToDataPath(filename, true);
    const bool inDataFolder = isRegularFile(dataFile);
    if (inDataFolder) {
        const FontFile file{dataFile.string(), 0};
        if (FacePtr face = openFace(library, file, fontsize, dpi)) {
            return {std::move(face), file.path};
        }
    }
    const std::string name = fontconfigName(filename);
    const FontFile matched = matchFontFile(name);
    if (matched.path.empty()) {
        ofLogError(kModule) << "no font file " << filename << " in the data folder ("
                            << ofGetDataPathRoot().string()
                            << ") and fontconfig matches no font for \"" << name
                            << "\": put the font file in the data folder or install a font "
                            << "(for instance the package fonts-dejavu-core); text is not drawn";
        return {};
    }
    if (!inDataFolder) {
        ofLogNotice(kModule) << filename << " is not in the data folder ("
                             << ofGetDataPathRoot().string() << "); using " << matched.path
                             << ", which fontconfig matches for \"" << name << "\"";
    } else {
        ofLogNotice(kModule) << "using " << matched.path << ", which fontconfig matches for \""
                             << name << "\", instead";
    }
    FacePtr face = openFace(library, matched, fontsize, dpi);
    if (!face) return {};
    return {std::move(face), matched.path};
}

// Places the glyphs with pixels left to right on shelves `atlasWidth` wide,
// each shelf as tall as its tallest glyph; returns the height of all shelves.
int placeOnShelves(std::vector<FontGlyph>& glyphs, int atlasWidth) {
    int x = 0;
    int y = 0;
    int shelf = 0;
    for (FontGlyph& g : glyphs) {
        if (g.width <= 0 || g.height <= 0) continue;
        const int w = g.width + kAtlasPadding;
        if (x + w > atlasWidth) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        g.atlasX = x;
        g.atlasY = y;
        x += w;
        shelf = std::max(shelf, g.height + kAtlasPadding);
    }
    return y + shelf;
}

}  // namespace
}  // namespace kit::detail

struct ofTrueTypeFont::Impl {
    std::string file;
    int size = 0;
    std::uint32_t lastCodePoint = 0;
    std::vector<kit::detail::FontGlyph> glyphs;  // code point - 32
    std::vector<float> kerning;                  // [previous][current], empty without kerning
    float spaceAdvance = 0.0f;
    float lineHeight = 0.0f;

    std::vector<unsigned char> atlas;  // coverage, top row first
    int atlasWidth = 0;
    int atlasHeight = 0;

    // The texture belongs to the GL context of `generation`; the font's
    // drawing is const to its callers but uploads lazily.
    mutable GLuint texture = 0;
    mutable unsigned generation = 0;
    mutable unsigned failedGeneration = 0;
    mutable std::vector<GLfloat> xy;
    mutable std::vector<GLfloat> uv;

    ~Impl() { releaseTexture(); }

    bool inSet(std::uint32_t codePoint) const {
        return codePoint >= kit::detail::kFirstCodePoint && codePoint <= lastCodePoint;
    }
    const kit::detail::FontGlyph& glyph(std::uint32_t codePoint) const {
        return glyphs[codePoint - kit::detail::kFirstCodePoint];
    }
    float kern(std::uint32_t previous, std::uint32_t current) const {
        if (kerning.empty() || !inSet(previous)) return 0.0f;
        const std::size_t count = glyphs.size();
        return kerning[(previous - kit::detail::kFirstCodePoint) * count +
                       (current - kit::detail::kFirstCodePoint)];
    }

    // Walks `text` as drawString lays it out from (x, y), telling `visit`
    // each glyph of the set (with the pen where it stands), each space (with
    // the pen after its advance) and each tab (with the pen where it begins).
    template <class Visitor>
    void layout(const std::string& text, float x, float y, Visitor& visit) const {
        using kit::detail::kNotACharacter;
        float penX = x;
        float penY = y;
        std::uint32_t previous = kNotACharacter;
        for (std::size_t i = 0; i < text.size();) {
            const std::uint32_t codePoint = kit::detail::nextCodePoint(text, i);
            if (codePoint == '\n') {
                penX = x;
                penY += lineHeight;
                previous = kNotACharacter;
            } else if (codePoint == '\t') {
                visit.tab(penX);
                penX += kit::detail::kTabSpaces * spaceAdvance;
                previous = kNotACharacter;
            } else if (codePoint == ' ') {
                penX += spaceAdvance;
                visit.space(glyph(' '), penX);
                previous = codePoint;
            } else if (inSet(codePoint)) {
                penX += kern(previous, codePoint);
                const kit::detail::FontGlyph& g = glyph(codePoint);
                visit.glyph(g, penX, penY);
                penX += g.advance;
                previous = codePoint;
            } else {
                previous = kNotACharacter;
            }
        }
    }

    bool ensureTexture() const {
        using namespace kit::detail;
        if (!hasGlContext() || atlas.empty()) return false;
        if (texture != 0 && generation == contextGeneration()) return true;
        texture = 0;  // a name from an earlier context is dead
        if (failedGeneration == contextGeneration()) return false;
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        if (atlasWidth > maxSize || atlasHeight > maxSize) {
            ofLogError(kModule) << "the glyphs of " << file << " at size " << size << " need a "
                                << atlasWidth << "x" << atlasHeight
                                << " texture, larger than the graphics driver's limit of "
                                << maxSize << ": load the font at a smaller size";
            failedGeneration = contextGeneration();
            return false;
        }
        while (glGetError() != GL_NO_ERROR) {
        }
        // Glyph quads sit on whole pixels at one texel a pixel.
        const GLuint name = makeTexture(GL_ALPHA, atlasWidth, atlasHeight, atlas.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        const GLenum error = glGetError();
        if (name == 0 || error != GL_NO_ERROR) {
            ofLogError(kModule) << "could not make the glyph texture of " << file << " (GL error 0x"
                                << std::hex << error << std::dec
                                << "): text in this font is not drawn; free graphics memory "
                                   "or load the font at a smaller size";
            if (name != 0) glDeleteTextures(1, &name);
            failedGeneration = contextGeneration();
            return false;
        }
        texture = name;
        generation = contextGeneration();
        return true;
    }

    void releaseTexture() const {
        if (texture != 0 && kit::detail::hasGlContext() &&
            generation == kit::detail::contextGeneration()) {
            glDeleteTextures(1, &texture);
        }
        texture = 0;
    }

    // Renders every glyph of the set once, keeping its metrics in `glyphs`
    // and its coverage in `bitmaps`. False, and logged, when the glyphs
    // together cannot fit in one texture.
    bool renderGlyphs(FT_Face face, bool antialiased, int dpi, kit::detail::GlyphBitmaps& bitmaps) {
        using namespace kit::detail;
        const FT_Int32 loadFlags =
            FT_LOAD_RENDER |
            (antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
        const std::size_t count = glyphs.size();
        bitmaps.assign(count, {});
        int failures = 0;
        std::size_t area = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const auto codePoint = static_cast<FT_ULong>(kFirstCodePoint + k);
            if (FT_Load_Char(face, codePoint, loadFlags) != 0) {
                ++failures;
                continue;
            }
            const FT_GlyphSlot slot = face->glyph;
            FontGlyph& g = glyphs[k];
            g.advance = static_cast<float>(slot->advance.x) / 64.0f;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = static_cast<int>(slot->bitmap.width);
            g.height = static_cast<int>(slot->bitmap.rows);
            area += static_cast<std::size_t>(g.width + kAtlasPadding) * (g.height + kAtlasPadding);
            if (area > kMaxAtlasSide * kMaxAtlasSide) {
                ofLogError(kModule)
                    << "the glyphs of " << file << " at size " << size << ", " << dpi
                    << " dpi do not fit in one texture: load it at a smaller size";
                return false;
            }
            if (g.width > 0 && g.height > 0) {
                bitmaps[k].assign(static_cast<std::size_t>(g.width) * g.height, 0);
                copyBitmap(slot->bitmap, bitmaps[k], g.width, 0, 0);
            }
        }
        if (failures > 0) {
            ofLogWarning(kModule) << failures << " glyphs of " << file
                                  << " could not be rendered; they draw nothing";
        }
        return true;
    }

    // Packs the rendered glyphs into `atlas` on shelves of a texture width
    // that grows until the atlas is no taller than wide.
    void packAtlas(const kit::detail::GlyphBitmaps& bitmaps) {
        using namespace kit::detail;
        int widest = 0;
        for (const FontGlyph& g : glyphs) widest = std::max(widest, g.width + kAtlasPadding);
        int width = std::max(256, nextPowerOfTwo(widest));
        int shelvesHeight = placeOnShelves(glyphs, width);
        while (shelvesHeight > width) {
            width *= 2;
            shelvesHeight = placeOnShelves(glyphs, width);
        }
        atlasWidth = width;
        atlasHeight = nextPowerOfTwo(std::max(shelvesHeight, 1));
        atlas.assign(static_cast<std::size_t>(atlasWidth) * atlasHeight, 0);
        for (std::size_t k = 0; k < glyphs.size(); ++k) {
            const FontGlyph& g = glyphs[k];
            if (bitmaps[k].empty()) continue;
            for (int row = 0; row < g.height; ++row) {
                std::copy_n(bitmaps[k].data() + static_cast<std::ptrdiff_t>(row) * g.width, g.width,
                            atlas.data() +
                                static_cast<std::ptrdiff_t>(g.atlasY + row) * atlasWidth +
                                g.atlasX);
            }
        }
    }

    // The face's kerning of every pair of the set; left empty when the face
    // has no kerning or kerns no pair.
    void readKerning(FT_Face face) {
        kerning.clear();
        if (!FT_HAS_KERNING(face)) return;
        const std::size_t count = glyphs.size();
        std::vector<FT_UInt> indices(count);
        for (std::size_t k = 0; k < count; ++k) {
            indices[k] =
                FT_Get_Char_Index(face, static_cast<FT_ULong>(kit::detail::kFirstCodePoint + k));
        }
        kerning.assign(count * count, 0.0f);
        bool any = false;
        for (std::size_t a = 0; a < count; ++a) {
            for (std::size_t b = 0; b < count; ++b) {
                FT_Vector delta{0, 0};
                if (indices[a] == 0 || indices[b] == 0) continue;
                if (FT_Get_Kerning(face, indices[a], indices[b], FT_KERNING_DEFAULT, &delta) == 0 &&
                    delta.x != 0) {
                    kerning[a * count + b] = static_cast<float>(delta.x) / 64.0f;
                    any = true;
                }
            }
        }
        if (!any) kerning.clear();
    }
};

namespace kit::detail {
namespace {

struct Measure {
    float minLeft = std::numeric_limits<float>::infinity();
    float maxRight = -std::numeric_limits<float>::infinity();
    bool counted = false;

    void add(float left, float right) {
        minLeft = std::min(minLeft, left);
        maxRight = std::max(maxRight, right);
        counted = true;
    }
    void glyph(const FontGlyph& g, float penX, float) {
        add(penX, penX + static_cast<float>(g.left + g.width));
    }
    void space(const FontGlyph& g, float penX) {
        add(penX, penX + static_cast<float>(g.left + g.width));
    }
    void tab(float penX) { add(penX, penX); }
};

struct Quads {
    std::vector<GLfloat>& xy;
    std::vector<GLfloat>& uv;
    float uScale;
    float vScale;

    void glyph(const FontGlyph& g, float penX, float penY) {
        if (g.width <= 0 || g.height <= 0) return;
        const float x0 = std::floor(penX + static_cast<float>(g.left) + 0.5f);
        const float y0 = std::floor(penY - static_cast<float>(g.top) + 0.5f);
        const float x1 = x0 + static_cast<float>(g.width);
        const float y1 = y0 + static_cast<float>(g.height);
        const float u0 = static_cast<float>(g.atlasX) * uScale;
        const float v0 = static_cast<float>(g.atlasY) * vScale;
        const float u1 = static_cast<float>(g.atlasX + g.width) * uScale;
        const float v1 = static_cast<float>(g.atlasY + g.height) * vScale;
        xy.insert(xy.end(), {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1});
        uv.insert(uv.end(), {u0, v0, u1, v0, u1, v1, u0, v0, u1, v1, u0, v1});
    }
    void space(const FontGlyph&, float) {}
    void tab(float) {}
};

}  // namespace
}  // namespace kit::detail

ofTrueTypeFont::ofTrueTypeFont() = default;
ofTrueTypeFont::~ofTrueTypeFont() = default;
ofTrueTypeFont::ofTrueTypeFont(ofTrueTypeFont&& other) noexcept = default;
ofTrueTypeFont& ofTrueTypeFont::operator=(ofTrueTypeFont&& other) noexcept = default;

void ofTrueTypeFont::setGlobalDpi(int dpi) {
    kit::detail::globalDpi = dpi;
}

bool ofTrueTypeFont::load(const of::filesystem::path& filename, int fontsize, bool antialiased,
                          bool fullCharacterSet, bool makeContours, float /*simplifyAmt*/,
                          int dpi) {
    using namespace kit::detail;
    impl_.reset();
    if (filename.empty()) {
        ofLogError(kModule) << "no font file named: pass a font file in the data folder ("
                            << ofGetDataPathRoot().string() << ") or a font name";
        return false;
    }
    if (fontsize <= 0) {
        ofLogError(kModule) << "cannot load " << filename << " at size " << fontsize
                            << ": pass a size of 1 or more";
        return false;
    }
    if (makeContours) {
        ofLogWarning(kModule) << "outlines are not made by this kit; loading " << filename
                              << " as glyphs only";
    }
    if (dpi <= 0) dpi = globalDpi > 0 ? globalDpi : 96;

    FreeTypeLibrary freeType;
    if (freeType.error != 0) {
        ofLogError(kModule) << "could not start FreeType (" << freeTypeErrorText(freeType.error)
                            << "): no font can be loaded; check the FreeType installation";
        return false;
    }
    const OpenedFace opened = findFace(freeType.library, filename, fontsize, dpi);
    if (!opened.face) return false;
    FT_Face face = opened.face.get();

    auto impl = std::make_unique<Impl>();
    impl->file = opened.path;
    impl->size = fontsize;
    impl->lastCodePoint = fullCharacterSet ? 255 : 127;
    impl->glyphs.resize(impl->lastCodePoint - kFirstCodePoint + 1);
    impl->lineHeight = static_cast<float>(face->size->metrics.height) / 64.0f;
    GlyphBitmaps bitmaps;
    if (!impl->renderGlyphs(face, antialiased, dpi, bitmaps)) return false;
    impl->spaceAdvance = impl->glyph(' ').advance;
    impl->packAtlas(bitmaps);
    impl->readKerning(face);

    impl->ensureTexture();
    ofLogNotice(kModule) << "loaded " << impl->file << " at size " << fontsize << ", " << dpi
                         << " dpi";
    impl_ = std::move(impl);
    return true;
}

bool ofTrueTypeFont::isLoaded() const {
    return impl_ != nullptr;
}

float ofTrueTypeFont::stringWidth(const std::string& text) const {
    if (!impl_ || text.empty()) return 0.0f;
    kit::detail::Measure measure;
    impl_->layout(text, 0.0f, 0.0f, measure);
    if (!measure.counted) return -std::numeric_limits<float>::infinity();
    return measure.maxRight - measure.minLeft;
}

void ofTrueTypeFont::drawString(const std::string& text, float x, float y) const {
    if (!impl_ || text.empty() || !impl_->ensureTexture()) return;
    Impl& f = *impl_;
    f.xy.clear();
    f.uv.clear();
    kit::detail::Quads quads{f.xy, f.uv, 1.0f / static_cast<float>(f.atlasWidth),
                             1.0f / static_cast<float>(f.atlasHeight)};
    f.layout(text, x, y, quads);
    kit::detail::drawTexturedTriangles(f.texture, f.xy.data(), f.uv.data(),
                                       static_cast<GLsizei>(f.xy.size() / 2));
}

float ofTrueTypeFont::getLineHeight() const {
    return impl_ ? impl_->lineHeight : 0.0f;
}

float ofTrueTypeFont::getSpaceAdvance() const {
    return impl_ ? impl_->spaceAdvance : 0.0f;
}

int ofTrueTypeFont::getSize() const {
    return impl_ ? impl_->size : 0;
}
