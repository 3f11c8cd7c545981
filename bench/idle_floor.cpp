// The floor of the display's frame: the least GL work for the picture the
// display shows, without the kit, 30 frames a second, run beside the program
// by the benchmark script, which compares their CPU per frame.
//
//   idle_floor                      the idle picture: a screen-size RGB canvas
//                                   cleared, a prompt of four glyph quads from
//                                   an alpha atlas and the cursor block drawn
//                                   into it, blended
//   idle_floor --full FONT ROWS     the full picture: both columns full of the
//                                   rows of the file ROWS (the first half of its
//                                   lines the main column, the rest the second),
//                                   laid out from FONT as the kit lays out text
//
// Either way the canvas is then drawn as one screen-size quad with blending
// off and no clear beneath, and the frame swapped. Runs until SIGTERM or SIGINT.
#include <GLES/gl.h>
#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic because a signal handler writes it while the frame loop reads it. The loop tests it once
// a frame, so a signal takes effect after the current frame has been swapped.
std::atomic<bool> stop{false};

void onSignal(int) {
    stop.store(true);
}

using GenFramebuffers = void(GL_APIENTRY*)(GLsizei, GLuint*);
using BindFramebuffer = void(GL_APIENTRY*)(GLenum, GLuint);
using FramebufferTexture2D = void(GL_APIENTRY*)(GLenum, GLenum, GLenum, GLuint, GLint);
constexpr GLenum kFramebuffer = 0x8D40;
constexpr GLenum kColourAttachment = 0x8CE0;

// The display's geometry and colours.
constexpr float kTextX = 50;
// Row i has its baseline at 66 + 35 * i, so row 2 stands at y = 136, counted downwards from the
// top.
constexpr float kFirstBaseline = 66;
constexpr float kRowPitch = 35;
constexpr int kMarginRows = 2;
constexpr float kBrightness = 220 / 255.0f;

