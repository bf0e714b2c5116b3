/*
 * Carries batches of Interface Builder commands to Xcode. A batch is queued on one serial queue,
 * saves the document, and then takes a single route for its whole list: XML read from the file, an
 * in-process container, Accessibility, XML editing or the pasteboard. Routes that work in Xcode's
 * window do so behind a cover shown on the main queue, with the outline and Attributes inspector
 * open. Whatever the outcome, a batch that has started must clear the running flag, and the window
 * routes also close what they opened and restore the canvas scroll position.
 */
#include "ibautomation/AXIBDocument.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <mutex>

#include "Marionet/ActionBudget.h"
#include "Marionet/XCApplication.h"
#include "Marionet/XCEditorGroup.h"
#include "Marionet/XCIDEWindow.h"
#include "Marionet/XCInspector.h"
#include "Marionet/XCMenu.h"
#include "accessibility/AX.h"
#include "clock/Clock.h"
#include "common/ORVAlertService.h"
#include "dispatch/WorkSession.h"
#include "foundation/Log.h"
#include "foundation/XMLDocument.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIDEService.h"
#include "ibautomation/RetryLoop.h"
#include "ibautomation/SendKeys.h"
#include "ibautomation/document/XcodeSteps.h"
#include "overlays/AXProcessingOverlay.h"
#include "overlays/OverlayWindowController.h"
#include "ui/Workspace.h"
#include "utilities/AppIdentity.h"

