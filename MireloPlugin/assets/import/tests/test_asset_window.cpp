#include <gtest/gtest.h>

#include "assets/import/AssetConfiguration.h"
#include "assets/import/tests/AssetWindowFixtures.h"
#include "common/ORVAlertService.h"
#include "reporting/Reporting.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace {

using namespace mirelo;
using namespace assettest;
using namespace assetwindowtest;
using F = ORVAssetScaleFormat;

std::shared_ptr<plat::Button> assetWindowButton(const std::weak_ptr<plat::Button>& button) { return button.lock(); }

TEST(AssetWindowValues, RawValuesOfFormatAndDestination) {
    EXPECT_EQ(assetFormatFromRaw(0), AssetFormat::png);
    EXPECT_EQ(assetFormatFromRaw(1), AssetFormat::pdf);
    EXPECT_EQ(assetFormatFromRaw(2), std::nullopt);
    EXPECT_EQ(assetDestinationFromRaw(1), AssetDestination::all);
    EXPECT_EQ(assetDestinationFromRaw(-1), std::nullopt);
}

TEST_F(AssetWindowTest, NoDesignOrNoAssetsAlertsAndShowsNoWindow) {
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("OK");
    script.answer("OK");
    controller->show(nullptr, std::vector<ORVAssetLocalPtr>{});
    controller->rootLayer = layer("page", "page", {layer("text", "text")});
    controller->show(design.bundle, std::vector<ORVAssetLocalPtr>{});
    const auto shown = script.presented();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].informativeText, "Please open a design to import assets.");
    EXPECT_EQ(shown[1].informativeText, "There are no assets in this design");
    for (const auto& alert : shown) {
        EXPECT_EQ(alert.messageText, kDefaultAlertTitle);
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(alert.style, plat::AlertStyle::Informational);
    }
    EXPECT_FALSE(controller->view()->window()) << "no window was made";
}

// Application-modal (no Xcode workspace window is main): without a completion no Skip and 12
// points beside Cancel; with one, Skip and 102 points, and the close button reports cancelled once.
TEST_F(AssetWindowTest, SkipButtonAndTheCloseButtonReportCancelledOnce) {
    design.png("logo", F::png1x, 8, 8);
    designWith({"logo"});
    show([&] {
        EXPECT_TRUE(controller->skipButton.lock()->isHidden());
        EXPECT_EQ(controller->cancelButtonConstraint.lock()->constant, 12.0);
        auto window = controller->view()->window();
        EXPECT_EQ(window->title(), "Merge assets");
        EXPECT_EQ(window->identifier(), "io.orvelt.AssetController");
        EXPECT_FALSE(window->isSheet());
        EXPECT_EQ(plat::Application::shared().modalWindow(), window);
        window->performClose();
    });
    EXPECT_EQ(outcome.calls, 0);
    withCallback();
    show([&] {
        EXPECT_FALSE(controller->skipButton.lock()->isHidden());
        EXPECT_EQ(controller->cancelButtonConstraint.lock()->constant, 102.0);
        controller->view()->window()->performClose();
    });
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_TRUE(std::holds_alternative<AssetsImportResult::Cancelled>(outcome.result->value));
    EXPECT_FALSE(plat::fs::exists(ORVAssetConfiguration::filePath())) << "the close button saves nothing";
}

// In front of Xcode's workspace window the window is its sheet, in a modal session.
TEST_F(AssetWindowTest, ASheetOfTheWorkspaceWindow) {
    struct WorkspaceWindow : plat::Window {
        using plat::Window::Window;
        std::string className() const override { return "IDEWorkspaceWindow"; }
    };
    auto workspaceWindow = std::make_shared<WorkspaceWindow>(plat::Rect(0, 0, 800, 600));
    workspaceWindow->makeKeyAndOrderFront();
    ASSERT_EQ(plat::Application::shared().mainWindow(), workspaceWindow);
    design.png("logo", F::png1x, 8, 8);
    designWith({"logo"});
    withCallback();
    plat::WindowPtr parent;
    show([&] {
        parent = controller->view()->window()->sheetParent();
        controller->skipAction(nullptr);
    });
    EXPECT_EQ(parent, workspaceWindow);
    EXPECT_FALSE(workspaceWindow->attachedSheet()) << "the sheet ended";
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_TRUE(std::holds_alternative<AssetsImportResult::Skipped>(outcome.result->value));
    workspaceWindow->orderOut();
}

