#pragma once
// Alerts and file panels in orvelt-run. With a terminal on standard input an alert is printed
// and waits for `answer <button>`; meanwhile the main run loop goes on, so the alert's window has
// its picture and the other commands run (a modal alert refuses clicks on the other windows).
// Without a terminal the first button answers at once (panels: "Cancel", no file can be chosen).
// A quit (typed, or Ctrl-C) answers a waiting alert with its "Cancel" button, else its first.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "ui/Alert.h"

namespace orvtest::run {

class Terminal;

class TerminalPresenter : public plat::ModalPresenter {
public:
    TerminalPresenter(Terminal& terminal, bool interactive, std::function<bool()> quitting);

    plat::ModalAnswer present(const plat::PresentedModal& modal) override;
    // False when no alert waits. Main thread.
    bool answer(const std::string& button);
    // A quit arrived: a waiting alert is answered.
    void wake();

private:
    Terminal& terminal_;
    bool interactive_;
    std::function<bool()> quitting_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::vector<std::string>> waiting_;  // the buttons of the alert that waits
    std::optional<std::string> given_;
};

}  // namespace orvtest::run
