#pragma once
// The design chooser's outline, its rows and cells. A single click on a design row chooses the
// design at once; the outline's own click handling (drag, click-to-expand, double click) is left
// out, and a click in it makes the parameters panel key.
#include <memory>

#include "foundation/Value.h"
#include "ui/Controls.h"
#include "ui/TableView.h"

namespace mirelo {

inline constexpr const char* kAppearanceVibrantDark = "NSAppearanceNameVibrantDark";

class ClickThroughOutlineViewDelegate {
public:
    virtual ~ClickThroughOutlineViewDelegate() = default;
    virtual void didClickItem(plat::OutlineView& outline, const plat::ObjectPtr& item) = 0;
};

class ClickThroughOutlineView : public plat::OutlineView {
public:
    using plat::OutlineView::OutlineView;
    std::string className() const override { return "ClickThroughOutlineView"; }
    // With a click-through delegate: a design row alone becomes the selection and the delegate
    // hears of it; any other click does nothing.
    void mouseDown(const plat::Event& event) override;
    bool needsPanelToBecomeKey() const override { return true; }
};

// Every row but a design's: no background, dark vibrant.
class SimulatorOverlayTableRow : public plat::TableRowView {
public:
    SimulatorOverlayTableRow();
    std::string className() const override { return "SimulatorOverlayTableRow"; }
    void drawBackground(plat::GraphicsContext&, const plat::Rect&) override {}
};

// A design row: no background, and while selected a 5 point bar along its left edge.
class SimulatorOverlayBundleChooserRow : public plat::TableRowView {
public:
    SimulatorOverlayBundleChooserRow();
    std::string className() const override { return "SimulatorOverlayBundleChooserRow"; }
    void drawBackground(plat::GraphicsContext&, const plat::Rect&) override {}
    void drawSelection(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    void setSelected(bool selected) override;
    static plat::Color selectionColor() { return plat::Color::rgb(0.0, 50.0 / 255, 110.0 / 255, 1.0); }
};

// The chooser's cells live apart: the browser's design cards are a BundleCellView of their own, and
// one name for two classes in one process would mix their virtual tables.
namespace chooser {

// A cell of the chooser; its object value is the row's item.
class ChooserCellView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "NSTableCellView"; }
    plat::Value objectValue;
};

class BundleCellView : public ChooserCellView {
public:
    explicit BundleCellView(plat::Rect frame);
    std::string className() const override { return "BundleCellView"; }
    std::shared_ptr<plat::View> infoView;
    std::shared_ptr<plat::Button> cancelButton;
};

class LoadingCellView : public ChooserCellView {
public:
    explicit LoadingCellView(plat::Rect frame);
    std::string className() const override { return "LoadingCellView"; }
    std::shared_ptr<plat::ProgressIndicator> spinner;
};

class SearchFieldCell : public ChooserCellView {
public:
    explicit SearchFieldCell(plat::Rect frame);
    std::string className() const override { return "SearchFieldCell"; }
    std::shared_ptr<plat::SearchField> searchField;
};

}  // namespace chooser
}  // namespace mirelo
