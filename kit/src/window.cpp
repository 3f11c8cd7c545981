// The kit's application frame: window, GL context, main loop, frame clock
// and the termination signals.
//
// Stands on: SDL2 for the window, the OpenGL ES 1.1 context and input events
// (the video driver is SDL's choice or SDL_VIDEODRIVER's), POSIX sigaction
// for SIGTERM, SIGQUIT, SIGINT, SIGHUP and SIGABRT.
// Leaves out: several windows, resizing by the program, vertical
// synchronisation, touch and joystick input, the real kit's event system and
// its key code constants (SDL's key codes are handed on).
#include <SDL.h>
#include <dlfcn.h>  // Required for: dlopen() to keep the GL driver loaded
#include <link.h>   // Required for: dl_iterate_phdr()
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gl_state.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofLog.h"
#include "ofUtils.h"
#include "screen_clear.h"

namespace kit::detail {

// Pure, so that the rule can be checked against a table of times.
Clock::time_point nextWakeUp(Clock::time_point lastWakeUp, Clock::time_point now,
                             Clock::duration period) {
    if (period <= Clock::duration::zero()) return now;
    const Clock::time_point next = lastWakeUp + period;
    // A late frame is followed at once; the timeline starts again from now,
    // so the periods it missed are not made up by a burst of short frames.
    return now > next ? now : next;
}

bool isGlesVersion1(const char* version) {
    if (version == nullptr) return false;
    return std::strncmp(version, "OpenGL ES-CM 1.", 15) == 0 ||
           std::strncmp(version, "OpenGL ES-CL 1.", 15) == 0;
}

namespace {

constexpr const char* kModule = "ofAppRunner";

struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    int screenWidth = 0;
    int screenHeight = 0;
    int width = 0;
    int height = 0;
};

struct Frame {
    float targetRate = 60.0f;
    std::uint64_t frameNum = 0;
    bool backgroundAuto = true;
};

Window& theWindow() {
    static Window window;
    return window;
}

Frame& theFrame() {
    static Frame frame;
    return frame;
}

// Set by the signal handlers, read once a frame: lock-free, so safe to store
// from a handler on any thread.
std::atomic<int> pendingSignal{0};
std::atomic<bool> exitRequested{false};
// True while the window exists: only then is there a loop for a signal to
// end in order.
std::atomic<bool> signalsArmed{false};
// Times on the monotonic clock in milliseconds, 0 for none: when the first
// signal arrived, and when the loop ended to end the program in order. 32
// bits, so lock-free on every target; they are only ever compared over
// seconds, and their difference is taken modulo 2^32.
std::atomic<std::uint32_t> firstSignalAt{0};
std::atomic<std::uint32_t> endingSince{0};
static_assert(std::atomic<int>::is_always_lock_free, "signal flag must be lock-free");
static_assert(std::atomic<bool>::is_always_lock_free, "signal flag must be lock-free");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "signal time must be lock-free");

// How long a signal may wait for the loop to take it, or for the end it began
// to finish, before a later signal ends the program at once: longer than any
// healthy frame, set-up or orderly end.
constexpr std::int32_t kSignalGraceMs = 2000;

// clock_gettime is async-signal-safe. Never 0, which means "none".
std::uint32_t monotonicMillis() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                               static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
    return ms == 0 ? 1 : ms;
}

// Ends the program as the signal would have without the kit's handler: the
// default action is delivered as soon as the handler returns.
void endByDefaultAction(int signal) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    raise(signal);
}

// The program's own abort() must end it abnormally, with a core if so
// configured: it raises SIGABRT itself (SI_TKILL, or SI_USER with our own pid
// from raise or kill). Only a SIGABRT sent by another process asks for an
// orderly end.
bool isOwnAbort(int signal, const siginfo_t* info) {
    if (signal != SIGABRT) return false;
    const bool fromOutside = info != nullptr &&
                             (info->si_code == SI_USER || info->si_code == SI_QUEUE) &&
                             info->si_pid != getpid();
    return !fromOutside;
}

// The loop has ended, for a signal or for Escape, and the program ends in
// order: the application's exit, its destruction, the window's close.
bool endIsUnderWay() {
    return endingSince.load() != 0;
}

// What a later signal's wait is counted from: the signal that began the end,
// or, for an end begun by Escape, the moment the loop ended.
std::uint32_t endBeganAt() {
    const std::uint32_t first = firstSignalAt.load();
    return first != 0 ? first : endingSince.load();
}

// With no window there is no loop to end: the signal does what it would do
// without the kit.
bool noLoopToEnd() {
    return !signalsArmed.load();
}

