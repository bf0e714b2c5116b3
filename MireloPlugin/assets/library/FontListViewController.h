#pragma once
// The library's Fonts tab: an outline of the open design's fonts, one header row per font and one
// row per distinct text style set in it. Hovering a row highlights on the canvas the text layers
// that use it; clicking a header folds or unfolds it. The library panel fills `nodes` (built by
// FontListDataSource), sets `layerProjection` and reloads the outline.
#include <memory>
#include <string>
#include <vector>

#include "assets/library/FontListStyleItem.h"
#include "foundation/Bundle.h"
#include "model/FontItem.h"
#include "ui/Controls.h"
#include "ui/Event.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"
#include "viewer/LayerProjection.h"

namespace mirelo {

// A font's header row: its title, its number of style rows and the brand-book mark.
class FontListHeaderCell : public plat::TableCellView {
public:
    static constexpr const char* kIdentifier = "FontListHeaderCell";
    using plat::TableCellView::TableCellView;
    std::string className() const override { return kIdentifier; }

    std::weak_ptr<plat::TextField> titleLabel;
    std::weak_ptr<plat::TextField> countLabel;
    std::weak_ptr<plat::View> brandView;

    void present(const FontItem& font);
};

// A style row: the coloured "Aa" sample, colour text and name, size, alignment and style name.
class FontListItemCell : public plat::TableCellView {
public:
    static constexpr const char* kIdentifier = "FontListItemCell";
    using plat::TableCellView::TableCellView;
    std::string className() const override { return kIdentifier; }

    std::weak_ptr<plat::TextField> sampleLabel;
    std::weak_ptr<plat::TextField> rgbaLabel;
    std::weak_ptr<plat::TextField> colorNameLabel;
    std::weak_ptr<plat::TextField> sizeLabel;
    std::weak_ptr<plat::ImageView> alignImageView;
    std::weak_ptr<plat::TextField> textStyleNameLabel;

    // Every label is set: a reused cell shows nothing of the row it showed before.
    void present(const FontListStyleItem& style);
};

class FontListViewController : public plat::ViewController,
                               public plat::OutlineViewDataSource,
                               public plat::OutlineViewDelegate {
public:
    static constexpr const char* kNibName = "FontListViewController";
    static constexpr double kHeaderRowHeight = 34.0;
    static constexpr double kNamedStyleRowHeight = 56.0;
    static constexpr double kStyleRowHeight = 44.0;

    // Made with make_shared only (the hover area holds the controller weakly). Without a bundle
    // the cells come from the application's bundle.
    FontListViewController(std::string nibName, std::shared_ptr<plat::Bundle> bundle);
    static std::shared_ptr<FontListViewController> make(std::shared_ptr<plat::Bundle> bundle = nullptr) {
        return std::make_shared<FontListViewController>(kNibName, std::move(bundle));
    }
    std::string className() const override { return "FontListViewController"; }

    std::weak_ptr<plat::OutlineView> fontsOutlineView;
    std::shared_ptr<plat::Bundle> bundle;
    std::vector<FontItemPtr> nodes;
    std::weak_ptr<LayerProjection> layerProjection;
    plat::TrackingAreaPtr trackingArea;

    void viewDidLoad() override;

    // Sets the canvas's highlighted layers and redraws it; nothing without a canvas.
    void highlightLayers(const std::vector<LayerPtr>& layers);
    void mouseMoved(const plat::Event& event);
    // The outline's action: folds or unfolds the clicked row with its children.
    void actionOutlineViewClicked(const plat::ObjectPtr& sender);
    void toggleItem(const plat::ObjectPtr& item);

    // The outline's data source and delegate.
    long numberOfChildren(plat::OutlineView&, const plat::ObjectPtr& item) override;
    plat::ObjectPtr child(plat::OutlineView&, long index, const plat::ObjectPtr& item) override;
    bool isItemExpandable(plat::OutlineView&, const plat::ObjectPtr& item) override;
    plat::Value objectValue(plat::OutlineView&, const plat::TableColumnPtr&,
                            const plat::ObjectPtr& item) override;
    plat::ViewPtr viewFor(plat::OutlineView& outline, const plat::TableColumnPtr&,
                          const plat::ObjectPtr& item) override;
    std::optional<double> heightOfRowByItem(plat::OutlineView&, const plat::ObjectPtr& item) override;
};

// Registers the nibs "FontListViewController", "FontListHeaderCell" and "FontListItemCell" (done
// when the library loads; again at no cost).
void registerFontListNibs();

}  // namespace mirelo