// Draws two triangles from arrays on the stack, which works because glDrawArrays reads client
// arrays before it returns. GL_VERTEX_ARRAY must already be enabled, as main does once. Texturing
// is switched off again at the end so that a following rectangle comes out in the plain current
// colour.
void texturedQuad(GLuint texture, float x0, float y0, float x1, float y1, float u1, float v1) {
    const GLfloat xy[] = {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
    const GLfloat uv[] = {0, 0, u1, 0, u1, v1, 0, 0, u1, v1, 0, v1};
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
}

void rectangle(float x0, float y0, float x1, float y1) {
    const GLfloat xy[] = {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// With flip, y = 0 lies at the bottom of the target, which is the first texel row of the canvas
// texture. The screen pass then puts v = 0 at its top edge, so the two reversals cancel and the
// picture stands upright.
void view(int w, int h, bool flip) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (flip) {
        glOrthof(0, static_cast<float>(w), 0, static_cast<float>(h), -1, 1);
    } else {
        glOrthof(0, static_cast<float>(w), static_cast<float>(h), 0, -1, 1);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Needs a current GL context and leaves the new texture bound. Under GL_MODULATE an alpha texture
// keeps the current colour and scales its alpha, so the texels act as glyph coverage.
GLuint alphaTexture(int width, int height, const unsigned char* texels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps; without this line the texture would be
    // incomplete and not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The texel rows follow one another without padding, whatever the width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, texels);
    return texture;
}

// The idle picture's atlas: of the size the kit's font starts with, one
// glyph used.
struct IdleText {
    static constexpr int kAtlasSize = 512;
    GLuint atlas = 0;

    IdleText() {
        std::vector<unsigned char> texels(static_cast<std::size_t>(kAtlasSize) * kAtlasSize, 0);
        // One solid block of 10 x 20 texels inside a cell of 14 x 28 stands for a glyph; the empty
        // border around it is blended too, as with real text.
        for (int y = 4; y < 24; ++y) {
            for (int x = 2; x < 12; ++x) texels[static_cast<std::size_t>(y) * kAtlasSize + x] = 220;
        }
        atlas = alphaTexture(kAtlasSize, kAtlasSize, texels.data());
    }

    void draw() const {
        // The quads are 14 x 28 pixels and sample 14 x 28 texels, one texel to a pixel. They start
        // at x = 50, 64, 78 and 92 and end at 106, just before the cursor block at 110.
        const float cell = 14.0f / kAtlasSize;
        glColor4f(kBrightness, kBrightness, kBrightness, 1);
        for (int i = 0; i < 4; ++i) {
            const float x = kTextX + 14.0f * i;
            texturedQuad(atlas, x, 45, x + 14, 73, cell, 28.0f / kAtlasSize);
        }
        rectangle(110, 40, 125, 72);
    }
};

// The full picture's glyphs: code points 32 to 255 of the display's font at
// 30 pixels to the em, packed on shelves into one alpha atlas and placed on
// whole pixels, as the kit's font does it. Laid out once: the text never
// changes, so each frame is only the GL work.
struct FullText {
    // left and top lead from the pen on the baseline to the bitmap's upper left corner, top
    // counting upwards. A glyph that failed to load keeps zero sizes and yields no quad.
    struct Glyph {
        float advance = 0;
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        int atlasX = 0;
        int atlasY = 0;
        FT_UInt index = 0;
    };
    static constexpr unsigned kFirst = 32;
    static constexpr unsigned kLast = 255;
    static constexpr int kPadding = 1;

    std::vector<Glyph> glyphs;
    int atlasWidth = 0;
    int atlasHeight = 0;
    GLuint atlas = 0;
    // Each xy array runs parallel to its uv array: two floats per vertex, six vertices per glyph,
    // in the same order.
    std::vector<GLfloat> mainXy, mainUv, secondXy, secondUv;
    float blockX = 0;
    float blockTop = 0;
    float half = 0;
    float height = 0;

    static int nextPowerOfTwo(int value) {
        int result = 1;
        while (result < value) result <<= 1;
        return result;
    }

    // Fills shelves from left to right and returns the height used, the open shelf included. At
    // width 256, glyphs 18 wide take 19 each: thirteen reach 247, and the fourteenth would reach
    // 266, so it opens a new shelf. Every call starts afresh, so load can repeat it with another
    // width. The width must hold the widest glyph plus its padding.
    int placeOnShelves(int width) {
        int x = 0;
        int y = 0;
        int shelf = 0;
        for (Glyph& g : glyphs) {
            if (g.width <= 0 || g.height <= 0) continue;
            if (x + g.width + kPadding > width) {
                x = 0;
                y += shelf;
                shelf = 0;
            }
            g.atlasX = x;
            g.atlasY = y;
            x += g.width + kPadding;
            shelf = std::max(shelf, g.height + kPadding);
        }
        return y + shelf;
    }

    // Needs a current GL context and two equal halves of rows, at least one row in each, since the
    // cursor's place is computed from columnRows - 1, which is unsigned. Main checks the count
    // before the call.
    bool load(const char* fontFile, const std::vector<std::string>& rows, int w, int h) {
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        // FreeType takes sizes in 64ths of a point; at 72 dpi a point is a pixel, so this gives an
        // em of 30 pixels.
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontFile, 0, &face) != 0 ||
            FT_Set_Char_Size(face, 30 * 64, 30 * 64, 72, 72) != 0) {
            std::fprintf(stderr, "cannot load the font %s\n", fontFile);
            return false;
        }
        // Indexed by code point less 32: 'A' (65) is entry 33, and the 224 entries reach up to
        // 255.
        glyphs.assign(kLast - kFirst + 1, {});
        std::vector<std::vector<unsigned char>> bitmaps(glyphs.size());
        for (unsigned c = kFirst; c <= kLast; ++c) {
            Glyph& g = glyphs[c - kFirst];
            g.index = FT_Get_Char_Index(face, c);
            // The slot is overwritten by the next load, so the metrics and the bitmap are copied
            // out within this turn.
            if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
            const FT_GlyphSlot slot = face->glyph;
            g.advance = static_cast<float>(slot->advance.x) / 64.0f;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = static_cast<int>(slot->bitmap.width);
            g.height = static_cast<int>(slot->bitmap.rows);
            std::vector<unsigned char>& bitmap = bitmaps[c - kFirst];
            for (int row = 0; row < g.height; ++row) {
                // A negative pitch means that the rows are stored bottom up. In a bitmap of 20
                // rows, row 0 is then read from stored row 19, so the copy has its top row first
                // either way.
                const int from = slot->bitmap.pitch < 0 ? g.height - 1 - row : row;
                const unsigned char* source =
                    slot->bitmap.buffer +
                    static_cast<std::ptrdiff_t>(from) * std::abs(slot->bitmap.pitch);
                // Copies just the glyph's width, leaving out any bytes that pad the row to its
                // pitch.
                bitmap.insert(bitmap.end(), source, source + g.width);
            }
        }
        int widest = 0;
        for (const Glyph& g : glyphs) widest = std::max(widest, g.width + kPadding);
        atlasWidth = std::max(256, nextPowerOfTwo(widest));
        int shelves = placeOnShelves(atlasWidth);
        // Doubles the width until the shelves are no higher than the atlas is wide. If 256 needs
        // 300 rows, 512 is tried; should that need 150, the height becomes 256. The positions kept
        // are those of the last call, which match the final width.
        while (shelves > atlasWidth) {
            atlasWidth *= 2;
            shelves = placeOnShelves(atlasWidth);
        }
        atlasHeight = nextPowerOfTwo(std::max(shelves, 1));
        std::vector<unsigned char> texels(static_cast<std::size_t>(atlasWidth) * atlasHeight, 0);
        // The padding texels stay zero, leaving an empty gap to the right of and below each glyph.
        for (std::size_t k = 0; k < glyphs.size(); ++k) {
            const Glyph& g = glyphs[k];
            for (int row = 0; row < g.height; ++row) {
                std::memcpy(texels.data() + static_cast<std::size_t>(g.atlasY + row) * atlasWidth +
                                g.atlasX,
                            bitmaps[k].data() + static_cast<std::size_t>(row) * g.width,
                            static_cast<std::size_t>(g.width));
            }
        }
        atlas = alphaTexture(atlasWidth, atlasHeight, texels.data());

        half = static_cast<float>(w / 2);
        height = static_cast<float>(h);
        const std::size_t columnRows = rows.size() / 2;
        float lastWidth = 0;
        for (std::size_t i = 0; i < columnRows; ++i) {
            const float baseline = kFirstBaseline + kRowPitch * static_cast<float>(i);
            // Overwritten on each turn, so after the loop it holds the width of the main column's
            // last row.
            lastWidth = layOut(face, rows[i], kTextX, baseline, mainXy, mainUv);
            layOut(face, rows[columnRows + i], half + kTextX, baseline, secondXy, secondUv);
        }
        // The cursor block stands after the main column's last row.
        blockX = static_cast<float>(static_cast<int>(lastWidth) + 52);
        // With 28 rows the last baseline is 66 + 27 * 35 = 1011 and the block spans 985 to 1017.
        // The block's left edge is the text's start at 50, plus the width cut to whole pixels,
        // plus 2.
        blockTop = kRowPitch * static_cast<float>(columnRows - 1) + 40;
        // The face had to live until here because layOut asks it for kerning. Drawing needs just
        // the atlas and the vertex arrays.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return true;
    }

    // Appends the quads of `text` from the pen at (x, baseline); returns the
    // text's width as the display measures it for the cursor block.
    float layOut(FT_Face face, const std::string& text, float x, float baseline,
                 std::vector<GLfloat>& xy, std::vector<GLfloat>& uv) const {
        const float uScale = 1.0f / static_cast<float>(atlasWidth);
        const float vScale = 1.0f / static_cast<float>(atlasHeight);
        float pen = x;
        float right = x;
        FT_UInt previous = 0;
        for (const char ch : text) {
            // Plain char may be signed; without the cast, bytes from 128 up would turn negative
            // and miss the table. Each byte counts as one code point, so a UTF-8 sequence is laid
            // out as several glyphs.
            const auto c = static_cast<unsigned char>(ch);
            // Control characters, tabs and carriage returns included, take no room and leave the
            // kerning pair as it was.
            if (c < kFirst) continue;
            const Glyph& g = glyphs[c - kFirst];
            if (c == ' ') {
                pen += g.advance;
                // Measured after the advance, unlike for other glyphs, so a trailing space widens
                // the text and pushes the cursor block along.
                right = std::max(right, pen + static_cast<float>(g.left + g.width));
                previous = g.index;
                continue;
            }
            FT_Vector kern{0, 0};
            // Index 0 is the font's missing glyph. It also marks the start of the text, so the
            // first glyph is not kerned.
            if (FT_HAS_KERNING(face) && previous != 0 && g.index != 0 &&
                FT_Get_Kerning(face, previous, g.index, FT_KERNING_DEFAULT, &kern) == 0) {
                pen += static_cast<float>(kern.x) / 64.0f;
            }
            right = std::max(right, pen + static_cast<float>(g.left + g.width));
            if (g.width > 0 && g.height > 0) {
                // Rounds to the nearest pixel: a pen at 68.3 with left 2 gives 71. The pen itself
                // keeps its fraction, so rounding errors don't add up along the row, and nearest
                // filtering maps each texel to one pixel.
                const float x0 = std::floor(pen + static_cast<float>(g.left) + 0.5f);
                const float y0 = std::floor(baseline - static_cast<float>(g.top) + 0.5f);
                const float x1 = x0 + static_cast<float>(g.width);
                const float y1 = y0 + static_cast<float>(g.height);
                const float u0 = static_cast<float>(g.atlasX) * uScale;
                const float v0 = static_cast<float>(g.atlasY) * vScale;
                const float u1 = static_cast<float>(g.atlasX + g.width) * uScale;
                const float v1 = static_cast<float>(g.atlasY + g.height) * vScale;
                xy.insert(xy.end(), {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1});
                uv.insert(uv.end(), {u0, v0, u1, v0, u1, v1, u0, v0, u1, v1, u0, v1});
            }
            pen += g.advance;
            previous = g.index;
        }
        return right - x;
    }

    // One column's rows in one draw call, textured from the atlas.
    void glyphQuads(const std::vector<GLfloat>& xy, const std::vector<GLfloat>& uv) const {
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // GL reads the vectors directly during the draw call; they stay unchanged once load is
        // done. The caller must have bound the atlas.
        glVertexPointer(2, GL_FLOAT, 0, xy.data());
        glTexCoordPointer(2, GL_FLOAT, 0, uv.data());
        // Two floats make a vertex: a row of 60 visible glyphs has 720 floats, thus 360 vertices.
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(xy.size() / 2));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
    }

    // The display's order: cursor block, main rows, the second column's
    // black ground and divider, its rows. One draw call for each column's rows.
    void draw() const {
        glColor4f(kBrightness, kBrightness, kBrightness, 1);
        rectangle(blockX, blockTop, blockX + 15, blockTop + 32);
        // One binding serves both columns, as the rectangles between them leave it alone.
        glBindTexture(GL_TEXTURE_2D, atlas);
        glyphQuads(mainXy, mainUv);
        // The ground must come after the main rows: it covers whatever part of them runs past the
        // middle of the screen.
        glColor4f(0, 0, 0, 1);
        rectangle(half, 0, half + half, height);
        glColor4f(kBrightness, kBrightness, kBrightness, 1);
        rectangle(half, 0, half + 1, height);
        glyphQuads(secondXy, secondUv);
    }
};

// A file that can't be opened gives no rows, which main then rejects by their count. Empty lines
// are kept as rows, and a newline at the end of the file adds none.
std::vector<std::string> readRows(const char* file) {
    std::vector<std::string> rows;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    const bool full = argc == 4 && std::strcmp(argv[1], "--full") == 0;
    if (argc != 1 && !full) {
        std::fprintf(stderr, "usage: idle_floor [--full FONT ROWS]\n");
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // Set before SDL_Init so that SDL doesn't turn these signals into quit events, which the frame
    // loop would throw away.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        return 1;
    }
    // These attributes take effect when the window and its context are created, so they must come
    // first. No depth buffer is asked for, since the drawing order alone decides what covers what.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);
    SDL_Window* window =
        SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, desktop.w,
                         desktop.h, SDL_WINDOW_OPENGL | SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        std::fprintf(stderr, "no GL ES 1.1 context: %s\n", SDL_GetError());
        return 1;
    }
    // Swaps don't wait for the display's refresh; the sleep in the frame loop sets the pace.
    SDL_GL_SetSwapInterval(0);
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);

    // Framebuffer objects are an extension to ES 1.1, so their functions are looked up at run
    // time, with the context current.
    auto gen = reinterpret_cast<GenFramebuffers>(SDL_GL_GetProcAddress("glGenFramebuffersOES"));
    auto bind = reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebufferOES"));
    auto attach =
        reinterpret_cast<FramebufferTexture2D>(SDL_GL_GetProcAddress("glFramebufferTexture2DOES"));
    if (!gen || !bind || !attach) {
        std::fprintf(stderr, "no framebuffer objects\n");
        return 1;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    // Stays enabled for the whole run; the drawing helpers switch just the texture coordinate
    // array.
    glEnableClientState(GL_VERTEX_ARRAY);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    GLuint canvas = 0;
    glGenTextures(1, &canvas);
    glBindTexture(GL_TEXTURE_2D, canvas);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Reserves storage without filling it; each frame clears the canvas before drawing into it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    GLuint framebuffer = 0;
    gen(1, &framebuffer);
    bind(kFramebuffer, framebuffer);
    attach(kFramebuffer, kColourAttachment, GL_TEXTURE_2D, canvas, 0);
    bind(kFramebuffer, 0);

    // Built after the context because the constructor creates a texture. FullText makes no GL call
    // until load.
    IdleText idle;
    FullText fullText;
    if (full) {
        std::vector<std::string> rows = readRows(argv[3]);
        // At a height of 1080 this gives 30 - 2 = 28 rows a column, so the file must have 56
        // lines. The 35 must stay equal to kRowPitch. The lower bound of 2 keeps a very low screen
        // from giving zero or negative rows.
        const std::size_t columnRows = static_cast<std::size_t>(std::max(h / 35 - kMarginRows, 2));
        if (rows.size() != 2 * columnRows) {
            std::fprintf(stderr, "%s: %zu rows where %zu (two columns of %zu) fill the screen\n",
                         argv[3], rows.size(), 2 * columnRows, columnRows);
            return 2;
        }
        if (!fullText.load(argv[2], rows, w, h)) return 1;
    }

    using Clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 30));
    auto next = Clock::now();
    while (!stop.load()) {
        // The canvas: cleared, then its picture, blended.
        bind(kFramebuffer, framebuffer);
        view(w, h, true);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        if (full) {
            fullText.draw();
        } else {
            idle.draw();
        }
        // The screen: the canvas as one quad, opaque, nothing beneath.
        bind(kFramebuffer, 0);
        view(w, h, false);
        glDisable(GL_BLEND);
        // White leaves the canvas's colours unchanged under GL_MODULATE; the glyph colour would
        // darken them.
        glColor4f(1, 1, 1, 1);
        texturedQuad(canvas, 0, 0, static_cast<float>(w), static_cast<float>(h), 1, 1);

        // A late frame moves the schedule instead of being caught up: if the next one was due at
        // 133 ms and drawing ends at 150, it is shown at 150 and the following one is due a full
        // period later. Otherwise a stall would be followed by a burst of frames.
        next = std::max(next + period, Clock::now());
        std::this_thread::sleep_until(next);
        SDL_GL_SwapWindow(window);
        SDL_Event event;
        // Events are taken off the queue and dropped, so that it doesn't fill up.
        while (SDL_PollEvent(&event) != 0) {
        }
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
