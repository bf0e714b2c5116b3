#include <sys/stat.h>

#include <fstream>

#include "Marionet/XCEditorGroup.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/document/tests/DocumentTest.h"
#include "ui/Alert.h"
#include "ui/Workspace.h"
#include "windowserver/SessionEvents.h"
#include "windowserver/WindowServer.h"

namespace ibdocument_test {
namespace {

// An XML run that fails, with no accessibility run.
class FailingXMLCommand : public mirelo::AXIBCommand, public mirelo::XMLDocumentCommand {
public:
    void run(mirelo::IBObjectContainer&) override {}
    void run(plat::XMLDocument&) override { throw plat::Exception(plat::Error{"test", 7, "command failed", {}}); }
    std::string className() const override { return "FailingXMLCommand"; }
};

// An XML run that changes the file on disk meanwhile, as another program saving it would.
class FileChangingXMLCommand : public mirelo::AXIBCommand, public mirelo::XMLDocumentCommand {
public:
    explicit FileChangingXMLCommand(std::string path) : path(std::move(path)) {}
    void run(mirelo::IBObjectContainer&) override {}
    void run(plat::XMLDocument&) override {
        std::ofstream(path, std::ios::app) << "<!-- saved elsewhere -->\n";
    }
    std::string className() const override { return "FileChangingXMLCommand"; }
    std::string path;
};

// An XML run during which the user locks the file (no write permission for anyone).
class FileLockingXMLCommand : public mirelo::AXIBCommand, public mirelo::XMLDocumentCommand {
public:
    explicit FileLockingXMLCommand(std::string path) : path(std::move(path)) {}
    void run(mirelo::IBObjectContainer&) override {}
    void run(plat::XMLDocument&) override { ::chmod(path.c_str(), 0444); }
    std::string className() const override { return "FileLockingXMLCommand"; }
    std::string path;
};

// Remembers the cover's level while the history is asked, which happens with the cover raised.
class LevelWatchingDocument : public mirelo::AXIBDocument {
public:
    using AXIBDocument::AXIBDocument;
    bool previousFileIsIBDocument() override {
        if (auto cover = overlayWindowController.lock()) levelDuringClose = cover->window()->level();
        if (duringClose) duringClose();
        return AXIBDocument::previousFileIsIBDocument();
    }
    std::optional<int> levelDuringClose;
    // Runs in the close step, before it presses Save.
    std::function<void()> duringClose;
};

std::string xmllint(const std::string& xpath, const std::string& file) {
    return commandOutput("xmllint --xpath \"" + xpath + "\" '" + file + "' 2>/dev/null");
}

class XMLRouteTest : public DocumentTest {
protected:
    void SetUp() override {
        openDocument("9.4.1", "xib");
        editor = InterfaceBuilderEditor::attach(*release);
        editor->onOpen = [this](const std::string&) { ib->reload(); };
        document = std::make_shared<LevelWatchingDocument>(plat::URL::fromString(ib->url()),
                                                           std::make_shared<mirelo::AXIDEService>(window));
        plat::Workspace::shared().clearRecorded();
    }
    mirelo::AXIBCommandList labelAndIdentifier() {
        auto find = std::make_shared<mirelo::FindViewWithAccessibilityIdentifierAXIBCommand>("a'b\"c", nullptr);
        return {find,
                std::make_shared<mirelo::SetExplicitLabelAXIBCommand>(std::make_shared<mirelo::AXIBViewProxy>("Lbl-aa-001"), "Headline"),
                std::make_shared<mirelo::SetAccessibilityIdentifierAXIBCommand>(std::make_shared<mirelo::AXIBViewProxy>("Btn-aa-002"), "go.button")};
    }
    void runBatch(mirelo::AXIBCommandList commands) {
        document->sendCommands(std::move(commands), false);
        waitForBatches();
    }
    std::string selectedIdentifier() const {
        const auto selected = release->outline()->get("AXSelectedRows");
        if (!selected.array() || selected.array()->size() != 1) return "";
        return selected.array()->front().objectAs<plat::ax::Node>()->find("AXTextField")->get("AXIdentifier").stringValue().value_or("");
    }
    void closeOnBatchQueue() {
        onBatchQueue([&] { document->closeIBDocument(*plat::URL::fromString(ib->url())); });
    }

