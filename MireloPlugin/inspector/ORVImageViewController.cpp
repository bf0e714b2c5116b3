/*
 * Shows an image layer's asset name and its exported 1x, 2x and 3x images, and puts the asset on
 * Interface Builder views. loadView builds the controls, then updateView fills them from layer and
 * bundleItem and connects the edit button to the hover view. The button and applyToSelection share
 * applyFlow, which reads the selection in a short read-only transaction and hands one item per
 * view to the installed asset applier. Single views go through apply and checkApplied instead,
 * which work from assetName alone and do nothing, or answer false, until updateView has set it.
 */
#include "inspector/ORVImageViewController.h"

#include "Marionet/ActionBudget.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IDEDocuments.h"
#include "ibautomation/commands/ImageCommands.h"
#include "inspector/ExportedAssetImages.h"
#include "inspector/InspectorFonts.h"
#include "inspector/InspectorViews.h"
#include "inspector/ORVBubbleView.h"
#include "inspector/ORVInspectorService.h"
#include "overlays/OverlayWindowController.h"
#include "ui/Window.h"

namespace mirelo {

namespace {
constexpr double kAssetApplyButtonWidth = 45;
constexpr double kAssetApplyButtonLeading = 4;
constexpr unsigned kAssetHoverTracking = plat::TrackingOptions::MouseEnteredAndExited |
                                    plat::TrackingOptions::MouseMoved | plat::TrackingOptions::ActiveAlways;
}  // namespace

// The old area is removed first, so repeated calls leave one area of this view's making. The
// area's owner is taken from weak_from_this, so the view must already be held by a shared_ptr;
// called from a constructor, the owner would be empty.
void ORVInspectorAssetHoverView::replaceTrackingArea(plat::Rect rect) {
    if (trackingArea) removeTrackingArea(trackingArea);
    trackingArea = std::make_shared<plat::TrackingArea>(rect, kAssetHoverTracking, weak_from_this());
    addTrackingArea(trackingArea);
}

// The button is null until updateView connects it, and the tracking area is set up all the same.
void ORVInspectorAssetHoverView::updateTrackingAreas() {
    if (button) button->setHidden(true);
    replaceTrackingArea(frame());
}

namespace {
// The scene is there as soon as the library is, like the inspector's own.
const bool gImageInspectorSceneRegistered = (ORVImageViewController::registerInStoryboard(), true);
}  // namespace

// Returns a reference to one shared slot, so that whoever coordinates imports can assign its
// function. It starts empty, and applyFlow checks for that before calling.
ORVImageViewController::AssetApplier& ORVImageViewController::assetApplier() {
    static AssetApplier applier;
    return applier;
}

void ORVImageViewController::registerInStoryboard() {
    plat::Storyboard::registerController(kInspectorStoryboard, kIdentifier,
                                         [] { return std::make_shared<ORVImageViewController>(); });
}

// Builds the panel without any layer data. The view outlets are weak: each view is owned by its
// parent, and the root by the controller once setView runs at the end.
void ORVImageViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 260, 132));
    auto bordered = std::make_shared<ORVBorderedView>(plat::Rect(0, 0, 260, 132));
    root->addSubview(bordered);
    growWithPanel({bordered});
    borderedView_ = bordered;
    auto self = std::static_pointer_cast<ORVImageViewController>(shared_from_this());

    auto caption = [&](const char* text, plat::Rect frame) {
        auto label = plat::TextField::label(text, frame);
        bordered->addSubview(label);
        return label;
    };
    namePlaceholder = caption("Name", plat::Rect(8, 106, 40, 16));
    image1xPlaceholder = caption("1x", plat::Rect(8, 84, 60, 14));
    image2xPlaceholder = caption("2x", plat::Rect(72, 84, 60, 14));
    image3xPlaceholder = caption("3x", plat::Rect(136, 84, 60, 14));
    // The outlet's address selects the column: 8, 72 and 136, which is a 60 point image plus a 4
    // point gap each time, in line with the captions above.
    for (auto* view : {&image1xImageView, &image2xImageView, &image3xImageView}) {
        const double x = view == &image1xImageView ? 8 : view == &image2xImageView ? 72 : 136;
        auto image = std::make_shared<plat::ImageView>(plat::Rect(x, 38, 60, 44));
        image->setImageScaling(plat::ImageView::Scaling::ProportionallyDown);
        bordered->addSubview(image);
        *view = image;
    }

    auto field = std::make_shared<ORVInspectorAssetTextField>(plat::Rect(52, 104, 170, 20));
    // The name starts as plain text; editAction turns these same switches on when the user wants
    // to type.
    field->setEditable(false);
    field->setSelectable(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    bordered->addSubview(field);
    assetNameTextField = field;
    // The hover view tracks its own frame rectangle, so it sits at the origin of an area of its
    // own: there its frame and bounds are the same rectangle.
    auto nameArea = std::make_shared<plat::View>(plat::Rect(52, 102, 200, 24));
    bordered->addSubview(nameArea);
    auto hover = std::make_shared<ORVInspectorAssetHoverView>(plat::Rect(0, 0, 200, 24));
    nameArea->addSubview(hover);
    assetHoverView = hover;
    // In panel coordinates the button starts at 52 + 176 = 228, just past the name field, which
    // ends at 222, so the two don't overlap.
    auto edit = std::make_shared<plat::Button>(plat::Rect(176, 2, 22, 20), "Edit");
    edit->setTargetAction(self, &ORVImageViewController::editAction);
    edit->setHidden(true);
    hover->addSubview(edit);
    assetNameEditButton = edit;

    auto importer = std::make_shared<ORVInspectorButton>(plat::Rect(8, 8, 60, 22), "Import");
    importer->setTargetAction(self, &ORVImageViewController::importAction);
    auto applyButton = std::make_shared<ORVInspectorButton>(plat::Rect(72, 8, kAssetApplyButtonWidth, 22), "Apply");
    applyButton->setTargetAction(self, &ORVImageViewController::applyAction);
    bordered->addSubview(importer);
    bordered->addSubview(applyButton);
    importButton = importer;
    applyImageButton = applyButton;
    // Both constraints are kept in members because showApplyButton changes their constants later.
    // With Import ending at 68, a leading gap of 4 puts Apply at 72, the same place as its initial
    // frame.
    applyImageButtonWidth = plat::LayoutConstraint::make(applyButton, plat::LayoutAttribute::Width,
                                                         plat::LayoutRelation::Equal, nullptr,
                                                         plat::LayoutAttribute::NotAnAttribute, 1, kAssetApplyButtonWidth);
    applyImageButtonLeading = plat::LayoutConstraint::make(applyButton, plat::LayoutAttribute::Leading,
                                                           plat::LayoutRelation::Equal, importer,
                                                           plat::LayoutAttribute::Trailing, 1, kAssetApplyButtonLeading);
    applyButton->addConstraint(applyImageButtonWidth);
    bordered->addConstraint(applyImageButtonLeading);
    setView(root);
}

