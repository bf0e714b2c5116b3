#pragma once
// The "Merge assets" window on a design with asset files and a workspace of one project with an
// asset catalog; the window is made through the storyboard registry, as its openers make it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assets/import/ORVAssetController.h"
#include "assets/import/tests/AssetFixtures.h"
#include "cache/ContentPages.h"
#include "dispatch/Dispatch.h"

namespace assetwindowtest {

struct WorkspaceIDE : mirelo::ORVIDEService {
    std::vector<std::string> paths;
    std::vector<std::string> projectPaths() const override { return paths; }
};

struct Outcome {
    int calls = 0;
    std::optional<mirelo::AssetsImportResult> result;
};

class AssetWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt");
        // Earlier tests of the program share the home folder.
        plat::fs::removeItem(mirelo::ORVAssetConfiguration::filePath());
        plat::fs::removeItem(*mirelo::ORVAssetNameConfiguration::filePath("d1"));
        ide->paths = {assettest::projectWithCatalog(folder.path() + "/ws", "App")};
        freshController();
    }

    // A new window from the registry, as the coordinator makes one for each use.
    void freshController() {
        mirelo::ORVAssetController::registerInStoryboard();
        auto board = plat::Storyboard::named(mirelo::kAssetStoryboard);
        controller = board ? board->instantiate<mirelo::ORVAssetController>(mirelo::kAssetIdentifier) : nullptr;
        ASSERT_TRUE(controller);
        controller->ideService = ide;
        controller->loadViewIfNeeded();
        controller->trackUsage = [this](const std::string& event, const std::optional<std::string>& bundleId) {
            usage.push_back(event + ":" + bundleId.value_or("-"));
        };
        outcome = {};
    }
    void withCallback() {
        controller->closeCallback = [this](const mirelo::AssetsImportResult& r) {
            ++outcome.calls;
            outcome.result = r;
        };
    }
    // A page holding asset layers of those names.
    void designWith(const std::vector<std::string>& names) {
        std::vector<mirelo::LayerPtr> children;
        for (const auto& name : names) children.push_back(assettest::layer(name));
        controller->rootLayer = assettest::layer("page", "page", children);
    }
    // Shows the window and runs `whileShown` in its modal run; the window must close.
    void show(std::function<void()> whileShown, const std::vector<mirelo::ORVAssetLocalPtr>& forced = {}) {
        plat::DispatchQueue::main()->async(std::move(whileShown));
        controller->show(design.bundle, forced);
    }
    // Closes the window should a step have left it open, so that the test still ends.
    void closeIfOpen() {
        plat::DispatchQueue::main()->async([shown = controller] {
            if (auto window = shown->view()->window(); window && window->isVisible()) shown->cancelAction(nullptr);
        });
    }
    mirelo::ORVAssetItemPtr row(const std::string& name) const {
        for (const auto& item : controller->assets)
            if (item->localAsset ? item->localAsset->name == name : item->remoteAsset->name == name) return item;
        return nullptr;
    }
    std::string catalog() const { return folder.path() + "/ws/Assets.xcassets"; }

    xcodetest::Folder folder;
    assettest::Design design;
    std::shared_ptr<WorkspaceIDE> ide = std::make_shared<WorkspaceIDE>();
    std::shared_ptr<mirelo::ORVAssetController> controller;
    Outcome outcome;
    std::vector<std::string> usage;
};

}  // namespace assetwindowtest
