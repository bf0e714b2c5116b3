/*
 * Builds and fills the two cells of a table row that pairs a design asset with the project's image
 * set. The constructors lay out subviews that the view tree owns while the cell keeps weak
 * references, so every use locks them first. Each cell's show() stores the row's item before it
 * starts decoding the picture, and a picture that arrives late is dropped if the cell has moved to
 * another item. Ticks and edited names are written straight into the shared ORVAssetLocal before
 * the controller is told: of a tick through the delegate, of a new name through refresh().
 */
#include "assets/import/ORVAssetCells.h"

#include "assets/import/AssetMatching.h"
#include "assets/import/ORVAssetController.h"
#include "common/ChessView.h"
#include "graphics/GraphicsContext.h"
#include "graphics/PictureLoader.h"
#include "inspector/InspectorFonts.h"
#include "ui/SystemImages.h"
#include "ui/Window.h"
#include "utilities/ColorUtils.h"

namespace mirelo {

namespace {

std::shared_ptr<plat::TextField> assetCellLabel(plat::Rect frame) {
    auto label = plat::TextField::label("", frame);
    label->setDrawsBackground(false);
    return label;
}

// The size text, or the label hidden without one.
void showAssetSizeText(const std::weak_ptr<plat::TextField>& label, const std::optional<std::string>& text) {
    auto field = label.lock();
    if (!field) return;
    // Hiding leaves the old string in the label, so code that measures the label has to check
    // isHidden() first, as placeStatus does.
    field->setHidden(!text);
    if (text) field->setStringValue(*text);
}

// A row's picture as decoded: a refused one shows the caution image, an unreadable one nothing.
plat::Image shownPicture(const plat::Picture& picture) {
    if (picture.decoded()) return picture.image;
    return picture.refused() ? plat::cautionImage() : plat::Image();
}

// Decodes a row's picture off the main thread (with its size text when `sizeToo`) and hands it
// to `show` on the main queue while the cell still shows the same row; the cell keeps its empty
// picture meanwhile.
template <class Cell, class Work>
void loadRowPicture(const std::shared_ptr<Cell>& cell, const ORVAssetItemPtr& item, Work work,
                    std::function<void(Cell&, const plat::Picture&, const std::optional<std::string>&)> show) {
    // The work fills the size and the completion reads it later, after this function has returned,
    // so both closures share one heap value.
    auto size = std::make_shared<std::optional<std::string>>();
    // Weak, so that a running decode does not keep alive a cell the table has let go.
    std::weak_ptr<Cell> weak = cell;
    plat::loadPictureWith([work, size] { return work(*size); },
                          [weak, item, size, show](plat::Picture picture) {
                              auto shown = weak.lock();
                              // Items are compared by pointer: a cell reused for another row holds
                              // another item, and the late picture must not land there.
                              if (!shown || shown->asset != item) return;
                              show(*shown, picture, *size);
                          });
}

// The status ("Same as the design", "Differs from the design", "New image set") starts right of
// the size's own text and takes the rest of the row's width, on one line: however long the size
// reads, the status is whole while the row has room, and cut at its tail, never wrapped, when not.
void placeStatus(plat::View& cell, const std::weak_ptr<plat::TextField>& sizeLabel,
                 const std::weak_ptr<plat::TextField>& statusLabel) {
    // In a cell 300 points wide with the size label at x 64, a size text 70 wide puts the status
    // at 64 + 70 + 8 = 142 with a width of 300 - 8 - 142 = 150. With the size hidden it starts at
    // 72 and is 220 wide.
    auto status = statusLabel.lock();
    if (!status) return;
    auto size = sizeLabel.lock();
    const plat::Rect sizeFrame = size ? size->frame() : plat::Rect(64, 36, 0, 18);
    // The text's fitting width counts only up to the label's own width, since the label shows no
    // more than that; a hidden label counts as 0 even though it keeps its frame.
    const double sizeWidth = size && !size->isHidden() ? std::min(sizeFrame.width(), size->fittingSize().width) : 0;
    const double x = sizeFrame.minX() + sizeWidth + 8;
    status->setLineBreakMode(plat::LineBreakMode::TruncatingTail);
    // In a very narrow column the remaining width would turn negative, so it is held at 0.
    status->setFrame(plat::Rect(x, status->frame().minY(), std::max(0.0, cell.bounds().width() - 8 - x),
                                status->frame().height()));
}

}  // namespace

plat::Color assetStatusDiffersColor() { return plat::Color::orange(); }

// ---- hover view --------------------------------------------------------------------------------

void ORVAssetHoverView::mouseEntered(const plat::Event&) {
    if (button) button->setHidden(false);
}

// updateTrackingAreas hides the button even when the mouse is already inside, where no new enter
// event need follow; the next movement brings it back.
void ORVAssetHoverView::mouseMoved(const plat::Event&) {
    if (button) button->setHidden(false);
}

void ORVAssetHoverView::mouseExited(const plat::Event&) {
    if (button) button->setHidden(true);
}

// Replaces the area instead of adding a second one, which would report each event twice. It also
// puts the button back to hidden, the state that fits a mouse outside the view.
void ORVAssetHoverView::updateTrackingAreas() {
    if (trackingArea) removeTrackingArea(trackingArea);
    if (button) button->setHidden(true);
    // The view holds the area, so the area gets only a weak reference back; a strong one would
    // keep both alive for good.
    trackingArea = std::make_shared<plat::TrackingArea>(
        frame(),
        plat::TrackingOptions::MouseEnteredAndExited | plat::TrackingOptions::MouseMoved |
            plat::TrackingOptions::ActiveAlways,
        weak_from_this());
    addTrackingArea(trackingArea);
}

// ---- name field --------------------------------------------------------------------------------

bool ORVAssetTextField::becomeFirstResponder() {
    // The design cell builds the field disabled and read-only, so it is unlocked before the base
    // class is asked to take the focus. textDidEndEditing locks it again.
    setEnabled(true);
    setSelectable(true);
    setEditable(true);
    return plat::TextField::becomeFirstResponder();
}

void ORVAssetTextField::textDidEndEditing() {
    // The asset is set by the design cell's show(); without one there is nothing to rename.
    if (!asset) return;
    // The rebuilt rows replace this field's cell.
    auto keep = shared_from_this();
    // When the controller is already gone, the typed text is taken as it stands, with no check
    // against other names.
    auto owner = controller.lock();
    // The name goes into the shared asset, not just into this field, because the rebuilt cells
    // read their text from there.
    asset->name = owner ? owner->uniqueAssetName(*asset, stringValue()) : stringValue();
    setEnabled(false);
    setSelectable(false);
    setEditable(false);
    // The rows are made anew (this field's cell among them); `owner` keeps the controller meanwhile.
    if (owner) owner->refresh();
}

// ---- warning panel -----------------------------------------------------------------------------

void ORVAssetWarningView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    // The order matters: the fill covers what the base class drew, and the border comes last so
    // that the fill does not cover it.
    plat::View::draw(ctx, dirty);
    ctx.setFillColor(plat::Color::white());
    ctx.fillRect(bounds());
    ctx.setStrokeColor(plat::Color::lightGray());
    ctx.setLineWidth(2);
    ctx.strokeRect(bounds());
}

