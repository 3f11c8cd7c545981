// The kit's application frame: window size, the main loop's order, the end
// on Escape and on each of the five signals, and the no-screen failure.
// Programs run under an Xvfb server of the suite's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "ofMain.h"
#include "test_support.h"
#include "wait.h"

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::GlWindow;
using testing_support::LogRecorder;
using testing_support::readGlRow;
using testing_support::saveTemporariesIn;
using testing_support::XvfbServer;

namespace {

// Position of `text` in `output`, failing the test when it is missing.
std::size_t positionOf(const std::string& output, const std::string& text) {
    const std::size_t at = output.find(text);
    EXPECT_NE(at, std::string::npos) << "missing \"" << text << "\" in:\n" << output;
    return at;
}

// The orderly end: exit, then the application destroyed while the window
// exists, then the window closed, then main returning.
void expectOrderlyEnd(const ChildProcess& app) {
    const std::string out = app.output();
    const std::size_t exitAt = positionOf(out, "frame_app: exit after");
    const std::size_t destroyedAt = positionOf(out, "frame_app: destroyed, window open: 1");
    const std::size_t closedAt = positionOf(out, "ofAppRunner: window closed");
    const std::size_t returnsAt = positionOf(out, "frame_app: main returns");
    EXPECT_LT(exitAt, destroyedAt);
    EXPECT_LT(destroyedAt, closedAt);
    EXPECT_LT(closedAt, returnsAt);
}

// Starts the frame app, sends `signals` once it runs (`gap` apart) and
// expects the orderly end with status 0.
void expectSignalsEndInOrder(const std::vector<int>& signals, std::chrono::milliseconds gap,
                             const char* name) {
    ChildProcess app({FRAME_APP});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("frame_app: running", 30s)) << app.output() << app.errorOutput();
    for (std::size_t i = 0; i < signals.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(gap);
        app.sendSignal(signals[i]);
    }
    const auto status = app.wait(30s);
    ASSERT_TRUE(status.has_value()) << "still running after " << name;
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n"
                                    << app.errorOutput();
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    expectOrderlyEnd(app);
}

class FrameAppTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { xvfb_ = std::make_unique<XvfbServer>(1366, 768); }
    static void TearDownTestSuite() { xvfb_.reset(); }
    void SetUp() override { ASSERT_TRUE(xvfb_->ok()); }

    static std::unique_ptr<XvfbServer> xvfb_;
};

std::unique_ptr<XvfbServer> FrameAppTest::xvfb_;

TEST_F(FrameAppTest, EachSignalFromOutsideEndsInOrderWithStatusZero) {
    struct Case {
        int signal;
        const char* name;
    };
    const Case cases[] = {{SIGTERM, "SIGTERM"},
                          {SIGQUIT, "SIGQUIT"},
                          {SIGINT, "SIGINT"},
                          {SIGHUP, "SIGHUP"},
                          {SIGABRT, "SIGABRT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSignalsEndInOrder({c.signal}, 0ms, c.name);
    }
}

TEST_F(FrameAppTest, EscapeEndsInOrderAndOtherKeysReachTheApplication) {
    ChildProcess app({FRAME_APP});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("frame_app: running", 30s)) << app.output();
    // Without a window manager the window under the pointer has the focus.
    ASSERT_EQ(testing_support::runProgram({"xdotool", "mousemove", "10", "10", "key", "a"}), 0);
    ASSERT_TRUE(app.waitForOutput("frame_app: key 97", 30s)) << app.output();
    EXPECT_FALSE(app.wait(0ms).has_value()) << "a key other than Escape ended the program";
    ASSERT_EQ(testing_support::runProgram({"xdotool", "key", "Escape"}), 0);
    const auto status = app.wait(30s);
    ASSERT_TRUE(status.has_value()) << "still running after Escape";
    ASSERT_TRUE(WIFEXITED(*status)) << app.errorOutput();
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    expectOrderlyEnd(app);
}