// The first signal while the window is open is left for the loop, which
// takes it after the frame in progress. False when one is already waiting.
bool firstSignalTakesTheLoop(int signal, std::uint32_t now) {
    std::uint32_t none = 0;
    if (!firstSignalAt.compare_exchange_strong(none, now)) return false;
    pendingSignal.store(signal);
    return true;
}

// A later signal within the grace of the one it follows changes nothing: it
// belongs to the same burst (a double Ctrl-C, a SIGTERM and a SIGHUP). Past
// the grace the loop, or the end, is stuck (a save that never returns), and
// the signal ends the program as it would without the kit. Signed, so that a
// time taken on another thread just after `now` counts as no time at all
// rather than as 49 days.
bool laterSignalPastGrace(std::uint32_t since, std::uint32_t now) {
    return static_cast<std::int32_t>(now - since) >= kSignalGraceMs;
}

void onTerminationSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (isOwnAbort(signal, info)) {
        endByDefaultAction(signal);
        return;
    }
    const std::uint32_t now = monotonicMillis();
    bool endNow = false;
    if (endIsUnderWay()) {
        endNow = laterSignalPastGrace(endBeganAt(), now);
    } else if (noLoopToEnd()) {
        endNow = true;
    } else if (!firstSignalTakesTheLoop(signal, now)) {
        endNow = laterSignalPastGrace(firstSignalAt.load(), now);
    }
    if (endNow) endByDefaultAction(signal);
    errno = savedErrno;
}

void installSignalHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_sigaction = onTerminationSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGQUIT, SIGINT, SIGHUP, SIGABRT}) {
        if (sigaction(signal, &action, nullptr) != 0) {
            ofLogWarning(kModule) << "could not install the handler for signal " << signal
                                  << "; that signal will end the program at once";
        }
    }
}

bool shouldEnd() {
    if (firstSignalAt.load() == 0 && !exitRequested.load()) return false;
    // From here the program ends in order; the signals that follow leave it
    // to that end.
    endingSince.store(monotonicMillis());
    return true;
}

const char* videoDriverName() {
    const char* name = SDL_GetCurrentVideoDriver();
    return name != nullptr ? name : "none";
}

void logNoScreen(const std::string& what) {
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    ofLogError(kModule) << what << ": " << SDL_GetError()
                        << (chosen != nullptr
                                ? std::string(" (SDL_VIDEODRIVER=") + chosen + ")"
                                : std::string(" (DISPLAY ") +
                                      (SDL_getenv("DISPLAY") != nullptr ? "is set" : "is not set") +
                                      ")")
                        << ". With no screen to show on, run with SDL_VIDEODRIVER=offscreen; "
                           "on a Raspberry Pi console use SDL_VIDEODRIVER=kmsdrm.";
}

// Keeps every library loaded so far, the GL driver that SDL has just loaded
// among them, for the rest of the process. SDL unloads the driver when its
// video stops and loads it again for the next window; nothing is gained by
// that, and what the driver still held would be reported as leaked.
void pinLoadedLibraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            }
            return 0;
        },
        &names);
    for (const std::string& name : names) {
        // Never closed: the reference taken here is the pin.
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

void destroyWindow() {
    Window& w = theWindow();
    if (w.context != nullptr) {
        contextDestroyed();
        SDL_GL_MakeCurrent(w.window, nullptr);
        SDL_GL_DeleteContext(w.context);
    }
    if (w.window != nullptr) SDL_DestroyWindow(w.window);
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    w = Window{};
    signalsArmed.store(false);
}

// The window manager may still resize the window; the screen view follows.
void windowSizeChanged() {
    Window& w = theWindow();
    SDL_GL_GetDrawableSize(w.window, &w.width, &w.height);
    contextResized(View{w.width, w.height, false});
}

// Mouse arguments at the pointer's position now, for events that carry none.
ofMouseEventArgs argsAtPointer() {
    ofMouseEventArgs args;
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    args.x = static_cast<float>(x);
    args.y = static_cast<float>(y);
    return args;
}

void handleEvent(const SDL_Event& event, ofBaseApp* app) {
    switch (event.type) {
        case SDL_QUIT:
            exitRequested.store(true);
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_ESCAPE) {
                exitRequested.store(true);
            } else if (app != nullptr) {
                ofKeyEventArgs args;
                args.key = event.key.keysym.sym;
                app->keyPressed(args);
            }
            break;
        case SDL_KEYUP:
            if (app != nullptr && event.key.keysym.sym != SDLK_ESCAPE) {
                ofKeyEventArgs args;
                args.key = event.key.keysym.sym;
                app->keyReleased(args);
            }
            break;
        case SDL_MOUSEMOTION:
            if (app != nullptr) {
                ofMouseEventArgs args;
                args.x = static_cast<float>(event.motion.x);
                args.y = static_cast<float>(event.motion.y);
                if (event.motion.state != 0) {
                    args.button = event.motion.state & SDL_BUTTON_LMASK   ? 0
                                  : event.motion.state & SDL_BUTTON_MMASK ? 1
                                                                          : 2;
                    app->mouseDragged(args);
                } else {
                    app->mouseMoved(args);
                }
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (app != nullptr) {
                ofMouseEventArgs args;
                args.x = static_cast<float>(event.button.x);
                args.y = static_cast<float>(event.button.y);
                args.button = event.button.button - 1;
                if (event.type == SDL_MOUSEBUTTONDOWN) {
                    app->mousePressed(args);
                } else {
                    app->mouseReleased(args);
                }
            }
            break;
        case SDL_MOUSEWHEEL:
            if (app != nullptr) {
                ofMouseEventArgs args = argsAtPointer();
                args.scrollX = static_cast<float>(event.wheel.x);
                args.scrollY = static_cast<float>(event.wheel.y);
                app->mouseScrolled(args);
            }
            break;
        case SDL_WINDOWEVENT:
            if (app == nullptr) break;
            if (event.window.event == SDL_WINDOWEVENT_ENTER ||
                event.window.event == SDL_WINDOWEVENT_LEAVE) {
                ofMouseEventArgs args = argsAtPointer();
                if (event.window.event == SDL_WINDOWEVENT_ENTER) {
                    app->mouseEntered(args);
                } else {
                    app->mouseExited(args);
                }
            } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                windowSizeChanged();
                ofResizeEventArgs args;
                args.width = event.window.data1;
                args.height = event.window.data2;
                app->windowResized(args);
            }
            break;
        case SDL_DROPFILE:
            if (event.drop.file != nullptr) {
                if (app != nullptr) {
                    ofDragInfo info;
                    info.files.emplace_back(event.drop.file);
                    app->dragged(info);
                }
                SDL_free(event.drop.file);
            }
            break;
        default:
            break;
    }
}

}  // namespace
}  // namespace kit::detail

