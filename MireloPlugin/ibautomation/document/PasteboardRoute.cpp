// The pasteboard route: the document's scenes are copied out of Interface Builder, changed as
// unarchived objects, and pasted back in place of the originals, keeping the user's pasteboard,
// the scenes' canvas positions, the initial view controller and the outline selection.
#include "ibautomation/document/PasteboardRoute.h"

#include <algorithm>
#include <exception>

#include "Marionet/XCApplication.h"
#include "Marionet/XCEditorGroup.h"
#include "Marionet/XCIDEWindow.h"
#include "Marionet/XCMenu.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/ProcessInfo.h"
#include "ibarchive/KeyedArchivers.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBDocument.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/AXIDEService.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/RetryLoop.h"
#include "ibautomation/document/CanvasPositions.h"
#include "ibautomation/document/OutlineRowPath.h"
#include "ibautomation/document/XcodeSteps.h"
#include "ui/Pasteboard.h"
#include "ui/Workspace.h"

namespace mirelo {

namespace {

std::shared_ptr<Marionet::XCMenu> editMenuOf(Marionet::XCIDEWindow& window) {
    return window.app()->menu()->menuItem(Marionet::MenuName::edit)->menu();
}

// Puts the user's pasteboard back exactly once, on whichever way the route ends.
class PasteboardRestorer {
public:
    // Keeps a reference to the pasteboard, so the pasteboard must outlive this object, and takes
    // over the saved contents.
    PasteboardRestorer(plat::Pasteboard& pasteboard, std::optional<PasteboardContents> saved)
        : pasteboard_(pasteboard), saved_(std::move(saved)) {}
    ~PasteboardRestorer() { restore(); }
    void restore() {
        if (done_) return;
        // Set before the attempt, so a restore that failed is not tried a second time by the
        // destructor.
        done_ = true;
        try {
            restorePasteboardContents(pasteboard_, saved_);
        } catch (const std::exception& e) {
            plat::log("Couldn't restore pasteboard contents: " + describeError(e));
        }
    }

private:
    plat::Pasteboard& pasteboard_;
    std::optional<PasteboardContents> saved_;
    bool done_ = false;
};

// Matches only the start of the title because Xcode's Undo item goes on to name the action. Errors
// are passed on, so a rollback can stop at the first step it could not undo.
void pressUndo(Marionet::XCIDEWindow& window) {
    editMenuOf(window)->menuItem(Marionet::MenuStartingWith::undo)->press();
}

// Level 0 rows stand for scenes; comparing this count before and after tells whether Delete and
// Paste took effect.
std::size_t sceneCount(const std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>>& rows) {
    return std::size_t(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row->disclosureLevel() == 0; }));
}

// A row marked so that it can be found again after the paste: label is the unique temporary title,
// text is what the row showed before, and positions is the path down to the selected row. The path
// stays empty for the initial scene, which needs no descent.
struct LabelledRow {
    std::string label;
    std::string text;
    std::vector<std::size_t> positions;
};

}  // namespace

// The order matters: the first of these types found on the pasteboard is the one whose data gets
// unarchived.
const std::vector<std::string>& ibCopyPasteboardTypes() {
    static const std::vector<std::string> types{
        "IBCocoaTouchStoryboardScenePBType",         "IBCocoaTouchViewPBType",
        "IBCocoaTouchObjectPBType",                  "IBPasteboardType_CocoaTouch_StoryboardScene",
        "IBPasteboardType_CocoaTouch_Object",        "IBPasteboardType_CocoaTouch_UIView"};
    return types;
}

const std::vector<std::string>& ibTargetRuntimePasteboardTypes() {
    static const std::vector<std::string> types{"IBTargetRuntimeIdentifierPBType",
                                                "IBPasteboardType_TargetRuntimeIdentifier"};
    return types;
}

