// The kit's off-screen framebuffer: one colour texture, no depth or stencil.
//
// Stands on: GL_OES_framebuffer_object. begin() saves the drawing style and
// the view and sets up the canvas's own pixels (origin top-left, y down);
// end() restores them. readToPixels() returns the top row first, exactly
// width x height x channels bytes, whatever the pack alignment.
// Leaves out: multisampling, several attachments, depth, mipmaps.
#pragma once

#include "ofConstants.h"
#include "ofPixels.h"

class ofFbo {
  public:
    ofFbo();
    ~ofFbo();
    ofFbo(const ofFbo&) = delete;
    ofFbo& operator=(const ofFbo&) = delete;
    ofFbo(ofFbo&& other) noexcept;
    ofFbo& operator=(ofFbo&& other) noexcept;

    // internalformat GL_RGB or GL_RGBA; numSamples above 0 is logged and ignored.
    // A size of 0 or less, no GL context or no framebuffer support leave the
    // fbo unallocated, with a log line.
    void allocate(int width, int height, int internalformat = GL_RGBA, int numSamples = 0);
    bool isAllocated() const;

    void begin(ofFboMode mode = OF_FBOMODE_PERSPECTIVE | OF_FBOMODE_MATRIXFLIP);
    void end();

    // Draws the colour texture at its own size, multiplied by the current colour.
    void draw(float x, float y) const;
    void draw(float x, float y, float width, float height) const;

    // Allocates `pixels` at the fbo's size (3 channels for GL_RGB, 4 for
    // GL_RGBA) and fills it; leaves it empty when the fbo is not allocated.
    void readToPixels(ofPixels_<unsigned char>& pixels, int attachmentPoint = 0) const;

    float getWidth() const;
    float getHeight() const;

  private:
    // What begin() saved for end(): the drawing style, the view and the
    // framebuffer that was bound before.
    struct Saved {
        float colour[4] = {1, 1, 1, 1};
        float background[4] = {0, 0, 0, 1};
        int viewWidth = 0;
        int viewHeight = 0;
        bool viewTopRowAtGlRowZero = false;
        int framebuffer = 0;
    };

    void release();
    // True when the GL names belong to the live context.
    bool usable() const;

    unsigned int framebuffer_ = 0;
    unsigned int texture_ = 0;
    int width_ = 0;
    int height_ = 0;
    // The texture's own size: larger than the fbo's where the driver wants
    // power-of-two textures.
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    int internalFormat_ = 0;
    unsigned contextGeneration_ = 0;
    bool bound_ = false;
    Saved saved_;
};