namespace kit {

bool openWindow(int width, int height, ofWindowMode mode) {
    using namespace kit::detail;
    if (windowIsOpen()) {
        ofLogWarning(kModule) << "a window is already open; the kit keeps one";
        return true;
    }
    // Our handlers go in before SDL starts, and SDL is told to install none,
    // so that every one of the five signals ends the loop in order.
    installSignalHandlers();
    pendingSignal.store(0);
    firstSignalAt.store(0);
    endingSince.store(0);
    signalsArmed.store(true);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        logNoScreen("could not start SDL's video");
        return false;
    }
    // Left to itself, SDL falls back to a driver without a screen when it
    // finds none: the program would then run unseen. Only an explicit
    // SDL_VIDEODRIVER may choose that.
    const std::string driver = videoDriverName();
    if ((driver == "offscreen" || driver == "dummy") &&
        SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr) {
        SDL_SetError("no screen found (no usable kmsdrm, x11 or wayland display)");
        logNoScreen("could not open a window");
        destroyWindow();
        return false;
    }

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    Window& w = theWindow();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    int createWidth = width > 0 ? width : 1;
    int createHeight = height > 0 ? height : 1;
    if (mode != OF_WINDOW) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        // Made at the display's size from the start: a window that grows to
        // full screen later leaves some GL drivers (Mesa on X11) drawing into
        // the first size only.
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
            createWidth = desktop.w;
            createHeight = desktop.h;
        }
    }
    w.window = SDL_CreateWindow("codescreen", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                createWidth, createHeight, flags);
    if (w.window == nullptr) {
        logNoScreen(std::string("could not open a window with the ") + videoDriverName() +
                    " video driver");
        destroyWindow();
        return false;
    }
    w.context = SDL_GL_CreateContext(w.window);
    if (w.context == nullptr) {
        ofLogError(kModule) << "could not make an OpenGL ES 1.1 context with the "
                            << videoDriverName() << " video driver: " << SDL_GetError()
                            << ". Install the GLES 1 driver (Mesa's libgles1 on Debian), or "
                               "run with SDL_VIDEODRIVER=offscreen.";
        destroyWindow();
        return false;
    }
    // SDL's KMSDRM driver quietly makes an ES 2 context when the ES 1 library
    // fails to load; the fixed-function calls of the kit would then draw
    // nothing, so refuse it.
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!isGlesVersion1(version)) {
        ofLogError(kModule) << "the " << videoDriverName()
                            << " video driver gave a GL context of version \""
                            << (version != nullptr ? version : "unknown")
                            << "\" where OpenGL ES 1.1 was asked; the kit draws with the "
                               "ES 1 fixed-function API only. Install the GLES 1 driver, or "
                               "run with SDL_VIDEODRIVER=offscreen.";
        destroyWindow();
        return false;
    }
    // No vertical synchronisation: the frame clock alone paces the loop.
    SDL_GL_SetSwapInterval(0);
    pinLoadedLibraries();

    SDL_GL_GetDrawableSize(w.window, &w.width, &w.height);
    SDL_DisplayMode display{};
    const int displayIndex = SDL_GetWindowDisplayIndex(w.window);
    if (mode != OF_WINDOW) {
        w.screenWidth = w.width;
        w.screenHeight = w.height;
    } else if (SDL_GetDesktopDisplayMode(displayIndex < 0 ? 0 : displayIndex, &display) == 0) {
        w.screenWidth = display.w;
        w.screenHeight = display.h;
    }
    if (w.screenWidth <= 0 || w.screenHeight <= 0) {
        ofLogError(kModule) << "could not read the display's size with the " << videoDriverName()
                            << " video driver: " << SDL_GetError();
        w.screenWidth = w.screenHeight = 0;
    }
    contextCreated(View{w.width, w.height, false});
    ofLogVerbose(kModule) << "window open: " << w.width << " x " << w.height << " pixels, "
                          << videoDriverName() << " video driver, " << version;
    return true;
}

