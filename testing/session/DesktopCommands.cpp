// The commands on the application's menus and alerts and on the simulated Xcode and Simulator.
#include <cmath>
#include <cstdio>
#include <limits>

#include "accessibility/Desktop.h"
#include "shell/ControlPanelController.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltToolbarButton.h"
#include "shell/OrveltViewController.h"
#include "testing/session/DemoDesktop.h"
#include "testing/session/DesktopSession.h"
#include "testing/session/RunCommands.h"
#include "testing/session/RunPictures.h"
#include "testing/session/TerminalPresenter.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "ui/Workspace.h"
#include "windowserver/WindowServer.h"

namespace orvtest::run {

namespace {

std::shared_ptr<mirelo::MireloPlugin> firstPlugin(RunContext& context) {
    auto plugins = context.session.plugins();
    return plugins.empty() ? nullptr : plugins.front();
}

// Gives null both without a plugin and when its button is of another type, so callers have one
// thing to test.
std::shared_ptr<mirelo::ToolbarButton> toolbarButton(RunContext& context) {
    auto plugin = firstPlugin(context);
    return plugin ? std::dynamic_pointer_cast<mirelo::ToolbarButton>(plugin->toolbarButton()) : nullptr;
}

// An item a person can choose: enabled and with something to do (an item without an action is a
// line of information, which the platform's menu dims).
bool choosable(const plat::MenuItem& item) { return item.isEnabled() && (item.hasAction() || item.submenu() || item.view()); }

// Also makes this the menu that `choose` acts on, so the menu printed last is the one a title is
// looked up in. A ticked item, a separator and a dimmed item print as [✓ Grid] | [Export
// (disabled)].
void printMenu(RunContext& context, const std::string& name, const std::shared_ptr<plat::Menu>& menu) {
    context.shownMenu = menu;
    std::string line = "Menu " + name + ":";
    for (const auto& item : menu->items()) {
        // As the menu marks its items: a tick before the title of one on, a dash before one mixed.
        const char* mark = item->state() == 1 ? "\u2713 " : item->state() == -1 ? "- " : "";
        if (item->isSeparatorItem()) line += " |";
        else if (!item->isHidden()) line += " [" + (mark + item->title()) + (choosable(*item) ? "" : " (disabled)") + "]";
    }
    context.say(line);
}

}  // namespace

// Compares the count of showings and not the menu itself, which is how a second showing of the
// same menu gets noticed. The `menu` command updates the same count for the menus it prints.
void reportShownMenus(RunContext& context) {
    // Every showing once, the same menu shown again included (a pop-up button's).
    if (auto menu = plat::Menu::lastContextMenu(); menu && plat::Menu::showings() != context.menusSeen) {
        context.menusSeen = plat::Menu::showings();
        context.lastContextMenu = menu;
        printMenu(context, "shown", menu);
    }
}

void reportOpenedLinks(RunContext& context) {
    const auto calls = plat::Workspace::shared().recorded();
    // The index can be past the end only if the record has become shorter since the last report;
    // reading then starts again from its beginning.
    if (calls.size() < context.workspaceCallsSeen) context.workspaceCallsSeen = 0;
    for (; context.workspaceCallsSeen < calls.size(); ++context.workspaceCallsSeen) {
        // Operations not named below print nothing but still advance the index, so they are not
        // looked at again.
        const auto& call = calls[context.workspaceCallsSeen];
        const std::string first = call.arguments.empty() ? std::string() : call.arguments.front();
        if (call.operation == "openURL") context.say("Opened link " + first);
        else if (call.operation == "openFile" || call.operation == "openURLs") context.say("Opened " + first);
        else if (call.operation == "selectFile" || call.operation == "activateFileViewerSelectingURLs")
            context.say("Shown in the file viewer: " + first);
    }
}

void answer(RunContext& context, const Arguments& a) {
    if (!context.presenter.answer(a.rest)) context.say("No alert is waiting");
}

void file(RunContext& context, const Arguments& a) {
    if (!context.presenter.chooseFile(a.rest)) context.say("No open or save panel is waiting");
}

void menu(RunContext& context, const Arguments& a) {
    const std::string& which = a.words[0];
    if (which == "arrow") {
        auto button = toolbarButton(context);
        if (!button) return context.say("No toolbar button");
        button->showMenu();
        if (auto shown = button->lastMenu()) {
            context.lastArrowMenu = shown;
            // Counts this showing as reported; otherwise reportShownMenus would print the same
            // menu again as "shown".
            context.menusSeen = plat::Menu::showings();
            return printMenu(context, "arrow", shown);
        }
        return context.say("The arrow shows no menu");
    }
    if (which == "account") {
        auto plugin = firstPlugin(context);
        auto window = plugin ? plugin->existingWindowController() : nullptr;
        auto content = window ? std::dynamic_pointer_cast<mirelo::OrveltViewController>(window->contentViewController()) : nullptr;
        auto panel = content ? content->controlPanelController() : nullptr;
        // The steps above pass null along, so this one test covers a missing plugin, window,
        // content or panel. The button must also sit in a visible window before it is clicked.
        if (!panel || !panel->menuButton || !panel->menuButton->window() || !panel->menuButton->window()->isVisible())
            return context.say("No account button: open the main window first");
        panel->menuButton->performClick();
        if (auto shown = panel->accountMenu()) {
            context.lastContextMenu = plat::Menu::lastContextMenu();
            // As for the arrow, the click's showing is marked as reported, since it is printed
            // here under its own name.
            context.menusSeen = plat::Menu::showings();
            return printMenu(context, "account", shown);
        }
        return context.say("The account button shows no menu");
    }
    context.say("usage: menu arrow|account");
}

// Takes the whole rest of the line as the title, so titles with spaces need no quoting. One menu
// serves one choice: after a successful one, a menu has to be shown again.
void choose(RunContext& context, const Arguments& a) {
    const std::string& title = a.rest;
    if (!context.shownMenu) return context.say("No menu is shown: menu arrow|account");
    const auto& items = context.shownMenu->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // As printed, and as a person reads it: the spaces a menu pads its titles with aside.
        const std::string& full = items[i]->title();
        // "  Preferences " reads as "Preferences", and a title of spaces alone reads as empty.
        const std::size_t first = full.find_first_not_of(' '), last = full.find_last_not_of(' ');
        const std::string read = first == std::string::npos ? std::string() : full.substr(first, last - first + 1);
        if (items[i]->isSeparatorItem() || items[i]->isHidden() || (full != title && read != title)) continue;
        // The first visible match decides: if it is dimmed the search stops here, even when a
        // later item has the same title.
        if (!choosable(*items[i])) return context.say("\"" + title + "\" is disabled");
        // Moved out before the action runs. The local pointer keeps the menu and its items alive
        // during the action, and a menu that the action shows can be stored in shownMenu without
        // being cleared afterwards.
        auto shown = std::move(context.shownMenu);
        // Said first, so that whatever the action prints comes after it.
        context.say("Chose \"" + title + "\"");
        shown->performActionForItemAt(i);
        reportOpenedLinks(context);
        return;
    }
    context.say("No item \"" + title + "\" in the menu shown");
}