TEST_F(FrameAppTest, ScreenIsTheDisplaysSizeNotTheSizeAsked) {
    ChildProcess app({FRAME_APP});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("frame_app: running", 30s)) << app.output();
    EXPECT_NE(app.output().find("frame_app: screen 1366x768"), std::string::npos) << app.output();
    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.wait(30s).has_value());
}

TEST_F(FrameAppTest, ItsOwnAbortStillEndsItAbnormally) {
    ChildProcess app({FRAME_APP, "abort"});
    ASSERT_TRUE(app.started());
    const auto status = app.wait(30s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
    EXPECT_EQ(WTERMSIG(*status), SIGABRT);
    EXPECT_EQ(app.output().find("frame_app: destroyed"), std::string::npos);
}

// Signals sent back to back all reach the program within the frame in
// progress: the first ends the loop in order, the rest change nothing.
TEST_F(FrameAppTest, BurstsOfSignalsWithinOneFrameEndInOrderWithStatusZero) {
    struct Case {
        const char* name;
        std::vector<int> signals;
        std::chrono::milliseconds gap{0};  // between two signals
    };
    // Two of one kind sent back to back may merge into one: the double
    // Ctrl-C is spaced as a hand would.
    const Case cases[] = {
        {"SIGTERM then SIGHUP", {SIGTERM, SIGHUP}},
        {"a double Ctrl-C", {SIGINT, SIGINT}, 8ms},
        {"SIGABRT then SIGQUIT", {SIGABRT, SIGQUIT}},
        {"five of mixed kinds", {SIGTERM, SIGHUP, SIGINT, SIGINT, SIGQUIT}},
        {"each kind once", {SIGQUIT, SIGABRT, SIGHUP, SIGINT, SIGTERM}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSignalsEndInOrder(c.signals, c.gap, c.name);
    }
}

// A loop stuck in update never takes the first signal. A later signal within
// the grace leaves it waiting; one after the grace of 2 seconds ends it as
// the signal would without the kit, so a stuck program can still be ended.
TEST_F(FrameAppTest, ALaterSignalEndsAStuckLoopOnlyAfterTheGrace) {
    struct Case {
        const char* name;
        int first;
        int later;
    };
    const Case cases[] = {
        {"SIGTERM twice", SIGTERM, SIGTERM},
        {"SIGINT then SIGHUP", SIGINT, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess app({FRAME_APP, "stall"});
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.waitForOutput("frame_app: stalled", 30s)) << app.output();
        const auto firstSent = std::chrono::steady_clock::now();
        app.sendSignal(c.first);
        app.sendSignal(c.later);
        EXPECT_FALSE(app.wait(1s).has_value()) << "a signal within the grace ended the program";
        std::this_thread::sleep_until(firstSent + 3s);
        app.sendSignal(c.later);
        const auto status = app.wait(30s);
        ASSERT_TRUE(status.has_value()) << "a signal after the grace left the stuck loop running";
        ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
        EXPECT_EQ(WTERMSIG(*status), c.later);
        EXPECT_EQ(app.output().find("frame_app: exit after"), std::string::npos);
    }
}

// Once the loop has taken a signal the program ends in order: signals during
// the end, within the grace of the first, do not cut it short.
TEST_F(FrameAppTest, SignalsDuringTheOrderlyEndDoNotCutItShort) {
    testing_support::TempDir dir;
    const std::string release = (dir / "release").string();
    ChildProcess app({FRAME_APP, "slowexit", release});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("frame_app: running", 30s)) << app.output();
    const auto firstSent = std::chrono::steady_clock::now();
    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForOutput("frame_app: exit after", 30s)) << app.output();
    app.sendSignal(SIGINT);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT}) app.sendSignal(signal);
    // Past the grace a later signal ends the program (the next test): on a
    // machine this slow (an emulator under load) the case cannot be shown.
    const auto lastSent = std::chrono::steady_clock::now() - firstSent;
    if (lastSent >= 1800ms) {
        app.sendSignal(SIGKILL);
        GTEST_SKIP() << "the loop took the first signal only "
                     << std::chrono::duration_cast<std::chrono::milliseconds>(lastSent).count()
                     << " ms after it was sent: the later signals were not within its 2 s grace";
    }
    // The handlers have long run before the end is let go on.
    EXPECT_FALSE(app.wait(1s).has_value()) << "a signal during the end ended the program";
    std::ofstream(release).put('1');
    const auto status = app.wait(30s);
    ASSERT_TRUE(status.has_value()) << "still running after its end was let go on";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(app.output().find("frame_app: released"), std::string::npos) << app.output();
    expectOrderlyEnd(app);
}