// ---- design cell -------------------------------------------------------------------------------

ORVAssetDesignCellView::ORVAssetDesignCellView(plat::Rect frame) : plat::TableCellView(frame) {
    // Flipped, so y counts down from the top, and the hover strip is flipped as well. The field
    // and the edit button are placed in the strip's coordinates: in a cell 300 wide the strip is
    // 202 wide, the field takes 0 to 170 and the button 174 to 202, flush with the strip's right
    // edge.
    setFlipped(true);
    const double w = frame.width();
    auto checkbox = std::make_shared<plat::Button>(plat::Rect(8, 22, 20, 20));
    checkbox->setButtonType(plat::ButtonType::Switch);
    auto image = std::make_shared<plat::ImageView>(plat::Rect(34, 8, 48, 48));
    auto hover = std::make_shared<ORVAssetHoverView>(plat::Rect(90, 8, w - 98, 24));
    hover->setFlipped(true);
    auto field = std::make_shared<ORVAssetTextField>(plat::Rect(0, 1, w - 130, 22));
    field->setEditable(false);
    field->setSelectable(false);
    field->setEnabled(false);
    field->setDrawsBackground(false);
    auto edit = std::make_shared<plat::Button>(plat::Rect(w - 126, 0, 28, 24), "Edit");
    edit->setHidden(true);
    hover->addSubview(field);
    hover->addSubview(edit);
    auto size = assetCellLabel(plat::Rect(90, 38, w - 98, 18));
    addSubview(checkbox);
    addSubview(image);
    addSubview(hover);
    addSubview(size);
    assetCheckbox = checkbox;
    assetImageView = image;
    assetHoverView = hover;
    assetTextField = field;
    assetEditButton = edit;
    assetSizeLabel = size;
    textField = field;
    imageView = image;
}

