#pragma once
// The "Export" window: draws shape layers with their vector styles into one single-page PDF,
// previews it, and saves it where the user chooses. The page has the drawing's natural size
// until the user types a width or height (5 to 5000 points, optionally keeping the aspect
// ratio). Runs application-modally on the main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pictavo/DrawService.h"
#include "Vectrine/SVGService.h"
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

    std::vector<LayerPtr> layers;
    std::string bundleId;
    // The page size asked of the renderer; none: the drawing's natural size.
    std::optional<plat::Size> outputSize;
    std::optional<plat::NotificationCenter::Token> windowObserver;
    std::unique_ptr<Vectrine::SVGService> svgService;
    std::unique_ptr<Pictavo::DrawService> drawService;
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

    // One item per layer that has a readable SVG shape, in the layers' order.
    void makeDrawItems();
    void render();
    void showPreview();
    // The image scaled to fit the preview with its aspect ratio; null when it cannot be.
    plat::Image fittedPreviewImage(const plat::Image& image);
    void exportDocument();
    void close();
    // Made on first use: critical, the application's logo, "Export error!".
    std::shared_ptr<plat::Alert> errorAlert();

private:
    LayerExportViewController(std::vector<LayerPtr> layers, std::string bundleId);
    void showErrorAlert();
    void removeWindowObserver();
    // A typed width (or height) against the current size, as the size fields take it.
    void editSide(plat::TextField& field, bool isWidth);

    std::shared_ptr<plat::Alert> errorAlert_;
    std::optional<plat::NotificationCenter::Token> colorObserver_;
    std::shared_ptr<plat::Window> window_;
};

}  // namespace mirelo
