// The code display: one application object that holds all of its state.
//
// The peer drives it with OSC messages on UDP port 8001; every frame drains
// them, renders the two text columns into `canvas`, and queues a capture when
// one was asked for. The members are public and keep the names, types and
// order that the rest of the program and its tests rely on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ImageSaver.h"
#include "ofMain.h"
#include "ofxOsc.h"

class ofApp : public ofBaseApp {
  public:
    void setup() override;
    void update() override;
    void draw() override;

    // Local keyboard, mouse, resize, drag and kit messages change nothing:
    // all input arrives over OSC.
    void windowResized(int w, int h) override;
    void keyPressed(int key) override;
    void keyReleased(int key) override;
    void mouseMoved(int x, int y) override;
    void mouseDragged(int x, int y, int button) override;
    void mousePressed(int x, int y, int button) override;
    void mouseReleased(int x, int y, int button) override;
    void mouseEntered(int x, int y) override;
    void mouseExited(int x, int y) override;
    void dragEvent(ofDragInfo dragInfo) override;
    void gotMessage(ofMessage msg) override;

    // Replaces the current row by its prompt, or empties it.
    void definePrompt(bool withPrompt);
    // Ends the current row of the main column: a hard break ("enter", the end
    // of "/print") prompts the new row, a soft break (wrap, start of "/print")
    // leaves it empty. Scrolls once the column is full.
    void lineBreak(bool hard);
    // Adds `text` as the newest line of the second column.
    void secondScreenLineBreak(std::string text);
    // Paints the whole picture into the bound target; changes no member.
    void drawText();

    std::unique_ptr<std::string[]> lines;
    std::unique_ptr<std::string[]> secondScreenLines;
    ofTrueTypeFont font;
    ofxOscReceiver receiver;
    ofxOscSender sender;
    ImageSaver saver;
    ofFbo canvas;
    int brightness = 0;
    int row = 0;
    int secondScreenRow = 0;
    int rowCount = 0;
    int lineCount = 0;
    int secondScreenLineCount = 0;
    int cursorColumn = 0;
    int wrapColumn = 0;
    int tabStop = 0;
    std::string lastText;
    bool continuation = false;
    int tabCount = 0;
    bool cursorAfterTab = false;
    std::uint32_t frameNumber = 0;
    bool captureRequested = false;
    bool secondScreenOn = false;
    int screenWidth = 0;
    int screenHeight = 0;
    int halfWidth = 0;
    int lineWidthLimit = 0;
    int frameRate = 0;
};