// Chooses a view in the simulated Interface Builder's document outline, by its label (the row's
// name) or its object id.
void select(RunContext& context, const Arguments& a) {
    const std::string& name = a.rest;
    if (!context.demo) return context.say("No Interface Builder document");
    auto outline = context.demo->xcode.outline();
    if (!outline) {
        // Hidden (as Xcode 15 starts): shown first, as a person shows it with the canvas's toggle.
        context.demo->xcode.setOutlineShown(true);
        // Asked for again because the null obtained above does not change when the outline is
        // shown.
        outline = context.demo->xcode.outline();
        if (!outline) return context.say("The document outline is hidden and does not show");
        context.say("Showed the document outline in Interface Builder");
    }
    plat::ax::NodePtr chosen;
    std::string id;
    std::vector<plat::ax::NodePtr> pending{outline};
    // Walks the tree with a stack, the last child first, so of two sibling rows with the same
    // label the lower one is chosen. The object id tells them apart. The limit of 10000 nodes
    // makes the walk end on any tree.
    for (int seen = 0; !pending.empty() && seen < 10000 && !chosen; ++seen) {
        auto node = pending.back();
        pending.pop_back();
        if (node->role() == "AXRow") {
            // The row is what gets selected, but its label and object id are read from the text
            // field inside it.
            if (auto field = node->find("AXTextField")) {
                auto value = field->get("AXValue").stringValue().value_or("");
                auto identifier = field->get("AXIdentifier").stringValue().value_or("");
                if (value == name || identifier == name) {
                    chosen = node;
                    id = identifier;
                }
            }
        }
        for (const auto& child : node->children()) pending.push_back(child);
    }
    if (!chosen) return context.say("No view \"" + name + "\" in Interface Builder");
    outline->set("AXSelectedRows", plat::Array{plat::Value(chosen)});
    // Keeps the object id even when a label was typed, because drawXibView compares it with the
    // view's id attribute to decide which outline is blue.
    context.demo->chosenId = id;
    context.say("Selected \"" + name + "\" (" + id + ") in Interface Builder");
}