// The coordinator makes a window for each use: once closed, it is freed with its controller.
TEST_F(AssetWindowTest, AClosedWindowIsFreedWithItsController) {
    design.png("logo", F::png1x, 8, 8);
    designWith({"logo"});
    withCallback();
    std::weak_ptr<plat::Window> window;
    show([&] {
        window = controller->view()->window();
        controller->skipAction(nullptr);
    });
    ASSERT_EQ(outcome.calls, 1);
    std::weak_ptr<ORVAssetController> made = controller;
    controller.reset();
    EXPECT_TRUE(made.expired());
    EXPECT_TRUE(window.expired());
}

// Forced rows start ticked with their tick box disabled, the others unticked; unticking all
// keeps the forced ones, so Import stays enabled.
TEST_F(AssetWindowTest, ForcedRowsStayTicked) {
    for (const char* name : {"logo", "icon", "badge"}) design.png(name, F::png1x, 8, 8);
    designWith({"logo", "icon", "badge"});
    auto forced = std::make_shared<ORVAssetLocal>(layer("icon"), *design.bundle);
    withCallback();
    show(
        [&] {
            auto table = controller->assetTableView.lock();
            ASSERT_EQ(controller->assets.size(), 3u);
            const long designColumn = 1;
            for (long r = 0; r < 3; ++r) {
                auto cell = std::dynamic_pointer_cast<ORVAssetDesignCellView>(table->viewAt(designColumn, r, true));
                ASSERT_TRUE(cell);
                const bool isForced = cell->asset->localAsset->name == "icon";
                EXPECT_EQ(cell->assetCheckbox.lock()->isEnabled(), !isForced);
                EXPECT_EQ(cell->assetCheckbox.lock()->state(), isForced ? 1 : 0);
            }
            auto all = assetWindowButton(controller->importAllButton);
            EXPECT_EQ(all->state(), plat::ControlState::Mixed);
            all->setState(plat::ControlState::On);
            controller->selectAllAction(all);
            EXPECT_TRUE(row("logo")->localAsset->selected);
            EXPECT_EQ(all->state(), plat::ControlState::On);
            all->setState(plat::ControlState::Off);
            controller->selectAllAction(all);
            EXPECT_FALSE(row("logo")->localAsset->selected);
            EXPECT_TRUE(row("icon")->localAsset->selected);
            EXPECT_EQ(all->state(), plat::ControlState::Mixed);
            EXPECT_TRUE(assetWindowButton(controller->importButton)->isEnabled());
            // A click on a row's tick box.
            auto cell = std::dynamic_pointer_cast<ORVAssetDesignCellView>(table->viewAt(designColumn, 2, true));
            cell->assetCheckbox.lock()->performClick();
            EXPECT_TRUE(cell->asset->localAsset->selected);
            controller->skipAction(nullptr);
        },
        {forced});
    ASSERT_EQ(outcome.calls, 1);
}

// Cancel and Skip save the switches and the names; Import saves only the names, which the
// coordinator and the library look the written sets up by.
TEST_F(AssetWindowTest, WhatCancelSkipAndImportSave) {
    design.png("logo", F::png1x, 8, 8);
    design.png("logo", F::png2x, 16, 16);
    design.png("logo", F::png3x, 24, 24);
    const auto namesFile = *ORVAssetNameConfiguration::filePath("d1");
    const std::string settingsFile = ORVAssetConfiguration::filePath();
    enum class Close { cancel, skip, import };
    for (auto how : {Close::cancel, Close::skip, Close::import}) {
        SCOPED_TRACE(int(how));
        freshController();
        withCallback();
        designWith({"logo"});
        plat::fs::removeItem(namesFile);
        plat::fs::removeItem(settingsFile);
        show([&] {
            row("logo")->localAsset->name = "brand";
            assetWindowButton(controller->size2xButton)->setState(plat::ControlState::Off);
            if (how == Close::cancel) controller->cancelAction(nullptr);
            if (how == Close::skip) controller->skipAction(nullptr);
            if (how == Close::import) controller->importAction(nullptr);
        });
        ASSERT_EQ(outcome.calls, 1);
        EXPECT_EQ(jq(".[\"id-logo\"]", namesFile), "\"brand\"");
        EXPECT_EQ(plat::fs::exists(settingsFile), how != Close::import);
        if (how != Close::import) {
            EXPECT_EQ(jq(".is2x", settingsFile), "0");
        }
    }
    EXPECT_TRUE(plat::fs::exists(catalog() + "/brand.imageset/brand.png"));
}

