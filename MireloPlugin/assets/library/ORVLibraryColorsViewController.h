#pragma once
// The Colors tab of the library panel: the open design's colours, brand-book colours first, each
// with a swatch, its text in the window's colour notation, its name, the brand-book mark and a
// Copy button. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/library/LibraryColorCell.h"
#include "assets/library/LibraryLists.h"
#include "assets/library/LibraryViews.h"
#include "model/ColorItem.h"
#include "model/Layer.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace mirelo {

// A colour row cell the storyboard may place; nothing in the lists fills it. Layer-backed with a
// clear background after its normal drawing.
class ORVLibraryColorCellView : public plat::TableCellView {
public:
    using plat::TableCellView::TableCellView;
    std::string className() const override { return "ORVLibraryColorCellView"; }
    std::weak_ptr<plat::View> colorView;
    std::weak_ptr<plat::TextField> firstLabel;
    std::weak_ptr<plat::TextField> secondLabel;
    std::weak_ptr<plat::Button> copyButton;
    std::weak_ptr<plat::View> hoverView;
    ColorItemPtr color;
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// A swatch over a checkerboard of 10-point squares (light grey border 1 point, corners 7), so that
// a translucent colour shows the pattern through it. One colour layer, kept across draws.
class ORVLibraryColorView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVLibraryColorView"; }
    const std::optional<plat::Color>& backgroundColor() const { return backgroundColor_; }
    // Styles the layer at once, so the next drawing shows the colour.
    void setBackgroundColor(std::optional<plat::Color> color);
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;

private:
    void styleLayer();
    std::optional<plat::Color> backgroundColor_;
    std::shared_ptr<plat::Layer> colorLayer_;
};

class ORVLibraryColorsViewController : public plat::ViewController,
                                       public plat::TableViewDataSource,
                                       public plat::TableViewDelegate,
                                       public LibraryColorsList {
public:
    static constexpr const char* kStoryboard = kLibraryStoryboardName;
    static constexpr const char* kIdentifier = "ColorsViewController";
    static constexpr const char* kCellReuseIdentifier = "LibraryColorCellReuseIdentifier";
    static constexpr double kRowHeight = 55.0;

    // Registers the scene in the storyboard "ORVLibrary" (done when the library loads).
    static void registerScene();
    // The scene from the storyboard, its view loaded.
    static std::shared_ptr<ORVLibraryColorsViewController> make();
    // The copy button's title colour: calibrated RGB (0.098, 0.643, 0.727).
    static plat::Color copyButtonColor();

    std::string className() const override { return "ORVLibraryColorsViewController"; }

    // Outlet, made by loadView.
    std::weak_ptr<plat::TableView> colorsTableView;

    std::vector<ColorItemPtr> colors;
    LayerPtr rootLayer;
    // None until the panel sets it: rows show no colour text and copying gives code.
    std::optional<MireloColorMode> colorMode;

    // Shows a copy of the colours in brand-book order; hides the view while the list is empty.
    void reload(const std::vector<ColorItemPtr>& newColors, const LayerPtr& root, MireloColorMode mode) override;
    // The notation of the rows and of copying; the table reloads.
    void setColorMode(MireloColorMode mode) override;
    // Fills a row. A text the item lacks is shown empty, never a reused row's text.
    void configureCell(LibraryColorCell& cell, const ColorItem& item);
    // The copy button of a row: puts the row's colour on the general pasteboard.
    void actionCopyColor(const plat::ObjectPtr& sender);
    void copyColor(const ColorItem& item) const;

    long numberOfRows(plat::TableView&) override;
    plat::Value objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    plat::ViewPtr viewFor(plat::TableView&, const plat::TableColumnPtr&, long row) override;

    void loadView() override;
    // Registers the cell nib with the table; row height 55.
    void viewDidLoad() override;
};

}  // namespace mirelo
