// The kit's logger: ofLog and its levels, each line tagged with a module name.
//
// Stands on: the standard streams. Verbose, notice and warning go to standard
// output, error and fatal error to standard error; the default level is notice.
// A channel can be swapped in (tests record lines through one). Thread safe:
// every line is handed to the channel whole, under one lock.
// Leaves out: file channels, per-module levels, timestamps.
#pragma once

#include <memory>
#include <sstream>
#include <string>

enum ofLogLevel {
    OF_LOG_VERBOSE,
    OF_LOG_NOTICE,
    OF_LOG_WARNING,
    OF_LOG_ERROR,
    OF_LOG_FATAL_ERROR,
    OF_LOG_SILENT
};

void ofSetLogLevel(ofLogLevel level);
ofLogLevel ofGetLogLevel();
std::string ofGetLogLevelName(ofLogLevel level);

class ofBaseLoggerChannel {
  public:
    virtual ~ofBaseLoggerChannel() = default;
    virtual void log(ofLogLevel level, const std::string& module, const std::string& message) = 0;
};

// The console channel: the standard one, restored by passing nullptr.
class ofConsoleLoggerChannel : public ofBaseLoggerChannel {
  public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override;
};

void ofSetLoggerChannel(std::shared_ptr<ofBaseLoggerChannel> channel);
std::shared_ptr<ofBaseLoggerChannel> ofGetLoggerChannel();

// One line: built with <<, handed to the channel when the object ends.
class ofLog {
  public:
    ofLog();
    explicit ofLog(ofLogLevel level);
    ofLog(ofLogLevel level, const std::string& message);
    ofLog(const ofLog&) = delete;
    ofLog& operator=(const ofLog&) = delete;
    virtual ~ofLog();

    template <class T>
    ofLog& operator<<(const T& value) {
        message_ << value;
        return *this;
    }

  protected:
    ofLog(ofLogLevel level, const std::string& module, const std::string& message);

  private:
    ofLogLevel level_;
    std::string module_;
    std::ostringstream message_;
};

class ofLogVerbose : public ofLog {
  public:
    explicit ofLogVerbose(const std::string& module = "") : ofLog(OF_LOG_VERBOSE, module, "") {}
    ofLogVerbose(const std::string& module, const std::string& message)
        : ofLog(OF_LOG_VERBOSE, module, message) {}
};
class ofLogNotice : public ofLog {
  public:
    explicit ofLogNotice(const std::string& module = "") : ofLog(OF_LOG_NOTICE, module, "") {}
    ofLogNotice(const std::string& module, const std::string& message)
        : ofLog(OF_LOG_NOTICE, module, message) {}
};
class ofLogWarning : public ofLog {
  public:
    explicit ofLogWarning(const std::string& module = "") : ofLog(OF_LOG_WARNING, module, "") {}
    ofLogWarning(const std::string& module, const std::string& message)
        : ofLog(OF_LOG_WARNING, module, message) {}
};
class ofLogError : public ofLog {
  public:
    explicit ofLogError(const std::string& module = "") : ofLog(OF_LOG_ERROR, module, "") {}
    ofLogError(const std::string& module, const std::string& message)
        : ofLog(OF_LOG_ERROR, module, message) {}
};
class ofLogFatalError : public ofLog {
  public:
    explicit ofLogFatalError(const std::string& module = "")
        : ofLog(OF_LOG_FATAL_ERROR, module, "") {}
    ofLogFatalError(const std::string& module, const std::string& message)
        : ofLog(OF_LOG_FATAL_ERROR, module, message) {}
};
