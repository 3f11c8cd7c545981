// The screen's automatic clear, put off when a frame's draw is sure to hide
// it.
//
// Stands on: OpenGL ES 1.1's glClear, on the main thread only.
// Leaves out: depth and stencil (the window has neither), clears of an
// application's own framebuffers (ofClear and ofBackground clear at once).
#pragma once

#include "gl_state.h"  // Required for: Colour

namespace kit::detail {

// After a frame whose draw began by covering the whole view opaquely (a
// screen-size canvas), the next frame's clear is put off: done before the
// first drawing that does not cover so, or at the end of the frame if nothing
// drew, and skipped when the cover comes first again. The picture is the
// same as with the clear done first; only its cost is saved.
class ScreenClear {
  public:
    // Before the application's draw: clears the screen to `background`, or
    // puts the clear off after a frame that began with a cover. Nothing is
    // cleared when `automatic` is false (ofSetBackgroundAuto).
    void beginFrame(bool automatic, const Colour& background);
    // Every kit drawing call, and ofFbo::begin, before it draws: a clear put
    // off is done now, since the drawing would otherwise be wiped or land on
    // an uncleared screen.
    void noteDrawing();
    // A draw that covers the whole view opaquely, before it draws: a clear
    // put off is needless, since nothing of it would show.
    void noteCover();
    // After the application's draw: a clear still put off is done, and
    // whether this draw began with a cover decides the next frame's clear.
    void endFrame();

  private:
    enum class FirstDrawing { none, cover, other };

    void clearNow();

    bool automatic_ = true;
    bool pending_ = false;
    Colour background_;
    FirstDrawing first_ = FirstDrawing::none;
    bool lastBeganWithCover_ = false;
};

// The clear of the kit's one window; a run of the main loop starts it afresh.
ScreenClear& screenClear();

}  // namespace kit::detail
