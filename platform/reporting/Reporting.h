#pragma once
// The usage-analytics and crash-report client and the error reporter. Each starts only with its
// identifier (Info.plist) and then records what it is given; nothing is sent anywhere. Crash
// reports of a started client go to "<home>/.orvelt/crashes/" as protobuf messages (0600).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace plat::reporting {

class AnalyticsClient {
public:
    static AnalyticsClient& shared();
    // Starts the analytics and crash-report services under the identifier; an empty one starts
    // nothing.
    void start(const std::string& identifier);
    bool isStarted() const;
    std::string identifier() const;
    // Recorded when started; ignored otherwise.
    void track(const std::string& event, Dictionary properties = {});
    std::vector<std::string> trackedEvents() const;
    // Tests: back to not started, nothing recorded.
    void reset();

private:
    mutable std::mutex mutex_;
    std::string identifier_;
    std::vector<std::string> events_;
};

struct ErrorReporterConfiguration {
    bool autoNotify = true;
    std::string apiKey;
};

class ErrorReporter {
public:
    static ErrorReporter& shared();
    // Starts only with a non-empty API key.
    void start(const ErrorReporterConfiguration& configuration);
    bool isStarted() const;
    ErrorReporterConfiguration configuration() const;
    // Recorded when started.
    void notify(const Error& error);
    std::vector<Error> notified() const;
    void reset();

private:
    mutable std::mutex mutex_;
    bool started_ = false;
    ErrorReporterConfiguration configuration_;
    std::vector<Error> notified_;
};

// The calling thread's stack, each symbol followed by a blank and a line break.
std::string callStackSymbols();
// Writes a report of the started client (nothing when it is off); the file's path.
std::optional<std::string> writeCrashReport(const std::string& reason, const std::vector<std::string>& frames);
// Once per process: an uncaught exception logs its text and the stack, writes a crash report when
// the client runs, and then ends the process as it would have ended anyway (abort).
void installUncaughtExceptionHandler();

}  // namespace plat::reporting
