// The code display's entry point: the kit's window first, then the
// application object, which the kit owns and destroys before the window closes.
#include "ofApp.h"
#include "ofMain.h"

int main() {
    // The kit's window covers the whole display at its own resolution; the
    // size asked for here decides nothing on the screen.
    ofSetupOpenGL(1080, 720, OF_FULLSCREEN);
    // Value-initialised: every member of plain type starts at zero or false.
    ofRunApp(new ofApp());
    return 0;
}
