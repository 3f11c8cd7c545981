// The floor of the idle frame: the least GL work for the picture the idle
// display shows, without the kit. Each frame clears a screen-size RGB canvas
// and draws a prompt into it (four glyph quads from an alpha atlas and the
// cursor block, blended), draws the canvas as one screen-size quad with
// blending off and no clear beneath, and swaps, 30 frames a second. The
// benchmark script measures its CPU share and memory beside the program's.
// Runs until SIGTERM or SIGINT.
#include <GLES/gl.h>
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> stop{false};

void onSignal(int) {
    stop.store(true);
}

using GenFramebuffers = void(GL_APIENTRY*)(GLsizei, GLuint*);
using BindFramebuffer = void(GL_APIENTRY*)(GLenum, GLuint);
using FramebufferTexture2D = void(GL_APIENTRY*)(GLenum, GLenum, GLenum, GLuint, GLint);
constexpr GLenum kFramebuffer = 0x8D40;
constexpr GLenum kColourAttachment = 0x8CE0;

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

}  // namespace

int main() {
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        return 1;
    }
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
    SDL_GL_SetSwapInterval(0);
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);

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
    glEnableClientState(GL_VERTEX_ARRAY);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    GLuint canvas = 0;
    glGenTextures(1, &canvas);
    glBindTexture(GL_TEXTURE_2D, canvas);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    GLuint framebuffer = 0;
    gen(1, &framebuffer);
    bind(kFramebuffer, framebuffer);
    attach(kFramebuffer, kColourAttachment, GL_TEXTURE_2D, canvas, 0);
    bind(kFramebuffer, 0);

    // A glyph atlas of the size the kit's font starts with, one glyph used.
    const int atlasSize = 512;
    std::vector<unsigned char> atlas(static_cast<std::size_t>(atlasSize) * atlasSize, 0);
    for (int y = 4; y < 24; ++y) {
        for (int x = 2; x < 12; ++x) atlas[static_cast<std::size_t>(y) * atlasSize + x] = 220;
    }
    GLuint glyphs = 0;
    glGenTextures(1, &glyphs);
    glBindTexture(GL_TEXTURE_2D, glyphs);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, atlasSize, atlasSize, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 atlas.data());

    using Clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 30));
    auto next = Clock::now();
    const float cell = 14.0f / atlasSize;
    while (!stop.load()) {
        // The canvas: cleared, a prompt of four glyphs and the cursor block.
        bind(kFramebuffer, framebuffer);
        view(w, h, true);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glColor4f(200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1);
        for (int i = 0; i < 4; ++i) {
            const float x = 50.0f + 14.0f * i;
            texturedQuad(glyphs, x, 45, x + 14, 73, cell, 28.0f / atlasSize);
        }
        const GLfloat block[] = {110, 40, 125, 40, 125, 72, 110, 40, 125, 72, 110, 72};
        glVertexPointer(2, GL_FLOAT, 0, block);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        // The screen: the canvas as one quad, opaque, nothing beneath.
        bind(kFramebuffer, 0);
        view(w, h, false);
        glDisable(GL_BLEND);
        glColor4f(1, 1, 1, 1);
        texturedQuad(canvas, 0, 0, static_cast<float>(w), static_cast<float>(h), 1, 1);

        next = std::max(next + period, Clock::now());
        std::this_thread::sleep_until(next);
        SDL_GL_SwapWindow(window);
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
        }
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
