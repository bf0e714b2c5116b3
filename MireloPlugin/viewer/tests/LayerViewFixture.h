/*
 * Mounts a two-layer design in a window and lets a test work it with the mouse in design
 * coordinates. The constructor writes and loads the fixture, configures the controller, builds the
 * scroll view and attaches the recording outline, then empties the lists that this setup may have
 * filled. The mouse methods turn a design point into a window location through at() and send the
 * event through the shared application. What the canvas reports back lands in the vectors of the
 * outline's panel and library, in call order.
 */
#pragma once
// The fixture design on a canvas in a window, with a preview panel and a library that record what
// the canvas hands them, and synthetic events sent through the application.
#include <memory>
#include <string>
#include <vector>

#include "model/DesignFile.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "viewer/LayerProjection.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/tests/ViewerFixtures.h"

namespace viewertest {

// selectedLayer() stays null whatever setSelectedLayer() is given, while spots() hands back the
// list last set.
struct RecordingPanel : mirelo::CanvasPreviewPanel {
    std::vector<std::vector<mirelo::LayerPtr>> shown;
    std::vector<mirelo::MireloSpotItemPtr> held;
    std::vector<mirelo::MireloSpotItemPtr> chatsOpened;
    int chatsClosed = 0;
    void showLayers(const std::vector<mirelo::LayerPtr>& layers) override { shown.push_back(layers); }
    std::vector<mirelo::LayerPtr> inspected;
    void selectLayer(const mirelo::LayerPtr& layer) override { inspected.push_back(layer); }
    mirelo::LayerPtr selectedLayer() const override { return nullptr; }
    void setSelectedLayer(const mirelo::LayerPtr&) override {}
    std::vector<mirelo::MireloSpotItemPtr> spots() const override { return held; }
    void setSpots(std::vector<mirelo::MireloSpotItemPtr> spots) override { held = std::move(spots); }
    void showSpotChat(const mirelo::MireloSpotItemPtr& spot, const std::shared_ptr<plat::View>&) override {
        chatsOpened.push_back(spot);
    }
    void closeSpotChat() override { ++chatsClosed; }
};

struct RecordingLibrary : mirelo::CanvasLibrary {
    std::vector<std::vector<mirelo::LayerPtr>> selected;
    void selectLayers(const std::vector<mirelo::LayerPtr>& layers) override { selected.push_back(layers); }
};

// Returns the same two recorders on each call; the fields keep the concrete types so that a test
// reads the records without a cast.
struct RecordingOutline : mirelo::CanvasLayersOutline {
    std::shared_ptr<RecordingPanel> panel = std::make_shared<RecordingPanel>();
    std::shared_ptr<RecordingLibrary> library = std::make_shared<RecordingLibrary>();
    std::shared_ptr<mirelo::CanvasPreviewPanel> previewPanel() const override { return panel; }
    std::shared_ptr<mirelo::CanvasLibrary> libraryController() const override { return library; }
};

// Red (20, 20)-(80, 80) and blue (120, 20)-(180, 80) on a 200 x 200 design, at scale 1 in a
// 500 x 500 canvas of an 800 x 600 window.
struct CanvasWindow {
    mirelo::LoadedDesign design;
    std::shared_ptr<mirelo::MireloCanvasController> controller = mirelo::MireloCanvasController::make();
    std::shared_ptr<mirelo::LayerProjection> projection = mirelo::LayerProjection::make();
    std::shared_ptr<RecordingOutline> outline = std::make_shared<RecordingOutline>();
    std::shared_ptr<plat::Window> window = std::make_shared<plat::Window>(plat::Rect(100, 100, 800, 600));
    std::shared_ptr<plat::View> pane = std::make_shared<plat::View>(plat::Rect(0, 0, 500, 500));
    std::shared_ptr<mirelo::LayerView> canvas;
    std::shared_ptr<mirelo::LayerImageView> image;
    mirelo::LayerPtr red, blue;

    explicit CanvasWindow(const std::string& id = "lv1") {
        // A constructor cannot use ASSERT_TRUE, so a failed write is recorded as a failure and the
        // setup still goes on to loadDesign().
        EXPECT_TRUE(writeFixtureDesign(id));
        design = mirelo::loadDesign(fixtureDataPath(id));
        controller->view();
        controller->configure(projection, pane, nullptr, std::nullopt, design.root);
        auto bundle = std::make_shared<mirelo::MireloBundleItem>();
        bundle->bundle = std::string("bundle-1");
        controller->currentBundleItemValue = bundle;
        // The projection refers to the canvas weakly, so the pane has to hold the scroll view for
        // canvasView.lock() below to find it.
        pane->addSubview(projection->makeScrollView(design.root, pane->frame()));
        projection->setLayerTreeController(outline);
        window->contentView()->addSubview(pane);
        canvas = projection->canvasView.lock();
        image = projection->imageView();
        red = design.root->layers.at(0);
        blue = design.root->layers.at(1);
        // Cleared last, after the configuring calls; the panel's other records keep whatever they
        // hold.
        outline->panel->shown.clear();
        outline->library->selected.clear();
    }
    // Runs before the members are destroyed, so the window closes while the canvas and the
    // recorders still exist.
    ~CanvasWindow() { window->close(); }

    // The window location of a design point.
    plat::Point at(double x, double y) const {
        // Origin and scale are read on each call, so a point stays right after a zoom: at scale 2,
        // (50, 50) lies (100, 100) from the frame's origin.
        const plat::Point origin = image->frame().origin;
        const double s = image->scaleFactor;
        return canvas->convertPointToWindow({origin.x + x * s, origin.y + y * s});
    }
    plat::EventPtr press(double x, double y, std::uint64_t flags = 0,
                         plat::EventType type = plat::EventType::LeftMouseDown) {
        auto e = plat::Event::mouse(type, at(x, y), window, flags);
        plat::Application::shared().sendEvent(e);
        return e;
    }
    // Carries no modifier flags and a click count of 0, whatever the press before it had.
    void drag(double x, double y) {
        plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDragged, at(x, y), window, 0, 0));
    }
    void release(double x, double y, std::uint64_t flags = 0, int clicks = 1,
                 plat::EventType type = plat::EventType::LeftMouseUp) {
        plat::Application::shared().sendEvent(plat::Event::mouse(type, at(x, y), window, flags, clicks));
    }
    void click(double x, double y, std::uint64_t flags = 0) {
        press(x, y, flags);
        release(x, y, flags);
    }
};

}  // namespace viewertest
