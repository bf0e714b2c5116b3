#pragma once
// The "Export" window: draws shape layers with their vector styles into one single-page PDF,
// previews it, and saves it where the user chooses. The page has the drawing's natural size
// until the user types a width or height (5 to 5000 points, optionally keeping the aspect
// ratio). Runs application-modally; the document and its preview are drawn on a queue of their own,
// with a spinner over the preview meanwhile, so that a large shape with shadows never holds up the
// window.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pictavo/DrawService.h"
#include "Vectrine/SVGService.h"
#include "dispatch/Dispatch.h"
#include "foundation/Notification.h"
#include "inspector/ExportPreviewOverlayView.h"
#include "model/Layer.h"
#include "ui/Alert.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class LayerExportViewController : public plat::ViewController, public plat::TextFieldDelegate {
public:
    static constexpr const char* kNibName = "LayerExportViewController";
    static constexpr const char* kWindowTitle = "Export";
    static constexpr const char* kErrorMessage = "Export error!";
    // The page sizes a user may type, in points, both included.
    static constexpr float kMinimumSide = 5, kMaximumSide = 5000;

    // Nothing when the window's nib cannot be loaded. The view (and with it the first render)
    // loads when the window is shown.
    static std::shared_ptr<LayerExportViewController> make(std::vector<LayerPtr> layers, std::string bundleId);
    ~LayerExportViewController() override;
    std::string className() const override { return "LayerExportViewController"; }

    std::weak_ptr<plat::ImageView> previewImageView;
    std::weak_ptr<ExportPreviewOverlayView> backgroundView;
    std::weak_ptr<plat::Button> shadowsButton;
    std::weak_ptr<plat::Button> backgroundColorButton;
    std::weak_ptr<plat::TextField> widthTextField;
    std::weak_ptr<plat::TextField> heightTextField;
    std::weak_ptr<plat::Button> lockedButton;
    std::weak_ptr<plat::ColorWell> bgColorWell;
    // Spins over the preview while a render runs.
    std::weak_ptr<plat::ProgressIndicator> progressIndicator;

    std::vector<LayerPtr> layers;
    std::string bundleId;
    // The page size asked of the renderer; none: the drawing's natural size.
    std::optional<plat::Size> outputSize;
    std::optional<plat::NotificationCenter::Token> windowObserver;
    // Shared with a reading of the layers' files still running when the window goes.
    std::shared_ptr<Vectrine::SVGService> svgService;
    // Shared with a render still running when the window goes.
    std::shared_ptr<Pictavo::DrawService> drawService;
    std::vector<Pictavo::DrawItem> drawItems;
    std::optional<plat::Data> pdfData;

    // Makes the window and returns when it has closed.
    void show();

    void viewDidLoad() override;
    void actionBackgroundColor(const plat::ObjectPtr& sender);
    void actionShadows(const plat::ObjectPtr& sender);
    void actionExport(const plat::ObjectPtr& sender);
    void actionCancel(const plat::ObjectPtr& sender);
    void colorPanelColorDidChange(const plat::Notification& notification);
    void controlTextDidEndEditing(plat::TextField& field) override;

    // One item per layer that has a readable SVG shape, in the layers' order: the files are read
    // beside the main thread (one may take a parser a good part of a second), the window showing
    // its spinner meanwhile; the first render starts when they are in.
    void makeDrawItems();
    // Starts drawing the document and its preview with the window's current choices; what an
    // earlier render was still drawing never lands.
    void render();
    // True from render() until its document and preview are shown (or its failure reported).
    bool isRendering() const { return rendering_; }
    // The image scaled to fit the preview with its aspect ratio; null when it cannot be.
    plat::Image fittedPreviewImage(const plat::Image& image);
    void exportDocument();
    void close();
    // Made on first use: critical, the application's logo, "Export error!".
    std::shared_ptr<plat::Alert> errorAlert();

private:
    // What a render hands back to the window.
    struct Rendered {
        std::optional<plat::Data> pdf;
        plat::Image image;   // the page as drawn, null when the document gives none
        plat::Image fitted;  // scaled into the preview, null when it cannot be
    };
    LayerExportViewController(std::vector<LayerPtr> layers, std::string bundleId);
    void renderDidFinish(std::uint64_t generation, Rendered rendered);
    void drawItemsDidLoad(std::vector<Pictavo::DrawItem> items);
    void showPreview(const plat::Image& image, const plat::Image& fitted);
    void showProgress(bool running);
    // Drops the render in flight, if any: its result is for a window that is no longer shown.
    void abandonRender();
    void showErrorAlert();
    void removeWindowObserver();
    // A typed width (or height) against the current size, as the size fields take it.
    void editSide(plat::TextField& field, bool isWidth);

    std::shared_ptr<plat::Alert> errorAlert_;
    std::optional<plat::NotificationCenter::Token> colorObserver_;
    std::shared_ptr<plat::Window> window_;
    // Renders one at a time; one that is no longer the latest is skipped before it starts.
    std::shared_ptr<plat::DispatchQueue> renderQueue_;
    std::shared_ptr<std::atomic<std::uint64_t>> latestRender_;
    bool rendering_ = false;
    // Export was pressed while a render ran: it saves the document once that render lands.
    bool exportsWhenRendered_ = false;
    // A render was dropped when the window closed: showing it again renders anew.
    bool rendersOnShow_ = false;
    // The layers' files have been read into drawItems.
    bool drawItemsLoaded_ = false;
};

}  // namespace mirelo
