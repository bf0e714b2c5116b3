/*
 * Turns modal alerts and file panels into printed lines and typed answers. present() adds a record
 * to a shared list and blocks until it is answered or the run quits; answer() and chooseFile()
 * fill in the last record, the innermost. One mutex guards the list and the records, while the
 * condition variable wakes only callers off the main thread, since the main thread keeps its run
 * loop turning and tests the record itself. Once released, present() takes its own record out and
 * prints the one that is now last again.
 */
#include "testing/session/TerminalPresenter.h"

#include <algorithm>
#include <cctype>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "testing/session/RunContext.h"

namespace orvtest::run {

TerminalPresenter::TerminalPresenter(Terminal& terminal, bool interactive, std::function<bool()> quitting)
    : terminal_(terminal), interactive_(interactive), quitting_(std::move(quitting)) {}

namespace {

// What an open or save panel asks for, as its line says it.
std::string panelLine(const plat::PresentedModal& m) {
    const bool open = m.kind == plat::PresentedModal::Kind::OpenPanel;
    std::string line = open ? "Open panel" : "Save panel";
    if (!m.messageText.empty()) line += " \"" + m.messageText + "\"";
    if (!open) line += ": a file to write";
    else if (m.canChooseFiles && m.canChooseDirectories) line += ": a file or folder";
    else line += m.canChooseDirectories ? ": a folder" : ": a file";
    // The types png and jpg read " ending .png, .jpg"; with no types nothing is added.
    for (std::size_t i = 0; i < m.allowedFileTypes.size(); ++i) line += (i ? ", ." : " ending .") + m.allowedFileTypes[i];
    if (!m.directory.empty()) line += " in " + m.directory;
    if (!open && !m.nameFieldStringValue.empty()) line += " (named \"" + m.nameFieldStringValue + "\")";
    return line;
}

std::string lowered(std::string text) {
    // tolower() is undefined for negative values, which a plain char can hold for bytes above 127.
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The path's extension is one of the types (any, when there are none).
bool ofType(const std::string& path, const std::vector<std::string>& types) {
    if (types.empty()) return true;
    const std::size_t dot = path.rfind('.'), slash = path.rfind('/');
    // A dot before the last slash belongs to a folder's name: "/a.b/file" has no extension. Case
    // does not count, so "/a/Photo.PNG" is of type "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::string extension = lowered(path.substr(dot + 1));
    return std::any_of(types.begin(), types.end(), [&](const std::string& t) { return lowered(t) == extension; });
}

}  // namespace

plat::ModalAnswer TerminalPresenter::present(const plat::PresentedModal& m) {
    const bool alert = m.kind == plat::PresentedModal::Kind::Alert;
    std::vector<std::string> buttons = m.buttons;
    if (buttons.empty()) buttons.push_back(alert ? "OK" : "Cancel");
    std::string line = alert ? "Alert \"" + m.messageText + "\"" : panelLine(m);
    if (alert && !m.informativeText.empty()) line += ": " + m.informativeText;
    line += " [";
    for (std::size_t i = 0; i < buttons.size(); ++i) line += (i ? "] [" : "") + buttons[i];
    line += "]";
    plat::ModalAnswer answer;
    // This is the answer when nobody can be asked. A panel gets "Cancel" whatever its buttons are,
    // as there is no path to return.
    answer.button = alert ? buttons.front() : "Cancel";
    if (!interactive_) {
        terminal_.say(line + " (answered \"" + answer.button + "\": no terminal)");
        return answer;
    }
    // The alert's picture, which shows while it waits.
    if (alert && numbers_ && plat::isMainThread())
        if (const int number = numbers_(m.window.lock())) line += " in window " + std::to_string(number);
    terminal_.say(line + (alert ? " -- type: answer <button>" : " -- type: file <path> or answer Cancel"));
    auto waiting = std::make_shared<Waiting>();
    // A panel without a message goes by its kind, so that waitingAlert() has a text to return for
    // it.
    waiting->message = alert || !m.messageText.empty() ? m.messageText
                       : m.kind == plat::PresentedModal::Kind::OpenPanel ? "Open panel" : "Save panel";
    waiting->line = line;
    waiting->buttons = buttons;
    // Having a panel is what tells the two kinds of record apart later: chooseFile() needs one,
    // and answer() then takes nothing but "Cancel".
    if (!alert) waiting->panel = m;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(waiting);
    }
    // The test locks the mutex itself, so it must be run without holding it. `quitting_` is called
    // under that lock and must not call back into the presenter.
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
        // The wait already holds the mutex when it tests, so `done`, which would lock it again,
        // cannot be used here. A quit flag alone wakes nobody: wake() has to follow it.
        changed_.wait(lock, [&] { return waiting->given.has_value() || quitting_(); });
    }
    std::string resumed;
    {
        std::lock_guard lock(mutex_);
        // An answer that was given counts even if a quit arrived at the same time.
        if (waiting->given) {
            answer.button = *waiting->given;
            answer.paths = waiting->paths;
        } else {
            const bool cancel = std::find(buttons.begin(), buttons.end(), "Cancel") != buttons.end();
            // Buttons "Delete" and "Cancel" give "Cancel"; a lone "OK" gives "OK".
            answer.button = cancel || !alert ? "Cancel" : buttons.front();
            terminal_.say("Answered \"" + answer.button + "\" to quit");
        }
        // Removed by identity, not from the end: calls on different threads can finish in another
        // order than they began.
        waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), waiting), waiting_.end());
        // The line is copied under the lock, because the other record may be answered and removed
        // as soon as the lock is released. During a quit nothing is printed again, since that
        // record is about to be released too.
        if (!waiting_.empty() && !quitting_()) resumed = waiting_.back()->line;
    }
    // The alert shown before this one waits still: said again, so that its answer is typed next.
    if (!resumed.empty()) terminal_.say(resumed + " -- still waiting: answer <button>");
    return answer;
}

