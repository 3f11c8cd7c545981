// The kit's application base: the object that ofRunApp drives.
//
// Stands on: nothing but the event argument types below.
// Leaves out: sound streams (the audio hooks exist and are never called),
// touch input, event registration. The virtual operations keep the order of
// the real kit's table; the ofEventArgs forms forward to the plain ones.
#pragma once

#include <string>
#include <vector>

// Gives an application a full set of overridable callbacks whose default bodies do nothing, so a
// program overrides just the ones it needs. Most events come in two layers: a form that takes an
// argument struct unpacks it and calls the plain form, and since that call is virtual too, it
// lands in the derived class's override. The classes here keep no state between calls; what an
// event carries travels in its struct or parameters.
class ofSoundBuffer {};

// As the empty base is the first aggregate element of the derived structs, brace initialisation
// has to name it: `ofKeyEventArgs{{}, 65}` sets `key` to 65.
struct ofEventArgs {};
struct ofResizeEventArgs : ofEventArgs {
    int width = 0;
    int height = 0;
};
struct ofKeyEventArgs : ofEventArgs {
    int key = 0;
};
struct ofMouseEventArgs : ofEventArgs {
    float x = 0;
    float y = 0;
    int button = 0;
    float scrollX = 0;
    float scrollY = 0;
};
struct ofTouchEventArgs : ofEventArgs {
    int id = 0;
    float x = 0;
    float y = 0;
};
struct ofDragInfo {
    std::vector<std::string> files;
    float x = 0;
    float y = 0;
};
struct ofMessage {
    std::string message;
};

class ofBaseSoundInput {
  public:
    virtual ~ofBaseSoundInput() = default;
    virtual void audioIn(ofSoundBuffer&) {}
    virtual void audioIn(float*, int, int, int, unsigned long long) {}
    virtual void audioIn(float*, int, int) {}
    virtual void audioReceived(float*, int, int) {}
};

class ofBaseSoundOutput {
  public:
    virtual ~ofBaseSoundOutput() = default;
    virtual void audioOut(ofSoundBuffer&) {}
    virtual void audioOut(float*, int, int, int, unsigned long long) {}
    virtual void audioOut(float*, int, int) {}
    virtual void audioRequested(float*, int, int) {}
};

class ofBaseApp : public ofBaseSoundInput, public ofBaseSoundOutput {
  public:
    ofBaseApp() = default;
    // Virtual through both sound bases, so deleting an application by a pointer to any of its
    // bases still runs the derived destructor and those of its members.
    ~ofBaseApp() override = default;

    virtual void setup() {}
    virtual void update() {}
    virtual void draw() {}
    virtual void exit() {}

    virtual void windowResized(int, int) {}
    virtual void keyPressed(int) {}
    virtual void keyReleased(int) {}
    virtual void mouseMoved(int, int) {}
    virtual void mouseDragged(int, int, int) {}
    virtual void mousePressed(int, int, int) {}
    virtual void mouseReleased(int, int, int) {}
    virtual void mouseScrolled(int, int, float, float) {}
    virtual void mouseEntered(int, int) {}
    virtual void mouseExited(int, int) {}
    virtual void dragEvent(ofDragInfo) {}
    virtual void gotMessage(ofMessage) {}

    // A derived class that declares just `setup()` hides this overload in its own scope; call it
    // through an `ofBaseApp` reference. Overriding this form replaces the forwarding, and the
    // plain one then runs only if the override calls it.
    virtual void setup(ofEventArgs&) { setup(); }
    virtual void update(ofEventArgs&) { update(); }
    virtual void draw(ofEventArgs&) { draw(); }
    virtual void exit(ofEventArgs&) { exit(); }
    virtual void windowResized(ofResizeEventArgs& r) { windowResized(r.width, r.height); }
    virtual void keyPressed(ofKeyEventArgs& k) { keyPressed(k.key); }
    virtual void keyReleased(ofKeyEventArgs& k) { keyReleased(k.key); }
    virtual void mouseMoved(ofMouseEventArgs& m) {
        // The cast drops the fraction towards zero: 12.9 becomes 12, and -0.5 becomes 0. The
        // position has to fit an `int`, or the conversion is undefined.
        mouseMoved(static_cast<int>(m.x), static_cast<int>(m.y));
    }
    virtual void mouseDragged(ofMouseEventArgs& m) {
        mouseDragged(static_cast<int>(m.x), static_cast<int>(m.y), m.button);
    }
    virtual void mousePressed(ofMouseEventArgs& m) {
        mousePressed(static_cast<int>(m.x), static_cast<int>(m.y), m.button);
    }
    virtual void mouseReleased(ofMouseEventArgs& m) {
        mouseReleased(static_cast<int>(m.x), static_cast<int>(m.y), m.button);
    }
    virtual void mouseScrolled(ofMouseEventArgs& m) {
        // Scroll amounts stay `float`, so a step of 0.25 arrives whole while the position loses
        // its fraction.
        mouseScrolled(static_cast<int>(m.x), static_cast<int>(m.y), m.scrollX, m.scrollY);
    }
    virtual void mouseEntered(ofMouseEventArgs& m) {
        mouseEntered(static_cast<int>(m.x), static_cast<int>(m.y));
    }
    virtual void mouseExited(ofMouseEventArgs& m) {
        mouseExited(static_cast<int>(m.x), static_cast<int>(m.y));
    }
    // `dragEvent` takes its argument by value: an override works on a copy of the file list, and
    // the caller's `d` stays unchanged.
    virtual void dragged(ofDragInfo& d) { dragEvent(d); }
    virtual void messageReceived(ofMessage& m) { gotMessage(m); }

    virtual void touchDown(int, int, int) {}
    virtual void touchMoved(int, int, int) {}
    virtual void touchUp(int, int, int) {}
    virtual void touchDoubleTap(int, int, int) {}
    virtual void touchCancelled(int, int, int) {}
    virtual void touchDown(ofTouchEventArgs&) {}
    virtual void touchMoved(ofTouchEventArgs&) {}
    virtual void touchUp(ofTouchEventArgs&) {}
    virtual void touchDoubleTap(ofTouchEventArgs&) {}
    virtual void touchCancelled(ofTouchEventArgs&) {}
};
