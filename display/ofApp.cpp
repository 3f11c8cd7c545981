// The code display's set-up, frame update, command dispatch, key input, text
// columns, rendering and capture step.
#include "ofApp.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

static_assert(sizeof(int) == 4, "the display's counters and positions are 32-bit integers");

namespace {

constexpr int kReceivePort = 8001;
constexpr int kAnnouncePort = 1234;
constexpr int kFrameRate = 30;
constexpr int kStartBrightness = 220;
// The font's resolution makes its size a size in pixels: 30 pixels to the em.
constexpr int kFontDpi = 72;
const char* const kFontFile = "Monaco.ttf";
constexpr int kFontSize = 30;
// Frames the capture writer lets queue up before it saves them as one batch.
constexpr int kBatchThreshold = 8;

constexpr int kRowPitch = 35;
constexpr int kTextX = 50;
constexpr int kFirstBaseline = 66;
// The columns hold this many rows fewer than fit in the screen's height.
constexpr int kMarginRows = 2;
constexpr int kFewestRows = 2;
// The wrap width leaves this much of the screen's width at the right; once
// the second column is open, this much of the main column's half.
constexpr int kWrapMargin = 200;
constexpr int kWrapMarginBesideSecondColumn = 100;
// The cursor block of row r: its left edge at the row's measured width plus
// kBlockOffsetX (2 pixels past text that starts at kTextX), its top edge at
// kRowPitch * r + kBlockTop.
constexpr int kBlockOffsetX = 52;
constexpr int kBlockTop = 40;
constexpr int kBlockWidth = 15;
constexpr int kBlockHeight = 32;
constexpr int kPromptBytes = 4;
constexpr int kTabColumns = 4;
const char* const kPrompt = ">>> ";
const char* const kContinuationPrompt = "... ";

// Counters that the peer drives upward without limit stop at the top instead
// of overflowing: no amount of input makes them wrap.
int addSaturating(int value, int step) {
    if (value > std::numeric_limits<int>::max() - step) return std::numeric_limits<int>::max();
    return value + step;
}

// A row that holds no measurable character measures minus infinity; the
// cursor block then lies wholly left of the canvas.
int truncateSaturating(float width) {
    if (std::isnan(width)) return std::numeric_limits<int>::min();
    if (width <= static_cast<float>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    if (width >= static_cast<float>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(width);
}

void backspace(ofApp& app) {
    if (app.cursorColumn == app.tabStop) {
        app.cursorColumn -= kTabColumns;
        if (app.cursorColumn == 0) {
            app.tabCount = 0;
            app.tabStop = -1;
        } else {
            app.tabStop = app.cursorColumn;
        }
    } else {
        app.cursorColumn -= 1;
        if (app.tabStop == app.cursorColumn) app.cursorAfterTab = true;
    }
    if (app.cursorColumn < 0) app.cursorColumn = 0;

    std::string& current = app.lines[app.row];
    const std::size_t length = current.size();
    if (app.cursorColumn == app.wrapColumn) {
        if (length >= 2) current.resize(length - 2);
        app.cursorColumn -= 1;
        if (app.cursorColumn < 0) app.cursorColumn = 0;
    } else if (length > static_cast<std::size_t>(kPromptBytes)) {
        // Never into the prompt, nor into the first 4 bytes of a wrapped row.
        current.resize(length - 1);
    }
}

void tab(ofApp& app) {
    app.lines[app.row] += '\t';
    app.cursorColumn = addSaturating(app.cursorColumn, kTabColumns);
    app.tabStop = app.cursorColumn;
    app.tabCount = addSaturating(app.tabCount, 1);
}

void enter(ofApp& app) {
    app.tabCount = 0;
    app.cursorAfterTab = true;
    app.lineBreak(true);
}

void literalText(ofApp& app, const std::string& text) {
    app.cursorColumn = addSaturating(app.cursorColumn, 1);
    // The row is measured before the text joins it, so one message's text is
    // never split: it goes whole onto the new row.
    const float width = app.font.stringWidth(app.lines[app.row]);
    if (width >= static_cast<float>(app.lineWidthLimit)) app.lineBreak(false);
    app.lines[app.row] += text;
    app.lastText = text;
    app.cursorAfterTab = false;
}

void chars(ofApp& app, const std::string& text) {
    if (text == "backspace") {
        backspace(app);
    } else if (text == "tab") {
        tab(app);
    } else if (text == "enter") {
        enter(app);
    } else if (text == "clear" || text == "del" || text == "upArrow" || text == "downArrow" ||
               text == "leftArrow" || text == "rightArrow") {
        // Recognised so that the peer's editing keys never show as text.
    } else {
        literalText(app, text);
    }
}

void print(ofApp& app, std::string text) {
    app.tabCount = 0;
    app.cursorAfterTab = true;
    app.lineBreak(false);
    app.lines[app.row] = std::move(text);
    app.lineBreak(true);
}

void print2(ofApp& app, std::string text) {
    app.secondScreenOn = true;
    app.lineWidthLimit = app.halfWidth - kWrapMarginBesideSecondColumn;
    app.secondScreenLineBreak(std::move(text));
}

void capturing(ofApp& app, bool on) {
    app.saver.capturing = on;
    if (on) {
        app.saver.start();
    } else {
        app.saver.stop();
    }
}

void capture(ofApp& app, std::int32_t number) {
    // A negative number names the frame by its bits taken as unsigned.
    app.frameNumber = static_cast<std::uint32_t>(number);
    app.captureRequested = true;
}

void dispatch(ofApp& app, const ofxOscMessage& message) {
    const std::string address = message.getAddress();
    if (address == "/chars") {
        chars(app, message.getArgAsString(0));
    } else if (address == "/capturing") {
        capturing(app, message.getArgAsBool(0));
    } else if (address == "/capture") {
        capture(app, message.getArgAsInt(0));
    } else if (address == "/print") {
        print(app, message.getArgAsString(0));
    } else if (address == "/print2") {
        print2(app, message.getArgAsString(0));
    } else if (address == "/brightness") {
        app.brightness = message.getArgAsInt(0);
    }
}

}  // namespace

void ofApp::setup() {
    ofBackground(0, 255);
    ofHideCursor();
    brightness = kStartBrightness;
    frameRate = kFrameRate;
    ofSetFrameRate(frameRate);

    // The load's resolution 0 stands for the global one, so it is set first.
    ofTrueTypeFont::setGlobalDpi(kFontDpi);
    font.load(kFontFile, kFontSize, true, true, false, 0.3f, 0);

    receiver.setup(kReceivePort);
    sender.setup("127.0.0.1", kAnnouncePort);

    screenWidth = ofGetScreenWidth();
    screenHeight = ofGetScreenHeight();
    halfWidth = screenWidth / 2;
    lineWidthLimit = screenWidth - kWrapMargin;

    canvas.allocate(screenWidth, screenHeight, GL_RGB, 0);
    canvas.begin();
    ofClear(0, 0);
    canvas.end();

    row = 0;
    secondScreenRow = 0;
    rowCount = screenHeight / kRowPitch - kMarginRows;
    if (rowCount < kFewestRows) {
        // The column model needs a finished row above the current one.
        ofLogWarning("ofApp") << "the display is " << screenWidth << " x " << screenHeight
                              << " pixels, too small for the text columns (they need at least "
                              << (kFewestRows + kMarginRows) * kRowPitch
                              << " pixels of height); showing " << kFewestRows
                              << " rows, cut off at the screen's edge";
        rowCount = kFewestRows;
    }
    lines = std::make_unique<std::string[]>(static_cast<std::size_t>(rowCount));
    secondScreenLines = std::make_unique<std::string[]>(static_cast<std::size_t>(rowCount));

    lineCount = 0;
    secondScreenLineCount = 0;
    cursorColumn = 0;
    wrapColumn = -1;
    tabStop = -1;
    lines[0] = kPrompt;
    secondScreenLines[0].clear();
    lastText.clear();
    cursorAfterTab = true;
    continuation = false;
    tabCount = 0;

    frameNumber = 0;
    captureRequested = false;
    secondScreenOn = false;
    saver.batchThreshold = kBatchThreshold;
    saver.capturing = false;

    ofxOscMessage announcement;
    announcement.setAddress("/proj_data");
    announcement.addIntArg(frameRate);
    announcement.addIntArg(screenWidth);
    announcement.addIntArg(screenHeight);
    sender.sendMessage(announcement, false);
}

void ofApp::update() {
    // Every message waiting, and every one arriving meanwhile, is applied
    // before the frame is rendered: no intermediate state is ever drawn.
    while (receiver.hasWaitingMessages()) {
        ofxOscMessage message;
        receiver.getNextMessage(message);
        dispatch(*this, message);
    }

    canvas.begin(OF_FBOMODE_PERSPECTIVE | OF_FBOMODE_MATRIXFLIP);
    drawText();
    canvas.end();

    if (captureRequested) {
        Pixels frame;
        // Rows of an RGB canvas are rarely a multiple of 4 bytes long.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        canvas.readToPixels(frame.pixels, 0);
        frame.pixels.setImageType(OF_IMAGE_COLOR);
        frame.fileName = ofToDataPath("KelvornFrame", false) + std::to_string(frameNumber) + ".jpg";
        saver.append(frame);
        captureRequested = false;
    }
}

void ofApp::draw() {
    canvas.draw(0, 0);
}

void ofApp::windowResized(int, int) {}
void ofApp::keyPressed(int) {}
void ofApp::keyReleased(int) {}
void ofApp::mouseMoved(int, int) {}
void ofApp::mouseDragged(int, int, int) {}
void ofApp::mousePressed(int, int, int) {}
void ofApp::mouseReleased(int, int, int) {}
void ofApp::mouseEntered(int, int) {}
void ofApp::mouseExited(int, int) {}
void ofApp::dragEvent(ofDragInfo) {}
void ofApp::gotMessage(ofMessage) {}

void ofApp::definePrompt(bool withPrompt) {
    if (!withPrompt) {
        lines[row].clear();
    } else {
        lines[row] = continuation ? kContinuationPrompt : kPrompt;
    }
}

void ofApp::lineBreak(bool hard) {
    if (lineCount != rowCount) lineCount += 1;
    if (lineCount < rowCount) {
        row += 1;
    } else {
        row = rowCount - 1;
        for (int i = 0; i < row; ++i) lines[i] = std::move(lines[i + 1]);
    }

    if (!hard) {
        wrapColumn = cursorColumn;
        definePrompt(false);
        return;
    }
    if (lastText == ":") continuation = true;
    cursorColumn = 0;
    wrapColumn = -1;
    // A finished row of exactly a prompt's length closes the block.
    if (continuation && lines[row - 1].size() == static_cast<std::size_t>(kPromptBytes)) {
        continuation = false;
    }
    definePrompt(true);
}

void ofApp::secondScreenLineBreak(std::string text) {
    if (secondScreenLineCount != rowCount + 1) secondScreenLineCount += 1;
    if (secondScreenLineCount > rowCount) {
        for (int i = 0; i < secondScreenRow; ++i) {
            secondScreenLines[i] = std::move(secondScreenLines[i + 1]);
        }
        secondScreenLines[secondScreenRow] = std::move(text);
        return;
    }
    secondScreenLines[secondScreenRow] = std::move(text);
    secondScreenRow += 1;
    if (secondScreenRow >= rowCount) secondScreenRow = rowCount - 1;
}

void ofApp::drawText() {
    ofBackground(0, 0, 0, 255);
    ofSetColor(brightness);

    std::string cursorText = lines[row];
    // The measure stops at a trailing tab's start; one more tab makes the
    // row's last real tab count in full.
    if (tabCount != 0 && cursorAfterTab) cursorText += '\t';
    const int width = truncateSaturating(font.stringWidth(cursorText));
    const int blockX = width > std::numeric_limits<int>::max() - kBlockOffsetX
                           ? std::numeric_limits<int>::max()
                           : width + kBlockOffsetX;
    ofDrawRectangle(static_cast<float>(blockX), static_cast<float>(kRowPitch * row + kBlockTop),
                    kBlockWidth, kBlockHeight);

    for (int i = 0; i <= row; ++i) {
        if (lines[i].empty()) continue;
        font.drawString(lines[i], kTextX, static_cast<float>(kRowPitch * i + kFirstBaseline));
    }

    if (!secondScreenOn) return;
    ofSetColor(0);
    // screenWidth / 2, not screenWidth - halfWidth: on an odd width the last
    // pixel column keeps what the main column drew there.
    ofDrawRectangle(static_cast<float>(halfWidth), 0, static_cast<float>(screenWidth / 2),
                    static_cast<float>(screenHeight));
    ofSetColor(brightness);
    ofDrawLine(static_cast<float>(halfWidth), 0, static_cast<float>(halfWidth),
               static_cast<float>(screenHeight));
    for (int i = 0; i <= secondScreenRow; ++i) {
        if (secondScreenLines[i].empty()) continue;
        font.drawString(secondScreenLines[i], static_cast<float>(halfWidth + kTextX),
                        static_cast<float>(kRowPitch * i + kFirstBaseline));
    }
}