// Can be called again on a reused cell, so each path sets both the visibility and the content of
// what it shows. The cell must already be held by a shared_ptr, because shared_from_this()
// supplies the target of its buttons.
void ORVAssetDesignCellView::show(const ORVAssetItemPtr& item, const std::shared_ptr<ORVAssetController>& controller,
                                  bool forced) {
    asset = item;
    delegate = controller;
    auto me = std::static_pointer_cast<ORVAssetDesignCellView>(shared_from_this());
    if (auto box = assetCheckbox.lock()) box->setTargetAction(me, &ORVAssetDesignCellView::selectAction);
    if (auto edit = assetEditButton.lock()) edit->setTargetAction(me, &ORVAssetDesignCellView::editAction);
    auto field = assetTextField.lock();
    if (field) field->setFont(inspectorMediumFont());
    auto hover = assetHoverView.lock();
    const auto& local = item ? item->localAsset : nullptr;
    // A row without a design asset stands for an image set found only in the project: nothing can
    // be ticked or renamed, so this side stays blank.
    if (!local) {
        if (hover) hover->setHidden(true);
        if (auto box = assetCheckbox.lock()) box->setHidden(true);
        if (auto image = assetImageView.lock()) image->setImage({});
        showAssetSizeText(assetSizeLabel, std::nullopt);
        return;
    }
    // The size from the PNGs' headers at once; a PDF's, and the picture, once decoded.
    const auto pngSize = local->pngSizeText();
    // Without a PNG size the label is hidden for now, and the completion below fills it in.
    showAssetSizeText(assetSizeLabel, pngSize);
    if (hover) hover->setHidden(false);
    if (field) {
        field->asset = local;
        field->setStringValue(local->name);
        field->controller = controller;
    }
    // Cleared first, or a reused cell would show the previous row's picture until the new one is
    // decoded.
    if (auto image = assetImageView.lock()) image->setImage({});
    loadRowPicture<ORVAssetDesignCellView>(
        me, item,
        [local, needsSize = !pngSize](std::optional<std::string>& size) {
            // The size is worked out only when the headers gave none. Otherwise it stays empty,
            // and the completion leaves the label as it is.
            if (needsSize) size = local->sizeText();
            return local->picture();
        },
        [](ORVAssetDesignCellView& cell, const plat::Picture& picture, const std::optional<std::string>& size) {
            if (auto image = cell.assetImageView.lock()) image->setImage(shownPicture(picture));
            if (size) showAssetSizeText(cell.assetSizeLabel, size);
        });
    if (hover) {
        // The button has to be set before updateTrackingAreas runs, because that call is what
        // hides it at the start.
        hover->button = assetEditButton.lock();
        hover->updateTrackingAreas();
    }
    if (auto box = assetCheckbox.lock()) {
        box->setHidden(false);
        // A forced asset cannot be unticked, but the box still shows the asset's own selected
        // flag; this method does not set that flag.
        box->setEnabled(!forced);
        box->setState(local->selected ? plat::ControlState::On : plat::ControlState::Off);
    }
}

// The flag is stored before the delegate is called, so a delegate that counts the selected assets
// sees the new state.
void ORVAssetDesignCellView::selectAction(const plat::ObjectPtr&) {
    auto box = assetCheckbox.lock();
    if (asset && asset->localAsset && box) asset->localAsset->selected = box->state() == plat::ControlState::On;
    if (auto owner = delegate.lock()) owner->cellSelectedStateDidChange(*this);
}

// Giving the field the focus is enough: its becomeFirstResponder makes it editable.
void ORVAssetDesignCellView::editAction(const plat::ObjectPtr&) {
    auto shown = window();
    auto field = assetTextField.lock();
    if (shown && field) shown->makeFirstResponder(field);
}

