// The kit's drawing operations and its shared GL drawing state.
//
// Stands on: OpenGL ES 1.1 fixed function with client vertex arrays. All
// coordinates are pixels of the bound target, origin top-left, y down.
// Leaves out: outlines, circles and other shapes, line widths, the real kit's
// style stack, ofSetHexColor, matrix operations.
#include <cmath>

#include "gl_state.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "screen_clear.h"

namespace kit::detail {
namespace {

struct GlState {
    bool hasContext = false;
    // Whether GL_TEXTURE_2D and the texture coordinate array are on: left as
    // the last draw set them, so that a run of textured draws (the rows of
    // text) changes no GL state between its draw calls.
    bool texturing = false;
    unsigned generation = 0;
    Style style;
    View view;
    View screen;
};

GlState& glState() {
    static GlState state;
    return state;
}

float level(float grey) {
    return grey / 255.0f;
}

void applyColour() {
    const Colour& c = glState().style.colour;
    glColor4f(c.r, c.g, c.b, c.a);
}

// Switching texturing is what makes a GL driver revalidate its shader state
// (Mesa's llvmpipe: a new fragment shader variant and scene state for every
// draw), so it is switched only when the kind of draw changes.
void setTexturing(bool on) {
    GlState& state = glState();
    if (state.texturing == on) return;
    state.texturing = on;
    if (on) {
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
    }
}

}  // namespace

bool hasGlContext() {
    return glState().hasContext;
}

unsigned contextGeneration() {
    return glState().generation;
}

Colour currentColour() {
    return glState().style.colour;
}

void setCurrentColour(const Colour& colour) {
    glState().style.colour = colour;
}

Colour backgroundColour() {
    return glState().style.background;
}

void setBackgroundColour(const Colour& colour) {
    glState().style.background = colour;
}

Style currentStyle() {
    return glState().style;
}

void setStyle(const Style& style) {
    glState().style = style;
}

View currentView() {
    return glState().view;
}

View screenView() {
    return glState().screen;
}

void setView(const View& view) {
    glState().view = view;
    if (!hasGlContext()) return;
    glViewport(0, 0, view.width, view.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const auto w = static_cast<GLfloat>(view.width);
    const auto h = static_cast<GLfloat>(view.height);
    if (view.topRowAtGlRowZero) {
        glOrthof(0.0f, w, 0.0f, h, -1.0f, 1.0f);
    } else {
        glOrthof(0.0f, w, h, 0.0f, -1.0f, 1.0f);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void resetGlState() {
    glState().texturing = false;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

void contextCreated(const View& screen) {
    GlState& state = glState();
    state.hasContext = true;
    ++state.generation;
    state.style = Style{};
    state.screen = screen;
    resetGlState();
    setView(screen);
}

void contextResized(const View& screen) {
    GlState& state = glState();
    const bool onScreen = state.view.width == state.screen.width &&
                          state.view.height == state.screen.height &&
                          state.view.topRowAtGlRowZero == state.screen.topRowAtGlRowZero;
    state.screen = screen;
    if (onScreen) setView(screen);
}

void contextDestroyed() {
    GlState& state = glState();
    state.hasContext = false;
    state.view = View{};
    state.screen = View{};
}

void drawTriangles(const GLfloat* xy, GLsizei vertexCount) {
    if (!hasGlContext() || vertexCount <= 0) return;
    screenClear().noteDrawing();
    applyColour();
    setTexturing(false);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glDrawArrays(GL_TRIANGLES, 0, vertexCount);
}

void drawLines(const GLfloat* xy, GLsizei vertexCount) {
    if (!hasGlContext() || vertexCount <= 0) return;
    screenClear().noteDrawing();
    applyColour();
    setTexturing(false);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glDrawArrays(GL_LINES, 0, vertexCount);
}

void drawTexturedTriangles(GLuint texture, const GLfloat* xy, const GLfloat* uv,
                           GLsizei vertexCount, bool blend) {
    if (!hasGlContext() || vertexCount <= 0 || texture == 0) return;
    screenClear().noteDrawing();
    applyColour();
    if (!blend) glDisable(GL_BLEND);
    setTexturing(true);
    // The texture stays bound after the draw: GL ignores a bind of the
    // texture already bound, so the next row of text costs no rebinding.
    glBindTexture(GL_TEXTURE_2D, texture);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLES, 0, vertexCount);
    if (!blend) glEnable(GL_BLEND);
}

GLuint makeTexture(GLenum format, GLsizei width, GLsizei height, const void* pixels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Drawn at one texel a pixel on whole pixels: nearest sampling is exact
    // there and cheaper than filtering.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The rows are read tightly packed, whatever alignment the caller left.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
                 GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return name;
}

namespace {

void fillRect(float x0, float y0, float x1, float y1) {
    const GLfloat xy[] = {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
    drawTriangles(xy, 6);
}

void clearTarget(const Colour& c) {
    if (!hasGlContext()) return;
    screenClear().noteDrawing();
    glClearColor(c.r, c.g, c.b, c.a);
    glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace
}  // namespace kit::detail

using kit::detail::Colour;

void ofBackground(int gray, int alpha) {
    ofBackground(gray, gray, gray, alpha);
}

void ofBackground(int r, int g, int b, int a) {
    using kit::detail::level;
    const Colour colour{level(r), level(g), level(b), level(a)};
    kit::detail::setBackgroundColour(colour);
    kit::detail::clearTarget(colour);
}

void ofClear(float gray, float alpha) {
    ofClear(gray, gray, gray, alpha);
}

void ofClear(float r, float g, float b, float a) {
    using kit::detail::level;
    kit::detail::clearTarget(Colour{level(r), level(g), level(b), level(a)});
}

void ofSetColor(int gray) {
    if (gray > 255) {
        ofLogWarning("ofGraphics", kit::kGrayAboveRangeWarning);
    }
    ofSetColor(gray, gray, gray, 255);
}

void ofSetColor(int r, int g, int b, int a) {
    using kit::detail::level;
    kit::detail::setCurrentColour(Colour{level(r), level(g), level(b), level(a)});
}

void ofDrawRectangle(float x, float y, float w, float h) {
    kit::detail::fillRect(x, y, x + w, y + h);
}

void ofDrawLine(float x1, float y1, float x2, float y2) {
    // Axis-aligned lines are filled as one-pixel-wide rectangles: GL's own
    // line rasterisation may light the column to either side of an integer
    // coordinate, and the divider must land on exactly the column it names.
    if (x1 == x2) {
        kit::detail::fillRect(x1, std::fmin(y1, y2), x1 + 1.0f, std::fmax(y1, y2));
    } else if (y1 == y2) {
        kit::detail::fillRect(std::fmin(x1, x2), y1, std::fmax(x1, x2), y1 + 1.0f);
    } else {
        // Through pixel centres, so that both end pixels are the ones named.
        const GLfloat xy[] = {x1 + 0.5f, y1 + 0.5f, x2 + 0.5f, y2 + 0.5f};
        kit::detail::drawLines(xy, 2);
    }
}
