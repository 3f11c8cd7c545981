// The kit's application frame: the window, the main loop and the frame clock.
//
// Stands on: SDL2 (window, GL ES 1.1 context, input events); the video driver
// is SDL's choice or SDL_VIDEODRIVER's: kmsdrm on a Pi console, x11 or wayland
// on a desktop, offscreen with no screen at all.
// Leaves out: several windows, resizing, vertical synchronisation, the real
// kit's event system.
#pragma once

#include <chrono>
#include <cstdint>

#include "ofBaseApp.h"
#include "ofConstants.h"

// Opens the one window, full screen at the display's own resolution whatever
// size is asked (the size counts only for OF_WINDOW), with an OpenGL ES 1.1
// context, and installs the kit's handlers for SIGTERM, SIGQUIT, SIGINT,
// SIGHUP and SIGABRT. When no window can be opened it logs why and ends the
// program with a non-zero status.
// While the window is open the first of those signals ends the loop after the
// frame in progress, and the signals that follow change nothing: during the
// orderly end, and in the 2 seconds after the loop ended, they are ignored. A
// later signal while the first has waited more than 2 seconds for the loop
// (a stuck loop), one with no window open, and a SIGABRT from the program's
// own abort() act as they would without the kit.
void ofSetupOpenGL(int width, int height, ofWindowMode mode);

// Takes ownership of `app`: setup once, then per frame update, the automatic
// clear to the background colour, draw, the sleep to the next frame boundary,
// the swap and the input events, until Escape or one of the five signals; then
// exit, the destruction of `app`, and the closing of the window.
int ofRunApp(ofBaseApp* app);

void ofSetFrameRate(int targetRate);
float ofGetTargetFrameRate();
std::uint64_t ofGetFrameNum();
void ofHideCursor();
void ofShowCursor();
int ofGetScreenWidth();
int ofGetScreenHeight();
int ofGetWidth();
int ofGetHeight();
void ofSetBackgroundAuto(bool automatic);

namespace kit {

// Like ofSetupOpenGL but reports failure instead of ending the program: for
// tests, which open and close windows of their own.
bool openWindow(int width, int height, ofWindowMode mode);
// Closes the window and its GL context; the kit can open another afterwards.
void closeWindow();
bool windowIsOpen();
// Asks the running loop to end after the frame in progress, as Escape does.
void requestExit();

namespace detail {

using Clock = std::chrono::steady_clock;

// The frame pacing rule: the next wake-up lies one period after the last one;
// a frame that ends past it is followed at once, and the periods it missed are
// skipped, not made up.
Clock::time_point nextWakeUp(Clock::time_point lastWakeUp, Clock::time_point now,
                             Clock::duration period);

// True for the version string of an OpenGL ES 1.x context ("OpenGL ES-CM 1.1
// Mesa ..."): the check that refuses the ES 2 context some drivers hand out
// in its place.
bool isGlesVersion1(const char* version);

}  // namespace detail
}  // namespace kit
