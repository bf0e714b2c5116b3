#pragma once
// Alerts and file panels in orvelt-run. With a terminal on standard input an alert is printed
// (with its window's picture number) and waits for `answer <button>`; meanwhile the main run loop
// goes on, so the alert's window has its picture and the other commands run (a modal alert
// refuses clicks on the other windows). An open or save panel is printed and waits for
// `file <path>` (the path chosen, as a person picks it in the panel) or `answer Cancel`.
// Without a terminal the first button answers at once (panels: "Cancel", no file can be chosen).
// A quit (typed, or Ctrl-C) answers a waiting alert with its "Cancel" button, else its first.
// An alert shown while another waits (from a command run meanwhile) is answered first; the one
// before it is printed again and waits in turn.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <vector>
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
    // Chooses `path` in the open or save panel that waits (said why not when it cannot be
    // chosen there); false when no panel waits. Main thread.
    bool chooseFile(const std::string& path);
    // Whether alerts and panels wait for their answer from now on (as at a terminal).
    void setInteractive(bool interactive) { interactive_ = interactive; }
    // The picture number of an alert's window, for its line (main thread; 0: none).
    void setWindowNumbers(std::function<int(const plat::WindowPtr&)> numbers) { numbers_ = std::move(numbers); }
    // A quit arrived: a waiting alert is answered.
    void wake();
    // The message of the alert that waits for `answer` now; empty when none does.
    std::string waitingAlert();

private:
    struct Waiting {
        std::string message, line;
        std::vector<std::string> buttons;
        std::optional<std::string> given;
        // A panel's: what it lets be chosen, and the path chosen.
        std::optional<plat::PresentedModal> panel;
        std::vector<std::string> paths;
    };
    std::function<int(const plat::WindowPtr&)> numbers_;
    Terminal& terminal_;
    std::atomic<bool> interactive_;
    std::function<bool()> quitting_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The alerts that wait, the innermost (the one `answer` answers) last.
    std::vector<std::shared_ptr<Waiting>> waiting_;
};

}  // namespace orvtest::run
