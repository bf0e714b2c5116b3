/*
 * Keeps usage events and errors in memory behind two process-wide singletons, and turns an
 * uncaught exception into log lines plus a crash file. Each singleton guards its state with its
 * own mutex and hands out copies, so callers hold no reference into locked data. The terminate
 * handler collects the stack once, logs it, then passes it to the report writer, which asks the
 * analytics client for its identifier and gives up when there is none. The client must therefore
 * be started before a crash can leave a file.
 */
#include "reporting/Reporting.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "CrashReport.pb-c.h"
#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Log.h"

namespace plat::reporting {

AnalyticsClient& AnalyticsClient::shared() {
    static AnalyticsClient client;
    return client;
}

// An empty identifier leaves an earlier one in force; a later non-empty one replaces it.
void AnalyticsClient::start(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    if (!identifier.empty()) identifier_ = identifier;
}

bool AnalyticsClient::isStarted() const {
    std::lock_guard lock(mutex_);
    return !identifier_.empty();
}

std::string AnalyticsClient::identifier() const {
    std::lock_guard lock(mutex_);
    return identifier_;
}

// Just the event name is stored; the properties are dropped.
void AnalyticsClient::track(const std::string& event, Dictionary) {
    std::lock_guard lock(mutex_);
    if (!identifier_.empty()) events_.push_back(event);
}

std::vector<std::string> AnalyticsClient::trackedEvents() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void AnalyticsClient::reset() {
    std::lock_guard lock(mutex_);
    identifier_.clear();
    events_.clear();
}

ErrorReporter& ErrorReporter::shared() {
    static ErrorReporter reporter;
    return reporter;
}

// The key is tested before anything is assigned, so a call with an empty key keeps the previous
// configuration and started state.
void ErrorReporter::start(const ErrorReporterConfiguration& configuration) {
    std::lock_guard lock(mutex_);
    if (configuration.apiKey.empty()) return;
    configuration_ = configuration;
    started_ = true;
}

bool ErrorReporter::isStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

ErrorReporterConfiguration ErrorReporter::configuration() const {
    std::lock_guard lock(mutex_);
    return configuration_;
}

void ErrorReporter::notify(const Error& error) {
    std::lock_guard lock(mutex_);
    if (started_) notified_.push_back(error);
}

std::vector<Error> ErrorReporter::notified() const {
    std::lock_guard lock(mutex_);
    return notified_;
}

void ErrorReporter::reset() {
    std::lock_guard lock(mutex_);
    started_ = false;
    configuration_ = {};
    notified_.clear();
}

namespace {
std::vector<std::string> stackFrames() {
    void* addresses[128];
    int n = backtrace(addresses, 128);
    std::vector<std::string> frames;
    // backtrace_symbols returns one malloc'ed block holding both the pointer array and the texts,
    // so a single free releases it all. On failure it returns null, and the loop condition then
    // yields an empty list.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(addresses, n), &std::free);
    for (int i = 0; symbols && i < n; ++i) frames.emplace_back(symbols.get()[i]);
    return frames;
}
}  // namespace

std::string callStackSymbols() {
    std::string text;
    for (const auto& frame : stackFrames()) text += frame + " \n";
    return text;
}

std::optional<std::string> writeCrashReport(const std::string& reason, const std::vector<std::string>& frames) {
    std::string identifier = AnalyticsClient::shared().identifier();
    if (identifier.empty()) return std::nullopt;
    std::string folder = fs::homeFolder() + "/.orvelt/crashes";
    // Creation may report failure for a folder that is already there, so the attempt counts as
    // failed only if the folder is also absent.
    if (!fs::createDirectory(folder, true, 0700) && !fs::exists(folder)) return std::nullopt;

    // The protobuf-c struct borrows raw pointers. The strings and the pointer vector behind them
    // must stay alive and unresized until packing is done, which is why they are locals of this
    // function.
    CrashReport report = CRASH_REPORT__INIT;
    report.app_identifier = identifier.data();
    report.time = clock().now();
    // The message fields take mutable char pointers, hence copies of the const arguments.
    std::string reasonCopy = reason;
    report.reason = reasonCopy.data();
    std::vector<char*> frameTexts;
    std::vector<std::string> copies = frames;
    for (auto& f : copies) frameTexts.push_back(f.data());
    report.n_frames = frameTexts.size();
    report.frames = frameTexts.data();
    // An optional protobuf-c scalar is written only when its has_ flag is set.
    report.has_pid = 1;
    report.pid = int32_t(getpid());
    std::string bytes(crash_report__get_packed_size(&report), '\0');
    crash_report__pack(&report, reinterpret_cast<uint8_t*>(bytes.data()));

    // Whole seconds plus the process id: time 12.7 in process 42 gives "12-42.crash", so two
    // processes failing in the same second get different files.
    std::string path = folder + "/" + std::to_string(static_cast<long long>(report.time)) + "-" +
                       std::to_string(getpid()) + ".crash";
    if (!fs::writeAtomically(path, std::string_view(bytes), 0600)) return std::nullopt;
    return path;
}

void installUncaughtExceptionHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::set_terminate([] {
            // Stays as the reason when terminate was called with no exception in flight.
            std::string reason = "terminate called without an active exception";
            if (auto current = std::current_exception()) {
                // An exception_ptr can't be inspected directly; rethrowing it lets the catch
                // clauses pick out its text.
                try {
                    std::rethrow_exception(current);
                } catch (const std::exception& e) {
                    reason = std::string("Uncaught exception: ") + e.what();
                } catch (...) {
                    reason = "Uncaught exception of an unknown type";
                }
            }
            auto frames = stackFrames();
            std::vector<std::string> lines{reason};
            for (const auto& f : frames) lines.push_back(f + " ");
            // Logged first, so the text is out even when no report can be written.
            logLines(lines);
            writeCrashReport(reason, frames);
            // A terminate handler must not return.
            std::abort();
        });
    });
}

}  // namespace plat::reporting
