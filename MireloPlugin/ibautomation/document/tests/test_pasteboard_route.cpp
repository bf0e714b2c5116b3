/*
 * Sends command batches through the whole pasteboard route: copy the scenes, run the commands on
 * the unarchived container, delete the scenes, paste the changed archive, then bring back the
 * initial view controller, its text, the selection and the user's pasteboard. The failure tests
 * break one step by replacing a callback of the board or by disabling or failing a menu item. They
 * then check that exactly the steps this run took were undone. The journal tells which steps
 * Interface Builder took, and undoSteps how many can still be undone.
 */
#include <atomic>
#include <fstream>

#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/document/PasteboardRoute.h"
#include "ibautomation/document/tests/DocumentTest.h"
#include "ui/Alert.h"
#include "windowserver/SessionEvents.h"

namespace ibdocument_test {
namespace {

// An in-process run only (so the batch takes the pasteboard route), noting the labels it saw.
class LabelProbeCommand : public mirelo::AXIBCommand {
public:
    // Both controllers start without a label, so an empty entry shows that the route had not
    // labelled them when the batch ran. Each run appends two entries.
    void run(mirelo::IBObjectContainer& container) override {
        for (const char* id : {"VC-1", "VC-2"})
            labelsSeen.push_back(container.explicitLabelForObject(container.objectForObjectID(id)).stringValue().value_or(""));
    }
    std::string className() const override { return "LabelProbeCommand"; }
    std::vector<std::string> labelsSeen;
};

// Has Python's plistlib read the archive, so the check does not depend on the project's own
// unarchiver. The expression sees the archive's object table as `o` and must not contain double
// quotes, since it stands inside a double-quoted shell argument.
std::string pythonReads(const plat::Data& archive, const std::string& expression, const std::string& folder) {
    const std::string file = folder + "/pasted.plist";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the command reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    // The backslash before the dollar sign reaches the shell, which would otherwise replace
    // $objects with a variable's value.
    const std::string command = orvtest::desktop::python() + " -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); o=d['\\$objects']; print(" +
                                expression + ")\" '" + file + "'";
    return commandOutput(command);
}

class PasteboardRouteTest : public DocumentTest {
protected:
    void SetUp() override {
        openStoryboard();
        document = documentAt(storyboardPath);
        // Taken before the member is overwritten; the wrapper below records the queue and then
        // calls this original. It has to follow openStoryboard, which installs the closure.
        auto paste = board->pasteScenes;
        board->pasteScenes = [this, paste](plat::Pasteboard& pasteboard) {
            pastedOnMain = plat::DispatchQueue::main()->isCurrent();
            return paste(pasteboard);
        };
        board->afterDelete = [this] { deletedOnMain = plat::DispatchQueue::main()->isCurrent(); };
        // The type is declared before the string is set, as a pasteboard requires. This string
        // stands for what the user had copied.
        plat::Pasteboard::general()->declareTypes({plat::PasteboardType::String});
        plat::Pasteboard::general()->setString("keep me");
        // A row outside the initial scene, so a selection that was not restored can be told from
        // one left on the initial controller.
        selectRowWithID("View-2");
    }
    // Goes by identifier because both scenes have a row named "View". An id that matches no row
    // leaves the selection as it was.
    void selectRowWithID(const std::string& id) {
        const plat::Value rows = release->outline()->get("AXRows");
        for (const auto& item : *rows.array()) {
            auto row = item.objectAs<plat::ax::Node>();
            if (row->find("AXTextField")->get("AXIdentifier") == plat::Value(id))
                release->outline()->set("AXSelectedRows", plat::Array{row});
        }
    }
    // Gives "" unless exactly one row is selected, so an extra row fails the comparison too.
    std::string selectedIdentifier() const {
        const auto selected = release->outline()->get("AXSelectedRows");
        if (!selected.array() || selected.array()->size() != 1) return "";
        return selected.array()->front().objectAs<plat::ax::Node>()->find("AXTextField")->get("AXIdentifier").stringValue().value_or("");
    }
    // The batch runs on its own queue; the results may be looked at once waitForBatches has
    // returned.
    void runBatch(mirelo::AXIBCommandList commands) {
        document->sendCommands(std::move(commands), false);
        waitForBatches();
    }
    // The probe comes first and is the same object in each batch, so its list grows from run to
    // run.
    mirelo::AXIBCommandList batch() {
        return {probe, std::make_shared<mirelo::SetExplicitLabelAXIBCommand>(std::make_shared<mirelo::AXIBViewProxy>("Lbl-1"), "Greeting")};
    }
    // The counts cover the whole test, so this fits a test with a single failed batch. It also
    // expects VC-1 to be initial; the tests that first make VC-2 initial spell out their own
    // checks.
    void expectUntouchedAndFailedWith(const std::string& error) {
        EXPECT_EQ(logged("Editing operation failed: " + error), 1u);
        EXPECT_EQ(alerts.presented().size(), 1u);
        EXPECT_EQ(plat::Pasteboard::general()->stringForType(), std::optional<std::string>("keep me"));
        EXPECT_EQ(logged("Restoring pasteboard contents"), 1u);
        EXPECT_EQ(board->scenes().size(), 2u);
        EXPECT_EQ(board->initialControllerID(), "VC-1");
    }