// An end that never finishes (a save held by a dead disc) can still be ended:
// a signal 2 seconds or more after the one that began the end, or after the
// loop ended for Escape, ends the program as the signal would without the
// kit; one within those 2 seconds changes nothing.
TEST_F(FrameAppTest, ALaterSignalEndsAStuckEndOnceTheGraceIsOver) {
    struct Case {
        const char* name;
        int first;  // 0: the Escape key
        int later;
    };
    const Case cases[] = {
        {"SIGTERM, SIGTERM", SIGTERM, SIGTERM},
        {"SIGHUP, SIGINT", SIGHUP, SIGINT},
        {"Escape, SIGQUIT", 0, SIGQUIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        ChildProcess app({FRAME_APP, "slowexit", (dir / "never").string()});
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.waitForOutput("frame_app: running", 30s)) << app.output();
        auto began = std::chrono::steady_clock::now();
        if (c.first != 0) {
            app.sendSignal(c.first);
        } else {
            ASSERT_EQ(testing_support::runProgram({"xdotool", "mousemove", "10", "10"}), 0);
            ASSERT_EQ(testing_support::runProgram({"xdotool", "key", "Escape"}), 0);
        }
        ASSERT_TRUE(app.waitForOutput("frame_app: exit after", 30s)) << app.output();
        if (c.first == 0) began = std::chrono::steady_clock::now();
        // On a machine this slow (an emulator under load) the loop may take
        // the first signal so late that no later one is within its grace.
        const auto sinceBegan = std::chrono::steady_clock::now() - began;
        if (sinceBegan < 1500ms) {
            app.sendSignal(c.later);
            EXPECT_FALSE(app.wait(1s).has_value()) << "a signal within the grace ended the program";
        } else {
            std::cout << c.name << ": the loop took the first signal "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(sinceBegan).count()
                      << " ms after it was sent, so no signal within the grace was tried\n";
        }
        std::this_thread::sleep_until(began + 3s);
        app.sendSignal(c.later);
        const auto status = app.wait(1s);
        ASSERT_TRUE(status.has_value()) << "a signal after the grace left the stuck end running";
        ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
        EXPECT_EQ(WTERMSIG(*status), c.later);
        EXPECT_EQ(app.output().find("frame_app: released"), std::string::npos);
    }
}