void ORVImageViewController::updateView() {
    const plat::Font font = inspectorMediumFont();
    for (const auto& weak : {namePlaceholder, image1xPlaceholder, image2xPlaceholder, image3xPlaceholder})
        if (auto label = weak.lock()) label->setFont(font);
    auto field = assetNameTextField.lock();
    if (field) field->setFont(font);
    // Fonts are set before this check, so they apply even without a layer. A layer lacking either
    // name leaves the asset name, the field and the images as they were.
    if (!layer || !layer->name || !layer->originalName) return;

    assetName = layer->name;
    if (field) field->setStringValue(*assetName);

    if (auto hover = assetHoverView.lock()) {
        hover->button = assetNameEditButton.lock();
        // Hidden again on each update, so a button left visible for the previous layer doesn't
        // carry over.
        if (hover->button) hover->button->setHidden(true);
        hover->replaceTrackingArea(hover->frame());
    }

    // Exported images are looked up by the layer's original name, not by the name displayed above,
    // as the two may differ. Without a bundle item the image views are left alone.
    if (bundleItem)
        showExportedAssetImages(*bundleItem, *layer->originalName, image1xImageView, image2xImageView, image3xImageView);
}

// The field is made enabled, selectable and editable before it is given the keyboard focus, since
// a field that can't be edited has no use for it. A field outside a window is prepared but gets no
// focus.
void ORVImageViewController::editAction(const plat::ObjectPtr&) {
    auto field = assetNameTextField.lock();
    if (!field) return;
    field->setEnabled(true);
    field->setSelectable(true);
    field->setEditable(true);
    field->setDrawsBackground(true);
    field->setBackgroundColor(plat::Color::white());
    field->setNeedsDisplay(true);
    if (auto window = field->window()) window->makeFirstResponder(field);
}