// Appends to the contents passed in and returns them. Types that are listed but give no data are
// left out, so they are not declared again on restoring.
PasteboardContents savePasteboardContents(PasteboardContents start, const std::vector<std::string>& types,
                                          plat::Pasteboard& pasteboard) {
    for (const auto& type : types) {
        if (auto data = pasteboard.dataForType(type)) start.emplace_back(type, std::move(*data));
    }
    return start;
}

// Replaces whatever is on the pasteboard. Without saved contents it is simply left empty.
void restorePasteboardContents(plat::Pasteboard& pasteboard, const std::optional<PasteboardContents>& contents) {
    plat::log("Restoring pasteboard contents");
    pasteboard.clearContents();
    if (!contents) return;
    std::vector<std::string> types;
    for (const auto& [type, data] : *contents) types.push_back(type);
    // All types are declared before any data is written, so the order of the saved types is kept.
    pasteboard.addTypes(types);
    for (const auto& [type, data] : *contents) pasteboard.setData(data, type);
}

// Looks up to three times for each type, since data can arrive after the type is listed. With six
// types and none present that makes 18 looks, each followed by a sleep of 0.1. Data counts only if
// it is not empty and at least two types are listed.
bool pasteboardHoldsIBData(const std::vector<std::string>& types, plat::Pasteboard& pasteboard) {
    for (const auto& type : types) {
        for (int look = 0; look < 3; ++look) {
            const auto listed = pasteboard.types();
            if (listed.size() >= 2 && std::find(listed.begin(), listed.end(), type) != listed.end()) {
                auto data = pasteboard.dataForType(type);
                if (data && !data->empty()) return true;
            }
            plat::clock().sleep(0.1);
        }
    }
    return false;
}

// Looks the item up once and hands the same item to the step on every try; the step decides
// whether the work is done.
void pressEditMenuItem(Marionet::XCMenu& editMenu, const std::string& title,
                       const std::function<std::optional<bool>(Marionet::XCMenuItem&)>& step) {
    auto item = editMenu.menuItem(Marionet::MenuName(title));
    loop(4.0, [&] { return step(*item); });
}

std::function<std::optional<bool>(Marionet::XCMenuItem&)> editPressStep(Marionet::XCIDEWindow& window,
                                                                        const std::string& logLine, double pause) {
    // The window is captured by reference, so the returned step must not be used after the window
    // is gone. The log line and the pause are copied.
    return [&window, logLine, pause](Marionet::XCMenuItem& item) -> std::optional<bool> {
        if (item.isEnabled()) {
            if (!logLine.empty()) plat::log(logLine);
            item.press();
            if (pause > 0) plat::clock().sleep(pause);
            return true;
        }
        // A disabled item is cancelled and Xcode brought to the front before the error is thrown,
        // so that the menu is not left open.
        try {
            item.cancel();
        } catch (const std::exception&) {
        }
        activateXcode(window);
        throw AXIBDocumentError(AXIBDocumentError::Case::menuNotActive);
    };
}