namespace mirelo {

namespace {

std::mutex gCoverFactoryMutex;
AXIBDocument::CoverFactory gCoverFactory;

// The factory is copied under the lock and called after it is released, so a factory that itself
// calls setProcessingCoverFactory does not deadlock on the non-recursive mutex.
std::shared_ptr<AXProcessingOverlay> makeBatchCover(const std::shared_ptr<Marionet::XCIDEWindow>& window) {
    AXIBDocument::CoverFactory factory;
    {
        std::lock_guard lock(gCoverFactoryMutex);
        factory = gCoverFactory;
    }
    if (factory) return factory(window);
    return OverlayWindowController::make<AXProcessingOverlay>(window);
}




std::shared_ptr<Marionet::XCMenuItem> fileMenuItem(Marionet::XCIDEWindow& window) {
    return window.app()->menu()->menuItem(Marionet::MenuName::file);
}


// openInspector, given five more tries 0.5 s apart while Xcode does not answer; true when it
// opened the inspector.
bool openInspectorWaitingForXcode(Marionet::XCIDEWindow& window, Marionet::XCInspector& inspector) {
    // Six tries have five pauses between them, so the pauses add at most 2.5 s to the time the
    // calls themselves take.
    constexpr int kTries = 6;
    for (int attempt = 1;; ++attempt) {
        try {
            return window.openInspector();
        } catch (const std::exception& e) {
            // Only cannotComplete means that Xcode did not answer; another error would not be
            // cured by waiting and goes to the caller at once.
            if (!isAXError(e, plat::ax::AXError::cannotComplete)) throw;
            if (attempt == kTries) {
                plat::log("Xcode hung");
                throw;
            }
            plat::clock().sleep(0.5);
            if (inspector.isValid()) {
                plat::log("Xcode hung");
                throw;
            }
        }
    }
}

// Callable from the batch's thread: the interface work is posted to the main queue, and the
// block's own reference keeps the cover alive until then. The cover closes first so that it does
// not hide the alert, and it closes even when the quit suppresses the alert.
void showEditingFailedAlert(std::shared_ptr<AXProcessingOverlay> cover, std::string text) {
    // A batch stopped by the application's quit failed for no fault of Xcode's: no alert shows.
    const bool quit = plat::workEnded();
    plat::DispatchQueue::main()->async([cover, text, quit] {
        if (cover) cover->close();
        if (quit) return;
        ORVAlertService::showAlert(std::nullopt, text, nullptr, plat::AlertStyle::Critical, {"OK"}, false, [](long) {});
    });
}


// Returns the extension without its dot, or an empty string. A dot before the last slash belongs
// to a folder: "/a.b/Main" has its dot at 2 and its slash at 4, so it has no extension, while
// "/a/Main.XIB" gives "xib".
std::string lowercasedExtension(const std::string& path) {
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII names can be where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

std::string editingFailedText() {
    return std::string("Editing operation failed. Try again, please.\n If the issue persists please shoot us an email at ") +
           kSupportEmailAddress;
}

std::string accessibilityEditingFailedText() {
    return std::string("Editing operation failed. Try again, please.\nIf the issue persists please shoot us an email at ") +
           kSupportEmailAddress;
}

// Being serial, the queue keeps two batches from driving Xcode at the same time, whichever
// documents they belong to. The static is initialized once, even when threads race to the first
// call.
const std::shared_ptr<plat::DispatchQueue>& ibServiceCommandsQueue() {
    static const auto queue = plat::DispatchQueue::serial("ibServiceCommandsQueue");
    return queue;
}

AXIBDocument::AXIBDocument(std::optional<plat::URL> url, std::shared_ptr<AXIDEService> ideService)
    : AXIDEDocument(std::move(url), std::move(ideService)) {}

// An empty factory brings back the default AXProcessingOverlay. A batch that has already made its
// cover keeps it.
void AXIBDocument::setProcessingCoverFactory(CoverFactory factory) {
    std::lock_guard lock(gCoverFactoryMutex);
    gCoverFactory = std::move(factory);
}

// Saves through Xcode's File menu and waits for the save to show. Failures are logged and not
// thrown, so a caller goes on whether or not the file was written.
void AXIBDocument::saveIfNeeded() {
    auto& window = *ideService->hostWindow;
    activateXcode(window);
    std::shared_ptr<Marionet::XCMenuItem> save;
    try {
        save = fileMenuItem(window)->menu()->menuItem(Marionet::MenuName::save);
        // An item whose state can't be read counts as disabled, so Esc is sent in that case too.
        bool enabled = false;
        try {
            enabled = save->isEnabled();
        } catch (const std::exception&) {
        }
        // A menu Xcode left open keeps Save disabled; Esc closes it.
        if (!enabled) SendKeys::postKey("Esc", 0);
        save->press();
        // Revert turning disabled is the sign that no unsaved changes remain. The item is looked
        // up afresh on each try, and one that can't be read just counts as not yet. The result is
        // not used: running out of time does not stop the caller.
        loop(1.5, [&]() -> std::optional<bool> {
            try {
                auto revert = fileMenuItem(window)->menu()->menuItem(Marionet::MenuStartingWith::revert);
                if (!revert->isEnabled()) return true;
            } catch (const std::exception&) {
            }
            return std::nullopt;
        });
    } catch (const std::exception& e) {
        plat::log("saveIfNeeded: save failed: " + describeError(e));
    }
}

void AXIBDocument::sendCommands(AXIBCommandList commands, bool readonly) {
    // The queued block holds a strong reference, so the document outlives its batch even if the
    // caller drops it. This requires the document to be owned by a shared_ptr already.
    auto self = std::static_pointer_cast<AXIBDocument>(shared_from_this());
    ibServiceCommandsQueue()->async(
        [self, commands = std::move(commands), readonly] { self->runCommandBatch(commands, readonly); });
}

void AXIBDocument::runCommandBatch(const AXIBCommandList& commands, bool readonly) {
    // A batch of an application that has quit asks nothing of Xcode.
    if (commands.empty() || plat::workEnded()) return;
    // The batch is one action on Xcode: one that stops answering costs it one time-out, after
    // which its further steps fail at once and the failure shows once.
    Marionet::ActionBudget action;
    plat::log("Starting sendCommands operation");
    // From here on every way out must set this back to false, either directly or through
    // putBackAndEnd.
    isRunningIBCommands() = true;
    const auto window = ideService->hostWindow;
    activateXcode(*window);
    std::shared_ptr<Marionet::XCEditorGroup> editor;
    std::shared_ptr<Marionet::XCIBCanvasView> canvas;
    // Best effort: if the lookup fails, editor or canvas stays null. The editor is asked for again
    // when the outline is opened, and without a canvas the scroll position is neither read nor
    // restored.
    try {
        editor = window->editorGroup();
        canvas = editor->canvas();
        canvas->setFocused(true);
    } catch (const std::exception&) {
    }
    const auto file = url();
    // Saving comes before any route is chosen, since the read-only route below parses the file on
    // disk and would otherwise miss edits still held in Xcode.
    if (file) saveIfNeeded();

    // all_of is true for an empty list, but the check at the top has already turned empty batches
    // away. One command without the interface rules the route out for the whole batch.
    const bool allXML = std::all_of(commands.begin(), commands.end(), [](auto& c) { return hasXMLRun(*c); });
    const bool allAccessibility =
        std::all_of(commands.begin(), commands.end(), [](auto& c) { return hasAccessibilityRun(*c); });

    // A read-only batch of XML queries is answered from the file just saved.
    if (readonly && file && allXML) {
        try {
            auto xml = plat::XMLDocument::read(filePathOfURL(*file));
            // The reference cast can't fail here because allXML holds. An exception is only
            // logged, and the batch then goes on to the routes below with its full list.
            for (auto& command : commands) dynamic_cast<XMLDocumentCommand&>(*command).run(*xml);
            isRunningIBCommands() = false;
            return;
        } catch (const std::exception& e) {
            plat::log("Couldn't proceed using XML commands: " + describeError(e));
        }
    }

    // The application quit while the batch began: it ends here, before its cover shows.
    if (plat::workEnded()) {
        plat::log("sendCommands operation stopped: the application quit");
        isRunningIBCommands() = false;
        return;
    }

    // A document without a URL has nothing to open in Xcode, so its commands run on a new, empty
    // container, with no cover and no inspector. No try is needed, as commands on this route
    // report failures through their callbacks.
    if (!file) {
        auto container = std::make_shared<IBObjectContainer>();
        for (auto& command : commands) command->run(*container);
        isRunningIBCommands() = false;
        return;
    }

    std::shared_ptr<AXProcessingOverlay> cover;
    // Waits until the cover is up before Xcode's panes start to move. Because of the sync, this
    // method must not run on the main queue, where it would wait for itself.
    plat::DispatchQueue::main()->sync([&] {
        cover = makeBatchCover(window);
        if (cover) cover->showWindow();
    });
    overlayWindowController = cover;

    plat::log("Getting scroll position");
    // Read before the outline and inspector open, so that it is the user's own position that is
    // put back at the end.
    std::optional<plat::Point> scrollPosition;
    try {
        if (canvas) scrollPosition = canvas->scrollPosition();
    } catch (const std::exception&) {
    }

    // Record what this batch opened, so that panes the user already had open are left as they
    // were.
    bool outlineOpened = false, inspectorOpened = false;
    auto closeInspectorAndOutline = [&](bool inspector) {
        if (inspector && inspectorOpened) {
            try {
                window->closeInspector();
            } catch (const std::exception&) {
            }
        }
        if (outlineOpened) {
            try {
                editor->closeOutline();
            } catch (const std::exception&) {
            }
        }
    };
    // The last step of each exit from here on. It comes after the panes are closed, and scrolls
    // while the cover has not yet been told to close; a failed scroll does not keep the flag from
    // being cleared.
    auto putBackAndEnd = [&] {
        if (scrollPosition && canvas) {
            plat::clock().sleep(0.2);
            try {
                canvas->scroll(*scrollPosition);
            } catch (const std::exception&) {
            }
        }
        if (cover) plat::DispatchQueue::main()->async([cover] { cover->close(); });
        isRunningIBCommands() = false;
    };
    auto failure = [&](const std::exception& e) {
        plat::log("Editing operation failed: " + describeError(e));
        showEditingFailedAlert(cover, editingFailedText());
        putBackAndEnd();
    };

    try {
        plat::log("Show outline");
        if (!editor) editor = window->editorGroup();
        outlineOpened = editor->openOutlineIfNeeded();
    } catch (const std::exception& e) {
        failure(e);
        return;
    }
    auto outline = editor->outline();
    plat::log("Focusing outline");
    try {
        outline->setFocused(true);
    } catch (const std::exception&) {
    }

    plat::log("Open Attributes Inspector");
    auto inspector = window->inspector();
    try {
        inspectorOpened = openInspectorWaitingForXcode(*window, *inspector);
    } catch (const std::exception& e) {
        closeInspectorAndOutline(false);
        failure(e);
        return;
    }
    try {
        inspector->waitToAppear(5.0);
    } catch (const std::exception& e) {
        // The inspector stays: it may yet appear, and closing it now could hide it for good.
        closeInspectorAndOutline(false);
        failure(e);
        return;
    }

    // Accessibility wins over the other routes when every command offers it, including commands
    // that also offer XML.
    if (allAccessibility && window->applicationVersionIsGreaterThanOrEqualTo("10.0")) {
        plat::log("Running commands using accessibility");
        for (auto& command : commands) {
            if (plat::workEnded()) break;
            plat::log("Running command: " + command->description());
            try {
                dynamic_cast<AXIBAccessibilityCommand&>(*command).run(*window);
            } catch (const std::exception& e) {
                plat::log("Accessibily commands failed: " + describeError(e));
                showEditingFailedAlert(cover, accessibilityEditingFailedText());
                // The first failure ends the batch, as later commands may build on earlier ones,
                // but control still reaches the cleanup below. This route has its own alert text,
                // so it does not go through failure.
                break;
            }
        }
        closeInspectorAndOutline(true);
        putBackAndEnd();
        return;
    }

    // The last check before the document is edited. A quit here tidies Xcode up without an alert.
    if (plat::workEnded()) {
        closeInspectorAndOutline(true);
        putBackAndEnd();
        return;
    }
    try {
        // Both conditions are needed for the XML route: a .storyboard file, or a batch with one
        // command lacking an XML run, goes through the pasteboard. The extension is compared in
        // lower case, so "Main.XIB" qualifies.
        if (lowercasedExtension(file->path()) == "xib" && allXML) runXMLCommands(commands, *file);
        else runPasteboardCommands(commands);
    } catch (const std::exception& e) {
        // The panes close before failure runs, because failure ends with the scroll being put back
        // and the running flag cleared.
        closeInspectorAndOutline(true);
        failure(e);
        return;
    }
    closeInspectorAndOutline(true);
    putBackAndEnd();
}

}  // namespace mirelo
