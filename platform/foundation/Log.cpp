#include "foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <unistd.h>

namespace plat {

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> messages;
};

namespace {

std::mutex& capturesMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::vector<std::shared_ptr<LogCapture::State>>& captures() {
    static auto* list = new std::vector<std::shared_ptr<LogCapture::State>>;
    return *list;
}

}  // namespace

void log(std::string_view message) {
    std::string line;
    line.reserve(message.size() + 1);
    line.append(message);
    line.push_back('\n');
    // One write call, so lines from several threads do not interleave.
    const char* p = line.data();
    size_t left = line.size();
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
        state->messages.emplace_back(message);
    }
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
