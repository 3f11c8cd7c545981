// The kit's logger.
//
// Stands on: <iostream>. Lines reach the channel whole, under one lock, so the
// writer and OSC threads can log beside the main thread.
#include <iostream>
#include <mutex>

#include "ofLog.h"

namespace kit::detail {
namespace {

// One mutex guards both the level and the channel, and is also held while a line is written.
struct LogState {
    std::mutex mutex;
    ofLogLevel level = OF_LOG_NOTICE;
    std::shared_ptr<ofBaseLoggerChannel> channel = std::make_shared<ofConsoleLoggerChannel>();
};

// Built on first use, so code that logs during static initialisation still finds a ready state.
LogState& logState() {
    static LogState state;
    return state;
}

}  // namespace
}  // namespace kit::detail

using kit::detail::logState;

void ofSetLogLevel(ofLogLevel level) {
    std::lock_guard<std::mutex> lock(logState().mutex);
    logState().level = level;
}

ofLogLevel ofGetLogLevel() {
    std::lock_guard<std::mutex> lock(logState().mutex);
    return logState().level;
}

// Takes no lock: the console channel calls this while the logger's mutex is already held.
std::string ofGetLogLevelName(ofLogLevel level) {
    switch (level) {
        case OF_LOG_VERBOSE:
            return "verbose";
        case OF_LOG_NOTICE:
            return "notice";
        case OF_LOG_WARNING:
            return "warning";
        case OF_LOG_ERROR:
            return "error";
        case OF_LOG_FATAL_ERROR:
            return "fatal error";
        case OF_LOG_SILENT:
            return "silent";
    }
    return "unknown";
}

void ofConsoleLoggerChannel::log(ofLogLevel level, const std::string& module,
                                 const std::string& message) {
    std::ostream& out = level >= OF_LOG_ERROR ? std::cerr : std::cout;
    out << "[" << ofGetLogLevelName(level) << "] ";
    if (!module.empty()) out << module << ": ";
    out << message << std::endl;
}

void ofSetLoggerChannel(std::shared_ptr<ofBaseLoggerChannel> channel) {
    std::lock_guard<std::mutex> lock(logState().mutex);
    // A null channel restores the console, so state.channel is never null when a line is logged.
    logState().channel = channel ? std::move(channel) : std::make_shared<ofConsoleLoggerChannel>();
}

std::shared_ptr<ofBaseLoggerChannel> ofGetLoggerChannel() {
    std::lock_guard<std::mutex> lock(logState().mutex);
    // Returns a shared copy, which keeps the channel alive even if another thread replaces it
    // afterwards.
    return logState().channel;
}

ofLog::ofLog() : ofLog(OF_LOG_NOTICE, "", "") {}

ofLog::ofLog(ofLogLevel level) : ofLog(level, "", "") {}

ofLog::ofLog(ofLogLevel level, const std::string& message) : ofLog(level, "", message) {}

ofLog::ofLog(ofLogLevel level, const std::string& module, const std::string& message)
    : level_(level), module_(module) {
    message_ << message;
}

// The line is written here, once all text has been gathered in message_.
ofLog::~ofLog() {
    auto& state = logState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A line logged at OF_LOG_SILENT is dropped whatever level is set.
    if (level_ < state.level || level_ == OF_LOG_SILENT) return;
    try {
        // Runs with the mutex held, and std::mutex is not recursive: a channel's log() must not
        // log through ofLog or call the level and channel functions above.
        state.channel->log(level_, module_, message_.str());
    } catch (...) {
        // A channel that throws must not take a destructor down with it.
    }
}