// The project's catalog is chosen first; a folder that is no catalog is refused; a chosen catalog
// outside the project is chosen again when the window reopens for the project.
TEST_F(AssetWindowTest, ChoosingACatalogAndReopening) {
    design.bundle->projectId.set(std::string("p-choose"));
    design.png("logo", F::png1x, 8, 8);
    designWith({"logo"});
    const std::string outside = folder.path() + "/elsewhere/Shared.xcassets";
    imageset(outside, "logo.imageset", contentsListing({{"1x", "logo.png"}}));
    writePNG(outside + "/logo.imageset/logo.png", 4, 4);
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    // Before the window runs there is no host for a sheet: the panel and the alert run modally.
    script.answer("Open", {folder.path() + "/elsewhere"});
    script.answer("OK");
    controller->actionChoose(nullptr);
    EXPECT_FALSE(controller->assetCatalogPath) << "a plain folder changes nothing";
    script.answer("Open", {outside});
    show([&] {
        EXPECT_EQ(controller->assetCatalogPath, catalog());
        controller->actionChoose(nullptr);
        plat::DispatchQueue::main()->async([&] {
            EXPECT_EQ(controller->assetCatalogPath, outside);
            EXPECT_EQ(controller->catalogsButton.lock()->itemTitles(),
                      (std::vector<std::string>{"App - Assets.xcassets", "Shared.xcassets"}));
            EXPECT_TRUE(row("logo")->remoteAsset) << "paired with the chosen catalog's set";
            controller->cancelAction(nullptr);
        });
    });
    const auto shown = script.presented();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, plat::PresentedModal::Kind::OpenPanel);
    EXPECT_TRUE(shown[0].canChooseDirectories);
    EXPECT_FALSE(shown[0].canChooseFiles);
    EXPECT_EQ(shown[1].informativeText, "Unsupported file type. Please choose asset catalog.");
    EXPECT_FALSE(shown[1].asSheet);
    EXPECT_TRUE(shown[2].asSheet) << "on the running window";

    freshController();
    designWith({"logo"});
    std::string reopened;
    show([&] {
        reopened = controller->catalogsButton.lock()->titleOfSelectedItem();
        controller->cancelAction(nullptr);
    });
    EXPECT_EQ(reopened, "Shared.xcassets");
}

// A workspace without catalogs chooses none: Import asks for one.
TEST_F(AssetWindowTest, ImportWithoutACatalogAsksForOne) {
    ide->paths.clear();
    design.png("logo", F::png1x, 8, 8);
    designWith({"logo"});
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("OK");
    show([&] {
        EXPECT_FALSE(controller->assetCatalogPath);
        controller->importAction(nullptr);
        closeIfOpen();
    });
    const auto shown = script.presented();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informativeText, "Please choose assets catalog.");
    EXPECT_TRUE(shown[0].asSheet);
}

// PNG at 1x and 3x into the project's catalog: each set lists exactly those files, at their pixel
// sizes; "Done!" closes the window; the usage event carries the design's id.
TEST_F(AssetWindowTest, ImportsPNGAt1xAnd3xIntoTheCatalog) {
    for (const char* name : {"logo", "icon"}) {
        design.png(name, F::png1x, 10, 6);
        design.png(name, F::png2x, 20, 12);
        design.png(name, F::png3x, 30, 18);
    }
    designWith({"logo", "icon"});
    auto& analytics = plat::reporting::AnalyticsClient::shared();
    analytics.reset();
    analytics.start("asset-window-test");
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("OK");
    show([&] {
        assetWindowButton(controller->size2xButton)->setState(plat::ControlState::Off);
        controller->importAction(nullptr);
        closeIfOpen();
    });
    const auto shown = script.presented();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, "Import assets");
    EXPECT_EQ(shown[0].informativeText, "Done!");
    for (const std::string name : {"logo", "icon"}) {
        const std::string set = catalog() + "/" + name + ".imageset/";
        EXPECT_EQ(jq("[.images[] | [.scale, .filename]]", set + "Contents.json"),
                  "[[\"1x\",\"" + name + ".png\"],[\"3x\",\"" + name + "@3x.png\"]]");
        EXPECT_EQ(run("identify -format %wx%h " + shellQuote(set + name + ".png")), "10x6");
        EXPECT_EQ(run("identify -format %wx%h " + shellQuote(set + name + "@3x.png")), "30x18");
        EXPECT_FALSE(plat::fs::exists(set + name + "@2x.png"));
    }
    EXPECT_EQ(usage, std::vector<std::string>{"merged-assets-xc:d1"});
    EXPECT_EQ(analytics.trackedEvents(), std::vector<std::string>{"MergeAssets"});
    analytics.reset();
}

