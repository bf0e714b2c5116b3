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
    // The alert's picture, which shows while it waits.
    if (alert && numbers_ && plat::isMainThread())
        if (const int number = numbers_(m.window.lock())) line += " in window " + std::to_string(number);
    terminal_.say(line + " -- type: answer <button>");
    auto waiting = std::make_shared<Waiting>();
    waiting->message = m.messageText;
    waiting->line = line;
    waiting->buttons = buttons;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(waiting);
    }
    auto done = [&] {
        std::lock_guard lock(mutex_);
        return waiting->given.has_value() || quitting_();
    };
    if (plat::isMainThread()) {
        // The run loop goes on meanwhile: pictures, commands, the answer itself. A stop of the
        // run loop (the application ends) ends the wait as a quit does.
        plat::RunLoop::runUntil(done);
    } else {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting->given.has_value() || quitting_(); });
    }
    std::string resumed;
    {
        std::lock_guard lock(mutex_);
        if (waiting->given) {
            answer.button = *waiting->given;
        } else {
            const bool cancel = std::find(buttons.begin(), buttons.end(), "Cancel") != buttons.end();
            answer.button = cancel || !alert ? "Cancel" : buttons.front();
            terminal_.say("Answered \"" + answer.button + "\" to quit");
        }
        waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), waiting), waiting_.end());
        if (!waiting_.empty() && !quitting_()) resumed = waiting_.back()->line;
    }
    // The alert shown before this one waits still: said again, so that its answer is typed next.
    if (!resumed.empty()) terminal_.say(resumed + " -- still waiting: answer <button>");
    return answer;
}

bool TerminalPresenter::answer(const std::string& button) {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    auto& innermost = *waiting_.back();
    const auto& buttons = innermost.buttons;
    if (std::find(buttons.begin(), buttons.end(), button) == buttons.end()) {
        std::string known;
        for (const auto& b : buttons) known += " [" + b + "]";
        terminal_.say("No button \"" + button + "\" in the alert:" + known);
        return true;
    }
    innermost.given = button;
    changed_.notify_all();
    return true;
}

std::string TerminalPresenter::waitingAlert() {
    std::lock_guard lock(mutex_);
    return waiting_.empty() ? std::string() : waiting_.back()->message;
}

void TerminalPresenter::wake() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

}  // namespace orvtest::run