// True means that something was waiting, not that the button was accepted. After a refusal the
// record stays unanswered and another answer can be typed.
bool TerminalPresenter::answer(const std::string& button) {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    auto& innermost = *waiting_.back();
    const auto& buttons = innermost.buttons;
    if (innermost.panel && button != "Cancel") {
        terminal_.say("The panel takes a file: file <path>, or answer Cancel");
        return true;
    }
    // The name must match exactly, capitals included: "ok" does not press "OK".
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

// As with answer(), a refused path still returns true and leaves the panel waiting. False means
// that the innermost record is no panel, even if one waits further out.
bool TerminalPresenter::chooseFile(const std::string& typed) {
    std::lock_guard lock(mutex_);
    if (waiting_.empty() || !waiting_.back()->panel) return false;
    auto& innermost = *waiting_.back();
    const auto& panel = *innermost.panel;
    // As typed in the panel's path field: from the home folder unless it starts at the root.
    std::string path = typed.empty() || typed.front() == '/' ? typed : plat::fs::homeFolder() + "/" + typed;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    bool isFolder = false;
    const bool exists = !path.empty() && plat::fs::exists(path, &isFolder);
    std::string refusal;
    // An open panel needs something that exists, of a kind it allows. The type test comes last and
    // applies to folders as well as files.
    if (panel.kind == plat::PresentedModal::Kind::OpenPanel) {
        if (!exists) refusal = "there is no " + path;
        else if (isFolder && !panel.canChooseDirectories) refusal = path + " is a folder: the panel takes a file";
        else if (!isFolder && !panel.canChooseFiles) refusal = path + " is a file: the panel takes a folder";
        else if (!ofType(path, panel.allowedFileTypes)) refusal = path + " is not of a type the panel takes";
    } else {
        // The panel adds the type's extension a name lacks, as the platform's does.
        if (!ofType(path, panel.allowedFileTypes)) path += "." + panel.allowedFileTypes.front();
        // With the types png and jpg, "/tmp/a" has become "/tmp/a.png" by now and its folder is
        // "/tmp". For "/a.png" the folder comes out empty, which the test below reads as the root.
        const std::string folder = path.substr(0, path.rfind('/'));
        bool folderIsFolder = false;
        // The path is looked up again because it may have gained an extension. A file already
        // there is accepted without a question.
        if (plat::fs::exists(path, &isFolder) && isFolder) refusal = path + " is a folder";
        else if (!plat::fs::exists(folder.empty() ? "/" : folder, &folderIsFolder) || !folderIsFolder)
            refusal = "there is no folder " + folder;
    }
    if (!refusal.empty()) {
        terminal_.say("The panel does not take it: " + refusal);
        return true;
    }
    // The first button stands for accepting the panel, and present() returns it together with the
    // path.
    innermost.given = innermost.buttons.front();
    innermost.paths = {path};
    terminal_.say("Chose file " + path);
    changed_.notify_all();
    return true;
}

std::string TerminalPresenter::waitingAlert() {
    std::lock_guard lock(mutex_);
    return waiting_.empty() ? std::string() : waiting_.back()->message;
}

void TerminalPresenter::wake() {
    // Taking the mutex closes a gap: a waiter that tested just before the quit flag was set is
    // asleep by the time the lock is free, so it gets the notification.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

}  // namespace orvtest::run