void ORVImageViewController::importAction(const plat::ObjectPtr&) {
    if (auto d = delegate.lock()) d->importAssets();
}

// Hiding also collapses the space: the width constant goes from 45 to 0 and the gap from 4 to 0,
// so no hole remains beside Import. The frame's width is set along with the constants so that both
// agree, and its height is kept.
void ORVImageViewController::showApplyButton(bool show) {
    auto applyButton = applyImageButton.lock();
    if (applyButton) applyButton->setHidden(!show);
    if (applyImageButtonWidth) applyImageButtonWidth->constant = show ? kAssetApplyButtonWidth : 0;
    if (applyImageButtonLeading) applyImageButtonLeading->constant = show ? kAssetApplyButtonLeading : 0;
    if (applyButton) applyButton->setFrameSize({show ? kAssetApplyButtonWidth : 0, applyButton->frame().height()});
    // The panel always answers the import action, so its button always shows.
    if (auto importer = importButton.lock()) importer->setHidden(false);
}

// Sets the asset by name on one view, without the applier that applyFlow uses and without showing
// a result.
void ORVImageViewController::apply(const std::shared_ptr<ORVIBView>& view, bool) {
    if (assetName && view) view->setAsset(*assetName, nullptr);
}

void ORVImageViewController::applyAction(const plat::ObjectPtr&) {
    try {
        applyFlow(true);
    } catch (...) {
        // A cancelled import, or a failure the coordinator's own results already reported.
    }
}

// Unlike applyAction this catches nothing, so a cancelled import reaches the caller as an
// exception, and a caller running several panels can stop there.
void ORVImageViewController::applyToSelection() { applyFlow(false); }

void ORVImageViewController::applyFlow(bool fromButton) {
    auto d = delegate.lock();
    auto plugin = d ? d->inspectorPlugin() : nullptr;
    // Returns without a bubble when there is nothing to apply or no plugin to reach, and also
    // while earlier commands still run, so a second press doesn't start a second import.
    if (!assetName || !plugin || !layer || isRunningIBCommands()) return;
    // One user action: an Xcode that does not answer costs it one time-out.
    Marionet::ActionBudget action;
    // Only a press of the button gets a bubble; applyToSelection returns quietly from the same
    // failures.
    auto failed = [&] {
        if (fromButton) showResultBubble(applyImageButton.lock(), BubbleState::Failed);
    };
    const auto target = editableIBDocument(plugin);
    if (!target) {
        failed();
        return;
    }
    // Declared outside the inner block because the selected views are needed after the reading
    // transaction has ended, when the applier is called.
    std::vector<std::shared_ptr<ORVIBView>> views;
    {
        // Read-only: the transaction only tells the selection, and ends here.
        auto reading = AXIBService::service(target.document->url(), target.hostWindow, target.delegate, true);
        views = reading->selectedViews();
    }
    if (views.empty()) {
        failed();
        return;
    }
    const auto& applyAssets = assetApplier();
    // Without an applier only the log tells of it: no bubble and no exception.
    if (!applyAssets) {
        plat::log("ORVImageViewController: no asset import coordinator to apply \"" + *assetName + "\"");
        return;
    }
    std::vector<AssetItem> items;
    items.reserve(views.size());
    // Each item pairs a view with the same layer, so three selected views make three items but a
    // single call of the applier.
    for (const auto& view : views) items.push_back({view, layer});
    auto presenter = std::static_pointer_cast<plat::ViewController>(shared_from_this());
    // A false result becomes the cancelled error, which applyAction swallows and applyToSelection
    // passes on.
    if (!applyAssets(presenter, plugin->ideService(), items, bundleItem)) throw ORVIBDocumentEditError::cancelled;
}

// Answers false at once when there is no asset name, no active service or a view that isn't an
// AXIBViewProxy. Otherwise the check is only queued on the active service, and the completion
// moves into the command, so the answer doesn't come before this method returns.
void ORVImageViewController::checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) {
    if (!assetName) {
        if (completion) completion(false);
        return;
    }
    auto service = activeIBService();
    auto proxy = std::dynamic_pointer_cast<AXIBViewProxy>(view);
    if (!service || !proxy) {
        if (completion) completion(false);
        return;
    }
    service->commands.push_back(std::make_shared<CheckImageAXIBCommand>(proxy, std::move(completion), *assetName));
}

}  // namespace mirelo
