#pragma once
// The "Asset" section's panel: the asset's name and its exported images at 1x, 2x and 3x. Apply
// sets the asset as the image of the views selected in Interface Builder, importing it into the
// project's asset catalog first when it is missing there; a check tells whether a view already
// shows it; import opens the asset import window.
#include <memory>
#include <optional>
#include <string>

#include "inspector/InspectorButtons.h"
#include "inspector/InspectorViews.h"
#include "inspector/ORVInspectorViewController.h"
#include "inspector/PanelInterfaces.h"

namespace mirelo {

// The asset name field.
class ORVInspectorAssetTextField : public plat::TextField {
public:
    using plat::TextField::TextField;
    std::string className() const override { return "ORVInspectorAssetTextField"; }
};

// Shows its button only while the pointer is over the name.
class ORVInspectorAssetHoverView : public ORVInspectorHoverView {
public:
    using ORVInspectorHoverView::ORVInspectorHoverView;
    std::string className() const override { return "ORVInspectorAssetHoverView"; }
    plat::TrackingAreaPtr trackingArea;
    // A new tracking area over the view's frame in place of the old one; the button hides.
    void updateTrackingAreas() override;
    // Replaces the tracking area by one with the rectangle (mouse entered and exited, moves,
    // always active).
    void replaceTrackingArea(plat::Rect rect);
};

class ORVImageViewController : public ORVInspectorViewController,
                               public AppliableInspectorViewController,
                               public CheckingInspectorViewController,
                               public ImagePanel,
                               public BorderedPanel {
public:
    static constexpr const char* kIdentifier = "ImageInspector";
    std::string className() const override { return "ORVImageViewController"; }
    std::string description() const override { return "Image"; }

    std::weak_ptr<plat::TextField> namePlaceholder, image1xPlaceholder, image2xPlaceholder, image3xPlaceholder;
    std::weak_ptr<ORVBorderedView> borderedView_;
    std::weak_ptr<plat::ImageView> image1xImageView, image2xImageView, image3xImageView;
    std::weak_ptr<ORVInspectorButton> applyImageButton, importButton;
    std::weak_ptr<ORVInspectorAssetTextField> assetNameTextField;
    std::weak_ptr<plat::Button> assetNameEditButton;
    std::weak_ptr<ORVInspectorAssetHoverView> assetHoverView;
    plat::ConstraintPtr applyImageButtonWidth, applyImageButtonLeading;
    MireloBundleItemPtr bundleItem;
    std::weak_ptr<ImageInspectorDelegate> delegate;
    std::optional<std::string> assetName;
    LayerPtr layer;

    // Registers the "ImageInspector" scene in the "ORVInspector" storyboard.
    static void registerInStoryboard();

    // One view to show the image of an asset layer.
    struct AssetItem {
        std::shared_ptr<ORVIBView> view;
        LayerPtr layer;
    };
    // Sets the assets as the images of the views in one writable transaction, importing those the
    // project's asset catalog lacks through the asset import window first, which `presenter`
    // presents: the asset library's import coordinator, registered by the application. False when
    // the user cancelled an import; any other failure is thrown. Without it apply does nothing.
    using AssetApplier = std::function<bool(const std::shared_ptr<plat::ViewController>& presenter,
                                            const std::shared_ptr<ORVIDEService>& ideService,
                                            const std::vector<AssetItem>& items, const MireloBundleItemPtr& bundle)>;
    static AssetApplier& assetApplier();

    void loadView() override;
    // Fonts, the name, the edit button's hover area and the exported images.
    void updateView();
    void applyAction(const plat::ObjectPtr& sender);
    void importAction(const plat::ObjectPtr& sender);
    void editAction(const plat::ObjectPtr& sender);
    void showApplyButton(bool show) override;

    void apply(const std::shared_ptr<ORVIBView>& view, bool showResult) override;
    // Throws ORVIBDocumentEditError::cancelled when the user cancelled an import, and what the
    // import coordinator throws otherwise.
    void applyToSelection() override;
    void checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) override;

    void setBundleItem(const MireloBundleItemPtr& bundle) override { bundleItem = bundle; }
    void setDelegate(const std::shared_ptr<ImageInspectorDelegate>& d) override { delegate = d; }
    void setLayer(const LayerPtr& l) override { layer = l; }
    void update() override { updateView(); }
    std::shared_ptr<ORVBorderedView> borderedView() const override { return borderedView_.lock(); }

private:
    // The apply flow; `fromButton` shows Failed beside the apply button and drops errors.
    void applyFlow(bool fromButton);
};

}  // namespace mirelo