// File › Save in Xcode, as a person saves with Cmd-S: Interface Builder writes what it holds.
void save(RunContext& context, const Arguments&) {
    auto* demo = context.demo;
    if (!demo || !demo->ib) return context.say("No Interface Builder document");
    if (!demo->ib->unsaved()) return context.say("Main.xib has no unsaved change");
    // The press reports nothing used here, so the count of saves before and after tells whether
    // the document was written.
    const int before = demo->ib->saves();
    demo->ib->saveItem->handle()->performAction("AXPress");
    context.say(demo->ib->saves() > before ? "Saved Main.xib in Xcode" : "Xcode did not save Main.xib");
}

// The process id picks the windows to raise, so both applications share the code below. The
// Simulator can be named only once it has been started.
void front(RunContext& context, const Arguments& a) {
    const std::string& which = a.words[0];
    pid_t pid = 0;
    if (which == "xcode") pid = context.session.xcode(0).app.pid;
    else if (which == "simulator" && context.demo && context.demo->simulator) pid = context.demo->simulator->app.pid;
    else return context.say("usage: front xcode|simulator (the Simulator runs with the demo project)");
    auto server = plat::ws::Server::current();
    // With windows A, B and C from the front, raising C, then B, then A leaves A in front,
    // followed by B and C, with other applications' windows behind them.
    auto numbers = server->windowNumbers();
    // Back to front, so that their order among themselves stays.
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
        if (auto info = server->window(*it); info && info->ownerPid == pid) server->orderFront(*it);
    // Raising windows changes their stacking; making the application the active one is a separate
    // step.
    plat::Workspace::shared().activate(pid);
    context.say(std::string(which == "xcode" ? "Xcode" : "Simulator") + " is in front");
}

namespace {

// The application named by the command's word and its name; null when there is none.
plat::ax::NodePtr namedApplication(RunContext& context, const std::string& which, std::string& name) {
    // `name` is written only when an application is found, so it stays as the caller left it on
    // null.
    if (which == "xcode") {
        name = "Xcode";
        return context.session.xcode(0).app.element;
    }
    // `simulator` is empty until the Simulator has been started, even when the demo project is
    // open.
    if (which == "simulator" && context.demo && context.demo->simulator) {
        name = "The Simulator";
        return context.demo->simulator->app.element;
    }
    return nullptr;
}

// How the application answers its accessibility requests from now on: after `seconds`, never
// (infinity) or at once (0).
void setResponseTime(RunContext& context, const Arguments& a, const char* usage, double seconds) {
    std::string name;
    auto application = namedApplication(context, a.words[0], name);
    if (!application) return context.say(std::string("usage: ") + usage + " (the Simulator runs with the demo project)");
    application->setResponseTime(seconds);
    // Tested before the number is formatted, since infinity would otherwise print as "inf s".
    if (std::isinf(seconds)) return context.say(name + " does not answer");
    if (seconds == 0) return context.say(name + " answers at once");
    char text[32];
    // %g drops trailing zeros: 2.5 prints as "2.5" and 3 as "3".
    std::snprintf(text, sizeof text, "%g", seconds);
    context.say(name + " answers each request after " + text + " s");
}

}  // namespace

// Expects the word and the number to have been parsed already; neither is checked for presence
// here.
void slow(RunContext& context, const Arguments& a) {
    const double seconds = a.numbers[0];
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. Zero and infinity are left to `wake` and `hang`.
    if (!(seconds > 0 && seconds <= 60)) return context.say("usage: slow xcode|simulator <seconds> (more than 0, at most 60)");
    setResponseTime(context, a, "slow xcode|simulator <seconds>", seconds);
}

// Lasts until `wake` or `slow` sets another time for the same application.
void hang(RunContext& context, const Arguments& a) {
    setResponseTime(context, a, "hang xcode|simulator", std::numeric_limits<double>::infinity());
}

// A response time of 0 undoes `slow` and `hang` alike.
void wake(RunContext& context, const Arguments& a) { setResponseTime(context, a, "wake xcode|simulator", 0); }

void shot(RunContext& context, const Arguments&) { context.pictures.refresh(true); }

void quit(RunContext& context, const Arguments&) {
    // Set before the presenter is woken, so that code running because of the wake already finds
    // the request.
    context.quitTyped = true;
    context.presenter.wake();
    // Closes no window itself; with a modal window open it says what the quit is waiting for.
    if (auto modal = plat::Application::shared().modalWindow())
        context.say("Quitting once \"" + modal->title() + "\" is closed");
}

}  // namespace orvtest::run
