#pragma once
// The library lists beside a canvas: a design's root on a projection whose outline leads to a
// preview panel and a plugin with an Xcode project, as the window wires them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/import/tests/AssetFixtures.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "testing/TestSupport.h"
#include "viewer/LayerProjection.h"
#include "viewer/PreviewPanelController.h"
#include "viewer/tests/ViewerFixtures.h"

namespace librarytest {

// The Xcode window's service: the projects it names.
struct ProjectsService : mirelo::ORVIDEService {
    std::vector<std::string> paths;
    std::vector<std::string> projectPaths() const override { return paths; }
};

// The window's plugin as the preview panel holds it; also the plugin of its Xcode window.
struct WindowPlugin : mirelo::PreviewPanelPlugin, mirelo::XcodeProjectPlugin {
    std::shared_ptr<ProjectsService> ide = std::make_shared<ProjectsService>();
    bool hasAccount() const override { return false; }
    mirelo::MireloColorMode colorMode() const override { return mirelo::MireloColorMode::rgba; }
    void setColorMode(mirelo::MireloColorMode) override {}
    std::shared_ptr<mirelo::ORVIDEService> ideService() const override { return ide; }
};

// The preview panel, recording the layers it was asked to show in the inspector.
struct InspectingPanel : mirelo::PreviewPanelController {
    std::vector<mirelo::LayerPtr> shown;
    void showLayer(const mirelo::LayerPtr& layer) override { shown.push_back(layer); }
};

struct Outline : mirelo::CanvasLayersOutline {
    std::shared_ptr<mirelo::CanvasPreviewPanel> panel;
    std::shared_ptr<mirelo::CanvasPreviewPanel> previewPanel() const override { return panel; }
    std::shared_ptr<mirelo::CanvasLibrary> libraryController() const override { return nullptr; }
};

// A 400 x 400 iOS design of one shape on a canvas, with the panel and plugin of its window.
struct Canvas {
    mirelo::LayerPtr root = viewertest::makeLayer("ios", 0, 0, 400, 400);
    std::shared_ptr<mirelo::LayerProjection> projection = mirelo::LayerProjection::make();
    std::shared_ptr<WindowPlugin> plugin = std::make_shared<WindowPlugin>();
    std::shared_ptr<InspectingPanel> panel = std::make_shared<InspectingPanel>();
    std::shared_ptr<Outline> outline = std::make_shared<Outline>();
    std::shared_ptr<plat::ScrollView> scroll;

    Canvas() {
        // The canvas is built only for a root with something to draw.
        viewertest::makeLayer("shapeLayer", 10, 10, 60, 60, root);
        scroll = projection->makeScrollView(root, plat::Rect(0, 0, 400, 400));
        outline->panel = panel;
        projection->setLayerTreeController(outline);
        panel->mireloPlugin = plugin;
    }
    std::shared_ptr<mirelo::LayerImageView> image() const { return projection->imageView(); }
};

}  // namespace librarytest
