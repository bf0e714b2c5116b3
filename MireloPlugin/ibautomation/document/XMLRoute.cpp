// The XML route: a XIB is saved and closed in Interface Builder, edited as a file, written back in
// one step and opened again, with the outline selection put back.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <mutex>

#include "Marionet/XCApplication.h"
#include "Marionet/XCEditorGroup.h"
#include "Marionet/XCIDEWindow.h"
#include "Marionet/XCMenu.h"
#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/ProjectTransaction.h"
#include "foundation/XMLDocument.h"
#include "ibautomation/AXIBDocument.h"
#include "ibautomation/AXIDEService.h"
#include "ibautomation/RetryLoop.h"
#include "ibautomation/SendKeys.h"
#include "ibautomation/document/OutlineRowPath.h"
#include "ibautomation/document/XcodeSteps.h"
#include "overlays/AXProcessingOverlay.h"
#include "ui/Window.h"
#include "windowserver/WindowServer.h"

namespace mirelo {

namespace {

// The item is looked up from the application's menu on each call, so a retry that calls this again
// works with a fresh element and not one from the failed attempt.
std::shared_ptr<Marionet::XCMenuItem> fileMenuEntry(Marionet::XCIDEWindow& window, const Marionet::MenuName& name) {
    return window.app()->menu()->menuItem(Marionet::MenuName::file)->menu()->menuItem(name);
}

// Same lookup for an entry whose title is matched by its beginning, as the close step needs.
std::shared_ptr<Marionet::XCMenuItem> fileMenuEntry(Marionet::XCIDEWindow& window,
                                                    const Marionet::MenuStartingWith& name) {
    return window.app()->menu()->menuItem(Marionet::MenuName::file)->menu()->menuItem(name);
}

void postEsc() { SendKeys::postKey("Esc", 0); }

// Waits until the window's document, read as a URL, is (or, for `away`, is no longer) the URL.
void waitForShownDocument(Marionet::XCIDEWindow& window, const plat::URL& url, double timeout, bool away) {
    // The loop goes on while the step yields nothing, so shown == away means "not there yet": with
    // away false and the URL not shown, both are false and it polls again. A window that reports
    // no document settles neither wait, while text that doesn't parse as a URL counts as another
    // document.
    loop(timeout, [&]() -> std::optional<std::string> {
        auto text = window.document();
        if (!text) return std::nullopt;
        const bool shown = plat::URL::fromString(*text) == std::optional<plat::URL>(url);
        if (shown == away) return std::nullopt;
        return *text;
    });
}

}  // namespace

// Keeps the order of the rows, so for a path from selectedRowPath the selected row's identifier
// comes first and its outermost ancestor's last.
std::vector<std::string> OutlineRowPath::identifiers() const {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.first);
    return ids;
}

