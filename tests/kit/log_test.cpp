// The kit's logger: levels, the streams they go to, module names, channels
// and whole lines from many threads.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <thread>

#include "ofLog.h"
#include "test_support.h"

using testing_support::LogRecorder;

namespace {

// Swaps std::cout and std::cerr for string streams while it lives.
class CapturedStreams {
  public:
    // rdbuf with an argument installs the new buffer and returns the old one, kept for the
    // destructor. Members are built in the order of their declaration, so `out` and `err` must
    // stay declared before the saved pointers; otherwise their buffers would be used before they
    // exist.
    CapturedStreams()
        : oldOut_(std::cout.rdbuf(out.rdbuf())), oldErr_(std::cerr.rdbuf(err.rdbuf())) {}
    // The body runs before the members are destroyed, so std::cout and std::cerr never point at a
    // dead buffer.
    ~CapturedStreams() {
        std::cout.rdbuf(oldOut_);
        std::cerr.rdbuf(oldErr_);
    }
    std::ostringstream out;
    std::ostringstream err;

  private:
    std::streambuf* oldOut_;
    std::streambuf* oldErr_;
};

// A line at `level` through the public forms, as a module would write it.
struct LineAt : ofLog {
    LineAt(ofLogLevel level, const std::string& module) : ofLog(level, module, "") {}
};
// The object is built directly in the caller's full expression and ends with that statement, so
// the test can look at the streams on the next line.
LineAt logAt(ofLogLevel level, const std::string& module) {
    return LineAt(level, module);
}

TEST(LogTest, DefaultLevelIsNotice) {
    EXPECT_EQ(ofGetLogLevel(), OF_LOG_NOTICE);
}

TEST(LogTest, EachLevelGoesToItsStream) {
    struct Case {
        ofLogLevel level;
        const char* line;
        bool toError;
    };
    const Case cases[] = {
        {OF_LOG_VERBOSE, "[verbose] mod: text\n", false},
        {OF_LOG_NOTICE, "[notice] mod: text\n", false},
        {OF_LOG_WARNING, "[warning] mod: text\n", false},
        {OF_LOG_ERROR, "[error] mod: text\n", true},
        {OF_LOG_FATAL_ERROR, "[fatal error] mod: text\n", true},
    };
    // The lowest threshold lets the verbose case through; the default of notice would drop it.
    ofSetLogLevel(OF_LOG_VERBOSE);
    for (const Case& c : cases) {
        SCOPED_TRACE(ofGetLogLevelName(c.level));
        // New streams for each case, so the exact comparison sees one line and nothing from the
        // case before.
        CapturedStreams streams;
        logAt(c.level, "mod") << "te"
                              << "xt";
        EXPECT_EQ((c.toError ? streams.err : streams.out).str(), c.line);
        EXPECT_EQ((c.toError ? streams.out : streams.err).str(), "");
    }
    // The level is shared by the whole process, and DefaultLevelIsNotice expects notice whatever
    // the order of the tests.
    ofSetLogLevel(OF_LOG_NOTICE);
}

TEST(LogTest, LinesBelowTheLevelAreDropped) {
    struct Case {
        ofLogLevel threshold;
        std::size_t shown;  // of verbose, notice, warning, error, fatal
    };
    // The threshold itself is shown: with OF_LOG_WARNING the warning, error and fatal lines pass,
    // which makes 3. Silent lies above them all and gives 0.
    const Case cases[] = {{OF_LOG_VERBOSE, 5}, {OF_LOG_NOTICE, 4},      {OF_LOG_WARNING, 3},
                          {OF_LOG_ERROR, 2},   {OF_LOG_FATAL_ERROR, 1}, {OF_LOG_SILENT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ofGetLogLevelName(c.threshold));
        LogRecorder log;
        ofSetLogLevel(c.threshold);
        ofLogVerbose("m") << "x";
        ofLogNotice("m") << "x";
        ofLogWarning("m") << "x";
        ofLogError("m") << "x";
        ofLogFatalError("m") << "x";
        EXPECT_EQ(log.lines().size(), c.shown);
    }
}

TEST(LogTest, ModuleAndMessageReachTheChannel) {
    LogRecorder log;
    ofLogWarning("ofGraphics", "first");
    ofLogError("ofFbo") << "second " << 42;
    // Without arguments the line takes level notice and an empty module name.
    ofLog() << "third";
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, OF_LOG_WARNING);
    EXPECT_EQ(lines[0].module, "ofGraphics");
    EXPECT_EQ(lines[0].message, "first");
    EXPECT_EQ(lines[1].module, "ofFbo");
    EXPECT_EQ(lines[1].message, "second 42");
    EXPECT_EQ(lines[2].level, OF_LOG_NOTICE);
    EXPECT_EQ(lines[2].module, "");
}

TEST(LogTest, LinesFromManyThreadsArriveWhole) {
    LogRecorder log;
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value, because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) ofLogNotice("t") << "thread " << t << " line " << i;
        });
    }
    for (auto& thread : threads) thread.join();
    const auto lines = log.lines();
    // All threads are joined by now, so the count is final: 8 * 200 = 1600 lines, with none lost
    // or merged.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    for (const auto& line : lines) {
        // rfind with position 0 can match at the start alone, so a line that begins with a piece
        // of another one fails.
        ASSERT_EQ(line.message.rfind("thread ", 0), 0u) << line.message;
        ASSERT_NE(line.message.find(" line "), std::string::npos) << line.message;
    }
}

class ThrowingChannel : public ofBaseLoggerChannel {
  public:
    void log(ofLogLevel, const std::string&, const std::string&) override {
        throw std::runtime_error("channel failed");
    }
};

TEST(LogTest, AThrowingChannelDoesNotEscapeTheLine) {
    ofSetLoggerChannel(std::make_shared<ThrowingChannel>());
    EXPECT_NO_THROW(ofLogError("m") << "x");
    // A null channel brings back the console, as the rest of the test confirms. Without this step
    // the throwing channel would stay in place for later tests.
    ofSetLoggerChannel(nullptr);
    CapturedStreams streams;
    ofLogNotice("back") << "to the console";
    EXPECT_EQ(streams.out.str(), "[notice] back: to the console\n");
}

}  // namespace
