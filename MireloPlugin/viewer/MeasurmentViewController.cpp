/*
 * Shows a panel with the distances of one measurement: a diagram of the four sides on top and,
 * below it, a table row for each distance above zero. Constructing a controller or a row item runs
 * a one-time registration, which describes the classes to the runtime and supplies the function
 * that builds the view tree. That function connects the views to the controller; viewDidLoad then
 * fills the diagram, the rows and the panel height from the four margins. The controller is also
 * the table's data source and delegate and answers from its items list, so that list has to be
 * filled before the table reloads.
 */
#include "viewer/MeasurmentViewController.h"

#include <cstdio>

#include "graphics/AttributedString.h"
#include "graphics/GraphicsContext.h"
#include "model/RGBAColorModel.h"
#include "runtime/KeyValue.h"
#include "runtime/Runtime.h"
#include "ui/Controls.h"
#include "utilities/AppIdentity.h"

namespace mirelo {

namespace {

// The widths inside the panel derive from this: the diagram is 260 − 20 = 240 wide, and a row's
// value field 260 − 100 = 160.
constexpr double kPanelWidth = 260;
constexpr double kDiagramHeight = 110;
// The height with no rows: the diagram ends at 8 + 110 = 118, the scroll view starts at 126, and 8
// points are left for it.
constexpr double kPanelBaseHeight = 134;
// What each row adds to the panel: all four sides give 134 + 4 × 19 = 210.
constexpr double kHeightPerRow = 19;

// One side of the diagram: a line with an 8 point tick across each end. horizontalTicks belongs to
// the vertical lines, so that the ticks stand at right angles to them.
void strokeDiagramSide(plat::GraphicsContext& ctx, plat::Point from, plat::Point to, bool horizontalTicks,
                       double value) {
    ctx.saveGState();
    ctx.beginPath();
    ctx.moveTo(from);
    ctx.lineTo(to);
    // The ticks join the line's path and so share its colour and dash. An end at (120, 3) gets a
    // tick from x 116 to 124.
    for (plat::Point end : {from, to}) {
        if (horizontalTicks) {
            ctx.moveTo({end.x - 4, end.y});
            ctx.lineTo({end.x + 4, end.y});
        } else {
            ctx.moveTo({end.x, end.y - 4});
            ctx.lineTo({end.x, end.y + 4});
        }
    }
    ctx.setLineWidth(1);
    // A distance above zero is drawn solid in the line colour; zero or less gives a light grey
    // dashed line, so the side stays visible without a value.
    if (value > 0) {
        ctx.setStrokeColor(ConstraintDrawView::lineColor());
        ctx.setLineDash(0, {});
    } else {
        ctx.setStrokeColor(plat::Color::lightGray());
        ctx.setLineDash(0, {2, 1});
    }
    ctx.strokePath();
    ctx.restoreGState();
}

const plat::TextAttributes& diagramLabelAttributes() {
    static const plat::TextAttributes a = plat::TextAttributes::withFont(plat::Font::systemFont(10), plat::Color::black());
    return a;
}

// The static's initialiser runs the lambda once, even with several threads. The constructors of
// AutoLayoutItem and MeasurmentViewController call this function, so the lambda must not create
// either directly: entering the initialiser again on the same thread is undefined behaviour. The
// factory registered below creates a controller only when it is called later.
void registerMeasurmentPanelOnce() {
    static const bool registered = [] {
        plat::runtime::registerClass(AutoLayoutItem::kClassName);
        // The getters cast without a check, so they may only be given objects of this class.
        plat::runtime::addProperty(AutoLayoutItem::kClassName, "value", [](const plat::Object& o) {
            return plat::Value(static_cast<const AutoLayoutItem&>(o).value);
        });
        plat::runtime::addProperty(AutoLayoutItem::kClassName, "valueString", [](const plat::Object& o) {
            return plat::Value(static_cast<const AutoLayoutItem&>(o).valueString());
        });
        plat::runtime::addProperty(AutoLayoutItem::kClassName, "typeString", [](const plat::Object& o) {
            return plat::Value(static_cast<const AutoLayoutItem&>(o).typeString());
        });
        plat::runtime::registerClass(MeasurmentViewController::kNibName, "NSViewController",
                                     [] { return plat::ObjectPtr(MeasurmentViewController::makeFromArchive()); });
        // The panel: the diagram above the table, the table in its scroll view, the height kept
        // in a constraint on the panel.
        plat::Nib::registerNib(MeasurmentViewController::kNibName, [](const plat::ObjectPtr& owner) {
            // An owner of another class gets an empty list, and no views are built.
            auto controller = std::dynamic_pointer_cast<MeasurmentViewController>(owner);
            if (!controller) return std::vector<plat::ObjectPtr>{};
            auto view = std::make_shared<plat::View>(plat::Rect(0, 0, kPanelWidth, kPanelBaseHeight));
            // With y running downward, the diagram at y 8 lies above the scroll view at y 126.
            view->setFlipped(true);
            auto diagram = std::make_shared<ConstraintDrawView>(plat::Rect(10, 8, kPanelWidth - 20, kDiagramHeight));
            auto scroll = std::make_shared<plat::ScrollView>(
                plat::Rect(0, kDiagramHeight + 16, kPanelWidth, kPanelBaseHeight - kDiagramHeight - 16));
            auto table = std::make_shared<plat::TableView>(plat::Rect(0, 0, kPanelWidth, 0));
            table->addTableColumn(std::make_shared<plat::TableColumn>("AutoLayoutItem"));
            scroll->setDocumentView(table);
            // The list takes the panel's width and the height its rows add to the panel.
            scroll->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
            view->addSubview(diagram);
            view->addSubview(scroll);
            auto height = plat::LayoutConstraint::make(view, plat::LayoutAttribute::Height, plat::LayoutRelation::Equal,
                                                       nullptr, plat::LayoutAttribute::NotAnAttribute, 1,
                                                       kPanelBaseHeight);
            view->addConstraint(height);
            controller->setView(view);
            // The height constraint, diagram and table are held weakly, which is why viewDidLoad
            // has to lock them. They are attached to the view tree above, and the controller's own
            // fields do not keep them alive.
            controller->heightConstraint = height;
            controller->constraintDrawView = diagram;
            controller->constraintsTableView = table;
            controller->constraintsScrollView = scroll;
            table->setDataSource(std::static_pointer_cast<MeasurmentViewController>(controller));
            table->setDelegate(std::static_pointer_cast<MeasurmentViewController>(controller));
            return std::vector<plat::ObjectPtr>{view};
        });
        return true;
    }();
    (void)registered;
}

}  // namespace

// The value is narrowed to float before formatting. The fallback, used when the formatter returns
// nothing or an empty string, prints the full double and keeps a trailing zero: 12 becomes "12.0".
std::string panelNumberText(double value) {
    float single = static_cast<float>(value);
    if (auto text = DecimalFormatter::forCurrentThread()->stringFromNumber(single); text && !text->empty())
        return *text;
    // The size passed to snprintf matters, since a very large double printed with "%.1f" is longer
    // than 64 characters and is then cut off.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// ---- AutoLayoutItem ----

AutoLayoutItem::AutoLayoutItem(double value, std::string valueString, std::string typeString)
    : value(value), valueString_(std::move(valueString)), typeString_(std::move(typeString)) {
    registerMeasurmentPanelOnce();
}

// The will and did calls must enclose the assignment, so that observers of the key can read the
// old text before it and the new text after it. setTypeString follows the same pattern.
void AutoLayoutItem::setValueString(std::string text) {
    plat::runtime::willChangeValueForKey(*this, "valueString");
    valueString_ = std::move(text);
    plat::runtime::didChangeValueForKey(*this, "valueString");
}

void AutoLayoutItem::setTypeString(std::string text) {
    plat::runtime::willChangeValueForKey(*this, "typeString");
    typeString_ = std::move(text);
    plat::runtime::didChangeValueForKey(*this, "typeString");
}

// ---- ConstraintDrawView ----

const plat::Color& ConstraintDrawView::lineColor() {
    static const plat::Color blue = plat::Color::calibratedRGB(0.18, 0.467, 0.71, 1);
    return blue;
}

// Redraws the whole view and ignores the rectangle passed in. Positions derive from the current
// size: at 240 × 110 the centre is (120, 55) and the middle square covers (105, 40) to (135, 70).
void ConstraintDrawView::draw(plat::GraphicsContext& ctx, const plat::Rect&) {
    const plat::Rect b = bounds();
    const double w = b.width(), h = b.height(), midX = w / 2, midY = h / 2;
    const plat::Rect whole(0, 0, w, h);

    ctx.saveGState();
    ctx.setFillColor(plat::Color::white());
    ctx.fillRect(whole);
    ctx.setStrokeColor(plat::Color::calibratedRGB(0.7, 0.7, 0.7, 1));
    ctx.setLineWidth(2);
    ctx.strokeRect(whole);

    const plat::Rect square(midX - 15, midY - 15, 30, 30);
    ctx.setFillColor(plat::Color::white());
    ctx.fillRect(square);
    ctx.setStrokeColor(plat::Color::calibratedRGB(0.5, 0.5, 0.5, 1));
    ctx.setLineWidth(1);
    ctx.strokeRect(square);

    // Until viewDidLoad sets the margins, just the frame and the square are drawn.
    if (margins) {
        const RectMargins& m = *margins;
        // The lines stop 3 points short of both the frame and the square, whose half size is 15:
        // at 240 × 110 the top line runs from (120, 3) to (120, 37).
        strokeDiagramSide(ctx, {midX, 3}, {midX, midY - 18}, true, m.minY);
        strokeDiagramSide(ctx, {3, midY}, {midX - 18, midY}, false, m.minX);
        strokeDiagramSide(ctx, {midX + 18, midY}, {w - 3, midY}, false, m.maxX);
        strokeDiagramSide(ctx, {midX, midY + 18}, {midX, h - 3}, true, m.maxY);

        auto label = [&](double value, auto place) {
            // Written as a negated comparison, this also drops a value that is not a number. Sides
            // without a label still have their dashed line.
            if (!(value > 0)) return;
            plat::AttributedString text(panelNumberText(value) + "pt", diagramLabelAttributes());
            plat::Size size = text.size();
            text.drawAtPoint(ctx, place(size.width, size.height));
        };
        // Labels are centred in the gap between the view's edge and the square, which is why each
        // placement needs the measured text size. At height 110 a text 12 high goes to y (55 − 15)
        // / 2 − 6 = 14.
        label(m.minY, [&](double, double th) { return plat::Point{midX + 4, (h / 2 - 15) / 2 - th / 2}; });
        // For the left and right sides the label sits 4 points above the line: with midY 55 and a
        // text 12 high, its y is 39.
        label(m.minX, [&](double tw, double th) { return plat::Point{(w / 2 - 15) / 2 - tw / 2, midY - th - 4}; });
        label(m.maxX, [&](double tw, double th) { return plat::Point{w - (w / 2 - 15) / 2 - tw / 2, midY - th - 4}; });
        label(m.maxY, [&](double, double th) { return plat::Point{midX + 8, h - (h / 2 - 15) / 2 - th / 2}; });
    }
    ctx.restoreGState();
}

// ---- Row cell ----

AutoLayoutItemTableCellView::AutoLayoutItemTableCellView()
    : plat::TableCellView(plat::Rect(0, 0, kPanelWidth, MeasurmentViewController::kRowHeight)) {
    typeField = plat::TextField::label("", plat::Rect(8, 0, 80, MeasurmentViewController::kRowHeight));
    // The value field runs from x 92 to 252, leaving the same 8 point margin on the right as the
    // type field has on the left.
    valueField = plat::TextField::label("", plat::Rect(92, 0, kPanelWidth - 100, MeasurmentViewController::kRowHeight));
    addSubview(typeField);
    addSubview(valueField);
    textField = valueField;
}

// A null item clears both fields, so a reused cell does not keep the text of its former row.
void AutoLayoutItemTableCellView::show(const AutoLayoutItemPtr& item) {
    setObjectValue(plat::Value(item));
    typeField->setStringValue(item ? item->typeString() : "");
    valueField->setStringValue(item ? item->valueString() : "");
}

// ---- MeasurmentViewController ----

const std::string& MeasurmentViewController::cellIdentifier() {
    // viewDidLoad registers the cell factory under this string and viewFor asks for cells by it,
    // so both must use the same one.
    static const std::string identifier = std::string(kReverseDomainPrefix) + ".MeasurmentViewController.Cell";
    return identifier;
}

MeasurmentViewController::MeasurmentViewController(std::string nibName) : plat::ViewController(std::move(nibName)) {
    // Done in the constructor so that the panel's layout is registered before a controller can
    // load its view.
    registerMeasurmentPanelOnce();
}

// Divides the four distances by the baseline once, so the diagram and the rows use the divided
// values: 48 with baseline 2 is shown as 24. The baseline must not be 0, as it is used as a
// divisor unchecked.
std::shared_ptr<MeasurmentViewController> MeasurmentViewController::make(
    const std::string& nibName, const std::shared_ptr<plat::Bundle>& bundle,
    const std::shared_ptr<MireloPluginInterface>& plugin, const LayerPtr& rootLayer, double minX, double maxX,
    double minY, double maxY, double baseline) {
    auto vc = std::make_shared<MeasurmentViewController>(nibName);
    vc->baseline = baseline;
    vc->minX = minX / baseline;
    vc->maxX = maxX / baseline;
    vc->minY = minY / baseline;
    vc->maxY = maxY / baseline;
    vc->bundle = bundle;
    vc->plugin = plugin;
    vc->rootLayer = rootLayer;
    return vc;
}

// Used by the runtime's class factory, which has no measurement to pass: the margins keep their
// default values, and the root layer is an empty one.
std::shared_ptr<MeasurmentViewController> MeasurmentViewController::makeFromArchive() {
    auto vc = std::make_shared<MeasurmentViewController>(kNibName);
    vc->rootLayer = std::make_shared<Layer>();
    return vc;
}

void MeasurmentViewController::viewDidLoad() {
    auto table = constraintsTableView.lock();
    // The factory has to be known before reloadData below, because viewFor obtains its cells
    // through it.
    if (table) table->registerViewFactory(cellIdentifier(), [] { return std::make_shared<AutoLayoutItemTableCellView>(); });
    if (auto diagram = constraintDrawView.lock()) {
        diagram->margins = RectMargins{minX, maxX, minY, maxY};
        diagram->setNeedsDisplay(true);
    }
    // Emptied first, so that a second load does not add the rows twice.
    items.clear();
    const std::string suffix = measurementUnitSuffix(rootLayer.get());
    const std::pair<double, const char*> sides[] = {{minX, "Left:"}, {maxX, "Right:"}, {minY, "Top:"}, {maxY, "Bottom:"}};
    // Rows keep the order of sides, and a distance of zero or less gets none. Left 12, right 0,
    // top 8 and bottom 0 give the rows Left and Top and a panel height of 134 + 2 × 19 = 172.
    for (const auto& [value, type] : sides)
        if (value > 0) items.push_back(std::make_shared<AutoLayoutItem>(value, panelNumberText(value) + suffix, type));
    if (table) table->reloadData();
    const double height = kHeightPerRow * double(items.size()) + kPanelBaseHeight;
    if (auto constraint = heightConstraint.lock()) constraint->constant = height;
    // Constraints are kept, not solved: the panel's frame follows its height constraint here.
    if (auto v = view()) v->setFrameSize({v->frame().width(), height});
}

plat::Value MeasurmentViewController::objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) {
    // The negative test comes before the conversion to an unsigned index; a row outside the list
    // gives an empty value.
    if (row < 0 || std::size_t(row) >= items.size()) return {};
    return plat::Value(items[std::size_t(row)]);
}

plat::ViewPtr MeasurmentViewController::viewFor(plat::TableView& table, const plat::TableColumnPtr&, long row) {
    auto cell = std::dynamic_pointer_cast<AutoLayoutItemTableCellView>(table.makeView(cellIdentifier(), shared_from_this()));
    // A row outside the list returns the cell without filling it, and a view of another type gives
    // null.
    if (!cell || row < 0 || std::size_t(row) >= items.size()) return cell;
    cell->show(items[std::size_t(row)]);
    return cell;
}

}  // namespace mirelo
