/*
 * Escapes messages into single lines, writes them to standard error and copies the same text to
 * the live captures. log and logLines both escape first and then share writeLines, so a capture
 * holds what was written, less the last line feed. One mutex guards the list of captures and
 * another guards each capture's messages; writeLines releases the first before it takes the
 * second. fault passes its message to a replaceable handler and falls back to log when none is
 * set.
 */
#include "foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>
#include <unistd.h>

namespace plat {

// Owned by both the capture and the list, so a thread that has copied the list in writeLines can
// still append after the capture is destroyed.
struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> messages;
};

namespace {

// Allocated once and not freed, so code that logs during exit still finds a live mutex; the list
// below is kept the same way.
std::mutex& capturesMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::vector<std::shared_ptr<LogCapture::State>>& captures() {
    static auto* list = new std::vector<std::shared_ptr<LogCapture::State>>;
    return *list;
}

// The message as one line of text: every control character (C0, DEL, C1, the line and paragraph
// separators) and every byte that is no part of a whole UTF-8 character is written as an escape,
// so that a value from outside (a design's name, an id, a reply) cannot end the line, start one
// of its own or steer a terminal.
std::string escapedLine(std::string_view message) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    out.reserve(message.size() + 1);
    const auto* p = reinterpret_cast<const unsigned char*>(message.data());
    const std::size_t n = message.size();
    const auto escapeByte = [&](unsigned char b) {
        out += "\\x";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    };
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b >= 0x20 && b < 0x7F) {
            out.push_back(char(b));
            ++i;
            continue;
        }
        if (b < 0x80) {
            switch (b) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: escapeByte(b);
            }
            ++i;
            continue;
        }
        // The lead byte gives the length and the top bits of the code point. A stray continuation
        // byte, C0, C1 and F5 to FF leave the length at 0 and are escaped.
        std::uint32_t c = 0;
        std::size_t length = 0;
        if (b >= 0xC2 && b <= 0xDF) c = b & 0x1F, length = 2;
        else if (b >= 0xE0 && b <= 0xEF) c = b & 0x0F, length = 3;
        else if (b >= 0xF0 && b <= 0xF4) c = b & 0x07, length = 4;
        // The length is checked before the loop reads ahead, so a message cut inside a character
        // is not read past its end.
        bool whole = length > 0 && n - i >= length;
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (p[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Well-formed bytes can still encode no valid character: E0 80 AF decodes to 0x2F, below
        // 0x800, and is refused as overlong. Surrogates and values above 0x10FFFF are refused too.
        if (whole && ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))))
            whole = false;
        // Just one byte is consumed, so a valid character right after a broken one survives: E2 41
        // becomes \xe2 followed by A.
        if (!whole) {
            escapeByte(b);
            ++i;
            continue;
        }
        if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 15]);
        } else {
            out.append(message.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace

namespace {

// Writes the escaped lines to standard error in one call and hands them to the captures, as one
// message joined by line feeds.
void writeLines(const std::vector<std::string>& escaped) {
    std::string line;
    for (const auto& each : escaped) line += each + '\n';
    // An empty list of lines writes nothing, yet the captures still receive an empty message.
    const std::string message = line.substr(0, line.empty() ? 0 : line.size() - 1);
    // One write call, so lines from several threads do not interleave.
    const char* p = line.data();
    size_t left = line.size();
    // A partial write continues where it stopped and an interrupted one is retried. Another error
    // ends the output, but the captures below still get the whole message.
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += n;
        left -= size_t(n);
    }

    std::vector<std::shared_ptr<LogCapture::State>> active;
    {
        std::lock_guard lock(capturesMutex());
        active = captures();
    }
    for (auto& state : active) {
        std::lock_guard lock(state->mutex);
        state->messages.push_back(message);
    }
}

}  // namespace

void log(std::string_view message) { writeLines({escapedLine(message)}); }

void logLines(const std::vector<std::string>& lines) {
    std::vector<std::string> escaped;
    escaped.reserve(lines.size());
    for (const auto& line : lines) escaped.push_back(escapedLine(line));
    writeLines(escaped);
}

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
    std::lock_guard lock(capturesMutex());
    captures().push_back(state_);
}

LogCapture::~LogCapture() {
    std::lock_guard lock(capturesMutex());
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), state_), list.end());
}

std::vector<std::string> LogCapture::messages() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages;
}

std::string LogCapture::text() const {
    std::lock_guard lock(state_->mutex);
    std::string out;
    for (size_t i = 0; i < state_->messages.size(); ++i) {
        if (i) out.push_back('\n');
        out += state_->messages[i];
    }
    return out;
}

// Searches the joined text, so a part that contains a line feed can match across two messages. The
// lock is taken inside text(); taking it here as well would deadlock.
bool LogCapture::contains(std::string_view part) const {
    return text().find(part) != std::string::npos;
}

void LogCapture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->messages.clear();
}

namespace {

std::mutex& faultMutex() {
    static auto* m = new std::mutex;
    return *m;
}

FaultHandler& faultHandler() {
    static auto* handler = new FaultHandler;
    return *handler;
}

}  // namespace

// The handler is copied under the lock and called after its release, so it may itself call
// setFaultHandler or fault. Without a handler the kind is not logged.
void fault(std::string_view kind, std::string_view message) {
    FaultHandler handler;
    {
        std::lock_guard lock(faultMutex());
        handler = faultHandler();
    }
    if (handler) return handler(std::string(kind), std::string(message));
    log(message);
}

FaultHandler setFaultHandler(FaultHandler handler) {
    std::lock_guard lock(faultMutex());
    return std::exchange(faultHandler(), std::move(handler));
}

}  // namespace plat
