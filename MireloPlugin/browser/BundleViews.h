#pragma once
// The design list's own views: the host of the project summary and the design card of the grid.
#include <memory>

#include "service/BundleItem.h"
#include "ui/Controls.h"
#include "ui/View.h"

namespace mirelo {

// Hosts the project summary; a light grey page unless shown in a popover.
class ORVSummaryReplacementView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVSummaryReplacementView"; }
    bool inPopover = false;
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// Acts on press, so a click on a running card's cancel button is handled while its event is current.
class PressButton : public plat::Button {
public:
    using plat::Button::Button;
    void mouseDown(const plat::Event&) override { sendAction(); }
};

// One design of the grid ("BundleCell"): its preview, its name, and while it downloads a progress
// bar with a cancel button. It draws the design's current preview and progress each time.
class BundleCellView : public plat::View {
public:
    BundleCellView();
    std::string className() const override { return "BundleCellView"; }
    // The area the preview is drawn into (cell coordinates, from the top).
    static plat::Rect pictureRect(const plat::Rect& bounds);
    // Where a preview of that size is drawn: in proportion, as large as the area allows, centred
    // in it; empty for an image without area.
    static plat::Rect previewRect(const plat::Rect& bounds, plat::Size image);

    void setObjectValue(MireloBundleItemPtr item);
    const MireloBundleItemPtr& objectValue() const { return item_; }
    bool isFlipped() const override { return true; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    // A click anywhere on the card but its cancel button, its name included, goes to the grid,
    // which opens or downloads the design.
    plat::View* hitTest(plat::Point pointInSuperview) override;
    void mouseDown(const plat::Event& event) override;

    std::shared_ptr<plat::TextField> nameLabel;
    std::shared_ptr<plat::ProgressIndicator> progress;
    // Sends cancelDownload: to the list.
    std::shared_ptr<plat::Button> cancelButton;

private:
    MireloBundleItemPtr item_;
};

}  // namespace mirelo