    plat::ws::SessionEventStream::Scope keys;
    plat::AlertScript alerts{[](const std::string&) {}};
    std::shared_ptr<LevelWatchingDocument> document;
};

TEST_F(XMLRouteTest, TheXIBIsEditedAsAFileAndReopenedWithTheSelectionBack) {
    release->outline()->set("AXSelectedRows", plat::Array{release->row("Title")});
    runBatch(labelAndIdentifier());
    EXPECT_TRUE(alerts.presented().empty());
    EXPECT_EQ(xmllint("string(//*[@id='Lbl-aa-001']/@userLabel)", filePath), "Headline");
    EXPECT_EQ(xmllint("string(//*[@id='Btn-aa-002']/accessibility/@identifier)", filePath), "go.button");
    const auto journalLines = journal();
    const auto at = [&](const std::string& prefix) {
        return std::find_if(journalLines.begin(), journalLines.end(),
                            [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) - journalLines.begin();
    };
    EXPECT_LT(at("press Save"), at("close "));
    EXPECT_LT(at("close "), at("open "));
    const auto calls = plat::Workspace::shared().recorded();
    EXPECT_NE(std::find(calls.begin(), calls.end(), plat::Workspace::Call{"openFile", {filePath, release->executablePath}}),
              calls.end())
        << "opened with Xcode's executable";
    EXPECT_EQ(window->document(), ib->url());
    EXPECT_EQ(selectedIdentifier(), "Lbl-aa-001") << "the selection is back on the reopened outline";
    EXPECT_EQ(logged("XIB closed"), 1u);
}

TEST_F(XMLRouteTest, AFailingCommandLeavesTheFileAsSavedAndTheDocumentClosed) {
    const auto before = ibautomation_test::readWholeFile(filePath);
    auto commands = labelAndIdentifier();
    commands.insert(commands.begin() + 2, std::make_shared<FailingXMLCommand>());
    runBatch(commands);
    EXPECT_EQ(ibautomation_test::readWholeFile(filePath), before) << "byte for byte";
    EXPECT_EQ(editor->closes, 1);
    EXPECT_TRUE(editor->opened.empty()) << "not reopened";
    EXPECT_NE(window->document(), ib->url());
    ASSERT_EQ(alerts.presented().size(), 1u);
    EXPECT_EQ(alerts.presented().front().informativeText, mirelo::editingFailedText());
}

// Writing while Interface Builder still has the XIB open loses the edit at its next save.
TEST_F(XMLRouteTest, ACloseThatNeverTakesEffectWritesNothing) {
    const auto before = ibautomation_test::readWholeFile(filePath);
    editor->closeRefusals = 100;
    runBatch(labelAndIdentifier());
    EXPECT_EQ(ibautomation_test::readWholeFile(filePath), before);
    EXPECT_TRUE(editor->opened.empty());
    EXPECT_EQ(logged("Caught timeout, retrying: 2"), 1u);
    EXPECT_EQ(alerts.presented().size(), 1u);
}

TEST_F(XMLRouteTest, ADelayedCloseIsWaitedFor) {
    editor->closeDelay = 0.5;
    editor->openDelay = 2.0;
    runBatch(labelAndIdentifier());
    EXPECT_EQ(xmllint("string(//*[@id='Lbl-aa-001']/@userLabel)", filePath), "Headline");
    EXPECT_EQ(editor->opened.size(), 1u);
    EXPECT_TRUE(alerts.presented().empty());
}

TEST_F(XMLRouteTest, ThreeFailedSavesStillClose) {
    // Every press: the accessibility layer's own retries do not get it through either.
    ib->saveItem->inject(plat::ax::Call::performAction, "AXPress", plat::ax::AXError::cannotComplete, -1);
    closeOnBatchQueue();
    EXPECT_EQ(logged("Caught cannotComplete, retrying: 1"), 1u);
    EXPECT_EQ(logged("Caught cannotComplete, retrying: 2"), 1u);
    EXPECT_EQ(logged("XIB closed"), 1u);
    EXPECT_EQ(editor->closes, 1);
}

TEST_F(XMLRouteTest, AnUnsupportedCloseSendsEscAndTriesAgain) {
    editor->closeItem->inject(plat::ax::Call::performAction, "AXPress", plat::ax::AXError::actionUnsupported, 1);
    closeOnBatchQueue();
    EXPECT_EQ(logged("Caught actionUnsupported, sending keyboard command"), 1u);
    ASSERT_FALSE(keys->posted().empty());
    EXPECT_EQ(keys->posted().front().event.keyCode, 53);
    EXPECT_EQ(logged("XIB closed"), 1u);
}

TEST_F(XMLRouteTest, TheCoverRisesAbovePopUpMenusWhileClosingAndComesBack) {
    auto cover = mirelo::OverlayWindowController::make<PasslessCover>(window);
    cover->showWindow();
    ASSERT_TRUE(cover->window());
    cover->window()->setLevel(7);
    document->overlayWindowController = cover;
    closeOnBatchQueue();
    EXPECT_EQ(document->levelDuringClose, plat::ws::windowLevelForKey(plat::ws::LevelKey::popUpMenu) + 1);
    EXPECT_EQ(document->levelDuringClose, 102);
    EXPECT_EQ(cover->window()->level(), 7);

    // Without a cover neither change touches any window.
    document->overlayWindowController.reset();
    document->levelDuringClose.reset();
    closeOnBatchQueue();
    EXPECT_FALSE(document->levelDuringClose);
    EXPECT_EQ(cover->window()->level(), 7);
}

TEST_F(XMLRouteTest, APreviousInterfaceBuilderFileIsPutBehindATextFileFirst) {
    editor->setHistory({"Other.storyboard"});
    closeOnBatchQueue();
    // No project: the text file cannot be opened, the route goes on with saving.
    EXPECT_EQ(logged("Opening a text file"), 1u);
    EXPECT_EQ(logged("Error: projectNotFound"), 1u);
    EXPECT_EQ(logged("XIB closed"), 1u);
}

// Fault: the file was read before the close step pressed Save, and that older copy was written
// back: what the user had done in the window since the last save was lost, with no alert.
TEST_F(XMLRouteTest, AnEditTheCloseStepSavesSurvivesTheRoute) {
    // The user's edit comes after the batch's own first save, while the route is under way.
    document->duringClose = [this] {
        ib->document()->elementWithID("Btn-aa-002")->setAttribute("userLabel", "Mine");
        ib->touch();
        document->duringClose = nullptr;
    };
    runBatch(labelAndIdentifier());
    EXPECT_TRUE(alerts.presented().empty());
    EXPECT_EQ(xmllint("string(//*[@id='Btn-aa-002']/@userLabel)", filePath), "Mine");
    EXPECT_EQ(xmllint("string(//*[@id='Lbl-aa-001']/@userLabel)", filePath), "Headline");
}

// A file that changes between the route's read and its write is left as the other writer made it,
// and the batch fails with the route's alert.
TEST_F(XMLRouteTest, AFileChangedWhileEditedIsNotOverwritten) {
    auto commands = labelAndIdentifier();
    commands.push_back(std::make_shared<FileChangingXMLCommand>(filePath));
    runBatch(commands);
    const auto after = ibautomation_test::readWholeFile(filePath);
    EXPECT_NE(after.find("<!-- saved elsewhere -->"), std::string::npos);
    EXPECT_EQ(xmllint("string(//*[@id='Lbl-aa-001']/@userLabel)", filePath), "Title") << "our edit not written over it";
    EXPECT_EQ(logged("XIB changed while it was edited, not writing it"), 1u);
    ASSERT_EQ(alerts.presented().size(), 1u);
    EXPECT_EQ(alerts.presented().front().informativeText, mirelo::editingFailedText());
}

// A locked XIB is not replaced (renaming over it needs only the folder's permission): the batch
// fails with the route's alert and the file stays as it was.
TEST_F(XMLRouteTest, ALockedFileIsNotReplaced) {
    auto commands = labelAndIdentifier();
    commands.push_back(std::make_shared<FileLockingXMLCommand>(filePath));
    runBatch(commands);
    ::chmod(filePath.c_str(), 0644);
    EXPECT_EQ(xmllint("string(//*[@id='Lbl-aa-001']/@userLabel)", filePath), "Title") << "our edit not written over it";
    EXPECT_EQ(logged("XIB not written: Permission denied"), 1u);
    ASSERT_EQ(alerts.presented().size(), 1u);
    EXPECT_EQ(alerts.presented().front().informativeText, mirelo::editingFailedText());
}

}  // namespace
}  // namespace ibdocument_test
