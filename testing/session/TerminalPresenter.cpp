#include "testing/session/TerminalPresenter.h"

#include <algorithm>

#include "dispatch/Dispatch.h"
#include "testing/session/RunContext.h"

namespace orvtest::run {

TerminalPresenter::TerminalPresenter(Terminal& terminal, bool interactive, std::function<bool()> quitting)
    : terminal_(terminal), interactive_(interactive), quitting_(std::move(quitting)) {}

plat::ModalAnswer TerminalPresenter::present(const plat::PresentedModal& m) {
    const bool alert = m.kind == plat::PresentedModal::Kind::Alert;
    std::vector<std::string> buttons = m.buttons;
    if (buttons.empty()) buttons.push_back(alert ? "OK" : "Cancel");
    std::string line = "Alert \"" + m.messageText + "\"";
    if (!m.informativeText.empty()) line += ": " + m.informativeText;
    line += " [";
    for (std::size_t i = 0; i < buttons.size(); ++i) line += (i ? "] [" : "") + buttons[i];
    line += "]";
    plat::ModalAnswer answer;
    answer.button = alert ? buttons.front() : "Cancel";
    if (!interactive_) {
        terminal_.say(line + " (answered \"" + answer.button + "\": no terminal)");
        return answer;
    }
    terminal_.say(line + " -- type: answer <button>");
    {
        std::lock_guard lock(mutex_);
        waiting_ = buttons;
        given_.reset();
    }
    auto done = [&] {
        std::lock_guard lock(mutex_);
        return given_.has_value() || quitting_();
    };
    if (plat::isMainThread()) {
        // The run loop goes on meanwhile: pictures, commands, the answer itself. A stop of the
        // run loop (the application ends) ends the wait as a quit does.
        plat::RunLoop::runUntil(done);
    } else {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return given_.has_value() || quitting_(); });
    }
    std::lock_guard lock(mutex_);
    if (given_) {
        answer.button = *given_;
    } else {
        const bool cancel = std::find(buttons.begin(), buttons.end(), "Cancel") != buttons.end();
        answer.button = cancel || !alert ? "Cancel" : buttons.front();
        terminal_.say("Answered \"" + answer.button + "\" to quit");
    }
    waiting_.reset();
    given_.reset();
    return answer;
}

bool TerminalPresenter::answer(const std::string& button) {
    std::lock_guard lock(mutex_);
    if (!waiting_) return false;
    if (std::find(waiting_->begin(), waiting_->end(), button) == waiting_->end()) {
        std::string known;
        for (const auto& b : *waiting_) known += " [" + b + "]";
        terminal_.say("No button \"" + button + "\" in the alert:" + known);
        return true;
    }
    given_ = button;
    changed_.notify_all();
    return true;
}

void TerminalPresenter::wake() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

}  // namespace orvtest::run