// Walks from the selected row up through the rows that disclose it. For the third child of B,
// itself the first child of top row A, rows holds the child, B, A and positions holds 2, 0. An
// unreadable or empty selection gives nullopt; a walk that stops early still returns the part it
// has.
std::optional<OutlineRowPath> selectedRowPath(Marionet::XCIBOutline& outline) {
    std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>> selected;
    try {
        selected = outline.selectedRows();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (selected.empty()) return std::nullopt;
    OutlineRowPath path;
    // With several rows selected, only the last one is followed.
    auto row = selected.back();
    // Bounded by the outline's depth: each step goes one row up.
    for (std::size_t depth = 0; row && depth < 256; ++depth) {
        const auto id = row->identifier();
        // A row without an identifier can't be found again later, so the path ends below it.
        if (!id) break;
        // The text is optional: a row whose text field can't be read stays in the path with no
        // text.
        std::optional<std::string> text;
        try {
            text = row->textField()->value();
        } catch (const std::exception&) {
        }
        path.rows.emplace_back(*id, text);
        std::shared_ptr<Marionet::XCIBOutlineRow> parent;
        std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>> siblings;
        // A failure here ends the walk after the row was added but before its position was, so
        // rows can be one longer than positions. Code that pairs the two must allow for that.
        try {
            parent = row->disclosedBy();
            siblings = parent->disclosedRows();
        } catch (const std::exception&) {
            break;
        }
        // Zero-based place among the parent's rows, found by comparing identifiers and not element
        // objects; with duplicate identifiers the first one wins.
        std::optional<std::size_t> position;
        for (std::size_t i = 0; i < siblings.size() && !position; ++i)
            if (siblings[i]->identifier() == id) position = i;
        if (!position) break;
        path.positions.push_back(*position);
        row = parent;
    }
    return path;
}

void AXIBDocument::runXMLCommands(const AXIBCommandList& commands, const plat::URL& url) {
    auto& window = *ideService->hostWindow;
    const std::string path = filePathOfURL(url);
    plat::log("Sending XML commands: loading " + url.absoluteString());
    plat::log("Getting selected rows");
    // Has to be read before the close, while the outline still shows this document. Failing to
    // read it costs only the restored selection, not the edit.
    std::optional<OutlineRowPath> selection;
    try {
        selection = selectedRowPath(*window.editorGroup()->outline());
    } catch (const std::exception&) {
    }
    plat::log("Closing IB");
    // Set before the close begins, so that the mark also stands when a later step throws. Only
    // openInXcode clears it, once the window shows the file again.
    setXibLeftClosed(url);
    // This returns normally even when the close didn't succeed, which is why the shown document is
    // checked again below before anything is written.
    closeIBDocument(url);
    // Writing under an Interface Builder that still has the file open would lose the edit when
    // it saves next: the file is written only once the window shows another document.
    std::optional<plat::URL> shown;
    try {
        shown = shownDocumentURL(window);
    } catch (const std::exception& e) {
        plat::log("Couldn't read the shown document: " + describeError(e));
        throw AXIBDocumentError::timeout();
    }
    if (shown == std::optional<plat::URL>(url)) {
        plat::log("XIB still open, not writing it");
        throw AXIBDocumentError::timeout();
    }
    // The file is read only now, after the close step saved it: read before, the copy would lack
    // what the user last did in the window, and writing it back would undo that.
    const auto before = plat::fs::readUserFile(path, plat::XMLDocument::kMaxBytes);
    if (!before || !before->bytes)
        throw plat::Exception(plat::Error{"NSCocoaErrorDomain", 256, "The file couldn't be read: " + path, {}});
    plat::log("Parsing XML");
    auto xml = plat::XMLDocument::parse(
        std::string_view(reinterpret_cast<const char*>(before->bytes->data()), before->bytes->size()));
    plat::log("Running commands");
    // The commands change one document in memory, in list order. If one throws, or isn't an
    // XMLDocumentCommand and the cast throws, the save is never reached and the file keeps its
    // contents.
    for (const auto& command : commands) dynamic_cast<XMLDocumentCommand&>(*command).run(*xml);
    // Whoever changed the file since it was read (Xcode saving late, another program) keeps it:
    // the save compares it with what was read just before its rename.
    plat::log("Saving XIB");
    plat::fs::ProjectTransaction save;
    // Passing what was read as the expected state is what lets the commit notice a change made in
    // the meantime.
    save.replaceFile(path, *before, xml->data(), 0644);
    if (!save.commit()) {
        const int error = save.failure()->error;
        if (error == plat::fs::kChangedSinceRead) {
            plat::log("XIB changed while it was edited, not writing it");
            throw plat::Exception(
                plat::Error{"NSCocoaErrorDomain", 512, "The file changed while it was edited: " + path, {}});
        }
        plat::log("XIB not written: " + std::string(std::strerror(error)));
        // A refusal for lack of access (EACCES) is reported with its own code, 513; other write
        // errors share 512.
        throw plat::Exception(plat::Error{"NSCocoaErrorDomain", error == EACCES ? 513 : 512,
                                          "The file couldn't be saved: " + path + ": " + std::strerror(error), {}});
    }
    plat::log("Opening " + url.absoluteString());
    openInXcode(path);
    // The edit is already on disk by now, so a selection that can't be restored is ignored and
    // doesn't fail the batch.
    if (selection) {
        try {
            restoreSelection(selection->identifiers());
        } catch (const std::exception&) {
        }
    }
}

void AXIBDocument::closeIBDocument(const plat::URL& url) {
    auto& window = *ideService->hostWindow;
    // The starting value is used only if the overlay has no window now but has one when the level
    // is put back at the end.
    int savedLevel = plat::ws::windowLevelForKey(plat::ws::LevelKey::floating);
    // Holding the shared pointer for the whole method keeps the overlay controller alive until its
    // level is restored.
    const auto cover = overlayWindowController.lock();
    // Above the menus and windows Xcode opens next, so that the user sees none of them.
    plat::DispatchQueue::main()->sync([&] {
        if (!cover) return;
        if (auto w = cover->window()) {
            savedLevel = w->level();
            w->setLevel(plat::ws::windowLevelForKey(plat::ws::LevelKey::popUpMenu) + 1);
        }
    });

    // If the previous file can't be determined, the detour through a text file is skipped.
    bool previousIsIB = false;
    try {
        previousIsIB = previousFileIsIBDocument();
    } catch (const std::exception&) {
    }
    // Xcode closes an Interface Builder file into the previous one; with another XIB or storyboard
    // there, a text file is put in between first.
    if (previousIsIB) {
        try {
            plat::log("Opening a text file");
            openAnyTextFile();
            plat::log("Reopening the XIB");
            openFileWithXcode(window, filePathOfURL(url));
            // A XIB that doesn't show up within 4.0 s is only logged; saving and closing are tried
            // regardless.
            try {
                waitForShownDocument(window, url, 4.0, false);
                plat::log("XIB reopened");
            } catch (const std::exception& e) {
                plat::log("Error: " + describeError(e));
            }
        } catch (const std::exception& e) {
            plat::log("Error: " + describeError(e));
        }
    }

    plat::log("Saving");
    activateXcode(window);
    // A successful press ends the loop. After cannotComplete the first two attempts pause 0.2 s
    // before the next; on the third it is logged like other errors. No failure leaves the loop as
    // an exception, so the close step follows in each case.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        plat::log("Save!");
        try {
            fileMenuEntry(window, Marionet::MenuName::save)->press();
            break;
        } catch (const std::exception& e) {
            if (isAXError(e, plat::ax::AXError::cannotComplete) && attempt <= 2) {
                plat::log("Caught cannotComplete, retrying: " + std::to_string(attempt));
                plat::clock().sleep(0.2);
            } else if (isAXError(e, plat::ax::AXError::actionUnsupported)) {
                plat::log("Caught actionUnsupported, sending keyboard command");
                raiseXcodeWindow(window);
                postEsc();
            } else {
                plat::log("Error: " + describeError(e));
            }
        }
    }

    activateXcode(window);
    // Unlike the save, a press alone isn't enough: the attempt counts only when the window shows
    // another document within 1.0 s.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        plat::log("Close!");
        try {
            fileMenuEntry(window, Marionet::MenuStartingWith::closeDocument)->press();
            waitForShownDocument(window, url, 1.0, true);
            plat::log("XIB closed");
            break;
        } catch (const std::exception& e) {
            // The wait reports its timeout as an AXIBDocumentError, which is not an accessibility
            // error, so it needs a cast of its own to be told apart and retried.
            auto* documentError = dynamic_cast<const AXIBDocumentError*>(&e);
            if (isAXError(e, plat::ax::AXError::actionUnsupported)) {
                plat::log("Caught actionUnsupported, sending keyboard command");
                activateXcode(window);
                postEsc();
            } else if (isAXError(e, plat::ax::AXError::cannotComplete) && attempt <= 2) {
                plat::log("Caught cannotComplete, retrying: " + std::to_string(attempt));
                plat::clock().sleep(0.2);
            } else if (documentError && documentError->errorCase() == AXIBDocumentError::Case::timeout &&
                       attempt <= 2) {
                plat::log("Caught timeout, retrying: " + std::to_string(attempt));
                // The press went through but the document stayed, so Xcode is brought forward
                // again before the next press.
                activateXcode(window);
            } else {
                plat::log("Error: " + describeError(e));
            }
        }
    }

    plat::DispatchQueue::main()->sync([&] {
        if (!cover) return;
        if (auto w = cover->window()) w->setLevel(savedLevel);
    });
}

// Waits up to 5.0 s for the file to show. A timeout isn't passed on, but the left-closed mark then
// stays set, so the mark means that the reopening was never seen to succeed.
void AXIBDocument::openInXcode(const std::string& path) {
    auto& window = *ideService->hostWindow;
    openFileWithXcode(window, path);
    try {
        waitForShownDocument(window, fileURLForPath(path), 5.0, false);
        setXibLeftClosed(std::nullopt);
    } catch (const std::exception&) {
    }
}

namespace {
// Guards the URL below; both accessors take it before they call leftClosed().
std::mutex leftClosedMutex;
std::optional<plat::URL>& leftClosed() {
    static std::optional<plat::URL> url;
    return url;
}
}  // namespace

void setXibLeftClosed(std::optional<plat::URL> url) {
    std::lock_guard lock(leftClosedMutex);
    leftClosed() = std::move(url);
}

// Returns a copy made under the lock, so the caller never holds a reference that another thread
// could change.
std::optional<plat::URL> xibLeftClosedByABatch() {
    std::lock_guard lock(leftClosedMutex);
    return leftClosed();
}

}  // namespace mirelo
