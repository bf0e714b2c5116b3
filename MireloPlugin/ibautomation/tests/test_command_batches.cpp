#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "Marionet/XCEditorGroup.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/tests/IBDocumentTest.h"
#include "overlays/AXProcessingOverlay.h"
#include "overlays/OverlayWindowController.h"
#include "ui/Alert.h"
#include "windowserver/SessionEvents.h"

namespace ibautomation_test {
namespace {

using mirelo::AXIBCommandList;

// Records the route a batch took instead of running the XML and pasteboard routes, which live
// elsewhere.
class RouteRecordingDocument : public mirelo::AXIBDocument {
public:
    using AXIBDocument::AXIBDocument;
    void runXMLCommands(const AXIBCommandList& commands, const plat::URL&) override {
        routes.push_back("xml " + std::to_string(commands.size()));
        if (failRoute) throw plat::Exception(plat::Error{"test", 1, "route failed", {}});
    }
    void runPasteboardCommands(const AXIBCommandList& commands) override {
        routes.push_back("pasteboard " + std::to_string(commands.size()));
        if (failRoute) throw plat::Exception(plat::Error{"test", 1, "route failed", {}});
    }
    std::vector<std::string> routes;
    bool failRoute = false;
};

// A cover that makes no timed passes of its own.
class QuietCover : public mirelo::AXProcessingOverlay {
public:
    using AXProcessingOverlay::AXProcessingOverlay;
    void startUpdateLoop() override {}
};

// A command with an accessibility run and no XML run; it may scroll the canvas, fail, and notes
// what it saw.
class ProbeCommand : public mirelo::AXIBCommand, public mirelo::AXIBAccessibilityCommand {
public:
    void run(mirelo::IBObjectContainer&) override { ranInProcess = true; }
    void run(Marionet::XCIDEWindow& window) override {
        sawFlag = mirelo::isRunningIBCommands().load();
        ranAccessibility = true;
        if (scrollTo) window.editorGroup()->canvas()->scroll(*scrollTo);
        if (fail) throw plat::ax::AXException(plat::ax::AXError::actionUnsupported);
    }
    std::string className() const override { return "ProbeCommand"; }
    bool ranInProcess = false, ranAccessibility = false, sawFlag = false, fail = false;
    std::optional<plat::Point> scrollTo;
};

class CommandBatchTest : public IBDocumentTest {
protected:
    CommandBatchTest() {
        mirelo::AXIBDocument::setProcessingCoverFactory([this](std::shared_ptr<Marionet::XCIDEWindow> target) {
            ++coversMade;
            return mirelo::OverlayWindowController::make<QuietCover>(target);
        });
    }

    std::shared_ptr<RouteRecordingDocument> documentFor(const std::optional<std::string>& url) {
        auto service = std::make_shared<mirelo::AXIDEService>(window);
        return std::make_shared<RouteRecordingDocument>(url ? plat::URL::fromString(*url) : std::nullopt, service);
    }
    std::shared_ptr<RouteRecordingDocument> openAndMakeDocument(const std::string& version, const std::string& extension,
                                                               const XcodeReleaseFixture::Options& options = {}) {
        openDocument(version, extension, options);
        return documentFor(ib->url());
    }
    void run(const std::shared_ptr<RouteRecordingDocument>& document, AXIBCommandList commands, bool readonly = false) {
        document->sendCommands(std::move(commands), readonly);
        waitForBatches();
    }
    std::size_t countSleeps(double seconds) const {
        auto sleeps = clock->sleeps();
        return std::size_t(std::count(sleeps.begin(), sleeps.end(), seconds));
    }
    std::size_t journalCount(const std::string& line) const {
        auto lines = journal();
        return std::size_t(std::count(lines.begin(), lines.end(), line));
    }
    static std::shared_ptr<mirelo::AXIBViewProxy> proxyOf(const std::string& id) {
        return std::make_shared<mirelo::AXIBViewProxy>(id);
    }
    static AXIBCommandList labelling(const std::string& id, const std::string& label) {
        return {std::make_shared<mirelo::SetExplicitLabelAXIBCommand>(proxyOf(id), label)};
    }

