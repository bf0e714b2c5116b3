#pragma once
// The distance panel of two selected layers: a small diagram of the two rectangles with the four
// distances as dimension lines, and one table row per distance that is not 0.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/PluginChain.h"
#include "foundation/Bundle.h"
#include "model/Layer.h"
#include "ui/Containers.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"
#include "viewer/Measurment.h"

namespace mirelo {

// One row of the table: the distance, its text with the unit, and the side it measures.
class AutoLayoutItem : public plat::Object {
public:
    static constexpr const char* kClassName = "AutoLayoutItem";
    AutoLayoutItem(double value, std::string valueString, std::string typeString);
    std::string className() const override { return kClassName; }

    double value;
    const std::string& valueString() const { return valueString_; }
    const std::string& typeString() const { return typeString_; }
    // Announced to observers of "valueString" / "typeString".
    void setValueString(std::string text);
    void setTypeString(std::string text);

private:
    std::string valueString_;
    std::string typeString_;
};
using AutoLayoutItemPtr = std::shared_ptr<AutoLayoutItem>;

// The diagram: the reference layer as the whole view, the measured one as a square in its middle,
// and the four distances around it (labels always in "pt").
class ConstraintDrawView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ConstraintDrawView"; }
    bool isFlipped() const override { return true; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirtyRect) override;

    // In displayed units.
    std::optional<RectMargins> margins;

    // The blue of measured sides.
    static const plat::Color& lineColor();
};

// The row cell: the side and the distance of its row's item.
class AutoLayoutItemTableCellView : public plat::TableCellView {
public:
    static constexpr const char* kNibName = "AutoLayoutItemTableCellView";
    AutoLayoutItemTableCellView();
    std::string className() const override { return kNibName; }
    std::shared_ptr<plat::TextField> typeField;
    std::shared_ptr<plat::TextField> valueField;
    void show(const AutoLayoutItemPtr& item);
};

class MeasurmentViewController : public plat::ViewController,
                                 public plat::TableViewDataSource,
                                 public plat::TableViewDelegate {
public:
    static constexpr const char* kNibName = "MeasurmentViewController";
    static constexpr double kRowHeight = 17;
    // The application's reverse-domain prefix and ".MeasurmentViewController.Cell".
    static const std::string& cellIdentifier();

    // The four distances in design pixels, each divided by `baseline` here.
    static std::shared_ptr<MeasurmentViewController> make(const std::string& nibName,
                                                          const std::shared_ptr<plat::Bundle>& bundle,
                                                          const std::shared_ptr<MireloPluginInterface>& plugin,
                                                          const LayerPtr& rootLayer, double minX, double maxX,
                                                          double minY, double maxY, double baseline);
    // As an interface file builds it: initial values and a new empty root layer.
    static std::shared_ptr<MeasurmentViewController> makeFromArchive();

    std::string className() const override { return kNibName; }

    // Outlets, set by the interface file.
    std::weak_ptr<plat::LayoutConstraint> heightConstraint;
    std::weak_ptr<ConstraintDrawView> constraintDrawView;
    std::weak_ptr<plat::TableView> constraintsTableView;
    std::weak_ptr<plat::ScrollView> constraintsScrollView;

    double baseline = 1.0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    std::weak_ptr<MireloPluginInterface> plugin;
    std::shared_ptr<plat::Bundle> bundle;
    std::vector<AutoLayoutItemPtr> items;
    LayerPtr rootLayer;

    void viewDidLoad() override;

    long numberOfRows(plat::TableView&) override { return long(items.size()); }
    plat::Value objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    plat::ViewPtr viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;
    std::optional<double> heightOfRow(plat::TableView&, long) override { return kRowHeight; }

    explicit MeasurmentViewController(std::string nibName);
};

// A distance of the panel: the formatter's text of the value as a 32-bit float.
std::string panelNumberText(double value);

}  // namespace mirelo
