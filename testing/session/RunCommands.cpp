/*
 * Turns one line of text into a call of one handler. A single table holds each command's verb,
 * usage, description, argument kinds and handler; the parser, the usage line and the Markdown
 * table all read it, so they cannot disagree about which commands exist. runCommand takes the
 * first word as the verb, has split read what follows by the entry's argument kinds, and calls the
 * handler only if everything fits. Otherwise it answers through the context's say. While the
 * handler runs, the session holds the line as the name of the current action.
 */
#include "testing/session/RunCommands.h"

#include <cmath>
#include <sstream>

#include "testing/session/DesktopSession.h"
#include "testing/session/RunPictures.h"

namespace orvtest::run {

// The argument kinds of an entry are read left to right, so their order must match the usage text:
// `drag 4 1 2 3 4` gives window 4 and the numbers 1, 2, 3, 4 in that order. `A::rest` has to be
// the last kind, since reading stops there.
const std::vector<Command>& commands() {
    using A = Argument;
    // Built on the first call and kept until the process ends, so references into it stay valid.
    // The order of the entries is the order in which the usage line and the Markdown table show
    // them.
    static const std::vector<Command> table{
        {"click", "click <number> <x> <y>",
         "a left click in window `<number>` at x, y points from its picture's top left: the window takes the keys "
         "and comes to the front",
         {A::window, A::number, A::number}, click},
        {"move", "move <number> <x> <y>",
         "the pointer comes to rest there (a mouse move): what it hovers shows as under the mouse",
         {A::window, A::number, A::number}, move},
        {"drag", "drag <number> <x1> <y1> <x2> <y2>",
         "the left button pressed at x1, y1, the pointer moved to x2, y2 and released there (a slider's knob)",
         {A::window, A::number, A::number, A::number, A::number}, drag},
        {"scroll", "scroll <number> <x> <y> <dy>",
         "the scroll wheel turned over x, y: what scrolls there moves dy points on (negative: back), so that a "
         "panel's lower lines come into view",
         {A::window, A::number, A::number, A::number}, scroll},
        {"type", "type <text>", "key presses of the text into the key window, at its field's insertion point", {A::rest},
         type},
        {"key", "key <name>",
         "that key into the key window: `return`, `tab`, `escape`, `backspace` (the character before the insertion "
         "point, or the selection), `delete` (the character after it), `left`, `right`, `cmd-a` (selects the "
         "field's whole text)",
         {A::word}, key},
        {"answer", "answer <button>",
         "answers the printed alert, whose picture shows meanwhile (without a terminal on standard input, alerts "
         "take their first button at once)",
         {A::rest}, answer},
        {"file", "file <path>",
         "chooses that file or folder in the open or save panel that waits, as a person picks it there (a path "
         "from `HOME` unless it starts with `/`; a save panel adds its type's extension; `Chose file <path>`); "
         "`answer Cancel` cancels the panel",
         {A::rest}, file},
        {"menu", "menu arrow|account",
         "shows the toolbar button's arrow menu or the main window's account menu and prints its items (`Menu "
         "account: [...] \\| [...]`, `\\|` a separator); a menu a click shows is printed as `Menu shown:`",
         {A::word}, menu},
        {"choose", "choose <item>", "chooses the item of that title in the menu printed last (`Chose \"<item>\"`)",
         {A::rest}, choose},
        {"select", "select <label or id>",
         "chooses the view of that label or object id in Interface Builder's document outline, shown first where "
         "it is hidden (`Selected \"<name>\" (<id>) in Interface Builder`)",
         {A::rest}, select},
        {"find", "find <number> <title>",
         "prints where window `<number>` shows a control of that title (a button's) or text (a field's), top to "
         "bottom, each as x y width height of its shown part in the picture (`Found \"Apply\" in window 4 at 840 "
         "154 50 24; 836 214 54 24`, or `No \"…\" in window 4`; at most 20): click its middle",
         {A::window, A::rest}, find},
        {"rows", "rows <number>",
         "prints the rows of the lists and outlines window `<number>` shows (the layers, the library, the Simulator "
         "overlay's design chooser), each as the texts its cells show (else what it stands for) and the x y width "
         "height of its shown part (`Rows in window 4: \"red\" 0 40 200 19; \"blue\" 0 59 200 19; …`; at most 200)",
         {A::window}, rows},
        {"save", "save",
         "File › Save in Xcode, as Cmd-S: Interface Builder writes the XIB with the edits it holds (`Saved "
         "Main.xib in Xcode`, or `Main.xib has no unsaved change`)",
         {}, save},
        {"front", "front xcode|simulator",
         "brings that application's windows to the front and activates it: ours give it the keys until clicked",
         {A::word}, front},
        {"slow", "slow xcode|simulator <seconds>",
         "that application answers each accessibility request only after so many seconds (at most 60), as a busy "
         "Xcode does (`Xcode answers each request after 2 s`); the run stays usable",
         {A::word, A::number}, slow},
        {"hang", "hang xcode|simulator",
         "that application stops answering accessibility requests (`Xcode does not answer`); the run stays usable",
         {A::word}, hang},
        {"wake", "wake xcode|simulator", "that application answers at once again (`Xcode answers at once`)",
         {A::word}, wake},
        {"shot", "shot", "writes every picture again", {}, shot},
        {"quit", "quit", "quits; while a modal window is open, once it is closed", {}, quit},
    };
    return table;
}

namespace {

// The arguments of `spec` from the text after the verb; false when they do not fit.
bool split(RunContext& context, std::istringstream& in, const std::vector<Argument>& spec, Arguments& out,
           std::string& problem) {
    for (const auto argument : spec) {
        switch (argument) {
            case Argument::window: {
                long number = 0;
                // A missing, non-numeric or overflowing number fails with `problem` still empty,
                // which makes the caller print the usage; a well-formed number without a window
                // sets `problem` instead.
                if (!(in >> number)) return false;
                out.windowNumber = int(number);
                // Zero, negative and very large numbers skip the lookup and end up as "No window",
                // just like a number that no window has.
                out.window = number > 0 && number < 1000000 ? context.pictures.window(int(number)) : nullptr;
                if (!out.window) {
                    problem = "No window " + std::to_string(number);
                    return false;
                }
                break;
            }
            case Argument::number: {
                std::string word;
                if (!(in >> word)) return false;
                // stod accepts a numeric prefix, so `used` records how far it read: for "12px" it
                // is 2 against a word of 4 characters, and the word is refused.
                std::size_t used = 0;
                double value = 0;
                try {
                    value = std::stod(word, &used);
                } catch (const std::exception&) {
                    return false;
                }
                // Points on a screen: finite, and far less than a million.
                if (used != word.size() || !std::isfinite(value) || std::fabs(value) > 1e6) return false;
                out.numbers.push_back(value);
                break;
            }
            case Argument::word: {
                std::string word;
                if (!(in >> word)) return false;
                out.words.push_back(word);
                break;
            }
            case Argument::rest: {
                // Takes everything up to the end of the line, inner spaces included. Only the one
                // space after the previous word is dropped, so "type  a" with two spaces types "
                // a". An empty rest is accepted here and reaches the handler as an empty string.
                std::getline(in, out.rest);
                if (!out.rest.empty() && out.rest.front() == ' ') out.rest.erase(out.rest.begin());
                return true;
            }
        }
    }
    // A leftover word makes the line unfit, so "shot now" prints the usage of `shot` rather than
    // running it; trailing blanks do no harm.
    std::string extra;
    return !(in >> extra);
}

std::string usageLine() {
    std::string line = "Commands:";
    // "Commands:" is 9 characters long, so the length exceeds 9 only once a usage has been added:
    // the first follows a space, the later ones a bar.
    for (const auto& c : commands()) line += std::string(line.size() > 9 ? " | " : " ") + c.usage;
    return line;
}

}  // namespace

void runCommand(RunContext& context, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    // A blank line is ignored without a message; an unknown verb falls through the loop to the
    // usage line.
    if (!(in >> verb)) return;
    for (const auto& command : commands()) {
        if (verb != command.verb) continue;
        Arguments arguments;
        std::string problem;
        if (!split(context, in, command.arguments, arguments, problem))
            return context.say(problem.empty() ? std::string("usage: ") + command.usage : problem);
        // The watchdog names the command in its line about a long block of the main thread.
        context.session.nameAction(line);
        // Runs on the calling thread, after the line was named, so a block noticed meanwhile is
        // reported as during "click 4 10 20", for instance.
        command.run(context, arguments);
        // An empty name makes the watchdog describe later blocks as "while no command ran" instead
        // of blaming this command.
        context.session.nameAction({});
        return;
    }
    context.say(usageLine());
}

std::string commandTable() {
    std::string table = "| command | what |\n|---|---|\n";
    for (const auto& c : commands()) {
        // A bar inside a cell, even in code, is written \| so that it does not end the cell.
        std::string usage;
        // `menu arrow|account` becomes `menu arrow\|account`. Only the usage is escaped: the
        // description is copied as it stands, so a bar in it must already be escaped in the table
        // above, as the entry for `menu` does.
        for (const char* p = c.usage; *p; ++p) usage += *p == '|' ? std::string("\\|") : std::string(1, *p);
        table += "| `" + usage + "` | " + c.what + " |\n";
    }
    return table;
}

}  // namespace orvtest::run
