// The screen's automatic clear, put off when a frame's draw is sure to hide
// it (see screen_clear.h).
//
// Stands on: OpenGL ES 1.1's glClear.
#include "screen_clear.h"

namespace kit::detail {

void ScreenClear::beginFrame(bool automatic, const Colour& background) {
    automatic_ = automatic;
    first_ = FirstDrawing::none;
    if (!automatic) return;
    background_ = background;
    pending_ = true;
    if (!lastBeganWithCover_) clearNow();
}

void ScreenClear::noteDrawing() {
    if (first_ == FirstDrawing::none) first_ = FirstDrawing::other;
    if (pending_) clearNow();
}

void ScreenClear::noteCover() {
    if (first_ == FirstDrawing::none) first_ = FirstDrawing::cover;
    pending_ = false;
}

void ScreenClear::endFrame() {
    lastBeganWithCover_ = automatic_ && first_ == FirstDrawing::cover;
    if (pending_) clearNow();
}

void ScreenClear::clearNow() {
    pending_ = false;
    if (!hasGlContext()) return;
    glClearColor(background_.r, background_.g, background_.b, background_.a);
    glClear(GL_COLOR_BUFFER_BIT);
}

ScreenClear& screenClear() {
    static ScreenClear clear;
    return clear;
}

}  // namespace kit::detail
