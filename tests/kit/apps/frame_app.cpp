// A small application on the kit's frame for the tests that run it as a
// program: it draws into a framebuffer each frame and logs each step of its
// life, so the order of exit, destruction and window closing can be read
// from its output.
//
// Arguments: "abort" calls std::abort() in the third update; "stall" never
// returns from the third update, as a stuck application would not;
// "slowexit FILE" stays in exit() until FILE exists, as an end that waits for
// a long save would; "saves FOLDER" opens no window and saves large pictures
// into FOLDER for ever, alternately over one name and under a new one, so
// that a test can kill it in the middle of a save.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "noise.h"
#include "ofMain.h"

namespace {

constexpr const char* kModule = "frame_app";

class FrameApp : public ofBaseApp {
  public:
    FrameApp(bool abortEarly, bool stall, std::string releaseFile)
        : abortEarly_(abortEarly), stall_(stall), releaseFile_(std::move(releaseFile)) {}
    ~FrameApp() override {
        ofLogNotice(kModule) << "destroyed, window open: " << (kit::windowIsOpen() ? 1 : 0);
    }

    void setup() override {
        ofBackground(0, 255);
        ofHideCursor();
        ofSetFrameRate(30);
        ofLogNotice(kModule) << "screen " << ofGetScreenWidth() << "x" << ofGetScreenHeight();
        canvas_.allocate(ofGetScreenWidth(), ofGetScreenHeight(), GL_RGB, 0);
    }

    void update() override {
        ++updates_;
        if (abortEarly_ && updates_ == 3) {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            std::abort();
        }
        if (stall_ && updates_ == 3) {
            ofLogNotice(kModule) << "stalled";
            for (;;) pause();
        }
        canvas_.begin();
        ofBackground(0, 0, 0, 255);
        ofSetColor(200);
        ofDrawRectangle(52, 40, 15, 32);
        ofDrawLine(ofGetScreenWidth() / 2, 0, ofGetScreenWidth() / 2, ofGetScreenHeight());
        canvas_.end();
        // A frame has been completed before this update: the loop runs.
        if (updates_ == 2) ofLogNotice(kModule) << "running";
    }

    void draw() override { canvas_.draw(0, 0); }

    void exit() override {
        ofLogNotice(kModule) << "exit after " << updates_ << " updates";
        if (releaseFile_.empty()) return;
        // Bounded, so that a test that fails to release it still ends.
        for (int i = 0; i < 6000 && access(releaseFile_.c_str(), F_OK) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ofLogNotice(kModule) << "released";
    }

    void keyPressed(int key) override { ofLogNotice(kModule) << "key " << key; }

  private:
    bool abortEarly_;
    bool stall_;
    std::string releaseFile_;
    int updates_ = 0;
    ofFbo canvas_;
};

// Noise, which does not compress: each save takes a while.
[[noreturn]] void saveForEver(const std::string& folder) {
    const ofPixels pixels = testing_support::noisePixels(1280, 720);
    for (unsigned n = 0;; ++n) {
        const std::string name = n % 2 == 0 ? "replaced.jpg" : "new-" + std::to_string(n) + ".jpg";
        if (!ofSaveImage(pixels, folder + "/" + name)) std::exit(EXIT_FAILURE);
        ofLogNotice(kModule) << "saved " << name;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    ofSetLogLevel(OF_LOG_VERBOSE);
    if (mode == "saves" && argc > 2) saveForEver(argv[2]);
    ofSetupOpenGL(1080, 720, OF_FULLSCREEN);
    const std::string releaseFile = mode == "slowexit" && argc > 2 ? argv[2] : "";
    ofRunApp(new FrameApp(mode == "abort", mode == "stall", releaseFile));
    ofLogNotice(kModule) << "main returns";
    return 0;
}
