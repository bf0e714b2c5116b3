#pragma once
// The main window on a fixture design, opened as the user opens it, for the screen tests of the
// design page: the canvas, the preview panel and the library.
#include <memory>
#include <string>
#include <vector>

#include "assets/library/ORVLibraryController.h"
#include "assets/library/ORVLibraryLayersViewController.h"
#include "assets/library/ORVLibrarySwitchViewController.h"
#include "assets/library/ORVLibraryViewController.h"
#include "shell/tests/ContentFixture.h"
#include "ui/Application.h"
#include "viewer/LayerImageView.h"
#include "viewer/LayerProjection.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/PreviewPanelController.h"
#include "viewer/tests/ViewerFixtures.h"

namespace orvtest {

// The design "d1" (two 60 × 60 squares, red and blue, 40 apart; more layers by the writer's
// arguments, see testing/design-fixture/write_design.py), shown at actual size, or at the zoom a
// design opens with.
struct DesignPage {
    // The demo design of the trial run, as the service renders it.
    static std::vector<std::string> demoDesign() { return {"--preview", "--layered", "--text", "--shape"}; }

    std::unique_ptr<DesktopSession> session;
    std::shared_ptr<mirelo::OrveltViewController> content;
    std::shared_ptr<mirelo::PreviewPanelController> panel;
    std::shared_ptr<mirelo::LayerImageView> image;
    std::shared_ptr<plat::Window> window;

    explicit DesignPage(std::vector<std::string> writerArguments = {}, bool openingZoom = false) {
        using namespace mirelo;
        MireloCanvasController::install();
        PreviewPanelController::install();
        session = std::make_unique<DesktopSession>();
        useServiceAPIPath();
        if (!session->ready() || !session->openMainWindow(0)) return;
        content = contentOf(session->plugins()[0]);
        if (!content || !viewertest::writeFixtureDesign("d1", std::move(writerArguments))) return;
        // Opened from its project's page, as the user opens it: the project's text panels show.
        content->setMireloProjectItem(std::make_shared<MireloProjectItem>(
            "p1", std::nullopt, "Project", "ios", "@1x", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt));
        // Through the project's designs page, whose step titles the breadcrumb's project button.
        if (auto controls = content->controlPanel()) controls->setState(ControlPanelState::designs);
        auto item = std::make_shared<MireloBundleItem>();
        item->id = std::optional<std::string>("d1");
        item->name = std::optional<std::string>("Sample design");
        item->bundle = std::optional<std::string>("d1");
        item->projectId = std::optional<std::string>("p1");
        content->openBundle(item);
        session->advance(0.002);
        auto canvas = std::dynamic_pointer_cast<MireloCanvasController>(content->mireloCanvasController());
        if (canvas && !openingZoom) canvas->asIsCanvas(nullptr);
        panel = std::dynamic_pointer_cast<PreviewPanelController>(content->previewPanelController());
        image = content->projection ? content->projection->imageView() : nullptr;
        window = content->view()->window();
    }
    bool ready() const { return panel && image && window; }
    // The library's Layers tab opened with a click on its button, its list filled; null when the
    // library has none.
    std::shared_ptr<plat::OutlineView> showLayersTab() {
        using namespace mirelo;
        auto library = std::dynamic_pointer_cast<ORVLibraryController>(content->libraryController());
        if (!library || !library->librarySwitchViewController || !library->libraryViewController) return nullptr;
        auto tabs = library->librarySwitchViewController;
        tabs->layersAction(tabs->layersButton.lock());
        // The list fills from a search applied a moment later, as the tab's search field empties.
        session->advance(0.5);
        auto layers = library->libraryViewController->layersViewController;
        return layers ? layers->layersOutlineView.lock() : nullptr;
    }
    // A click on the canvas at a point of the design (design pixels), as the user makes it.
    void click(plat::Point p, std::uint64_t flags = 0) {
        const double scale = image->scaleFactor;
        const plat::Point at = image->convertPointToWindow({p.x * scale, p.y * scale});
        for (auto type : {plat::EventType::LeftMouseDown, plat::EventType::LeftMouseUp})
            plat::Application::shared().sendEvent(plat::Event::mouse(type, at, window, flags));
        session->pump();
    }
};

}  // namespace orvtest
