// The kit's drawing operations, in screen or canvas pixels with the origin at
// the top-left corner and y growing downward.
//
// Stands on: OpenGL ES 1.1 fixed function. Colours go to GL unclamped, so GL
// limits each component to 0..1 (grey 0..255) as it writes.
// Leaves out: shapes other than rectangles and lines, outlines, styles other
// than the colour, matrices, 3D.
#pragma once

void ofBackground(int gray, int alpha = 255);
void ofBackground(int r, int g, int b, int a = 255);
void ofClear(float gray, float alpha = 0);
void ofClear(float r, float g, float b, float a = 0);

namespace kit {
// The warning a grey of 256 or more logs (module "ofGraphics"), once per call.
// Whoever watches for it reads it from here, so that its wording has one home.
inline constexpr const char* kGrayAboveRangeWarning =
    "ofSetColor(): gray value > 255, perhaps you want ofSetHexColor(int hexColor) instead?";
}  // namespace kit

// A grey of 256 or more logs kit::kGrayAboveRangeWarning.
void ofSetColor(int gray);
void ofSetColor(int r, int g, int b, int a = 255);

// Filled, top-left corner at (x, y).
void ofDrawRectangle(float x, float y, float w, float h);
// One pixel wide, lighting exactly the pixel column or row that its integer
// coordinates name.
void ofDrawLine(float x1, float y1, float x2, float y2);
