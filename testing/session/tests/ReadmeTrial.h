#pragma once
// README's "Trying it out", run as written: its numbered steps read from README.md, each step's
// commands (the code spans that begin with a command of orvelt-run, or `scripts/run`) sent in
// order to one run on a terminal, and what the step says checked: every text it quotes ("…") is
// printed, read by tesseract in a picture shown since the command before it, or held by a file the
// step names (`HOME/…`), and before the step's next command is sent, as a person reads on before
// acting;
// every `HOME/…` it names exists; an element it quotes in code (`<color …/>`) is in the last file
// it names. A text quoted in a sentence (up to ". " or "; ") that names `desktop.png` is looked for
// in that picture alone. A window number the step introduces with its picture and size
// (`5-window.png`, 320 × 355), in that step or an earlier one, is the number of the picture of that
// size the run printed last.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/session/tests/RunProgram.h"

namespace runtest {

struct ReadmeStep {
    int number = 0;
    std::string text;  // its lines joined by single spaces
    // Its code spans and the texts it quotes outside them, in the order they come.
    struct Item {
        bool code;
        std::string text;
        // A quoted text of a sentence that names `desktop.png`: what the screen's picture shows.
        bool onScreen = false;
    };
    std::vector<Item> items;
    std::vector<std::string> spans;
};

// The numbered steps of README's "Trying it out".
std::vector<ReadmeStep> readmeSteps(const std::string& readme);

class ReadmeTrial {
public:
    // A run on a terminal in a HOME below `scratch`, with the extra arguments for scripts/run.
    ReadmeTrial(const std::string& scratch, std::vector<std::string> arguments);
    ~ReadmeTrial();

    // Sends the step's commands and checks what it says; the failures, empty when none.
    std::vector<std::string> perform(const ReadmeStep& step);
    RunProgram* run() { return run_.get(); }
    std::string output() const { return run_ ? run_->output() : std::string(); }
    const std::string& home() const { return home_; }
    // The run's exit status once it ended by itself (a `quit`) within `seconds`.
    std::optional<int> exitStatus(double seconds);

private:
    struct Picture {
        std::string path;
        bool shown = false;
    };
    void start(const std::string& command, std::vector<std::string>& failures);
    bool send(const std::string& command, const ReadmeStep& step, std::vector<std::string>& failures);
    // Polls for `seconds`, or until `done`, keeping every new version of the pictures shown.
    bool watch(double seconds, const std::function<bool()>& done);
    void quiet();
    void readPictures();
    std::optional<int> windowFor(int readmeNumber);
    bool found(const ReadmeStep::Item& item, const ReadmeStep& step, std::size_t from);
    // tesseract's reading of a picture: its texts on light ground, or (`onRed`) the white texts
    // of its red labels (the canvas's distances, a panel's short-lived warnings).
    std::string ocr(const std::string& version, bool onRed);

    std::string scratch_, home_, windows_, copies_;
    std::vector<std::string> arguments_;
    std::unique_ptr<RunProgram> run_;
    std::optional<int> ended_;
    std::map<int, Picture> pictures_;
    std::map<int, int> numbers_;  // README's window number to the run's
    std::map<int, std::pair<int, int>> sizes_;  // README's window number to the size a step gave it
    std::map<std::string, std::string> lastBytes_;
    // Copies of the pictures shown since the last command, and whether each is of desktop.png.
    std::vector<std::pair<std::string, bool>> versions_;
    std::map<std::string, std::string> readings_;
    std::map<std::string, std::string> lastSource_;  // a copy's picture
    std::size_t answers_ = 0, parsed_ = 0;
    int versionCount_ = 0;
};

}  // namespace runtest
