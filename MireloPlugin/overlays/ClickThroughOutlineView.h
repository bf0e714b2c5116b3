#pragma once
// The design chooser's outline, its rows and cells. A single click on a design row chooses the
// design at once, one on a disclosure triangle expands or collapses its row; the outline's other
// click handling (drag, double click) is left out, and a click in it makes the parameters panel key.
#include <memory>

#include "foundation/Value.h"
#include "runtime/KeyValue.h"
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
    std::string className() const override { return "ClickThroughOutlineView"; }
    // With a click-through delegate: a triangle toggles its row, a design row alone becomes the
    // selection and the delegate hears of it; any other click does nothing.
    void mouseDown(const plat::Event& event) override;
    bool needsPanelToBecomeKey() const override { return true; }
    // The triangle's place and each level's indent: the cells of top rows start right of the
    // triangle, child rows that much further.
    static constexpr double kDisclosureWidth = 18;
    explicit ClickThroughOutlineView(plat::Rect frame = plat::Rect()) : plat::OutlineView(frame) {
        setIndentationPerLevel(kDisclosureWidth);
    }

protected:
    // Each row as its row view draws it, with no highlight of the table's own; the platform's
    // triangles go over them.
    void drawRowBackgrounds(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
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

// A cell of the chooser; its object value is the row's item. Cells with a text show it in
// `label`, which takes the cell's width.
class ChooserCellView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "NSTableCellView"; }
    plat::Value objectValue;
    std::shared_ptr<plat::TextField> label;

protected:
    // A one-line label from x to the cell's right edge, less `right`, vertically centred.
    // Into `into`, else the cell itself.
    std::shared_ptr<plat::TextField> addLabel(double x, double right = 4, plat::View* into = nullptr);
};

// A project's, or the "Active designs" group's, name.
class NameCellView : public ChooserCellView {
public:
    explicit NameCellView(plat::Rect frame);
};

// A design: its name in `infoView`, and while its download runs the button that cancels it.
class BundleCellView : public ChooserCellView {
public:
    explicit BundleCellView(plat::Rect frame);
    std::string className() const override { return "BundleCellView"; }
    std::shared_ptr<plat::View> infoView;
    std::shared_ptr<plat::Button> cancelButton;
    // Shows the design and follows its download's state.
    void show(const std::shared_ptr<plat::Object>& design);

private:
    std::unique_ptr<plat::runtime::Observation> downloadState_;
};

class LoadingCellView : public ChooserCellView {
public:
    static constexpr const char* kText = "Loading...";
    explicit LoadingCellView(plat::Rect frame);
    std::string className() const override { return "LoadingCellView"; }
    std::shared_ptr<plat::ProgressIndicator> spinner;
};

class ErrorLoadingCellView : public ChooserCellView {
public:
    static constexpr const char* kText = "Designs could not be loaded";
    explicit ErrorLoadingCellView(plat::Rect frame);
};

class SearchFieldCell : public ChooserCellView {
public:
    explicit SearchFieldCell(plat::Rect frame);
    std::string className() const override { return "SearchFieldCell"; }
    std::shared_ptr<plat::SearchField> searchField;
};

}  // namespace chooser
}  // namespace mirelo