    plat::ws::SessionEventStream::Scope keys;
    // The handler does nothing; the tests look at which alerts were presented.
    plat::AlertScript alerts{[](const std::string&) {}};
    std::shared_ptr<mirelo::AXIBDocument> document;
    std::shared_ptr<LabelProbeCommand> probe = std::make_shared<LabelProbeCommand>();
    // Atomic because the board's callbacks set them while a batch is under way, possibly on
    // another thread than the reader's.
    std::atomic<bool> pastedOnMain{false}, deletedOnMain{false};
};

TEST_F(PasteboardRouteTest, TheStoryboardIsCopiedChangedAndPastedBackKeepingWhatTheUserHad) {
    runBatch(batch());
    EXPECT_TRUE(alerts.presented().empty());
    const auto lines = journal();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "select View Controller Scene, View Controller, View, Title, Detail Controller Scene, "
                        "Detail Controller, View"),
              lines.end())
        << "every row but the entry point is copied";
    EXPECT_EQ(probe->labelsSeen, (std::vector<std::string>{"", ""})) << "the labels of this run come after the batch's";
    EXPECT_TRUE(deletedOnMain);
    EXPECT_TRUE(pastedOnMain);

    ASSERT_EQ(board->pasted.size(), 1u);
    const auto& pasted = board->pasted.front();
    // A missing type gives empty data, so the comparison fails instead of reading past the end.
    const auto dataOf = [&](const std::string& type) {
        auto it = std::find_if(pasted.begin(), pasted.end(), [&](const auto& e) { return e.first == type; });
        return it == pasted.end() ? plat::Data{} : it->second;
    };
    const auto archive = dataOf("IBCocoaTouchStoryboardScenePBType");
    EXPECT_EQ(pythonReads(archive, "'Greeting' in o", folder), "True");
    // The scene stands at (500, 217) from the canvas origin, which the default factors turn into
    // (800, 200). The copied archive held a position for VC-1 alone.
    EXPECT_EQ(pythonReads(archive, "'{800, 200}' in o", folder), "True") << "the unplaced scene got its canvas position";
    // Both types were copied with the same bytes. An entry as long as the old archive is taken for
    // another copy of it and gets the new one.
    EXPECT_EQ(dataOf("IBPasteboardType_CocoaTouch_StoryboardScene"), archive) << "same length: the new archive too";
    EXPECT_EQ(dataOf("public.utf8-plain-text"), (plat::Data{'2', ' ', 's'})) << "other length: kept";
    const std::string text = mirelo::kIBTargetRuntimeText;
    // Copy did not supply this type; the route adds it before pasting.
    EXPECT_EQ(dataOf("IBTargetRuntimeIdentifierPBType"),
              plat::Data(text.begin(), text.end()));

    EXPECT_EQ(board->object("Lbl-1")->label, "Greeting");
    EXPECT_EQ(board->initialControllerID(), "VC-1") << "the initial view controller is back";
    // The label was empty at the start. The route finds the initial scene again by a label of its
    // own and then writes the row's former text back.
    EXPECT_EQ(board->object("VC-1")->label, "View Controller") << "its row text is back";
    EXPECT_EQ(board->object("VC-2")->label, "Detail Controller");
    EXPECT_EQ(selectedIdentifier(), "View-2") << "the selection is back";
    EXPECT_EQ(plat::Pasteboard::general()->types(), std::vector<std::string>{plat::PasteboardType::String});
    EXPECT_EQ(plat::Pasteboard::general()->stringForType(), std::optional<std::string>("keep me"));
    EXPECT_EQ(logged("Restoring pasteboard contents"), 1u);

    // A second run, starting with nothing on the pasteboard: the copied scenes must not be left
    // there afterwards.
    plat::Pasteboard::general()->clearContents();
    runBatch(batch());
    EXPECT_TRUE(plat::Pasteboard::general()->types().empty()) << "an empty pasteboard stays empty";
    EXPECT_EQ(board->initialControllerID(), "VC-1") << "kept through a second run";
    EXPECT_TRUE(alerts.presented().empty());
}

