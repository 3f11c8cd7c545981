// The kit's umbrella header.
#pragma once

#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofConstants.h"
#include "ofFbo.h"
#include "ofFileUtils.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofLog.h"
#include "ofPixels.h"
#include "ofThread.h"
#include "ofTrueTypeFont.h"
#include "ofUtils.h"
