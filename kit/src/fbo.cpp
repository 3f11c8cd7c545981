// The kit's off-screen framebuffer.
//
// Stands on: GL_OES_framebuffer_object, reached through SDL_GL_GetProcAddress
// since Mesa's GLES 1 library does not export the OES entry points. The
// colour attachment is a texture; where the driver lacks non-power-of-two
// textures the texture is rounded up and only its corner is used.
// Leaves out: multisampling, depth and stencil attachments, several colour
// attachments, mipmaps, the real kit's settings object.
#include <SDL.h>

#include <cstring>
#include <vector>

#include "gl_state.h"
#include "ofFbo.h"
#include "ofLog.h"
#include "screen_clear.h"

namespace kit::detail {
namespace {

constexpr const char* kModule = "ofFbo";

constexpr GLenum kFramebuffer = 0x8D40;          // GL_FRAMEBUFFER_OES
constexpr GLenum kColourAttachment = 0x8CE0;     // GL_COLOR_ATTACHMENT0_OES
constexpr GLenum kFramebufferComplete = 0x8CD5;  // GL_FRAMEBUFFER_COMPLETE_OES
constexpr GLenum kFramebufferBinding = 0x8CA6;   // GL_FRAMEBUFFER_BINDING_OES

struct FramebufferApi {
    using Gen = void(GL_APIENTRY*)(GLsizei, GLuint*);
    using Delete = void(GL_APIENTRY*)(GLsizei, const GLuint*);
    using Bind = void(GL_APIENTRY*)(GLenum, GLuint);
    using Texture2D = void(GL_APIENTRY*)(GLenum, GLenum, GLenum, GLuint, GLint);
    using Status = GLenum(GL_APIENTRY*)(GLenum);

    unsigned generation = 0;
    bool available = false;
    Gen gen = nullptr;
    Delete del = nullptr;
    Bind bind = nullptr;
    Texture2D texture2D = nullptr;
    Status status = nullptr;
    bool npot = false;
};

bool hasExtension(const char* name) {
    const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name)) {
        const bool startsWord = p == list || p[-1] == ' ';
        const bool endsWord = p[length] == '\0' || p[length] == ' ';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// Loaded once per GL context: the entry points belong to the context's driver.
const FramebufferApi& framebufferApi() {
    static FramebufferApi api;
    if (api.generation == contextGeneration()) return api;
    api = FramebufferApi{};
    api.generation = contextGeneration();
    if (!hasGlContext() || !hasExtension("GL_OES_framebuffer_object")) return api;
    api.gen = reinterpret_cast<FramebufferApi::Gen>(SDL_GL_GetProcAddress("glGenFramebuffersOES"));
    api.del =
        reinterpret_cast<FramebufferApi::Delete>(SDL_GL_GetProcAddress("glDeleteFramebuffersOES"));
    api.bind =
        reinterpret_cast<FramebufferApi::Bind>(SDL_GL_GetProcAddress("glBindFramebufferOES"));
    api.texture2D = reinterpret_cast<FramebufferApi::Texture2D>(
        SDL_GL_GetProcAddress("glFramebufferTexture2DOES"));
    api.status = reinterpret_cast<FramebufferApi::Status>(
        SDL_GL_GetProcAddress("glCheckFramebufferStatusOES"));
    api.available = api.gen && api.del && api.bind && api.texture2D && api.status;
    api.npot = hasExtension("GL_OES_texture_npot") ||
               hasExtension("GL_ARB_texture_non_power_of_two") ||
               hasExtension("GL_IMG_texture_npot");
    return api;
}

int roundUpToPowerOfTwo(int value) {
    int result = 1;
    while (result < value && result < (1 << 30)) result <<= 1;
    return result;
}

}  // namespace
}  // namespace kit::detail

using kit::detail::Colour;
using kit::detail::framebufferApi;
using kit::detail::kModule;
using kit::detail::View;

ofFbo::ofFbo() = default;

ofFbo::~ofFbo() {
    release();
}

ofFbo::ofFbo(ofFbo&& other) noexcept {
    *this = std::move(other);
}

ofFbo& ofFbo::operator=(ofFbo&& other) noexcept {
    if (this == &other) return *this;
    release();
    framebuffer_ = other.framebuffer_;
    texture_ = other.texture_;
    width_ = other.width_;
    height_ = other.height_;
    textureWidth_ = other.textureWidth_;
    textureHeight_ = other.textureHeight_;
    internalFormat_ = other.internalFormat_;
    contextGeneration_ = other.contextGeneration_;
    bound_ = other.bound_;
    saved_ = other.saved_;
    other.framebuffer_ = other.texture_ = 0;
    other.width_ = other.height_ = other.textureWidth_ = other.textureHeight_ = 0;
    other.internalFormat_ = 0;
    other.contextGeneration_ = 0;
    other.bound_ = false;
    return *this;
}

bool ofFbo::usable() const {
    return framebuffer_ != 0 && kit::detail::hasGlContext() &&
           contextGeneration_ == kit::detail::contextGeneration();
}