// A ticked asset the writer could not write (here an entry of its name that is no image set, so
// never shown paired; the tests run as root, for whom a read-only catalog is still writable) is
// reported as "Import error!" and left out of the imported names, with or without a completion.
TEST_F(AssetWindowTest, ATickedAssetNotWrittenIsAnImportErrorAndNotImported) {
    design.png("logo", F::png1x, 8, 8);
    design.png("logo", F::png2x, 16, 16);
    design.png("logo", F::png3x, 24, 24);
    design.png("icon", F::png1x, 8, 8);
    writeAll(catalog() + "/icon.imageset", "not a folder");
    for (bool callback : {true, false}) {
        SCOPED_TRACE(callback);
        freshController();
        if (callback) withCallback();
        designWith({"logo", "icon"});
        plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
        script.answer("OK");
        show([&] {
            controller->importAction(nullptr);
            closeIfOpen();
        });
        const auto shown = script.presented();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].messageText, "Import assets");
        EXPECT_EQ(shown[0].informativeText, "Import error!\nNot imported: icon");
        EXPECT_EQ(shown[0].style, plat::AlertStyle::Critical);
        if (!callback) continue;
        ASSERT_EQ(outcome.calls, 1);
        auto imported = std::get_if<AssetsImportResult::Imported>(&outcome.result->value);
        ASSERT_TRUE(imported);
        EXPECT_EQ(imported->assets, std::vector<std::string>{"logo"});
        EXPECT_EQ(imported->destination, catalog());
        EXPECT_EQ(imported->format, AssetFormat::png);
    }
}

// A design asset exported at 1x only, all sizes ticked, into the catalog's set of that name that
// holds 2x and 3x: the scales the design could not give are an import error, not "Done!", and the
// set stays as it was rather than mix the new picture with old ones.
TEST_F(AssetWindowTest, AOneScaleAssetKeepsThePairedSetsOtherScalesListed) {
    design.png("logo", F::png1x, 8, 8);
    const std::string set = imageset(catalog(), "logo.imageset", contentsListing({{"2x", "logo@2x.png"}, {"3x", "logo@3x.png"}}));
    writePNG(set + "/logo@2x.png", 16, 16);
    writePNG(set + "/logo@3x.png", 24, 24);
    designWith({"logo"});
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("OK");
    show([&] {
        for (const auto& box : {controller->size1xButton, controller->size2xButton, controller->size3xButton})
            assetWindowButton(box)->setState(plat::ControlState::On);
        ASSERT_TRUE(row("logo") && row("logo")->remoteAsset && row("logo")->localAsset);
        row("logo")->localAsset->selected = true;
        controller->importAction(nullptr);
        closeIfOpen();
    });
    const auto shown = script.presented();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informativeText, "Import error!\nNot imported: logo");
    EXPECT_EQ(jq("[.images[] | [.scale, .filename]] | sort", set + "/Contents.json"),
              R"([["2x","logo@2x.png"],["3x","logo@3x.png"]])");
    EXPECT_FALSE(plat::fs::exists(set + "/logo.png"));
    EXPECT_EQ(run("identify -format '%w ' " + shellQuote(set + "/logo@2x.png") + " " + shellQuote(set + "/logo@3x.png")),
              "16 24 ");
}

// Fault: 2x ticked for a design exported at 1x alone wrote the 1x and said "Done!". The window
// either writes every ticked scale or reports the asset not imported, with or without a set of
// its name, and the opener hears only the names written.
TEST_F(AssetWindowTest, A2xTickedForA1xDesignIsReportedNotImported) {
    design.png("logo", F::png1x, 8, 8);
    design.png("icon", F::png1x, 8, 8);
    design.png("icon", F::png2x, 16, 16);
    withCallback();
    designWith({"logo", "icon"});
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("OK");
    show([&] {
        for (const auto& box : {controller->size1xButton, controller->size2xButton})
            assetWindowButton(box)->setState(plat::ControlState::On);
        assetWindowButton(controller->size3xButton)->setState(plat::ControlState::Off);
        controller->importAction(nullptr);
        closeIfOpen();
    });
    const auto shown = script.presented();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informativeText, "Import error!\nNot imported: logo");
    EXPECT_EQ(shown[0].style, plat::AlertStyle::Critical);
    EXPECT_EQ(plat::fs::contentsOfDirectory(catalog()), std::vector<std::string>{"icon.imageset"});
    EXPECT_EQ(jq("[.images[] | [.scale, .filename]]", catalog() + "/icon.imageset/Contents.json"),
              R"([["1x","icon.png"],["2x","icon@2x.png"]])");
    ASSERT_EQ(outcome.calls, 1);
    auto imported = std::get_if<AssetsImportResult::Imported>(&outcome.result->value);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->assets, std::vector<std::string>{"icon"});
}

