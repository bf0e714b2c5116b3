#pragma once
// The cells of the "Merge assets" table: the design column (tick box, picture, the name field and
// the edit button revealed by hovering) and the project column (the catalog's image set and
// whether it differs from the design's asset); and the warning panel under the table.
#include <memory>

#include "assets/import/AssetRecords.h"
#include "ui/Controls.h"
#include "ui/TableView.h"

namespace mirelo {

class ORVAssetController;
class ORVAssetDesignCellView;

// The window that owns the design cells hears of each tick.
class ORVAssetDesignCellViewDelegate {
public:
    virtual ~ORVAssetDesignCellViewDelegate() = default;
    virtual void cellSelectedStateDidChange(ORVAssetDesignCellView& cell) = 0;
};

// Shows its button while the mouse is over it.
class ORVAssetHoverView final : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVAssetHoverView"; }
    std::shared_ptr<plat::Button> button;
    plat::TrackingAreaPtr trackingArea;

    void mouseEntered(const plat::Event&) override;
    void mouseMoved(const plat::Event&) override;
    void mouseExited(const plat::Event&) override;
    void updateTrackingAreas() override;
};

// The name of a design asset: read-only until the edit button makes it first responder; the end of
// editing renames the asset (made unique among the design's assets) and re-pairs the rows.
class ORVAssetTextField final : public plat::TextField {
public:
    using plat::TextField::TextField;
    std::string className() const override { return "ORVAssetTextField"; }
    // Weak: the controller's table holds the field.
    std::weak_ptr<ORVAssetController> controller;
    std::shared_ptr<ORVAssetLocal> asset;

    // Only the edit button or a click asks: the field then becomes editable.
    bool acceptsFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    void endEditing() override { textDidEndEditing(); }
    // Replaces the text field's own end of editing.
    void textDidEndEditing();
};

// White panel with a light grey border that the window shows under its table when a design asset
// differs from the catalog's image set of its name.
class ORVAssetWarningView final : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVAssetWarningView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVAssetDesignCellView final : public plat::TableCellView {
public:
    static constexpr const char* kIdentifier = "DesignCell";
    explicit ORVAssetDesignCellView(plat::Rect frame);
    std::string className() const override { return "ORVAssetDesignCellView"; }

    std::weak_ptr<ORVAssetHoverView> assetHoverView;
    std::weak_ptr<plat::ImageView> assetImageView;
    std::weak_ptr<ORVAssetTextField> assetTextField;
    std::weak_ptr<plat::Button> assetEditButton;
    std::weak_ptr<plat::Button> assetCheckbox;
    std::weak_ptr<plat::TextField> assetSizeLabel;
    std::weak_ptr<ORVAssetDesignCellViewDelegate> delegate;
    ORVAssetItemPtr asset;

    void selectAction(const plat::ObjectPtr& sender);
    void editAction(const plat::ObjectPtr& sender);
    // Fills the cell for a row of the controller (which is its delegate).
    void show(const ORVAssetItemPtr& item, const std::shared_ptr<ORVAssetController>& controller, bool forced);
};

class ORVAssetProjectCellView final : public plat::TableCellView {
public:
    static constexpr const char* kIdentifier = "ProjectCell";
    explicit ORVAssetProjectCellView(plat::Rect frame);
    std::string className() const override { return "ORVAssetProjectCellView"; }

    std::weak_ptr<plat::ImageView> assetImageView;
    // The background behind the picture.
    std::weak_ptr<plat::View> chessView;
    std::weak_ptr<plat::TextField> assetLabel, assetStatusLabel, assetSizeLabel;
    ORVAssetItemPtr asset;

    // A pair that differs turns the status orange and asks the controller to show its warning.
    void show(const ORVAssetItemPtr& item, const std::shared_ptr<ORVAssetController>& controller);

private:
    void showTexts(const ORVAssetItemPtr& item, const std::shared_ptr<ORVAssetController>& controller);
};

// The orange of a differing pair's status.
plat::Color assetStatusDiffersColor();

}  // namespace mirelo
