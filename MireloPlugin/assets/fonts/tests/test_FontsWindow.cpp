/*
 * Takes the font import window from opening to closing and checks what it shows, writes and
 * reports. show() blocks in a modal loop, so a test queues its actions on the main queue
 * beforehand; they run while the window is up and must lead to its closing, or the call would not
 * return. A result reaches the test through closeCallback, which fills `outcome`, to be read after
 * show() is back. Projects are added to the fixture's IDE service before show(). After an import a
 * test may queue a cancel as well, so that a window left open ends in a failed check and not in a
 * hang.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "assets/fonts/FontsViewController.h"
#include "assets/fonts/tests/FontFixtures.h"
#include "reporting/Reporting.h"
#include "testing/TestSupport.h"
#include "testing/service/FileRoutes.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace mirelo;
using namespace fonttest;

namespace {

// A brand book under `id` whose one font, DejaVu Sans, the stand-in serves from "/files".
std::shared_ptr<MireloProjectBrandbook> servedBrandbook(const std::string& id, const orvtest::StandInService& service) {
    auto b = std::make_shared<MireloProjectBrandbook>();
    b->id = id;
    // Built through fromJSON, so the keys the application reads from a brand book are exercised
    // too, not only the fields.
    b->fonts = {MireloProjectBrandFont::fromJSON({{"fileName", "DejaVuSans.ttf"},
                                                  {"url", service.baseURL() + "/files/DejaVuSans.ttf"},
                                                  {"postScriptName", kServedPostScriptName}})};
    return b;
}

// Counts the calls as well as keeping the last result, because a window that reported twice would
// otherwise go unnoticed.
struct Outcome {
    int calls = 0;
    std::optional<FontsImportResult> result;
};

class FontsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeDataFolder();
        controller = std::make_shared<FontsViewController>();
        // Set before the view loads and before show(), so the controller never works without a
        // workspace service.
        controller->ideService = ide;
        controller->loadViewIfNeeded();
    }
    // Only adds paths. The controller shares the same service object, so projects added after
    // SetUp are seen when the window opens.
    void workspace(const std::vector<FixtureProject>& projects) {
        for (const auto& p : projects) ide->paths.push_back(p.xcodeproj);
    }
    // Optional on purpose: without a callback the window hides its skip button and a successful
    // import ends with an alert.
    void withCallback() {
        controller->closeCallback = [this](const FontsImportResult& r) {
            ++outcome.calls;
            outcome.result = r;
        };
    }
    // Shows the window and runs `whileShown` in its modal loop; the window must close.
    void show(std::vector<FontItemPtr> fonts, std::shared_ptr<MireloProjectBrandbook> book,
              std::function<void()> whileShown) {
        // Queued before show(), which does not return while the window is open. The block
        // therefore runs inside the modal loop.
        plat::DispatchQueue::main()->async(std::move(whileShown));
        controller->show(std::move(fonts), std::move(book), {});
    }
    // "none" means no group is selected, "?" a selected group without a display name, so the two
    // cases stay apart in a failure message.
    std::string initialGroup() const {
        auto g = controller->outlineDataSource->selectedGroup;
        return g ? g->displayName().value_or("?") : "none";
    }

    // A new window controller, as each creator makes one.
    void freshController() {
        controller = std::make_shared<FontsViewController>();
        controller->ideService = ide;
        controller->loadViewIfNeeded();
        // Clears the calls of an earlier round. The new controller has no closeCallback either,
        // until withCallback() is called again.
        outcome = {};
    }

    std::shared_ptr<FixtureIDEService> ide = std::make_shared<FixtureIDEService>();
    std::shared_ptr<FontsViewController> controller;
    xcodetest::Folder folder;
    Outcome outcome;
};

TEST_F(FontsWindowTest, InitialGroupSkipButtonAndTitleBarClose) {
    auto one = writeFixtureProject(folder.path(), "App", 1);
    workspace({one});
    std::vector<std::string> seen;
    // Without a close callback: no skip button, 12 points beside cancel.
    show({}, nullptr, [&] {
        // The group is read while the window is up, as the choice is made on opening.
        seen.push_back(initialGroup());
        EXPECT_TRUE(controller->skipButton.lock()->isHidden());
        EXPECT_EQ(controller->cancelButtonConstraint.lock()->constant, 12.0);
        auto window = controller->view()->window();
        EXPECT_EQ(window->title(), "Merge fonts");
        EXPECT_EQ(window->identifier(), "io.orvelt.FontsController");
        // With no fonts listed nothing can be checked, so there is nothing to import.
        EXPECT_FALSE(controller->importButton.lock()->isEnabled());
        window->performClose();
    });
    // A group holding a ".ttf" wins; the title bar's close reports cancelled once.
    addFontResource(one.xcodeproj, "App", kServedFontPath, "Brand.ttf", {"T1"});
    withCallback();
    show({}, nullptr, [&] {
        seen.push_back(initialGroup());
        EXPECT_FALSE(controller->skipButton.lock()->isHidden());
        EXPECT_EQ(controller->cancelButtonConstraint.lock()->constant, 102.0);
        controller->view()->window()->performClose();
    });
    // "Fonts" is first chosen by its name. Once "App" holds "Brand.ttf" it wins, even though
    // "Fonts" is still there.
    EXPECT_EQ(seen, (std::vector<std::string>{"Fonts", "App"}));
    // The first window closed before the callback was set, so only the second one counts.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(std::holds_alternative<FontsImportResult::Cancelled>(outcome.result->value));
}

TEST_F(FontsWindowTest, ProjectOrderGoesBeforePreferredNames) {
    // First has no group "Fonts" and no font file, only the less preferred "Resources".
    auto first = writeFixtureProject(folder.path(), "First", 1, {}, {"First", "Resources"});
    auto second = writeFixtureProject(folder.path(), "Second", 1);
    // Second would win on both counts, with a group "Fonts" and a ".ttf" in it, so "Resources"
    // below can only come from the order of the projects.
    addFontResource(second.xcodeproj, "Fonts", kServedFontPath, "Brand.ttf", {"T1"});
    workspace({first, second});
    std::string group, project;
    withCallback();
    show({}, nullptr, [&] {
        group = initialGroup();
        project = displayName(*controller->targetsDataSource->project);
        controller->actionSkip(nullptr);
    });
    EXPECT_EQ(group, "Resources");
    EXPECT_EQ(project, "First");
    EXPECT_TRUE(std::holds_alternative<FontsImportResult::Skipped>(outcome.result->value));
}

TEST_F(FontsWindowTest, ImportAlerts) {
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    // One answer for each expected alert. An alert beyond these two would fail the test through
    // the handler above.
    script.answer("OK");
    script.answer("OK");
    auto font = FontItem::initWithJSON({{"name", "Roboto"}});
    show({font}, nullptr, [&] {
        // Without a brand book nothing is checked.
        controller->actionImport(nullptr);
        // Checked, but the workspace has no project and so no group.
        font->setIsChecked(1);
        controller->actionImport(nullptr);
        // Neither import closes the window, so this cancel is what lets show() return.
        plat::DispatchQueue::main()->async([&] { controller->actionCancel(nullptr); });
    });
    auto shown = script.presented();
    // Checking the count first keeps the indexing below within bounds.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].informativeText, "Please choose fonts.");
    EXPECT_EQ(shown[0].style, plat::AlertStyle::Informational);
    EXPECT_EQ(shown[1].messageText, "Import fonts");
    EXPECT_EQ(shown[1].informativeText, "Please select a group in the project tree");
    EXPECT_EQ(shown[1].style, plat::AlertStyle::Critical);
}

TEST_F(FontsWindowTest, ImportIntoTwoOfThreeTargets) {
    orvtest::StandInService service;
    ASSERT_TRUE(service.start());
    auto files = orvtest::FileRoutes::install(service);
    const std::string fontBytes = xcodetest::readAll(kServedFontPath);
    files->setFile("/files/DejaVuSans.ttf", {200, "font/ttf", fontBytes});
    auto project = writeFixtureProject(folder.path(), "App", 3);
    workspace({project});
    auto b = servedBrandbook("b1", service);
    auto served = FontItem::initWithJSON({{"name", "DejaVu"}, {"info", {{"postScriptName", "DejaVuSans"}}}});
    // Has no name at the top level and a number where "info" should have a string, so the row must
    // cope with unusable input. It matches no brand font and stays "Missing".
    auto unnamed = FontItem::initWithJSON({{"info", {{"name", 3}}}});
    // Enough rows to fill the table.
    std::vector<FontItemPtr> listed = {served, unnamed};
    for (int i = 0; i < 6; ++i) listed.push_back(FontItem::initWithJSON({{"name", "Other " + std::to_string(i)}}));
    std::vector<std::string> usage;
    controller->trackUsage = [&](const std::string& event) { usage.push_back(event); };
    withCallback();
    // Keeps the loading panel on screen until the first picture has been taken.
    files->hold();
    const std::string during = folder.path() + "/during.png", after = folder.path() + "/after.png";
    // Bounds the polling below. After 20 seconds the test goes on, and its checks fail instead of
    // the loop running for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Puts itself back on the main queue until the panel is hidden. Waiting in place would block
    // the loop that finishes the download. It is a std::function because the lambda has to name
    // itself.
    std::function<void()> whenLoaded = [&] {
        if (!controller->loadingView.lock()->isHidden() && std::chrono::steady_clock::now() < deadline) {
            plat::DispatchQueue::main()->async(whenLoaded);
            return;
        }
        ASSERT_TRUE(controller->view()->window()->savePNG(after));
        EXPECT_EQ(served->status(), "Downloaded");
        EXPECT_EQ(unnamed->status(), "Missing");
        auto source = controller->targetsDataSource;
        // Cleared first, so that exactly T1 and T3 are chosen, whatever was selected when the
        // window opened.
        source->selectedTargets.clear();
        // Looked up in the data source's own project, so the selection holds that project's target
        // objects and not those of another opened copy.
        source->selectedTargets.insert(xcodetest::targetNamed(*source->project, "T1"));
        source->selectedTargets.insert(xcodetest::targetNamed(*source->project, "T3"));
        controller->actionImport(nullptr);
        // Should the import have kept the window open, the test still ends.
        plat::DispatchQueue::main()->async([&] {
            if (outcome.calls == 0) controller->actionCancel(nullptr);
        });
    };
    plat::Size size;
    show(listed, b, [&] {
        // Read while the window is up and kept for the comparison with the pictures after it has
        // closed.
        size = controller->view()->window()->frame().size;
        ASSERT_TRUE(controller->view()->window()->savePNG(during));
        EXPECT_EQ(initialGroup(), "Fonts");
        // Released only after the first picture and the check of the group, so both see the window
        // still loading.
        files->release();
        whenLoaded();
    });
    // With a close callback: no "Done!" alert (no presenter answer is queued), the result at once.
    ASSERT_EQ(outcome.calls, 1);
    auto imported = std::get_if<FontsImportResult::Imported>(&outcome.result->value);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->fonts, std::vector<std::string>{"DejaVuSans"});
    // The destination is the folder of the selected group, not the path of the copied file.
    EXPECT_EQ(imported->destination, project.folder + "/Fonts");
    EXPECT_EQ(usage, std::vector<std::string>{"merged-fonts-xc"});

    const std::string copied = project.folder + "/Fonts/DejaVuSans.ttf";
    // cmp prints nothing for equal files and returns success, so the output is just the word from
    // echo; any difference would change it.
    EXPECT_EQ(xcodetest::run("cmp " + xcodetest::shellQuote(copied) + " " + xcodetest::shellQuote(kServedFontPath) +
                             " && echo same"),
              "same\n");
    // Index 1 is T2, the one target that was not chosen. Its list must still lack the file.
    for (int t = 0; t < 3; ++t) {
        auto fonts = xcodetest::plistlibRead(project.infoPlists[t]).as_object().at("UIAppFonts").as_array();
        bool listed = std::find(fonts.begin(), fonts.end(), boost::json::value("DejaVuSans.ttf")) != fonts.end();
        EXPECT_EQ(listed, t != 1) << "T" << t + 1;
    }
    // Reads the saved project file back, so the checks do not depend on the objects the import
    // itself worked with.
    auto dump = xcodetest::peerDump(project.xcodeproj + "/project.pbxproj");
    std::string reference;
    // Finds the id of the file's object by its path. Many objects have no "path", and at() throws
    // on a missing key, so its presence is tested first.
    for (const auto& [key, object] : dump.at("objects").as_object())
        if (object.as_object().if_contains("path") && object.at("path") == "DejaVuSans.ttf") reference = key;
    ASSERT_FALSE(reference.empty());
    for (const char* target : {"T1", "T2", "T3"}) {
        bool resource = false;
        // An entry is a pair of phase type and file id. Both must fit, as the file should be in
        // the resources phase and not merely somewhere in the target.
        for (const auto& entry : dump.at("targets").at(target).as_array())
            resource |= entry.as_array()[0] == "PBXResourcesBuildPhase" && entry.as_array()[1] == boost::json::value(reference);
        // Together with the Info.plist check above this shows that the import sets both halves of
        // an installed font, and for the chosen targets only.
        EXPECT_EQ(resource, std::string(target) != "T2") << target;
    }
    // A new pass over the same fonts.
    controller->targetsDataSource->project = openXcodeProject(project.xcodeproj);
    controller->refreshStatuses({served}, b);
    // T1 and T3 hold the font and T2 does not. The file is still on disk from the first pass, so
    // there is no download to wait for.
    EXPECT_EQ(served->status(), "Partly imported");

    // Both pictures at the window's size; the table's centre shows the grey loading panel, then
    // a white font row.
    const std::string expected = std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
    // The table's scroll view is the import panel's first view; the title bar is on top.
    auto tableFrame = controller->importView.lock()->subviews().at(0)->frame();
    // The frame lies below the title bar while the picture includes it, so its height is added to
    // y. A point at the table's centre is covered by the panel first and by a row later.
    int x = int(tableFrame.midX()), y = int(plat::Window::kTitleBarHeight + tableFrame.midY());
    for (const auto& png : {during, after})
        EXPECT_EQ(xcodetest::run("identify -format %wx%h " + xcodetest::shellQuote(png)), expected);
    // The first eight characters, "235,235,", cover red and green only; the rest of the pixel is
    // left open. The white row below is compared in full.
    EXPECT_EQ(orvtest::pngPixel(during, x, y).substr(0, 8), "235,235,");
    EXPECT_EQ(orvtest::pngPixel(after, x, y), "255,255,255,255");
}

// The result names each font by its PostScript name, else its original name, else "Unknown"; a
// group with no folder on disk (here a file sits at its path) gives no destination; with a close
// callback no "Done!" alert is shown.
TEST_F(FontsWindowTest, ImportedNamesFallBackAndAGroupWithoutAFolderHasNoDestination) {
    auto project = writeFixtureProject(folder.path(), "App", 1);
    // A plain file takes the place where the group's folder would be, so the group exists in the
    // project but has no directory.
    xcodetest::writeAll(project.folder + "/Fonts", "not a folder");
    workspace({project});
    // No answer is queued, so whichever alert appears fails the test.
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << "unexpected alert: " << failure; });
    auto& analytics = plat::reporting::AnalyticsClient::shared();
    // The client is shared by the whole process, so events of earlier tests are dropped here and
    // those of this test at the end.
    analytics.reset();
    analytics.start("fonts-window-test");
    std::vector<std::string> usage;
    controller->trackUsage = [&](const std::string& event) { usage.push_back(event); };
    withCallback();
    // One item for each step of the fallback: a PostScript name, only a name, and neither. The
    // style is not part of the result, as "Light" does not show up in the second name.
    const std::vector<FontItemPtr> fonts = {
        FontItem::initWithJSON({{"name", "Roboto"}, {"info", {{"postScriptName", "Roboto-Bold"}}}}),
        FontItem::initWithJSON({{"name", "Roboto"}, {"style", "Light"}}),
        FontItem::initWithJSON({{"style", "Bold"}}),
    };
    show(fonts, nullptr, [&] {
        EXPECT_EQ(initialGroup(), "Fonts");
        // Without a brand book the pass checks nothing, so the rows are ticked by hand.
        for (const auto& font : fonts) font->setIsChecked(1);
        controller->actionImport(nullptr);
        plat::DispatchQueue::main()->async([&] {
            if (outcome.calls == 0) controller->actionCancel(nullptr);
        });
    });
    EXPECT_TRUE(script.presented().empty()) << "no alert, \"Done!\" included";
    ASSERT_EQ(outcome.calls, 1);
    auto imported = std::get_if<FontsImportResult::Imported>(&outcome.result->value);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->fonts, (std::vector<std::string>{"Roboto-Bold", "Roboto", "Unknown"}));
    EXPECT_EQ(imported->destination, "");
    EXPECT_EQ(usage, std::vector<std::string>{"merged-fonts-xc"});
    // The import is reported twice, under different names: "merged-fonts-xc" to the controller's
    // hook and "MergeFonts" to the shared client.
    EXPECT_EQ(analytics.trackedEvents(), std::vector<std::string>{"MergeFonts"});
    analytics.reset();
}

// Without a close callback a successful import says "Done!" and the window closes once it is
// dismissed; a failed one says "Import error!" and then reports the writer's error. A click on a
// mixed check box leaves it two states and enables the import button.
TEST_F(FontsWindowTest, DoneOrImportErrorAlertsThenTheWindowCloses) {
    auto project = writeFixtureProject(folder.path(), "App", 1);
    workspace({project});
    // The first row has a readable font and no callback, the second a path without a file and a
    // callback, so success and failure each meet the way of closing they are tested with.
    const struct {
        bool callback;
        std::string filePath;
        std::string message;
        plat::AlertStyle style;
    } rows[] = {
        {false, kServedFontPath, "Done!", plat::AlertStyle::Informational},
        {true, folder.path() + "/gone.ttf", "Import error!\n" + folder.path() + "/gone.ttf: the font's file is not there",
         plat::AlertStyle::Critical},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        // The callback and the closed window belong to the old controller, so each row starts with
        // a new one.
        freshController();
        std::vector<std::string> usage;
        controller->trackUsage = [&](const std::string& event) { usage.push_back(event); };
        if (row.callback) withCallback();
        plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << "unexpected alert: " << failure; });
        // Exactly one alert per row is expected, and closing waits until it is answered.
        script.answer("OK");
        auto font = FontItem::initWithJSON({{"name", "DejaVu"}, {"info", {{"postScriptName", "DejaVuSans"}}}});
        show({font}, nullptr, [&] {
            auto button = controller->importButton.lock();
            // There is no brand book and so no download to fill in the path; the test does it in
            // its place.
            font->filePath = row.filePath;
            // The box stands for a row's check box but is not tied to the item, so the test sets
            // the item's state itself before each call.
            auto box = std::make_shared<plat::Button>(plat::Rect(0, 0, 20, 20));
            box->setButtonType(plat::ButtonType::Switch);
            box->setAllowsMixedState(true);
            font->setIsChecked(0);
            controller->checkboxValueChanged(box);
            EXPECT_FALSE(box->allowsMixedState()) << "a clicked box only goes on and off";
            // The button follows the state of the items, not that of the box: the only font is at
            // 0.
            EXPECT_FALSE(button->isEnabled()) << "nothing checked";
            // The mixed state, as a font has that only some targets hold.
            font->setIsChecked(-1);
            controller->checkboxValueChanged(box);
            EXPECT_TRUE(button->isEnabled()) << "mixed counts as checked";
            controller->actionImport(nullptr);
            // Should the window stay open, the test still ends.
            plat::DispatchQueue::main()->async([shown = controller] {
                if (auto window = shown->view()->window(); window && window->isVisible()) shown->actionCancel(nullptr);
            });
        });
        auto shown = script.presented();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].messageText, "Import fonts");
        EXPECT_EQ(shown[0].informativeText, row.message);
        EXPECT_EQ(shown[0].style, row.style);
        // The alert hangs on the import window, so that window must still be open when the alert
        // appears.
        EXPECT_TRUE(shown[0].asSheet);
        EXPECT_EQ(usage, std::vector<std::string>{"merged-fonts-xc"});
        if (row.callback) {
            ASSERT_EQ(outcome.calls, 1);
            auto failed = std::get_if<FontsImportResult::Failed>(&outcome.result->value);
            ASSERT_TRUE(failed);
            // The callback gets the import service's own error, the one whose text the alert
            // showed, and not a general one.
            EXPECT_EQ(failed->error.domain, MireloImportServiceError::kDomain);
        } else {
            // Without a callback there is no result to look at, so the copied file stands as proof
            // of the import.
            EXPECT_TRUE(plat::fs::exists(project.folder + "/Fonts/DejaVuSans.ttf"));
        }
    }
}

// The loading panel's Cancel closes the window as cancelled and cancels the downloads, which end
// as failures: the font stays "Missing" and nothing is stored.
TEST_F(FontsWindowTest, CancellingWhileLoadingEndsTheDownloads) {
    orvtest::StandInService service;
    ASSERT_TRUE(service.start());
    auto files = orvtest::FileRoutes::install(service);
    files->setFile("/files/DejaVuSans.ttf", {200, "font/ttf", xcodetest::readAll(kServedFontPath)});
    // Stays held until after the cancel, so the download cannot finish by itself first.
    files->hold();
    auto b = servedBrandbook("b6", service);
    auto font = FontItem::initWithJSON({{"name", "DejaVu"}, {"info", {{"postScriptName", "DejaVuSans"}}}});
    withCallback();
    show({font}, b, [&] {
        EXPECT_FALSE(controller->loadingView.lock()->isHidden());
        // One action does two things: it closes the window, which ends show(), and it cancels the
        // running downloads.
        controller->actionCancelLoading(nullptr);
    });
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_TRUE(std::holds_alternative<FontsImportResult::Cancelled>(outcome.result->value));
    // The reply is still held here, so the list can only become empty through the cancel. The
    // ending arrives later than the close, hence the pumping.
    EXPECT_TRUE(orvtest::pumpUntil([&] { return controller->activeDownloads().empty(); })) << "the download ended";
    // Released before the last checks, so a reply that comes too late would show up in them.
    files->release();
    EXPECT_EQ(font->status(), "Missing");
    EXPECT_FALSE(font->isEnabled);
    EXPECT_FALSE(plat::fs::exists(plat::fs::homeFolder() + "/.orvelt/brandbooks/b6/DejaVuSans.ttf"));
}

// The coordinator makes a window for each use: once closed, it is freed with its controller.
TEST_F(FontsWindowTest, AClosedWindowIsFreedWithItsController) {
    withCallback();
    // Weak, so that watching the window does not keep it alive.
    std::weak_ptr<plat::Window> window;
    show({}, nullptr, [&] {
        window = controller->view()->window();
        controller->actionSkip(nullptr);
    });
    ASSERT_EQ(outcome.calls, 1);
    // The fixture holds the controller too, so its reference is dropped before looking. A cycle
    // between window, view and controller would keep both pointers from expiring.
    std::weak_ptr<FontsViewController> made = controller;
    controller.reset();
    EXPECT_TRUE(made.expired());
    EXPECT_TRUE(window.expired());
}

// In front of Xcode's workspace window the import window is its sheet; closing ends the sheet.
TEST_F(FontsWindowTest, ASheetOfTheWorkspaceWindow) {
    // The workspace window is known by its class name, so overriding className() is enough to
    // stand in for Xcode's.
    struct WorkspaceWindow : plat::Window {
        using plat::Window::Window;
        std::string className() const override { return "IDEWorkspaceWindow"; }
    };
    auto workspaceWindow = std::make_shared<WorkspaceWindow>(plat::Rect(0, 0, 800, 600));
    workspaceWindow->makeKeyAndOrderFront();
    // The import window looks for its parent when it opens, so this one has to be the main window
    // before show().
    ASSERT_EQ(plat::Application::shared().mainWindow(), workspaceWindow);
    withCallback();
    plat::WindowPtr parent;
    show({}, nullptr, [&] {
        // Read while the sheet is up, as the link to the parent ends with it.
        parent = controller->view()->window()->sheetParent();
        controller->actionSkip(nullptr);
    });
    EXPECT_EQ(parent, workspaceWindow);
    EXPECT_FALSE(workspaceWindow->attachedSheet()) << "the sheet ended";
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_TRUE(std::holds_alternative<FontsImportResult::Skipped>(outcome.result->value));
    // Takes the window off screen, so that a later test does not open its import window as a sheet
    // of it.
    workspaceWindow->orderOut();
}

}  // namespace
