#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Writes one message, literally (never used as a format), as one line to standard error: control
// characters and bytes that are not UTF-8 are written as escapes ("\n", "\x1b", "\u0085"), so that
// no value in it writes a line of its own. Callers put outside values in as they are.
void log(std::string_view message);

// A message of several lines of the program's own (an error block, a stack), each line escaped as
// log() escapes a message (an outside value in one cannot add lines), all in one write.
void logLines(const std::vector<std::string>& lines);

// A fault of the program that it survives but must not commit: the main thread waiting on another
// application outside an action, or blocked too long. `kind` names the check ("main-thread
// request", "main-thread block"). Logs the message, unless a handler is set: test programs set one
// that fails the test that caused it.
void fault(std::string_view kind, std::string_view message);
using FaultHandler = std::function<void(const std::string& kind, const std::string& message)>;
// Returns the previous handler; null restores logging.
FaultHandler setFaultHandler(FaultHandler handler);

// While a capture lives, every message logged is also kept for tests, as written (escaped).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> messages() const;
    std::string text() const;  // all messages joined by line feeds
    bool contains(std::string_view part) const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace plat