// A scale no design asset has a file of is not offered: its box is off and cannot be ticked, the
// import writes what the design has and says "Done!", and the stored switch stays as it was.
TEST_F(AssetWindowTest, AScaleNoAssetHasIsNotOffered) {
    design.png("logo", F::png1x, 8, 8);
    designWith({"logo"});
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("OK");
    show([&] {
        EXPECT_TRUE(assetWindowButton(controller->size1xButton)->isEnabled());
        EXPECT_EQ(assetWindowButton(controller->size1xButton)->state(), plat::ControlState::On);
        for (const auto& box : {controller->size2xButton, controller->size3xButton}) {
            EXPECT_FALSE(assetWindowButton(box)->isEnabled());
            EXPECT_EQ(assetWindowButton(box)->state(), plat::ControlState::Off);
        }
        controller->importAction(nullptr);
        closeIfOpen();
    });
    ASSERT_EQ(script.presented().size(), 1u);
    EXPECT_EQ(script.presented()[0].informativeText, "Done!");
    EXPECT_EQ(jq("[.images[] | [.scale, .filename]]", catalog() + "/logo.imageset/Contents.json"), R"([["1x","logo.png"]])");

    freshController();
    withCallback();
    designWith({"logo"});
    show([&] { controller->skipAction(nullptr); });
    EXPECT_EQ(jq("[.is1x, .is2x, .is3x]", ORVAssetConfiguration::filePath()), "[1,1,1]");
}

// Changing the format or show-all re-ticks every shown row; the PDF format lists only assets with
// a PDF and hides the sizes; with no row the table hides, import-all shows on, Import is disabled.
TEST_F(AssetWindowTest, FormatAndShowAllRebuildTheRows) {
    design.png("logo", F::png1x, 8, 8);
    writePDF(design.file("icon", F::pdf), 8, 8);
    imageset(catalog(), "spare.imageset", contentsListing({{"1x", "spare.png"}}));
    writePNG(catalog() + "/spare.imageset/spare.png", 4, 4);
    designWith({"logo", "icon"});
    withCallback();
    show([&] {
        auto names = [&] {
            std::vector<std::string> out;
            for (const auto& item : controller->assets)
                out.push_back(item->localAsset ? item->localAsset->name : "(" + item->remoteAsset->name + ")");
            return out;
        };
        EXPECT_EQ(names(), (std::vector<std::string>{"logo", "(spare)"})) << "show-all is on by default";
        auto showAll = assetWindowButton(controller->showAllButton);
        showAll->setState(plat::ControlState::Off);
        controller->showAllAction(showAll);
        EXPECT_EQ(names(), std::vector<std::string>{"logo"});
        row("logo")->localAsset->selected = false;
        controller->formatControl.lock()->performClickOnSegment(1);
        EXPECT_EQ(controller->format, AssetFormat::pdf);
        EXPECT_TRUE(controller->sizeView.lock()->isHidden());
        EXPECT_EQ(names(), std::vector<std::string>{"icon"});
        controller->formatControl.lock()->performClickOnSegment(0);
        EXPECT_TRUE(row("logo")->localAsset->selected) << "re-ticked";
        plat::fs::removeItem(design.file("logo", F::png1x));
        controller->rootLayer = nullptr;
        controller->localAssets.clear();
        controller->refresh();
        EXPECT_TRUE(controller->assets.empty());
        EXPECT_TRUE(controller->assetScrollView.lock()->isHidden());
        EXPECT_EQ(assetWindowButton(controller->importAllButton)->state(), plat::ControlState::On);
        EXPECT_FALSE(assetWindowButton(controller->importButton)->isEnabled());
        controller->skipAction(nullptr);
    });
    ASSERT_EQ(outcome.calls, 1);
}

}  // namespace