TEST_F(PasteboardRouteTest, ADisabledCopyIsTriedFourteenTimes) {
    // With the item disabled, each try opens the menu and cancels it, which leaves one "cancel
    // Copy" line.
    editor->copyItem->set("AXEnabled", false);
    runBatch(batch());
    const auto lines = journal();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "cancel Copy"), 14);
    expectUntouchedAndFailedWith("menuNotActive");
    // Delete was never reached, so there is nothing to undo.
    EXPECT_EQ(board->undoSteps(), 0u);
}

TEST_F(PasteboardRouteTest, AnArchiveWithoutContainerLeavesTheDocumentAlone) {
    board->copyContents = [](const std::vector<IBScene>&) {
        // A valid archive whose root is a single view: it can be unarchived, but the result is no
        // container.
        auto view = mirelo::IBUIView::viewWithClassName("IBUIView", {}, "ios");
        auto archive = *mirelo::MyKeyedArchiver::archivedDataWithRootObject(plat::Value(view));
        return SimulatedStoryboard::Contents{{"IBCocoaTouchStoryboardScenePBType", archive},
                                             {"IBCocoaTouchViewPBType", archive}};
    };
    runBatch(batch());
    EXPECT_EQ(logged("Couldn't get unarchive IBObjectContainer"), 1u);
    expectUntouchedAndFailedWith("pasteboardNotFilled");
    // The container is checked before Delete, so the failure leaves no step behind and nothing was
    // pasted.
    EXPECT_EQ(board->undoSteps(), 0u);
    EXPECT_TRUE(board->pasted.empty());
}

TEST_F(PasteboardRouteTest, AValidationFailureAfterDeleteUndoesOnce) {
    // Empties the pasteboard between Delete and Paste, the moment at which its contents are
    // validated.
    board->afterDelete = [] { plat::Pasteboard::general()->clearContents(); };
    runBatch(batch());
    EXPECT_EQ(logged("Pasteboard validation failed"), 1u);
    const auto lines = journal();
    // One press is right here: Delete was taken and Paste was not.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "undo"), 1);
    expectUntouchedAndFailedWith("pasteboardError");
    EXPECT_EQ(board->undoSteps(), 0u);
    EXPECT_EQ(logged("Rolled back: the outline is as before"), 1u);
}

// Fault: Paste was taken but its rows did not show in time, and the roll-back pressed Undo once:
// that took back the Paste and left the Delete, a storyboard of two scenes ended with none.
TEST_F(PasteboardRouteTest, APasteWhoseRowsNeverShowIsRolledBackWhole) {
    // Interface Builder takes the Paste (one undoable step) but shows no scene of it: the outline
    // stays empty and the wait for its rows runs out.
    board->pasteScenes = [](plat::Pasteboard&) { return std::optional<std::vector<orvtest::desktop::IBScene>>(std::vector<orvtest::desktop::IBScene>{}); };
    runBatch(batch());
    const auto lines = journal();
    // The empty list counts as a Paste that was taken, unlike no list at all. This line proves it,
    // and without it the two undo steps below would mean nothing.
    ASSERT_EQ(std::count(lines.begin(), lines.end(), "paste 0 scenes"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "undo"), 2) << "Paste and Delete";
    EXPECT_EQ(board->scenes().size(), 2u);
    EXPECT_EQ(board->undoSteps(), 0u);
    EXPECT_EQ(board->initialControllerID(), "VC-1");
    EXPECT_EQ(logged("Rolled back: the outline is as before"), 1u);
    EXPECT_EQ(alerts.presented().size(), 1u);
    EXPECT_EQ(plat::Pasteboard::general()->stringForType(), std::optional<std::string>("keep me"));
}

// Fault: a Paste that brought back one scene of the two deleted counted as done (the wait saw
// rows, not how many), and the storyboard lost a scene. It is rolled back, Paste and Delete.
TEST_F(PasteboardRouteTest, APasteOfOneSceneOfTwoIsRolledBack) {
    auto paste = board->pasteScenes;
    board->pasteScenes = [paste](plat::Pasteboard& pasteboard) {
        auto scenes = paste(pasteboard);
        // Keeps the first scene and drops the rest, so rows do appear after the Paste but too few
        // of them.
        if (scenes && scenes->size() > 1) scenes->erase(scenes->begin() + 1, scenes->end());
        return scenes;
    };
    runBatch(batch());
    const auto lines = journal();
    ASSERT_EQ(std::count(lines.begin(), lines.end(), "paste 1 scenes"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "undo"), 2) << "Paste and Delete";
    // The wait may note this more than once, so the number of lines is left open.
    EXPECT_GE(logged("1 of 2 scenes shown"), 1u);
    EXPECT_EQ(board->scenes().size(), 2u);
    EXPECT_EQ(board->undoSteps(), 0u);
    EXPECT_EQ(board->initialControllerID(), "VC-1");
    EXPECT_EQ(alerts.presented().size(), 1u);
    EXPECT_EQ(plat::Pasteboard::general()->stringForType(), std::optional<std::string>("keep me"));
}

