#pragma once
// README's "Trying it out", run as written: its numbered steps read from README.md, each step's
// commands (the code spans that begin with a command of orvelt-run, or `scripts/run`) sent in
// order, word for word (window numbers included), to one run on a terminal, and what the step says
// checked before its next command is sent, as a person reads on before acting: every text it
// quotes ("…") is printed, read by tesseract in a picture shown since the command before it, or
// held by a file the step names (`HOME/…`); every picture it names with its number
// (`5-window.png`, `3-Orvelt Simulator Overlay -- ….png`, "…" standing for any text) shows under
// that number, of the size the step gives it (`5-window.png`, 330 × 360; within 4 points: over an
// older Xcode's assistant editor the main window is 896 wide); and a window a command names shows.
// Every `HOME/…` it names exists; an element it quotes in code (`<color …/>`) is in the last file
// it names. A text quoted in a sentence (up to ". " or "; ") that names `desktop.png` is looked for
// in that picture alone.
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
        // A picture named with its number (`5-window.png`) and the size given it (0: none).
        int picture = 0, width = 0, height = 0;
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
    // The picture of that number shows now (and, given a title pattern and size, has them).
    bool pictureShows(int number, const std::string& title = {}, int width = 0, int height = 0);
    bool found(const ReadmeStep::Item& item, const ReadmeStep& step, std::size_t from);
    // tesseract's reading of a picture: its texts on light ground, or (`onRed`) the white texts
    // of its red labels (the canvas's distances, a panel's short-lived warnings).
    std::string ocr(const std::string& version, bool onRed);

    std::string scratch_, home_, windows_, copies_;
    std::vector<std::string> arguments_;
    std::unique_ptr<RunProgram> run_;
    std::optional<int> ended_;
    std::map<int, Picture> pictures_;
    std::map<std::string, std::string> lastBytes_;
    // Copies of the pictures shown since the last command, and whether each is of desktop.png.
    std::vector<std::pair<std::string, bool>> versions_;
    std::map<std::string, std::string> readings_;
    std::map<std::string, std::string> lastSource_;  // a copy's picture
    std::size_t answers_ = 0, parsed_ = 0;
    int versionCount_ = 0;
};

}  // namespace runtest