// ---- project cell ------------------------------------------------------------------------------

ORVAssetProjectCellView::ORVAssetProjectCellView(plat::Rect frame) : plat::TableCellView(frame) {
    setFlipped(true);
    const double w = frame.width();
    // The picture lies on the checkerboard of transparent pictures.
    auto backdrop = std::make_shared<ChessView>(plat::Rect(8, 8, 48, 48));
    auto image = std::make_shared<plat::ImageView>(plat::Rect(0, 0, 48, 48));
    // The picture sits inside the checkerboard and uses its coordinates, so hiding the backdrop
    // hides both.
    backdrop->addSubview(image);
    auto name = assetCellLabel(plat::Rect(64, 8, w - 72, 20));
    auto size = assetCellLabel(plat::Rect(64, 36, 110, 18));
    // A starting frame only, ending 8 points before the right edge; placeStatus moves it on each
    // show().
    auto status = assetCellLabel(plat::Rect(178, 36, w - 186, 18));
    // The status keeps to the row's right edge as the column changes width.
    status->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    addSubview(backdrop);
    addSubview(name);
    addSubview(size);
    addSubview(status);
    chessView = backdrop;
    assetImageView = image;
    assetLabel = name;
    assetSizeLabel = size;
    assetStatusLabel = status;
    textField = name;
    imageView = image;
}

// The status is placed last because its position depends on the size text that showTexts sets.
// Doing it here also covers each early return of showTexts. The picture load in this cell never
// changes the size text, so the placement holds once the picture arrives.
void ORVAssetProjectCellView::show(const ORVAssetItemPtr& item, const std::shared_ptr<ORVAssetController>& controller) {
    showTexts(item, controller);
    placeStatus(*this, assetSizeLabel, assetStatusLabel);
}

// Ends in one of four states: no image set in the project, an image set with no design asset, a
// pair that matches, or a pair that differs.
void ORVAssetProjectCellView::showTexts(const ORVAssetItemPtr& item,
                                        const std::shared_ptr<ORVAssetController>& controller) {
    asset = item;
    auto name = assetLabel.lock();
    auto status = assetStatusLabel.lock();
    auto image = assetImageView.lock();
    auto backdrop = chessView.lock();
    if (name) name->setFont(inspectorMediumFont());
    if (status) status->setFont(inspectorMediumFont());
    const auto& remote = item ? item->remoteAsset : nullptr;
    // The design asset has no counterpart in the project, so the status says what an import would
    // create.
    if (!remote) {
        showAssetSizeText(assetSizeLabel, std::nullopt);
        if (name) {
            name->setTextColor(plat::Color::disabledControlText());
            name->setStringValue("No image");
        }
        if (image) image->setHidden(true);
        if (backdrop) backdrop->setHidden(true);
        if (status) {
            status->setHidden(false);
            status->setTextColor(plat::Color::disabledControlText());
            status->setStringValue("New image set");
        }
        return;
    }
    showAssetSizeText(assetSizeLabel, remote->sizeText());
    if (name) {
        name->setTextColor(plat::Color::black());
        name->setStringValue(remote->name);
    }
    if (image) {
        image->setHidden(false);
        image->setImage({});
        loadRowPicture<ORVAssetProjectCellView>(
            std::static_pointer_cast<ORVAssetProjectCellView>(shared_from_this()), item,
            [remote](std::optional<std::string>&) { return remote->picture(); },
            [](ORVAssetProjectCellView& cell, const plat::Picture& picture, const std::optional<std::string>&) {
                if (auto view = cell.assetImageView.lock()) view->setImage(shownPicture(picture));
            });
    }
    if (backdrop) backdrop->setHidden(false);
    if (!status) return;
    // With no design asset there is nothing to compare the image set with, so the row carries no
    // status.
    if (!item->localAsset) {
        status->setHidden(true);
        return;
    }
    status->setHidden(false);
    if (ORVAssetMatchService::matches(*item)) {
        status->setTextColor(plat::Color::disabledControlText());
        status->setStringValue("Same as the design");
        return;
    }
    status->setTextColor(assetStatusDiffersColor());
    status->setStringValue("Differs from the design");
    // Asked for by each differing row as it is filled; this cell never asks for the warning to be
    // taken back.
    if (controller) controller->showWarning();
}

}  // namespace mirelo