void ofFbo::release() {
    if (usable()) {
        if (bound_) end();
        const auto& api = framebufferApi();
        if (api.available) api.del(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
    }
    // Names of a context that is gone died with it; there is nothing to free.
    framebuffer_ = texture_ = 0;
    width_ = height_ = textureWidth_ = textureHeight_ = 0;
    internalFormat_ = 0;
    bound_ = false;
}

void ofFbo::allocate(int width, int height, int internalformat, int numSamples) {
    release();
    if (width <= 0 || height <= 0) {
        ofLogError(kModule) << "allocate(): cannot make a framebuffer of " << width << " x "
                            << height << " pixels; width and height must be above 0";
        return;
    }
    if (internalformat != GL_RGB && internalformat != GL_RGBA) {
        ofLogError(kModule) << "allocate(): internal format " << internalformat
                            << " is not supported; use GL_RGB or GL_RGBA";
        return;
    }
    if (!kit::detail::hasGlContext()) {
        ofLogError(kModule) << "allocate(): no GL context; open the window (ofSetupOpenGL) "
                               "before allocating a framebuffer";
        return;
    }
    const auto& api = framebufferApi();
    if (!api.available) {
        ofLogError(kModule) << "allocate(): this graphics driver offers no framebuffer objects "
                               "(GL_OES_framebuffer_object); nothing will be drawn off screen";
        return;
    }
    if (numSamples > 0) {
        ofLogWarning(kModule) << "allocate(): multisampling is not supported; " << numSamples
                              << " samples ignored";
    }
    const int textureWidth = api.npot ? width : kit::detail::roundUpToPowerOfTwo(width);
    const int textureHeight = api.npot ? height : kit::detail::roundUpToPowerOfTwo(height);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (textureWidth > maxSize || textureHeight > maxSize) {
        ofLogError(kModule) << "allocate(): " << width << " x " << height
                            << " pixels exceed the driver's largest texture (" << maxSize
                            << " pixels a side)";
        return;
    }

    GLint previousTexture = 0;
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(kit::detail::kFramebufferBinding, &previousFramebuffer);
    while (glGetError() != GL_NO_ERROR) {
    }

    // The canvas is drawn at its own size on whole pixels.
    const GLuint texture = kit::detail::makeTexture(static_cast<GLenum>(internalformat),
                                                    textureWidth, textureHeight, nullptr);
    const GLenum textureError = glGetError();

    GLuint framebuffer = 0;
    api.gen(1, &framebuffer);
    api.bind(kit::detail::kFramebuffer, framebuffer);
    api.texture2D(kit::detail::kFramebuffer, kit::detail::kColourAttachment, GL_TEXTURE_2D, texture,
                  0);
    const GLenum status = api.status(kit::detail::kFramebuffer);
    if (textureError == GL_NO_ERROR && status == kit::detail::kFramebufferComplete) {
        // A new framebuffer starts transparent black, not with whatever the
        // driver's memory held.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    api.bind(kit::detail::kFramebuffer, static_cast<GLuint>(previousFramebuffer));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));

    if (textureError != GL_NO_ERROR || status != kit::detail::kFramebufferComplete) {
        ofLogError(kModule) << "allocate(): the driver refused a framebuffer of " << width << " x "
                            << height << " pixels (GL error 0x" << std::hex << textureError
                            << ", status 0x" << status << ")";
        api.del(1, &framebuffer);
        glDeleteTextures(1, &texture);
        return;
    }
    framebuffer_ = framebuffer;
    texture_ = texture;
    width_ = width;
    height_ = height;
    textureWidth_ = textureWidth;
    textureHeight_ = textureHeight;
    internalFormat_ = internalformat;
    contextGeneration_ = kit::detail::contextGeneration();
}

bool ofFbo::isAllocated() const {
    return usable();
}

void ofFbo::begin(ofFboMode mode) {
    if (!usable()) return;
    if (bound_) {
        ofLogWarning(kModule) << "begin(): already drawing into this framebuffer; call end() "
                                 "first";
        return;
    }
    const kit::detail::Style style = kit::detail::currentStyle();
    const View view = kit::detail::currentView();
    saved_.colour[0] = style.colour.r;
    saved_.colour[1] = style.colour.g;
    saved_.colour[2] = style.colour.b;
    saved_.colour[3] = style.colour.a;
    saved_.background[0] = style.background.r;
    saved_.background[1] = style.background.g;
    saved_.background[2] = style.background.b;
    saved_.background[3] = style.background.a;
    saved_.viewWidth = view.width;
    saved_.viewHeight = view.height;
    saved_.viewTopRowAtGlRowZero = view.topRowAtGlRowZero;
    glGetIntegerv(kit::detail::kFramebufferBinding, &saved_.framebuffer);
    // A clear put off for the screen belongs to the screen: done before
    // another target is bound.
    kit::detail::screenClear().noteDrawing();

    framebufferApi().bind(kit::detail::kFramebuffer, framebuffer_);
    bound_ = true;
    if (mode & OF_FBOMODE_PERSPECTIVE) {
        // With the flip, canvas row 0 is GL row 0: glReadPixels then returns
        // the top row first, and draw() maps it back to the top.
        kit::detail::setView(View{width_, height_, (mode & OF_FBOMODE_MATRIXFLIP) != 0});
    } else {
        // No defaults: the caller's projection stays; only the viewport
        // follows the canvas.
        glViewport(0, 0, width_, height_);
    }
}

void ofFbo::end() {
    if (!bound_) return;
    bound_ = false;
    if (!usable()) return;
    framebufferApi().bind(kit::detail::kFramebuffer, static_cast<GLuint>(saved_.framebuffer));
    kit::detail::Style style;
    style.colour = Colour{saved_.colour[0], saved_.colour[1], saved_.colour[2], saved_.colour[3]};
    style.background = Colour{saved_.background[0], saved_.background[1], saved_.background[2],
                              saved_.background[3]};
    kit::detail::setStyle(style);
    kit::detail::setView(View{saved_.viewWidth, saved_.viewHeight, saved_.viewTopRowAtGlRowZero});
}

void ofFbo::draw(float x, float y) const {
    draw(x, y, static_cast<float>(width_), static_cast<float>(height_));
}

void ofFbo::draw(float x, float y, float width, float height) const {
    if (!usable() || bound_) return;
    // Canvas row 0 lies at texture row 0 (GL row 0 of the framebuffer), so
    // v = 0 goes to the top edge.
    const float u = static_cast<float>(width_) / static_cast<float>(textureWidth_);
    const float v = static_cast<float>(height_) / static_cast<float>(textureHeight_);
    const float x1 = x + width;
    const float y1 = y + height;
    const GLfloat xy[] = {x, y, x1, y, x1, y1, x, y, x1, y1, x, y1};
    const GLfloat uv[] = {0, 0, u, 0, u, v, 0, 0, u, v, 0, v};
    // An RGB texture under full white, blended, gives back the texture's
    // own bytes: drawn without blending it costs less for the same picture,
    // and when it covers the whole view what lay beneath, a clear among it,
    // never shows.
    const Colour c = kit::detail::currentColour();
    const bool opaque =
        internalFormat_ == GL_RGB && c.r == 1.0f && c.g == 1.0f && c.b == 1.0f && c.a == 1.0f;
    if (opaque) {
        const View view = kit::detail::currentView();
        if (x <= 0.0f && y <= 0.0f && x1 >= static_cast<float>(view.width) &&
            y1 >= static_cast<float>(view.height)) {
            kit::detail::screenClear().noteCover();
        }
    }
    kit::detail::drawTexturedTriangles(texture_, xy, uv, 6, !opaque);
}

void ofFbo::readToPixels(ofPixels_<unsigned char>& pixels, int attachmentPoint) const {
    pixels.clear();
    if (!usable()) return;
    if (attachmentPoint != 0) {
        ofLogError(kModule) << "readToPixels(): attachment " << attachmentPoint
                            << " does not exist; this framebuffer has one colour attachment, 0";
        return;
    }
    const bool rgb = internalFormat_ == GL_RGB;
    const std::size_t channels = rgb ? 3 : 4;
    // Every byte is read back below: no need to zero them first.
    kit::detail::allocateForOverwrite(pixels, static_cast<std::size_t>(width_),
                                      static_cast<std::size_t>(height_), channels);
    if (!pixels.isAllocated()) return;

    GLint previousFramebuffer = 0;
    GLint previousAlignment = 4;
    glGetIntegerv(kit::detail::kFramebufferBinding, &previousFramebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    const auto& api = framebufferApi();
    api.bind(kit::detail::kFramebuffer, framebuffer_);
    // Rows come back exactly width x channels bytes long, whatever alignment
    // the caller left, so the read can never run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    bool done = false;
    if (rgb) {
        // GL ES promises only RGBA reads, but most drivers (Mesa among them)
        // also read RGB straight into the buffer; a refusal is a GL error
        // that writes nothing.
        while (glGetError() != GL_NO_ERROR) {
        }
        glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, pixels.getData());
        done = glGetError() == GL_NO_ERROR;
    }
    if (!done && !rgb) {
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.getData());
    } else if (!done) {
        const std::size_t count = static_cast<std::size_t>(width_) * height_;
        std::vector<unsigned char> rgba(count * 4);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        unsigned char* out = pixels.getData();
        for (std::size_t i = 0; i < count; ++i) {
            out[i * 3 + 0] = rgba[i * 4 + 0];
            out[i * 3 + 1] = rgba[i * 4 + 1];
            out[i * 3 + 2] = rgba[i * 4 + 2];
        }
    }
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    api.bind(kit::detail::kFramebuffer, static_cast<GLuint>(previousFramebuffer));
}

float ofFbo::getWidth() const {
    return static_cast<float>(width_);
}

float ofFbo::getHeight() const {
    return static_cast<float>(height_);
}