// A run killed in the middle of a save leaves its temporary in the data
// folder; the next start removes it.
TEST_F(FrameAppTest, ItsStartRemovesWhatAKilledSaveLeft) {
    testing_support::TempDir dir;
    const std::string program = (dir / "frame_app").string();
    const std::string data = (dir / "data").string();
    ASSERT_TRUE(testing_support::copyFile(FRAME_APP, program, 0755));
    ASSERT_TRUE(of::filesystem::create_directory(data));
    // Killed as soon as a save's temporary is seen, past the first save
    // (which sweeps the folder), until a kill lands before that save's
    // rename. A save's share of the time outside its temporary varies with
    // the build (a sanitizer's slows the kit's own pixel work, not the
    // encoder), so the kill waits on the temporary, not on a clock.
    for (int attempt = 0; attempt < 10 && saveTemporariesIn(data).empty(); ++attempt) {
        ChildProcess::Options options;
        options.argv = {program, "saves", data};
        options.ofThisBuild = true;
        ChildProcess saver(options);
        ASSERT_TRUE(saver.started());
        ASSERT_TRUE(saver.waitForOutput("frame_app: saved", 60s)) << saver.errorOutput();
        testing_support::waitFor([&] { return !saveTemporariesIn(data).empty(); }, 30s, 0ms);
        saver.sendSignal(SIGKILL);
        ASSERT_TRUE(saver.wait(30s).has_value());
    }
    ASSERT_FALSE(saveTemporariesIn(data).empty()) << "no kill landed inside a save";
    ChildProcess::Options options;
    options.argv = {program};
    options.ofThisBuild = true;
    ChildProcess app(options);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("frame_app: running", 30s)) << app.output();
    EXPECT_EQ(saveTemporariesIn(data), std::vector<std::string>{});
    EXPECT_NE(app.output().find("unfinished save"), std::string::npos) << app.output();
    app.sendSignal(SIGTERM);
    const auto status = app.wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(testing_support::statusText(*status), "exit status 0");
}

// Once the window has closed there is no loop to end: the signals act as
// they do without the kit.
TEST(SignalsWithoutWindowTest, EndTheProcessAsUsualOnceTheWindowIsClosed) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                { GlWindow window; }
                raise(signal);
                std::exit(0);
            },
            ::testing::KilledBySignal(signal), "");
    }
}

