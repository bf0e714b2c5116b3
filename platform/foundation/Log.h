#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Writes one message, literally (never used as a format), with a line feed, to standard error.
void log(std::string_view message);

// While a capture lives, every message logged is also kept for tests.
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
