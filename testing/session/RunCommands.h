#pragma once
// orvelt-run's commands, one a line on standard input: a table of verbs, each with its usage, what
// it does (docs/run.md's command table is printed from it: orvelt-run --commands), the arguments it
// takes and its handler. One splitter reads every command's arguments; a line that does not fit
// prints the usage.
#include <functional>
#include <string>
#include <vector>

#include "testing/session/RunContext.h"
#include "ui/Window.h"

namespace plat {
class TableView;
}

namespace orvtest::run {

// What a command's arguments are, in order.
enum class Argument {
    window,  // a picture's number: a window that shows now
    number,  // a finite number
    word,    // one word
    rest,    // the rest of the line, as typed (one space after the verb dropped)
};

struct Arguments {
    plat::WindowPtr window;
    int windowNumber = 0;
    std::vector<double> numbers;
    std::vector<std::string> words;
    std::string rest;
};

struct Command {
    const char* verb;
    const char* usage;
    // For README's table (Markdown).
    const char* what;
    std::vector<Argument> arguments;
    std::function<void(RunContext&, const Arguments&)> run;
};

const std::vector<Command>& commands();
// Main thread.
void runCommand(RunContext& context, const std::string& line);
// docs/run.md's command table: a header and one row per command.
std::string commandTable();

// The handlers, by what they act on.
void click(RunContext&, const Arguments&);
void move(RunContext&, const Arguments&);
void drag(RunContext&, const Arguments&);
void scroll(RunContext&, const Arguments&);
void type(RunContext&, const Arguments&);
void key(RunContext&, const Arguments&);
void find(RunContext&, const Arguments&);
void rows(RunContext&, const Arguments&);
void answer(RunContext&, const Arguments&);
void file(RunContext&, const Arguments&);
void menu(RunContext&, const Arguments&);
void choose(RunContext&, const Arguments&);
void select(RunContext&, const Arguments&);
void save(RunContext&, const Arguments&);
void front(RunContext&, const Arguments&);
void slow(RunContext&, const Arguments&);
void hang(RunContext&, const Arguments&);
void wake(RunContext&, const Arguments&);
void shot(RunContext&, const Arguments&);
void quit(RunContext&, const Arguments&);
// The texts a row's cells show (their labels' and fields' texts, left to right), as the person
// reads the row; else what the row stands for (a project's or design's name, a group's title, the
// kind of row).
std::string rowText(plat::TableView& table, long row);
// From the run's periodic look: a menu shown since the last look (a click on the account button
// or the toolbar's arrow) is printed with its items.
void reportShownMenus(RunContext&);
// From the run's periodic look and after a click: a link or file the application opened since
// (in the desktop's browser or the Finder, outside our windows) is said.
void reportOpenedLinks(RunContext&);

}  // namespace orvtest::run
