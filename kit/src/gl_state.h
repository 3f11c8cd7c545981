// The kit's drawing state shared by the window, graphics, fbo and font files.
//
// Stands on: OpenGL ES 1.1 fixed function, on the main thread only. The kit
// keeps its own copy of the colour, the background colour and the view (the
// size of the bound target and its orientation) instead of querying GL, so
// that a framebuffer's begin/end can save and restore them cheaply.
// Leaves out: matrices of the application's own, line widths other than 1,
// fill modes (everything is filled).
#pragma once

#include <GLES/gl.h>  // Required for: GLuint, GLenum, GLfloat, GLsizei

namespace kit::detail {

// A colour as the kit hands it to GL: grey levels divided by 255, not clamped
// (GL saturates each component as it writes).
struct Colour {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
};

// The target drawing goes to, in pixels, and which way up it lies in GL.
// The screen keeps the origin at its top-left corner, as the display shows
// it; a framebuffer keeps canvas row 0 at GL row 0, so that glReadPixels,
// which starts at GL row 0, returns the top row first.
struct View {
    int width = 0;
    int height = 0;
    bool topRowAtGlRowZero = false;
};

// What ofFbo::begin saves and ofFbo::end restores.
struct Style {
    Colour colour;
    Colour background{0.0f, 0.0f, 0.0f, 1.0f};
};

// True while the kit's window and its GL context exist (on the main thread).
bool hasGlContext();
// Changes each time a GL context is made: GL names (textures, framebuffers)
// made under an older context are dead and must not be deleted through GL.
unsigned contextGeneration();

Colour currentColour();
void setCurrentColour(const Colour& colour);
Colour backgroundColour();
void setBackgroundColour(const Colour& colour);
Style currentStyle();
void setStyle(const Style& style);

View currentView();
// Sets the viewport to the whole target and the projection to its pixels
// (origin top-left, y down), and loads an identity model-view matrix.
void setView(const View& view);
// The view of the screen: the window's drawable at the window's orientation.
View screenView();

// Puts GL into the kit's drawing state: alpha blending (SRC_ALPHA,
// ONE_MINUS_SRC_ALPHA), no depth test, no dithering, vertex arrays on,
// texturing off. The window calls it once after making the context. From
// then on each draw sets the texturing it needs and leaves it so; a textured
// draw leaves its texture bound.
void resetGlState();

// Fills triangles (x, y pairs, `vertexCount` vertices, a multiple of 3) in
// the current colour, blended.
void drawTriangles(const GLfloat* xy, GLsizei vertexCount);
// Draws GL_LINES (x, y pairs) in the current colour, 1 pixel wide.
void drawLines(const GLfloat* xy, GLsizei vertexCount);
// Draws triangles of `texture` (texture coordinates as u, v pairs), the
// texture modulated by the current colour and blended: an alpha texture (a
// font atlas) comes out in the current colour, an RGB one multiplied by it.
// With `blend` false the texture replaces what lies beneath, for a caller
// that knows the blended result would be the same bytes.
void drawTexturedTriangles(GLuint texture, const GLfloat* xy, const GLfloat* uv,
                           GLsizei vertexCount, bool blend = true);
// Generates a texture of `width` x `height` texels in `format` (GL_ALPHA,
// GL_RGB or GL_RGBA, which GL ES also takes as the internal format) and
// leaves it bound to GL_TEXTURE_2D. `pixels` holds tightly packed rows, or is
// null for a texture the caller draws into. Sampled nearest and clamped at the
// edges: the kit draws its textures one texel to a pixel on whole pixels. The
// caller checks glGetError and restores the binding it needs.
GLuint makeTexture(GLenum format, GLsizei width, GLsizei height, const void* pixels);

// Called by the window as its context is made and before it is destroyed.
void contextCreated(const View& screen);
void contextDestroyed();
// The window's drawable changed size: the screen view follows it.
void contextResized(const View& screen);

}  // namespace kit::detail