    plat::ws::SessionEventStream::Scope keys;
    plat::AlertScript alerts{[](const std::string&) {}};
    int coversMade = 0;
};

TEST_F(CommandBatchTest, TheRouteFollowsTheReleaseTheFileAndTheCommands) {
    struct Mix {
        std::string name;
        std::function<AXIBCommandList()> make;
    };
    const std::vector<Mix> mixes = {
        // Accessibility and XML runs.
        {"label", [] { return labelling("Btn-aa-002", "Renamed"); }},
        // One command without an accessibility run.
        {"label+find",
         [] {
             auto list = labelling("Btn-aa-002", "Renamed");
             list.push_back(std::make_shared<mirelo::FindViewWithAccessibilityIdentifierAXIBCommand>("x", nullptr));
             return list;
         }},
        // One command without an XML run.
        {"label+probe",
         [] {
             auto list = labelling("Btn-aa-002", "Renamed");
             list.push_back(std::make_shared<ProbeCommand>());
             return list;
         }},
    };
    struct Expected {
        std::string version, extension, mix, route;
    };
    const std::vector<Expected> table = {
        {"9.4.1", "xib", "label", "xml 1"},        {"9.4.1", "storyboard", "label", "pasteboard 1"},
        {"9.4.1", "xib", "label+find", "xml 2"},   {"9.4.1", "xib", "label+probe", "pasteboard 2"},
        {"10.3", "xib", "label", "accessibility"}, {"10.3", "storyboard", "label", "accessibility"},
        {"10.3", "xib", "label+find", "xml 2"},    {"10.3", "storyboard", "label+find", "pasteboard 2"},
        {"10.3", "xib", "label+probe", "accessibility"},
        {"15.0", "storyboard", "label", "accessibility"},
        {"15.0", "xib", "label+find", "xml 2"},    {"15.0", "storyboard", "label+probe", "accessibility"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.version + " " + row.extension + " " + row.mix);
        auto document = openAndMakeDocument(row.version, row.extension);
        auto mix = std::find_if(mixes.begin(), mixes.end(), [&](const Mix& m) { return m.name == row.mix; });
        coversMade = 0;
        run(document, mix->make());
        const bool accessibility = row.route == "accessibility";
        EXPECT_EQ(document->routes, accessibility ? std::vector<std::string>{} : std::vector<std::string>{row.route});
        EXPECT_EQ(ib->document()->nodes("//*[@id='Btn-aa-002']").front().attribute("userLabel"),
                  accessibility ? "Renamed" : "Twin");
        EXPECT_EQ(coversMade, 1);
        EXPECT_FALSE(mirelo::isRunningIBCommands());
        EXPECT_TRUE(alerts.presented().empty());
    }
}

TEST_F(CommandBatchTest, ADocumentWithoutAFileRunsInProcessWithoutACover) {
    openDocument("12.5", "storyboard");
    auto document = documentFor(std::nullopt);
    auto probe = std::make_shared<ProbeCommand>();
    run(document, {probe, std::make_shared<mirelo::SetExplicitLabelAXIBCommand>(proxyOf("1"), "L")});
    EXPECT_TRUE(probe->ranInProcess);
    EXPECT_FALSE(probe->ranAccessibility);
    EXPECT_EQ(coversMade, 0);
    EXPECT_EQ(journalCount("press Save"), 0u);
    EXPECT_EQ(logged("couldn't find object '1'"), 1u);  // an empty container
    EXPECT_EQ(logged("Starting sendCommands operation"), 1u);

    // An empty list does nothing at all.
    log.clear();
    run(document, {});
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(CommandBatchTest, AReadOnlyQueryIsAnsweredFromTheSavedFile) {
    auto document = openAndMakeDocument("12.5", "storyboard", outlineShownAtStart(false));
    ib->touch();  // unsaved: the batch saves first
    std::vector<std::optional<std::string>> found;
    auto find = [&](const std::string& identifier) {
        return std::make_shared<mirelo::FindViewWithAccessibilityIdentifierAXIBCommand>(
            identifier, [&](auto id) { found.push_back(id); });
    };
    release->journal->lines.clear();
    struct stat saved {};
    run(document, {find("a'b\"c"), find("none")}, true);
    ASSERT_EQ(::stat(filePath.c_str(), &saved), 0);
    EXPECT_EQ(found, (std::vector<std::optional<std::string>>{"Inj-aa-004", std::nullopt}));
    EXPECT_EQ(ib->saves(), 1);
    EXPECT_EQ(journal(), std::vector<std::string>{"press Save"}) << "outline and inspector untouched";
    EXPECT_EQ(coversMade, 0);
    EXPECT_EQ(keys->posted().size(), 0u) << "Save was enabled: no Esc";
    EXPECT_FALSE(mirelo::isRunningIBCommands());

    // Nothing unsaved: Save is pressed after an Esc, and the file is neither written nor touched.
    struct stat again {};
    const auto bytes = readWholeFile(filePath);
    run(document, {find("a'b\"c")}, true);
    ASSERT_EQ(::stat(filePath.c_str(), &again), 0);
    EXPECT_EQ(readWholeFile(filePath), bytes);
    EXPECT_EQ(again.st_mtim.tv_sec, saved.st_mtim.tv_sec);
    EXPECT_EQ(again.st_mtim.tv_nsec, saved.st_mtim.tv_nsec);
    EXPECT_EQ(ib->saves(), 1);
    ASSERT_EQ(keys->posted().size(), 2u);
    EXPECT_EQ(keys->posted()[0].event.keyCode, 53);
    EXPECT_EQ(journalCount("press Save"), 2u);
}

TEST_F(CommandBatchTest, AQueryTheFileCannotAnswerGoesOnByTheNormalRouteOnce) {
    auto document = openAndMakeDocument("10.3", "storyboard");
    std::ofstream(filePath, std::ios::binary | std::ios::trunc) << "<document><unclosed";
    std::vector<std::optional<std::string>> found;
    run(document,
        {std::make_shared<mirelo::FindViewWithAccessibilityIdentifierAXIBCommand>("x", [&](auto id) { found.push_back(id); }),
         std::make_shared<mirelo::FindViewWithExplicitLabelAXIBCommand>("Twin", [&](auto id) { found.push_back(id); })},
        true);
    std::size_t lines = 0;
    for (const auto& m : log.messages()) lines += m.rfind("Couldn't proceed using XML commands: ", 0) == 0;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(document->routes, std::vector<std::string>{"pasteboard 2"});
    EXPECT_TRUE(found.empty()) << "the pasteboard route reports through the commands it runs";
    EXPECT_EQ(coversMade, 1);
}

TEST_F(CommandBatchTest, OutlineAndInspectorAreClosedOnlyWhenTheBatchOpenedThem) {
    for (bool outlineShown : {true, false}) {
        for (bool inspectorShown : {true, false}) {
            SCOPED_TRACE(std::to_string(outlineShown) + std::to_string(inspectorShown));
            auto document = openAndMakeDocument("12.5", "storyboard", outlineShownAtStart(outlineShown));
            release->setInspectorShown(inspectorShown);
            run(document, labelling("Btn-aa-002", "Renamed"));
            EXPECT_EQ(release->outlineShown(), outlineShown);
            EXPECT_EQ(release->inspectorShown(), inspectorShown);
            EXPECT_EQ(journalCount("show outline"), outlineShown ? 0u : 1u);
            EXPECT_EQ(journalCount("hide outline"), outlineShown ? 0u : 1u);
            EXPECT_EQ(journalCount("show inspector"), inspectorShown ? 0u : 1u);
            EXPECT_EQ(journalCount("hide inspector"), inspectorShown ? 0u : 1u);
            EXPECT_EQ(ib->document()->nodes("//*[@id='Btn-aa-002']").front().attribute("userLabel"), "Renamed");
            // A failing route puts them back too.
            document->failRoute = true;
            release->journal->lines.clear();
            run(document, {std::make_shared<mirelo::FindViewWithAccessibilityIdentifierAXIBCommand>("x", nullptr)});
            EXPECT_EQ(release->outlineShown(), outlineShown);
            EXPECT_EQ(release->inspectorShown(), inspectorShown);
            EXPECT_EQ(logged("Editing operation failed: route failed"), 1u);
            log.clear();
        }
    }
    ASSERT_EQ(alerts.presented().size(), 4u);
    EXPECT_EQ(alerts.presented().front().informativeText, mirelo::editingFailedText());
    EXPECT_EQ(alerts.presented().front().buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(alerts.presented().front().style, plat::AlertStyle::Critical);
}

TEST_F(CommandBatchTest, AFailedAccessibilityRunSkipsTheRestAndSaysSoWithoutTheBlank) {
    auto document = openAndMakeDocument("11.3", "storyboard");
    auto probe = std::make_shared<ProbeCommand>();
    auto later = std::make_shared<ProbeCommand>();
    probe->fail = true;
    run(document, {probe, later});
    EXPECT_TRUE(probe->sawFlag);
    EXPECT_FALSE(later->ranAccessibility);
    EXPECT_EQ(logged("Accessibily commands failed: kAXErrorActionUnsupported"), 1u);
    ASSERT_EQ(alerts.presented().size(), 1u);
    const auto text = alerts.presented().front().informativeText;
    EXPECT_EQ(text, mirelo::accessibilityEditingFailedText());
    EXPECT_EQ(text.substr(text.find('\n') + 1, 9), "If the is");
    EXPECT_EQ(mirelo::editingFailedText().substr(text.find('\n') + 1, 4), " If ");
    EXPECT_EQ(alerts.presented().front().messageText, "Orvelt Plugin");
    EXPECT_FALSE(mirelo::isRunningIBCommands());
}

TEST_F(CommandBatchTest, TheScrollPositionIsRestoredOnlyWhenItWasRead) {
    auto document = openAndMakeDocument("12.5", "storyboard");
    auto scroller = std::make_shared<ProbeCommand>();
    scroller->scrollTo = plat::Point{0.9, 0.1};
    clock->clearSleeps();
    run(document, {scroller});
    EXPECT_EQ(ib->horizontalScrollBar->get("AXValue"), plat::Value(0.25));
    EXPECT_EQ(ib->verticalScrollBar->get("AXValue"), plat::Value(0.5));
    EXPECT_EQ(countSleeps(0.2), 1u);

    // The position cannot be read: nothing is put back and nothing waited for.
    ib->horizontalScrollBar->inject(plat::ax::Call::copyAttribute, "AXValue", plat::ax::AXError::failure, 1);
    clock->clearSleeps();
    run(document, {scroller});
    EXPECT_EQ(ib->horizontalScrollBar->get("AXValue"), plat::Value(0.9));
    EXPECT_EQ(countSleeps(0.2), 0u);
}

TEST_F(CommandBatchTest, AnInspectorThatDoesNotAnswerIsTriedSixTimes) {
    auto document = openAndMakeDocument("12.5", "storyboard", outlineShownAtStart(false));
    release->setInspectorShown(false);
    release->inspectorToggle->hang();
    clock->clearSleeps();
    run(document, labelling("Btn-aa-002", "Renamed"));
    EXPECT_EQ(countSleeps(0.5), 5u);
    // The batch is one action: Xcode, found not answering, is waited for once, and its further
    // requests in the batch (the retries, the clean-up) fail at once.
    EXPECT_EQ(countSleeps(plat::ax::kDefaultMessagingTimeout), 1u);
    const auto messages = log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("did not answer accessibility requests") != m.npos; }),
              1);
    EXPECT_EQ(logged("Xcode hung"), 1u);
    EXPECT_EQ(logged("Editing operation failed: kAXErrorCannotComplete"), 1u);
    ASSERT_EQ(alerts.presented().size(), 1u);
    EXPECT_EQ(alerts.presented().front().informativeText.find("\n If the issue persists"), 44u);
    EXPECT_TRUE(release->outlineShown()) << "closing the outline would wait for Xcode again";
    EXPECT_EQ(ib->document()->nodes("//*[@id='Btn-aa-002']").front().attribute("userLabel"), "Twin");
    EXPECT_FALSE(mirelo::isRunningIBCommands());
}

}  // namespace
}  // namespace ibautomation_test
