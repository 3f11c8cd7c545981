// The kit's shared enumerations and the OpenGL ES 1 header.
//
// Stands on: OpenGL ES 1.1 (Mesa or the Pi's VideoCore driver).
// Leaves out: every constant of the real kit that this program does not use.
#pragma once

#include <GLES/gl.h>  // Required for: GL_RGB, glPixelStorei()

enum ofWindowMode { OF_WINDOW = 0, OF_FULLSCREEN = 1, OF_GAME_MODE = 2 };

enum ofImageType {
    OF_IMAGE_GRAYSCALE = 0x00,
    OF_IMAGE_COLOR = 0x01,
    OF_IMAGE_COLOR_ALPHA = 0x02,
    OF_IMAGE_UNDEFINED = 0x03
};

enum ofImageQualityType {
    OF_IMAGE_QUALITY_BEST = 0,
    OF_IMAGE_QUALITY_HIGH,
    OF_IMAGE_QUALITY_MEDIUM,
    OF_IMAGE_QUALITY_LOW,
    OF_IMAGE_QUALITY_WORST
};

// Bits of ofFbo::begin: 1 sets up the canvas's own pixel projection, 2 flips
// y so that the origin is the top-left corner. 3, both, is the default.
enum ofFboMode : int {
    OF_FBOMODE_NODEFAULTS = 0,
    OF_FBOMODE_PERSPECTIVE = 1,
    OF_FBOMODE_MATRIXFLIP = 2
};
inline ofFboMode operator|(ofFboMode a, ofFboMode b) {
    return static_cast<ofFboMode>(static_cast<int>(a) | static_cast<int>(b));
}