void closeWindow() {
    if (!windowIsOpen()) return;
    kit::detail::destroyWindow();
    ofLogVerbose(kit::detail::kModule) << "window closed";
}

bool windowIsOpen() {
    return kit::detail::theWindow().window != nullptr;
}

void requestExit() {
    kit::detail::exitRequested.store(true);
}

}  // namespace kit

void ofSetupOpenGL(int width, int height, ofWindowMode mode) {
    if (!kit::openWindow(width, height, mode)) {
        ofLogFatalError(kit::detail::kModule) << "no window could be opened; ending";
        std::exit(EXIT_FAILURE);
    }
}

int ofRunApp(ofBaseApp* app) {
    using namespace kit::detail;
    if (app == nullptr) {
        ofLogError(kModule) << "ofRunApp(): no application object was given";
        return 1;
    }
    if (!kit::windowIsOpen()) {
        ofLogError(kModule) << "ofRunApp(): no window is open; call ofSetupOpenGL first";
        delete app;
        return 1;
    }
    Window& w = theWindow();
    Frame& frame = theFrame();
    frame.frameNum = 0;
    screenClear() = ScreenClear{};

    ofEventArgs args;
    app->setup(args);
    // After set-up, which may move the data folder: saves that a killed run
    // left unfinished are removed before this run saves.
    kit::removeUnfinishedSaves(ofGetDataPathRoot());
    Clock::time_point lastWakeUp = Clock::now();
    while (!shouldEnd()) {
        // Set again each frame: the viewport call is also where GL drivers
        // pick up a new size of the window's surface.
        setView(screenView());
        app->update(args);
        // The automatic clear, put off after a draw that began by covering
        // the whole screen (screen_clear.h).
        screenClear().beginFrame(frame.backgroundAuto, backgroundColour());
        app->draw(args);
        screenClear().endFrame();

        const Clock::duration period =
            frame.targetRate > 0.0f ? std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(1.0 / frame.targetRate))
                                    : Clock::duration::zero();
        lastWakeUp = nextWakeUp(lastWakeUp, Clock::now(), period);
        std::this_thread::sleep_until(lastWakeUp);

        SDL_GL_SwapWindow(w.window);
        ++frame.frameNum;

        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) handleEvent(event, app);
    }
    const int signal = pendingSignal.exchange(0);
    exitRequested.store(false);
    if (signal != 0) {
        ofLogVerbose(kModule) << "signal " << signal << " received; ending after this frame";
    }

    // The order matters: the application's framebuffer and font must go
    // while their GL context still exists.
    app->exit(args);
    delete app;
    kit::closeWindow();
    return 0;
}

void ofSetFrameRate(int targetRate) {
    kit::detail::theFrame().targetRate = targetRate;
}

float ofGetTargetFrameRate() {
    return kit::detail::theFrame().targetRate;
}

std::uint64_t ofGetFrameNum() {
    return kit::detail::theFrame().frameNum;
}

void ofHideCursor() {
    if (kit::windowIsOpen()) SDL_ShowCursor(SDL_DISABLE);
}

void ofShowCursor() {
    if (kit::windowIsOpen()) SDL_ShowCursor(SDL_ENABLE);
}

int ofGetScreenWidth() {
    return kit::detail::theWindow().screenWidth;
}

int ofGetScreenHeight() {
    return kit::detail::theWindow().screenHeight;
}

int ofGetWidth() {
    return kit::detail::theWindow().width;
}

int ofGetHeight() {
    return kit::detail::theWindow().height;
}

void ofSetBackgroundAuto(bool automatic) {
    kit::detail::theFrame().backgroundAuto = automatic;
}