TEST(NoScreenTest, SaysWhyNamesTheOffscreenDriverAndFails) {
    struct Case {
        const char* name;
        std::map<std::string, std::optional<std::string>> env;
    };
    // Left alone, SDL would fall back to its offscreen driver: the kit must
    // not run unseen unless asked to.
    const Case cases[] = {
        {"x11 asked, no DISPLAY", {{"DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "x11"}}},
        {"no driver asked, no DISPLAY",
         {{"DISPLAY", std::nullopt},
          {"SDL_VIDEODRIVER", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess app({FRAME_APP}, c.env);
        ASSERT_TRUE(app.started());
        const auto status = app.wait(30s);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_NE(WEXITSTATUS(*status), 0);
        EXPECT_NE(app.errorOutput().find("SDL_VIDEODRIVER=offscreen"), std::string::npos)
            << app.errorOutput();
        EXPECT_EQ(app.output().find("frame_app: screen"), std::string::npos);
    }
}

TEST(NoScreenTest, OpenWindowReportsFailureWithoutEnding) {
    LogRecorder log;
    const char* display = std::getenv("DISPLAY");
    const std::optional<std::string> oldDisplay =
        display ? std::optional<std::string>(display) : std::nullopt;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const std::optional<std::string> oldDriver =
        driver ? std::optional<std::string>(driver) : std::nullopt;
    unsetenv("DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    EXPECT_FALSE(kit::openWindow(1080, 720, OF_FULLSCREEN));
    EXPECT_FALSE(kit::windowIsOpen());
    EXPECT_EQ(log.count(OF_LOG_ERROR, "SDL_VIDEODRIVER=offscreen"), 1u);
    if (oldDisplay) setenv("DISPLAY", oldDisplay->c_str(), 1);
    if (oldDriver) {
        setenv("SDL_VIDEODRIVER", oldDriver->c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
    // A failed attempt leaves the kit able to open a window afterwards.
    GlWindow window;
    EXPECT_TRUE(window.ok());
}

// In-process loop: records each call the kit makes, ends itself after a set
// number of frames.
struct Journal {
    std::vector<std::string> calls;
    bool windowOpenAtDestruction = false;
    std::vector<int> backgroundSeenInDraw;
};

class RecordingApp : public ofBaseApp {
  public:
    RecordingApp(Journal& journal, int frames) : journal_(journal), frames_(frames) {}
    ~RecordingApp() override {
        journal_.calls.push_back("destroyed");
        journal_.windowOpenAtDestruction = kit::windowIsOpen();
    }
    void setup() override {
        journal_.calls.push_back("setup");
        ofBackground(40);
        ofSetFrameRate(0);
    }
    void update() override {
        journal_.calls.push_back("update");
        if (++updates_ == frames_) kit::requestExit();
    }
    void draw() override {
        journal_.calls.push_back("draw");
        // What the automatic clear left, before this draw paints over it.
        const auto px = readGlRow(5, ofGetHeight() - 6, 1);
        journal_.backgroundSeenInDraw.push_back(px[0]);
        ofSetColor(255);
        ofDrawRectangle(0, 0, ofGetWidth(), ofGetHeight());
    }
    void exit() override { journal_.calls.push_back("exit"); }

  private:
    Journal& journal_;
    int frames_;
    int updates_ = 0;
};

TEST(RunAppTest, RunsSetupThenFramesThenExitAndDestroysBeforeClosing) {
    LogRecorder log;
    ASSERT_TRUE(kit::openWindow(1080, 720, OF_FULLSCREEN));
    Journal journal;
    EXPECT_EQ(ofRunApp(new RecordingApp(journal, 3)), 0);
    const std::vector<std::string> expected = {"setup",  "update", "draw", "update",   "draw",
                                               "update", "draw",   "exit", "destroyed"};
    EXPECT_EQ(journal.calls, expected);
    EXPECT_TRUE(journal.windowOpenAtDestruction);
    EXPECT_FALSE(kit::windowIsOpen());
    EXPECT_EQ(ofGetFrameNum(), 3u);
    // Every draw found the screen cleared to the background, grey 40, even
    // after the previous draw painted it white.
    EXPECT_EQ(journal.backgroundSeenInDraw, (std::vector<int>{40, 40, 40}));
    EXPECT_EQ(log.count(OF_LOG_VERBOSE, "window closed"), 1u);
}

// The automatic clear after a draw that began by covering the screen with
// an opaque canvas is put off; the picture is as if it were done first. Each
// frame reads back what it left on the screen: the whole canvas, byte for
// byte; the background wherever a frame without the canvas drew nothing.
struct ScreenSeen {
    std::vector<std::string> wrong;  // one line per frame whose picture is not as expected
    int checked = 0;
};

class CanvasApp : public ofBaseApp {
  public:
    explicit CanvasApp(ScreenSeen& seen) : seen_(seen) {}
    void setup() override {
        ofSetFrameRate(0);
        w_ = ofGetWidth();
        h_ = ofGetHeight();
        canvas_.allocate(w_, h_, GL_RGB, 0);
        canvas_.begin(OF_FBOMODE_PERSPECTIVE | OF_FBOMODE_MATRIXFLIP);
        ofBackground(0, 0, 0, 255);
        ofSetColor(200);
        ofDrawRectangle(10, 10, 50, 20);
        ofSetColor(90);
        ofDrawLine(w_ - 3, 0, w_ - 3, h_);
        canvas_.end();
        canvas_.readToPixels(canvasPixels_, 0);
        ofBackground(40);
    }
    void update() override {
        // What the last frame's draw left: the offscreen driver's surface
        // keeps it over the swap.
        if (frame_ == 7) expectBackgroundExcept(0, 0, 0, 0, "frame 7, that drew nothing");
        if (++frame_ == 9) kit::requestExit();
    }
    void draw() override {
        ofSetColor(255);
        if (frame_ <= 4 || frame_ == 6) {  // the canvas over the whole screen
            canvas_.draw(0, 0);
            expectCanvas();
        } else if (frame_ == 5) {  // no canvas, then a small rectangle
            noCanvas_.draw(0, 0);
            ofDrawRectangle(100, 100, 8, 8);
            expectBackgroundExcept(100, 100, 8, 8, "frame 5");
        } else if (frame_ == 7) {  // no canvas and nothing else
            noCanvas_.draw(0, 0);
        }
    }

  private:
    std::vector<std::uint8_t> screenRow(int y) const { return readGlRow(0, h_ - 1 - y, w_); }
    void expectCanvas() {
        ++seen_.checked;
        for (int y = 0; y < h_; ++y) {
            const auto row = screenRow(y);
            const unsigned char* want =
                canvasPixels_.getData() + static_cast<std::size_t>(y) * w_ * 3;
            if (!std::equal(row.begin(), row.end(), want)) {
                seen_.wrong.push_back("frame " + std::to_string(frame_) + ": row " +
                                      std::to_string(y) + " is not the canvas's");
                return;
            }
        }
    }
    void expectBackgroundExcept(int rx, int ry, int rw, int rh, const std::string& what) {
        ++seen_.checked;
        for (int y = 0; y < h_; ++y) {
            const auto row = screenRow(y);
            for (int x = 0; x < w_; ++x) {
                const bool inRect = x >= rx && x < rx + rw && y >= ry && y < ry + rh;
                const int want = inRect ? 255 : 40;
                if (row[x * 3] != want || row[x * 3 + 1] != want || row[x * 3 + 2] != want) {
                    seen_.wrong.push_back(what + ": pixel (" + std::to_string(x) + ", " +
                                          std::to_string(y) + ") is " + std::to_string(row[x * 3]) +
                                          " not " + std::to_string(want));
                    return;
                }
            }
        }
    }

    ScreenSeen& seen_;
    ofFbo canvas_;
    ofFbo noCanvas_;
    ofPixels canvasPixels_;
    int w_ = 0;
    int h_ = 0;
    int frame_ = 0;
};

TEST(RunAppTest, AScreenSizeCanvasShowsExactlyAndTheClearStillShowsWhereItIsMissing) {
    ASSERT_TRUE(kit::openWindow(1080, 720, OF_FULLSCREEN));
    ScreenSeen seen;
    EXPECT_EQ(ofRunApp(new CanvasApp(seen)), 0);
    EXPECT_EQ(seen.checked, 7);
    EXPECT_EQ(seen.wrong, std::vector<std::string>{});
}

TEST(RunAppTest, WithoutAWindowItRefusesAndStillDestroysTheApp) {
    LogRecorder log;
    ASSERT_FALSE(kit::windowIsOpen());
    Journal journal;
    EXPECT_NE(ofRunApp(new RecordingApp(journal, 1)), 0);
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"destroyed"}));
    EXPECT_EQ(log.count(OF_LOG_ERROR, "ofSetupOpenGL"), 1u);
}

TEST(RunAppTest, FrameRateIsKeptAndTheScreenIsTheWholeWindow) {
    GlWindow window;
    ASSERT_TRUE(window.ok());
    ofSetFrameRate(30);
    EXPECT_EQ(ofGetTargetFrameRate(), 30.0f);
    EXPECT_EQ(ofGetScreenWidth(), ofGetWidth());
    EXPECT_EQ(ofGetScreenHeight(), ofGetHeight());
    ofSetFrameRate(60);
}

TEST(GlVersionCheckTest, AcceptsOnlyOpenGlEs1) {
    struct Case {
        const char* version;
        bool accepted;
    };
    const Case cases[] = {
        {"OpenGL ES-CM 1.1 Mesa 22.3.6", true},
        {"OpenGL ES-CM 1.0", true},
        {"OpenGL ES-CL 1.1", true},
        {"OpenGL ES 2.0 Mesa 22.3.6", false},
        {"OpenGL ES 3.1", false},
        {"4.6 (Compatibility Profile) Mesa", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "null");
        EXPECT_EQ(kit::detail::isGlesVersion1(c.version), c.accepted);
    }
}

}  // namespace