// Fault: Delete answered with an error although Interface Builder had taken it, and the route gave
// up without undoing it: the storyboard was left without its scenes. It is undone. A Delete that was not taken is not undone: that Undo would take back the
// user's own last edit.
TEST_F(PasteboardRouteTest, ADeleteTakenDespiteItsErrorIsUndone) {
    // The user's own edit before the batches: the detail scene made initial.
    selectRowWithID("VC-2");
    board->initialCheckbox->handle()->performAction("AXPress");
    // One step is on the stack before any batch runs; each round below must end with exactly this
    // one.
    ASSERT_EQ(board->undoSteps(), 1u);
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "not taken");
        // Both rounds share one journal and one list of alerts, so each notes where it starts and
        // counts from there.
        const auto before = journal();
        const std::size_t shown = alerts.presented().size();
        if (taken) {
            // Taken, then answered with an error; with nothing selected any more it is disabled.
            board->afterDelete = [this] {
                editor->deleteItem->set("AXEnabled", false);
                // Thrown after the scenes are gone, so the caller sees a failed Delete although
                // the storyboard has changed.
                throw plat::ax::AXException(plat::ax::AXError::failure);
            };
        } else {
            board->afterDelete = nullptr;
            // The round before left the item disabled. Now the press itself is made to fail, so no
            // scene is deleted and no "delete 2 scenes" line appears.
            editor->deleteItem->set("AXEnabled", true);
            editor->deleteItem->inject(plat::ax::Call::performAction, "AXPress", plat::ax::AXError::failure, -1);
        }
        runBatch(batch());
        auto lines = journal();
        lines.erase(lines.begin(), lines.begin() + long(before.size()));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "delete 2 scenes"), taken ? 1 : 0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "undo"), taken ? 1 : 0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "paste 2 scenes"), 0);
        EXPECT_EQ(board->scenes().size(), 2u);
        // In the first round Delete added a second step and one Undo took it back. In the second
        // nothing was added, and an Undo would have brought this to 0.
        EXPECT_EQ(board->undoSteps(), 1u) << "the user's edit stays undoable";
        EXPECT_EQ(board->initialControllerID(), "VC-2") << "the user's edit stays";
        EXPECT_EQ(alerts.presented().size(), shown + 1);
        EXPECT_EQ(plat::Pasteboard::general()->stringForType(), std::optional<std::string>("keep me"));
    }
    // One line for both rounds: it belongs to the Delete that was taken.
    EXPECT_EQ(logged("Delete failed, yet the scenes are gone"), 1u);
    editor->deleteItem->clearInjections();
}

// Three Undo presses after a failed restore of the initial view controller took back the user's
// own last edit as well.
TEST_F(PasteboardRouteTest, ALostInitialSceneUndoesOnlyThisRunsSteps) {
    // The user's own edit before the batch: the detail scene made initial.
    selectRowWithID("VC-2");
    board->initialCheckbox->handle()->performAction("AXPress");
    ASSERT_EQ(board->initialControllerID(), "VC-2");
    ASSERT_EQ(board->undoSteps(), 1u);
    // Interface Builder pastes the scenes without their labels: the labelled row is never found.
    auto paste = board->pasteScenes;
    // Clears the labels of the controllers and keeps everything else, so the Paste itself succeeds
    // with both scenes and the failure comes after it.
    board->pasteScenes = [paste](plat::Pasteboard& pasteboard) {
        auto scenes = paste(pasteboard);
        if (scenes)
            for (auto& scene : *scenes) scene.controller.label.clear();
        return scenes;
    };
    runBatch(batch());
    EXPECT_EQ(logged("Editing operation failed: initialSceneNotFound"), 1u);
    const auto lines = journal();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "undo"), 2) << "Delete and Paste";
    EXPECT_EQ(board->initialControllerID(), "VC-2") << "the user's edit stays";
    // Three steps were on the stack, the user's edit, Delete and Paste; two presses leave the
    // first.
    EXPECT_EQ(board->undoSteps(), 1u);
    EXPECT_EQ(board->scenes().size(), 2u);
    EXPECT_EQ(plat::Pasteboard::general()->stringForType(), std::optional<std::string>("keep me"));
    EXPECT_EQ(logged("Restoring pasteboard contents"), 1u);
}

TEST_F(PasteboardRouteTest, NoSelectionAfterThePasteReopensTheDocument) {
    // Makes the window show no selection once the scenes are back. The route answers by opening
    // the same file again, once, and the batch still counts as a success.
    editor->setSelectionPopUp("No Selection");
    runBatch(batch());
    EXPECT_TRUE(alerts.presented().empty());
    EXPECT_EQ(editor->opened, std::vector<std::string>{"file://" + storyboardPath});
}

}  // namespace
}  // namespace ibdocument_test