// Runs the work on the main queue and brings its exception back to the calling thread, since it
// must not unwind through the dispatch call. Calling this from the main queue would deadlock,
// which is why runPasteboardCommands refuses to start there.
void onMainAndWait(const std::function<void()>& work) {
    std::exception_ptr failure;
    plat::DispatchQueue::main()->sync([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

// Opens the document again when the editor shows "No Selection" in place of it. It climbs from the
// canvas to the split group and the group around it, then reads the last pop-up button found
// below. If any element on that way is missing or has another role, nothing is done.
void reopenIfNoSelection(const plat::ax::ElementRef& canvas, Marionet::XCIBOutline& outline,
                         Marionet::XCIDEWindow& window, const std::optional<plat::URL>& document) {
    auto split = canvas ? canvas->parent() : nullptr;
    if (!split || split->role() != std::optional<std::string>("AXSplitGroup")) return;
    auto group = split->parent();
    if (!group || group->role() != std::optional<std::string>("AXGroup")) return;
    auto found = group->elementsAlongPath({"AXGroup", "AXList", "AXPopUpButton"});
    if (!found || found->empty() || !document) return;
    if (found->back()->attribute("AXValue").stringValue() != std::optional<std::string>("No Selection")) return;
    const std::string xcode = xcodeExecutablePath(window);
    if (xcode.empty()) return;
    plat::log("No selection: Open file " + filePathOfURL(*document) + " with " + xcode);
    // The outline's selection is cleared before the document is opened again.
    outline.selectRows(std::vector<Marionet::Element>{});
    if (!plat::Workspace::shared().openURLs({document->absoluteString()}, xcode))
        throw plat::Exception(plat::Error{"NSCocoaErrorDomain", 256, "Couldn't open " + document->absoluteString(), {}});
}

// Runs in stages: label the rows to find again, copy all scenes, change them as unarchived
// objects, delete the originals, paste, then restore the initial scene and the selection. Up to
// the Delete a failure leaves the document's objects alone and only the pasteboard has to be put
// back. After it, a failure in pasting or in marking the initial scene goes through rollBack,
// while a lost selection is only logged.
void AXIBDocument::runPasteboardCommands(const AXIBCommandList& batch) {
    // Delete and Paste wait for the main queue.
    if (plat::DispatchQueue::main()->isCurrent()) throw AXIBDocumentError(AXIBDocumentError::Case::serviceFailure);
    auto& window = *ideService->hostWindow;
    // A copy, because the temporary labels are added as further commands. They come after the
    // caller's commands and so are set last.
    AXIBCommandList commands = batch;
    auto editor = window.editorGroup();
    auto canvas = editor->canvas();
    auto outline = editor->outline();

    plat::log("Getting selected rows");
    std::optional<LabelledRow> selectionLabel;
    // The selection has to be read before the rows are expanded and selected for the copy, which
    // replaces it.
    if (auto path = selectedRowPath(*outline); path && !path->rows.empty()) {
        // Goes from the outermost ancestor inwards and labels the first row with readable text,
        // because selectRow looks for the label only at levels 0 and 1.
        for (auto row = path->rows.rbegin(); row != path->rows.rend(); ++row) {
            if (!row->second) continue;
            // The label is globally unique, so the later search by title cannot stop at another
            // row that happens to have the same text.
            selectionLabel = LabelledRow{plat::ProcessInfo::globallyUniqueString(), *row->second, path->positions};
            commands.push_back(std::make_shared<SetExplicitLabelAXIBCommand>(std::make_shared<AXIBViewProxy>(row->first),
                                                                             selectionLabel->label));
            break;
        }
    }

    outline->expandRows();
    plat::log("Choosing selection rows");
    const auto rows = outline->rows();
    std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>> toSelect;
    // sceneRows gathers the level 1 rows of the scene being walked and starts again at each level
    // 0 row. entryPointSceneRows is the copy taken on reaching the entry point indicator, and so
    // belongs to the initial scene.
    std::optional<std::vector<std::pair<std::string, std::optional<std::string>>>> sceneRows, entryPointSceneRows;
    for (const auto& row : rows) {
        // Once the initial scene is known, the remaining rows are selected without reading their
        // titles or identifiers.
        if (entryPointSceneRows) {
            toSelect.push_back(row);
            continue;
        }
        const auto level = row->disclosureLevel();
        if (level == 0) {
            sceneRows.emplace();
            toSelect.push_back(row);
        } else if (level == 1) {
            std::string title;
            try {
                title = row->textField()->title();
            } catch (const std::exception&) {
            }
            if (title == "UIStoryboardEntryPointIndicator") {
                if (sceneRows) entryPointSceneRows = *sceneRows;
                // The indicator is left out of the selection to copy; the initial scene is marked
                // again through the inspector after the paste.
                continue;
            }
            if (auto id = row->identifier()) {
                std::optional<std::string> text;
                try {
                    text = row->textField()->value();
                } catch (const std::exception&) {
                }
                if (sceneRows) sceneRows->emplace_back(*id, text);
            }
            toSelect.push_back(row);
        } else {
            toSelect.push_back(row);
        }
    }

    std::optional<LabelledRow> initialSceneLabel;
    if (entryPointSceneRows) {
        // Tries the rows nearest the indicator first: with rows A and B before it, B is labelled
        // if its text could be read, otherwise A. Either will do, as the search only needs to lead
        // to the scene around it.
        for (auto row = entryPointSceneRows->rbegin(); row != entryPointSceneRows->rend(); ++row) {
            if (!row->second) continue;
            initialSceneLabel = LabelledRow{plat::ProcessInfo::globallyUniqueString(), *row->second, {}};
            commands.push_back(std::make_shared<SetExplicitLabelAXIBCommand>(std::make_shared<AXIBViewProxy>(row->first),
                                                                             initialSceneLabel->label));
            break;
        }
    }

    // Read while the original scenes are still on the canvas and before the pasteboard is touched,
    // so a failure here changes neither.
    const CanvasSceneGeometry geometry = readCanvasSceneFrames(*canvas);
    plat::log("Selecting rows (" + std::to_string(toSelect.size()) + ") to copy");
    outline->selectRows(toSelect);

    plat::log("Saving/clearing pasteboard contents");
    auto pasteboard = plat::Pasteboard::general();
    // The contents are saved as this object is built, before the clear below. From here on,
    // leaving the method by a return or an exception puts them back.
    PasteboardRestorer restorer(*pasteboard, savePasteboardContents({}, pasteboard->types(), *pasteboard));
    pasteboard->clearContents();

    plat::log("Preparing to Copy");
    auto editMenu = editMenuOf(window);
    auto copyItem = editMenu->menuItem(Marionet::MenuName::copy);
    loop(2.0, [&]() -> std::optional<bool> {
        if (copyItem->isEnabled()) {
            plat::log("Copy all");
            copyItem->press();
            if (pasteboardHoldsIBData(ibCopyPasteboardTypes(), *pasteboard)) return true;
            // The press did not yet bring Interface Builder's data, so the loop goes round and
            // copies again.
            return std::nullopt;
        }
        try {
            copyItem->cancel();
        } catch (const std::exception&) {
        }
        activateXcode(window);
        plat::clock().sleep(0.5);
        throw AXIBDocumentError(AXIBDocumentError::Case::menuNotActive);
    });

    const auto copiedTypes = pasteboard->types();
    std::optional<std::string> sourceType;
    // Follows the order of the known types, not the order in which the pasteboard lists them.
    for (const auto& type : ibCopyPasteboardTypes()) {
        if (std::find(copiedTypes.begin(), copiedTypes.end(), type) != copiedTypes.end()) {
            sourceType = type;
            break;
        }
    }
    const auto source = sourceType ? pasteboard->dataForType(*sourceType) : std::nullopt;
    if (!source) {
        plat::log("Couldn't get needed IB pasteboard type");
        throw AXIBDocumentError(AXIBDocumentError::Case::pasteboardNotFilled);
    }
    // Every copied type is kept in memory, because the pasteboard is cleared before it is filled
    // with the changed archive.
    const PasteboardContents copied = savePasteboardContents({}, copiedTypes, *pasteboard);

    plat::Value root;
    try {
        root = MyKeyedUnarchiver::unarchiveObjectWithData(*source);
    } catch (const std::exception& e) {
        // Only logged: the root then stays empty, and the check for a container below reports the
        // failure.
        plat::log("Unarchiving failed: " + describeError(e));
    }
    auto container = root.objectAs<IBObjectContainer>();
    if (!container) {
        if (auto storage = root.objectAs<ArchiverStorageObject>()) storage->deepClear();
        plat::log("Couldn't get unarchive IBObjectContainer");
        throw AXIBDocumentError(AXIBDocumentError::Case::pasteboardNotFilled);
    }

    // Changes only the unarchived objects, so a command that throws leaves the document in Xcode
    // as it was.
    for (auto& command : commands) command->run(*container);
    // Comes after the commands and before archiving, so the positions end up in the archive that
    // is pasted.
    placeObjectsWithoutCanvasPosition(*container, geometry);
    const auto archive = MyKeyedArchiver::archivedDataWithRootObject(plat::Value(container));
    if (!archive) {
        plat::log("Couldn't archive IBObjectContainer");
        throw AXIBDocumentError(AXIBDocumentError::Case::pasteboardError);
    }

    pasteboard->clearContents();
    pasteboard->addTypes(copiedTypes);
    for (const auto& type : copiedTypes) {
        auto data = std::find_if(copied.begin(), copied.end(), [&](const auto& entry) { return entry.first == type; });
        // A type whose data is as long as the source's is treated as the same archive under
        // another name. With a source of 5000 bytes, another type of 5000 bytes gets the new
        // archive too, while one of 40 bytes gets its old data back.
        if (type == *sourceType || (data != copied.end() && data->second.size() == source->size()))
            pasteboard->setData(*archive, type);
        else if (data != copied.end())
            pasteboard->setData(data->second, type);
    }

    plat::log("Raise window");
    activateXcode(window);
    // From the Delete on the document's objects live only on the pasteboard: every failure from
    // then on undoes exactly the steps this run made (never the user's own edits before it), then
    // checks that the outline shows as many rows as before the run.
    int undoableSteps = 0;
    // Ends by throwing, so nothing after a call to it runs. The step count is captured by
    // reference and read at the time of the call: 1 after the Delete, 2 once Paste has been
    // pressed.
    auto rollBack = [&](std::exception_ptr failure) {
        plat::log("Rolling back " + std::to_string(undoableSteps) + " steps");
        raiseXcodeWindow(window);
        std::exception_ptr pressFailure;
        // Stops at the first Undo that fails; the outline check is then skipped, and that failure
        // is thrown in place of the original one.
        for (int i = 0; i < undoableSteps && !pressFailure; ++i) {
            try {
                pressUndo(window);
            } catch (...) {
                pressFailure = std::current_exception();
            }
        }
        if (!pressFailure) {
            try {
                loop(2.0, [&]() -> std::optional<bool> {
                    // Compares with the rows read after expanding, before anything was deleted. A
                    // mismatch is only logged, and the original failure is still what the caller
                    // gets.
                    if (window.editorGroup()->outline()->rows().size() != rows.size()) return std::nullopt;
                    return true;
                });
                plat::log("Rolled back: the outline is as before");
            } catch (const std::exception& e) {
                plat::log("Rolled back, but the outline does not show the document as before: " + describeError(e));
            }
        }
        // Done before the rethrow; the destructor's later call then finds the work done and does
        // nothing.
        restorer.restore();
        std::rethrow_exception(pressFailure ? pressFailure : failure);
    };
    // The scenes (the outline's top rows) the document shows now.
    const std::size_t scenesBefore = sceneCount(rows);
    // Fetches the outline anew on each call, so that the count reflects what Xcode shows at that
    // moment.
    auto shownScenes = [&] { return sceneCount(window.editorGroup()->outline()->rows()); };

    plat::log("Preparing to delete");
    try {
        onMainAndWait([&] { pressEditMenuItem(*editMenu, Marionet::MenuName::delete_.rawValue(), editPressStep(window, "Delete!", 0.2)); });
    } catch (...) {
        // A press that answered with an error may still have been taken: scenes gone from the
        // outline tell, and those are brought back. One that left them all is not undone, which
        // would take back the user's own last edit.
        const auto failure = std::current_exception();
        bool taken = false;
        try {
            // The scenes may vanish a little after the press, so fewer scenes than before is
            // waited for; when the loop gives up, the Delete is taken as not done.
            taken = loop(1.0, [&]() -> std::optional<bool> {
                if (shownScenes() < scenesBefore) return true;
                return std::nullopt;
            });
        } catch (const std::exception&) {
        }
        if (!taken) std::rethrow_exception(failure);
        plat::log("Delete failed, yet the scenes are gone");
        undoableSteps = 1;
        rollBack(failure);
    }
    // The Delete went through, so one Undo now brings the scenes back.
    undoableSteps = 1;

    plat::log("Preparing to paste");
    // Added to the types already there, without a clear, because the changed archive must stay on
    // the pasteboard for the Paste.
    pasteboard->addTypes(ibTargetRuntimePasteboardTypes());
    for (const auto& type : ibTargetRuntimePasteboardTypes()) pasteboard->setString(kIBTargetRuntimeText, type);
    // The last check before the Paste. If the data is not there, the Delete is undone instead of
    // pasting nothing.
    if (!pasteboardHoldsIBData(ibCopyPasteboardTypes(), *pasteboard)) {
        plat::log("Pasteboard validation failed");
        rollBack(std::make_exception_ptr(AXIBDocumentError(AXIBDocumentError::Case::pasteboardError)));
    }
    try {
        onMainAndWait([&] { pressEditMenuItem(*editMenu, Marionet::MenuName::paste.rawValue(), editPressStep(window, "Paste!", 0)); });
        // Counted only after the press has returned: if the press throws, one step is undone, and
        // if the wait below fails, two are.
        ++undoableSteps;
        // Done only when every scene copied is back: a paste that brought some of them (or more)
        // is rolled back like one that brought none.
        plat::log("Waiting for outline rows to appear");
        loop(5.0, [&]() -> std::optional<bool> {
            const std::size_t shown = shownScenes();
            // Both fewer and more scenes count as not finished: with 3 scenes before, showing 2 or
            // 4 keeps the loop waiting until it gives up.
            if (shown != scenesBefore) {
                plat::log(shown == 0 ? std::string("rows empty")
                                     : std::to_string(shown) + " of " + std::to_string(scenesBefore) + " scenes shown");
                return std::nullopt;
            }
            plat::log("Got rows");
            return true;
        });
    } catch (...) {
        rollBack(std::current_exception());
    }

    // By now all scenes are back, so trouble with opening the document again is ignored and does
    // not cause a rollback.
    try {
        auto shownCanvas = window.editorGroup()->canvas();
        shownCanvas->safely([&](const Marionet::Element& element) { reopenIfNoSelection(element, *outline, window, url()); });
    } catch (const std::exception&) {
    }

    if (initialSceneLabel) {
        plat::log("Restoring initial view controller: " + initialSceneLabel->label);
        // Cleared first, so that a press from an earlier run is not counted as a step of this one.
        initialCheckboxPressed_ = false;
        try {
            markInitialViewController(initialSceneLabel->label, initialSceneLabel->text);
        } catch (const std::exception& e) {
            plat::log("Couldn't restore Initial View Controller Scene: " + describeError(e) + ", rolling back");
            // Only this run's own steps are undone: an Undo more would take back the user's edit.
            undoableSteps += initialCheckboxPressed_ ? 1 : 0;
            // The caller sees initialSceneNotFound; the underlying error goes only to the log. A
            // document without its initial scene is not accepted, so the whole run is taken back.
            rollBack(std::make_exception_ptr(AXIBDocumentError(AXIBDocumentError::Case::initialSceneNotFound)));
        }
    }

    // Comes after the initial scene is marked, because marking selects that scene's row and would
    // replace the restored selection. A failure is only logged, as the document itself is
    // complete.
    if (selectionLabel) {
        plat::log("Restoring selection");
        try {
            selectRow(selectionLabel->label, selectionLabel->text, selectionLabel->positions);
        } catch (const std::exception& e) {
            plat::log("couldn't restore selection: " + describeError(e));
        }
    }
    try {
        outline->setFocused(true);
    } catch (const std::exception&) {
    }
    // The user's contents return only now, because until the Paste was confirmed the pasteboard
    // had to hold the changed scenes.
    restorer.restore();
}

}  // namespace mirelo
