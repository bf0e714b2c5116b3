#pragma once
// The window's plugin and content controller as the canvas reaches them, for the drop and conflict
// tests: a plugin whose Xcode service the test gives, and a content controller with the open
// project, design, panel and fonts the test gives.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/MireloCanvasController.h"

namespace viewertest {

struct XcodeWindowHost : mirelo::CanvasPluginHost {
    std::shared_ptr<mirelo::ORVIDEService> service;
    std::shared_ptr<mirelo::AuthController> auth() const override { return nullptr; }
    bool isServiceReachable() const override { return true; }
    std::shared_ptr<plat::Window> mainWindow() const override { return nullptr; }
    std::shared_ptr<mirelo::ORVIDEService> ideService() const override { return service; }
};

struct NoDesignFonts : mirelo::FontInspectorDelegate {
    std::vector<mirelo::FontItemPtr> openDesignFonts() const override { return {}; }
};

struct OpenDesignContent : mirelo::CanvasContentController {
    std::shared_ptr<mirelo::CanvasPreviewPanel> panel;
    mirelo::MireloBundleItemPtr design;
    mirelo::MireloProjectItemPtr project = std::make_shared<mirelo::MireloProjectItem>(
        "p1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt);
    std::shared_ptr<mirelo::FontInspectorDelegate> fonts = std::make_shared<NoDesignFonts>();

    std::shared_ptr<mirelo::CanvasPreviewPanel> canvasPreviewPanel() const override { return panel; }
    mirelo::MireloBundleItemPtr openDesign() const override { return design; }
    mirelo::MireloProjectItemPtr openProject() const override { return project; }
    std::optional<std::vector<mirelo::MireloBundleItemPtr>> browserDesigns() const override {
        return std::nullopt;
    }
    void openBundle(const mirelo::MireloBundleItemPtr&) override {}
    void importAssets() override {}
    void importFonts() override {}
    void trackUsage(const std::string&, const mirelo::MireloBundleItemPtr&) override {}
    bool isSpotChatVisible() const override { return false; }
    void setVersionButtonTitle(const std::string&) override {}
    void endSessionForAccountError() override {}
    std::shared_ptr<mirelo::FontInspectorDelegate> fontProvider() const override { return fonts; }
};

}  // namespace viewertest
