/*
 * Shows a layer's name, type, blending and geometry, and turns its size, position and opacity into
 * commands on the active Interface Builder service. configure fills the labels and the optional
 * values side by side; the apply paths read the values, not the labels. A refused size or position
 * empties both of its numbers, and hideRefusedApplies keeps the matching button hidden. Choosing a
 * type changes the layer's marker first and then saves the marks below the root. A second, smaller
 * panel lays out two rows of width and height labels, each with its own apply button, and uses the
 * same command queue.
 */
#include "inspector/ORVSizeViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "ibautomation/commands/ConstraintCommands.h"
#include "ibautomation/commands/LayerCommands.h"
#include "ibautomation/commands/PositionCommands.h"
#include "inspector/AppliedRules.h"
#include "inspector/InspectorFonts.h"
#include "inspector/InspectorViews.h"
#include "inspector/ORVMarkerService.h"
#include "inspector/SnippetWindows.h"
#include "inspector/ValuePanelSupport.h"
#include "model/CodeGeneration.h"
#include "snippets/ShapeViewController.h"
#include "ui/Application.h"
#include "utilities/ColorUtils.h"
#include "utilities/WindowingExtensions.h"

namespace mirelo {

namespace {

// The type menu's entries in order, titled with Interface Builder's class names.
constexpr std::pair<MarkerType, const char*> kSizePanelTypes[] = {
    {MarkerType::UILabel, "IBUILabel"},         {MarkerType::UIButton, "IBUIButton"},
    {MarkerType::UITextField, "IBUITextField"}, {MarkerType::UIImageView, "IBUIImageView"},
    {MarkerType::UITextView, "IBUITextView"},   {MarkerType::UIView, "IBUIView"},
};

// The type button's title before a layer of a type is shown.
constexpr const char* kUntypedTitle = "IBUIView";

// Works byte by byte. The unsigned char parameter is needed because std::tolower is undefined for
// negative values other than EOF, which a plain char can hold.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Gives null for a view that is not an AXIBViewProxy; apply tests for that before it queues.
std::shared_ptr<AXIBViewProxy> proxyOf(const std::shared_ptr<ORVIBView>& view) {
    return std::dynamic_pointer_cast<AXIBViewProxy>(view);
}

}  // namespace

// Returns a reference to one function shared by every panel, so assigning to it replaces the saver
// for all of them. An empty function turns saving off, since chooseMarker tests it before the
// call.
std::function<void(const LayerPtr&, const std::string&)>& ORVSizeViewController::markerSaver() {
    static std::function<void(const LayerPtr&, const std::string&)> saver = ORVMarkerService::saveMarkers;
    return saver;
}

// Shared and replaceable in the same way as the marker saver; with an empty function the snippet
// window gets no Swift version.
std::function<std::optional<double>(const std::shared_ptr<ORVIDEService>&)>& ORVSizeViewController::swiftVersionReader() {
    static std::function<std::optional<double>(const std::shared_ptr<ORVIDEService>&)> reader = projectSwiftVersion;
    return reader;
}

void ORVSizeViewController::loadView() {
    auto self = std::static_pointer_cast<ORVSizeViewController>(shared_from_this());
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, kHeightWithoutShape});
    auto bordered = std::make_shared<ORVBorderedView>(root->bounds());
    root->addSubview(bordered);
    const struct {
        const char* text;
        plat::Rect frame;
        // A reference, so filling the table's outlet fills the controller's own member. The loop
        // must run before growWithPanel below, which locks nameLabel.
        std::weak_ptr<plat::TextField>& outlet;
    } labels[] = {{"Name", {12, 124, 60, 16}, namePlaceholder},   {"", {76, 124, 172, 16}, nameLabel},
                  {"Type", {12, 100, 60, 16}, typePlaceholder},   {"Opacity", {12, 76, 60, 16}, opacityPlaceholder},
                  {"100%", {76, 76, 60, 16}, opacityLabel},       {"Blending", {140, 76, 60, 16}, blendingPlaceholder},
                  {"normal", {200, 76, 50, 16}, blendingLabel},   {"X", {12, 40, 14, 16}, xPlaceholder},
                  {"", {28, 40, 60, 16}, xLabel},                 {"Y", {90, 40, 14, 16}, yPlaceholder},
                  {"", {106, 40, 60, 16}, yLabel},                {"W", {12, 16, 14, 16}, wPlaceholder},
                  {"", {28, 16, 60, 16}, widthLabel},             {"H", {90, 16, 14, 16}, hPlaceholder},
                  {"", {106, 16, 60, 16}, heightLabel}};
    for (const auto& label : labels) addPanelLabel(*root, label.text, label.frame, label.outlet);

    auto type = std::make_shared<plat::Button>(plat::Rect{76, 96, 120, 22}, kUntypedTitle);
    type->setTargetAction(self, &ORVSizeViewController::chooseTypeAction);
    auto opacity = std::make_shared<ORVInspectorButton>(plat::Rect{200, 96, 50, 24}, "Apply");
    opacity->setTargetAction(self, &ORVSizeViewController::applyOpacityAction);
    auto position = std::make_shared<ORVInspectorButton>(plat::Rect{196, 36, 54, 24}, "Apply");
    position->setTargetAction(self, &ORVSizeViewController::applyPositionAction);
    auto size = std::make_shared<ORVInspectorButton>(plat::Rect{196, 12, 54, 24}, "Apply");
    size->setTargetAction(self, &ORVSizeViewController::applySizeAction);
    auto exportShape = std::make_shared<plat::Button>(plat::Rect{12, 150, 100, 20}, "Export");
    exportShape->setTargetAction(self, &ORVSizeViewController::actionExport);
    auto snippet = std::make_shared<ORVInspectorButton>(plat::Rect{120, 148, 100, 22}, "Code");
    snippet->setTargetAction(self, &ORVSizeViewController::snippetAction);
    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{type, opacity, position, size, exportShape, snippet})
        root->addSubview(v);
    growWithPanel({bordered, nameLabel.lock()});
    keepToPanelRight({opacity, position, size});
    typeButton = type;
    applyOpacityButton = opacity;
    applyPositionButton = position;
    applySizeButton = size;
    exportButton = exportShape;
    snippetButton = snippet;
    borderedViewOutlet = bordered;
    // setSvgUrl later changes this constant through the weak outlet; the member holds the
    // constraint itself.
    heightConstraint_ = plat::LayoutConstraint::make(root, plat::LayoutAttribute::Height, plat::LayoutRelation::Equal,
                                                     nullptr, plat::LayoutAttribute::NotAnAttribute, 1,
                                                     kHeightWithoutShape);
    root->addConstraint(heightConstraint_);
    heightConstraint = heightConstraint_;
    setView(root);
}

void ORVSizeViewController::viewDidLoad() {
    const auto font = inspectorMediumFont();
    for (const auto& field : {namePlaceholder, typePlaceholder})
        if (auto f = field.lock()) f->setFont(font);
    if (auto b = typeButton.lock()) b->setFont(font);
    if (auto b = snippetButton.lock()) b->setFont(font);
    for (const auto& field : {opacityPlaceholder, blendingPlaceholder, opacityLabel, blendingLabel, xPlaceholder,
                              yPlaceholder, wPlaceholder, hPlaceholder, nameLabel, xLabel, yLabel, widthLabel,
                              heightLabel})
        if (auto f = field.lock()) f->setFont(font);
}

// Works in stages, and each early return leaves the later ones undone: the name, then the type and
// blending, then the geometry. Without a layer only the name is cleared. Without a complete
// rectangle, or with a multiplier that is zero, negative or not finite, the geometry labels and
// values are not touched.
void ORVSizeViewController::configure(const LayerPtr& newLayer, const LayerPtr& newRoot) {
    layer = newLayer;
    rootLayer = newRoot;
    const double m = rootLayer ? rootLayer->multiplier() : 1;
    if (auto label = nameLabel.lock()) label->setStringValue(layer && layer->originalName ? *layer->originalName : "");
    if (!layer) return;
    // The type button names the type its menu ticks: the layer's own, not the one an earlier layer
    // was shown with (a layer of no type: the panel's own title, its menu ticking none).
    std::string typeTitle = kUntypedTitle;
    for (const auto& [type, title] : kSizePanelTypes)
        if (layer->marker == type) typeTitle = title;
    if (auto b = typeButton.lock()) b->setTitle(typeTitle);
    // Both the mode and the value must be present; with only one of them neither label changes.
    if (auto& blend = layer->blendOptions(); blend && blend->mode && blend->value) {
        if (auto label = blendingLabel.lock()) label->setStringValue(lowercased(*blend->mode));
        // An opacity outside 0 to 100 % is shown as absent and applies nothing (not 1.0).
        alpha = panelOpacity(double(*blend->value));
        opacityRefused_ = !alpha;
        if (auto label = opacityLabel.lock()) label->setStringValue(alpha ? std::to_string(*blend->value) + "%" : "");
    }
    auto shown = layer->displayBounds();
    // A rectangle missing an edge (the null rectangle) would put infinities into the labels and
    // the applies: it is treated as no rectangle.
    if (!shown || !shown->isComplete() || !(m > 0) || !std::isfinite(m)) return;
    // Position is the left and top edge, size the distance between opposite edges, all divided by
    // the multiplier: edges 20 and 120 at multiplier 2 give x 10 and width 50. The absolute value
    // keeps the size positive when the edges are swapped.
    const double values[] = {*shown->left / m, *shown->top / m, std::abs(*shown->right - *shown->left) / m,
                             std::abs(*shown->bottom - *shown->top) / m};
    // All four are tested before the first label is written, so an infinite or NaN result cannot
    // leave the panel half updated.
    for (double value : values)
        if (!std::isfinite(value)) return;
    // A value beyond any view's size (1e300) is shown as absent, and its pair applies nothing.
    const std::string unit = designUnitText(rootLayer);
    // Labels, fields and values are matched by index, so the three arrays must keep the order x,
    // y, width, height.
    const std::weak_ptr<plat::TextField> labels[] = {xLabel, yLabel, widthLabel, heightLabel};
    std::optional<double>* fields[] = {&x, &y, &width, &height};
    for (int i = 0; i < 4; ++i) {
        *fields[i] = panelValue(values[i]);
        if (auto label = labels[i].lock()) label->setStringValue(*fields[i] ? panelNumberText(values[i]) + unit : "");
    }
    // Values are refused in pairs, because one command carries both numbers. If x is refused and y
    // is 10, y is emptied too, although its label, written above, still shows 10. Size and
    // position do not affect each other.
    positionRefused_ = !x || !y;
    sizeRefused_ = !width || !height;
    if (positionRefused_ || sizeRefused_) {
        x = positionRefused_ ? std::nullopt : x;
        y = positionRefused_ ? std::nullopt : y;
        width = sizeRefused_ ? std::nullopt : width;
        height = sizeRefused_ ? std::nullopt : height;
    }
    hideRefusedApplies();
}

// Hides the buttons of refused values and never shows one, so it has to run after any code that
// makes the buttons visible.
void ORVSizeViewController::hideRefusedApplies() {
    const std::pair<std::weak_ptr<ORVInspectorButton>, bool> buttons[] = {
        {applyPositionButton, positionRefused_}, {applySizeButton, sizeRefused_}, {applyOpacityButton, opacityRefused_}};
    for (const auto& [button, refused] : buttons)
        if (auto b = button.lock(); b && refused) b->setHidden(true);
}

// An empty url means there is no shape to export: the panel takes its lower height, and the Export
// and Code buttons are hidden together.
void ORVSizeViewController::setSvgUrl(const std::optional<std::string>& url) {
    svgUrl_ = url;
    if (auto constraint = heightConstraint.lock()) constraint->constant = url ? kHeightWithShape : kHeightWithoutShape;
    if (auto b = exportButton.lock()) b->setHidden(!url);
    if (auto b = snippetButton.lock()) b->setHidden(!url);
}

// The context menu is opened with the current event, so without one nothing happens.
void ORVSizeViewController::chooseTypeAction(const plat::ObjectPtr& sender) {
    auto event = plat::Application::shared().currentEvent();
    if (!event) return;
    // The controller keeps the menu in typeMenu_ and the menu keeps these handlers. A strong
    // pointer in a handler would close that circle, and neither the controller nor the menu would
    // be freed.
    std::weak_ptr<ORVSizeViewController> weak = std::static_pointer_cast<ORVSizeViewController>(shared_from_this());
    auto menu = std::make_shared<plat::Menu>();
    menu->setFont(inspectorMediumFont());
    for (const auto& [type, title] : kSizePanelTypes) {
        auto item = menu->addItem(title, [weak, type = type](const plat::ObjectPtr&) {
            if (auto self = weak.lock()) self->chooseMarker(type);
        });
        // The tick is taken from the layer's marker each time the menu is opened, so a layer whose
        // marker is not in the table ticks no entry.
        item->setState(layer && layer->marker == type ? plat::ControlState::On : plat::ControlState::Off);
    }
    setItemsTitleColor(*menu, NSColor::fromHexString("#4a4a4a"));
    typeMenu_ = menu;
    plat::Menu::popUpContextMenu(menu, event, std::dynamic_pointer_cast<plat::View>(sender));
}

// The marker must be on the layer before the save, because the saver collects markers from the
// layers below the root. Without a root layer the choice still changes the layer and the button
// title, but nothing is saved.
void ORVSizeViewController::chooseMarker(MarkerType type) {
    if (layer) layer->marker = type;
    for (const auto& [candidate, title] : kSizePanelTypes)
        if (candidate == type)
            if (auto b = typeButton.lock()) b->setTitle(title);
    if (rootLayer)
        if (const auto& save = markerSaver()) save(rootLayer, bundleId);
}

// Shared path of the three apply buttons: one reporter is made for the pressed view and handed to
// the command of each selected view. applyToSelection passes a null sender, which makes `pressed`
// null and the last argument false.
void ORVSizeViewController::queueForSelection(
    const plat::ObjectPtr& sender,
    const std::function<void(const std::shared_ptr<AXIBViewProxy>&, const std::function<void(BubbleState)>&)>& queue) {
    auto pressed = std::dynamic_pointer_cast<plat::View>(sender);
    auto report = resultReporter(pressed);
    applyToSelectedViews(pressed, [&](const std::shared_ptr<ORVIBView>& view) { queue(proxyOf(view), report); },
                         sender != nullptr);
}

void ORVSizeViewController::applyPositionAction(const plat::ObjectPtr& sender) {
    queueForSelection(sender, [&](const auto& view, const auto& report) {
        // The pair is tested for each view, so an empty position still goes through
        // applyToSelectedViews but queues no command; applySizeAction returns before that call.
        if (x && y)
            activeIBService()->commands.push_back(
                std::make_shared<SetRelativePositionAXIBCommand>(view, report, plat::Point{*x, *y}));
    });
}

void ORVSizeViewController::applySizeAction(const plat::ObjectPtr& sender) {
    if (!width || !height) return;
    queueForSelection(sender, [&](const auto& view, const auto& report) {
        activeIBService()->commands.push_back(
            std::make_shared<SetSizeAXIBCommand>(view, report, plat::Size{*width, *height}));
    });
}

void ORVSizeViewController::applyOpacityAction(const plat::ObjectPtr& sender) {
    if (opacityRefused_) return;
    queueForSelection(sender, [&](const auto& view, const auto& report) {
        // A refused opacity has already returned above. If `alpha` is empty here, the layer gave
        // no opacity, and the view is made fully opaque with 1.0; apply queues no opacity command
        // in that case.
        activeIBService()->commands.push_back(std::make_shared<SetAlphaAXIBCommand>(view, report, alpha.value_or(1.0)));
    });
}

// Uses the three button actions with no sender, so each keeps its own test for missing or refused
// values. The identifier is set directly on the views rather than through a queued command, and
// only when the layer has one.
void ORVSizeViewController::applyToSelection() {
    applySizeAction(nullptr);
    applyPositionAction(nullptr);
    applyOpacityAction(nullptr);
    if (!layer || !layer->identifier) return;
    const std::string identifier = *layer->identifier;
    applyToSelectedViews(nullptr, [&](const std::shared_ptr<ORVIBView>& view) { view->setAccessibilityIdentifier(identifier); },
                         false);
}

// Applies to one given view without reporting, hence the null reporters and the ignored flag.
// Size, position and opacity are queued independently: a layer with a refused position still
// passes on its size and opacity. The identifier is set only after the proxy and the service are
// known to exist.
void ORVSizeViewController::apply(const std::shared_ptr<ORVIBView>& view, bool) {
    auto proxy = proxyOf(view);
    auto service = activeIBService();
    if (!proxy || !service) return;
    if (layer && layer->identifier) view->setAccessibilityIdentifier(*layer->identifier);
    if (width && height)
        service->commands.push_back(std::make_shared<SetSizeAXIBCommand>(proxy, nullptr, plat::Size{*width, *height}));
    if (x && y)
        service->commands.push_back(std::make_shared<SetRelativePositionAXIBCommand>(proxy, nullptr, plat::Point{*x, *y}));
    if (alpha) service->commands.push_back(std::make_shared<SetAlphaAXIBCommand>(proxy, nullptr, *alpha));
}

// Only the opacity is read back and compared; size and position play no part in the answer. The
// expected value is copied and may be empty, which applied::opacity has to judge. Without a
// service the answer is false at once.
void ORVSizeViewController::checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) {
    auto service = activeIBService();
    if (!service) return completion(false);
    const auto expected = alpha;
    service->commands.push_back(std::make_shared<GetAlphaAXIBCommand>(
        proxyOf(view), [expected, completion](std::optional<double> read) { completion(applied::opacity(read, expected)); }));
}

// The export window belongs to the host: its function takes a list, here with the one layer, and
// nothing happens while it is not set.
void ORVSizeViewController::actionExport(const plat::ObjectPtr&) {
    if (!layer) return;
    if (const auto& show = InspectorHost::shared().showLayerExport) show({layer}, bundleId);
}

// The Swift version stays empty without a plugin or a reader, and the baseline, the root's
// multiplier, without a root layer; the window is made all the same. make may return null, and
// then nothing is shown. The language is set before the window is shown.
void ORVSizeViewController::snippetAction(const plat::ObjectPtr&) {
    if (!layer) return;
    std::optional<double> swiftVersion;
    if (auto p = plugin())
        if (const auto& read = swiftVersionReader()) swiftVersion = read(p->ideService());
    std::optional<double> baseline;
    if (rootLayer) baseline = rootLayer->multiplier();
    auto window = ShapeViewController::make(layer, bundleId, swiftVersion, baseline);
    if (!window) return;
    window->language = codeNotation();
    window->showWindow();
}

// Sets all three buttons first and then hides the refused ones again. With a refused position,
// true shows the size and opacity buttons but not the position button.
void ORVSizeViewController::showApplyButton(bool show) {
    for (const auto& button : {applyPositionButton, applySizeButton, applyOpacityButton})
        if (auto b = button.lock()) b->setHidden(!show);
    hideRefusedApplies();
}

// Builds both rows from one table. The second row lives in its own subview, so its frames are
// relative to that view, not to the root.
void ORVDimensionsViewController::loadView() {
    auto self = std::static_pointer_cast<ORVDimensionsViewController>(shared_from_this());
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 80});
    auto bordered = std::make_shared<ORVBorderedView>(root->bounds());
    auto second = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 40});
    root->addSubview(bordered);
    root->addSubview(second);
    growWithPanel({bordered, second});
    struct Row {
        // The references point at the controller's own weak outlets, so the assignments at the end
        // of the loop fill those members and not copies.
        std::weak_ptr<plat::TextField>& label;
        std::weak_ptr<ORVInspectorButton>& button;
        void (ORVDimensionsViewController::*action)(const plat::ObjectPtr&);
        plat::Rect frame;
        plat::View& parent;
    };
    Row rows[] = {{width1Label, applyWidth1Button, &ORVDimensionsViewController::applyWidth1Action, {12, 48, 60, 16}, *root},
                  {height1Label, applyHeight1Button, &ORVDimensionsViewController::applyHeight1Action, {136, 48, 60, 16}, *root},
                  {width2Label, applyWidth2Button, &ORVDimensionsViewController::applyWidth2Action, {12, 8, 60, 16}, *second},
                  {height2Label, applyHeight2Button, &ORVDimensionsViewController::applyHeight2Action, {136, 8, 60, 16}, *second}};
    for (auto& row : rows) {
        // The button's frame follows from the label's: a label at x 12, y 48 puts its button at x
        // 76, y 44. That button ends at x 130, just before the next label at 136, so a wider label
        // or button needs new row frames.
        auto label = panelLabel("", row.frame);
        auto button = std::make_shared<ORVInspectorButton>(
            plat::Rect{row.frame.origin.x + 64, row.frame.origin.y - 4, 54, 24}, "Apply");
        button->setTargetAction(self, row.action);
        row.parent.addSubview(label);
        row.parent.addSubview(button);
        row.label = label;
        row.button = button;
    }
    borderedViewOutlet = bordered;
    secondSection = second;
    setView(root);
}

void ORVDimensionsViewController::viewDidLoad() {
    for (const auto& field : {width1Label, height1Label, width2Label, height2Label})
        if (auto f = field.lock()) f->setFont(inspectorMediumFont());
}

// Shows or hides all four together, whether or not a dimension has a value; a press without a
// value ends in applyDimension.
void ORVDimensionsViewController::showApplyButton(bool show) {
    for (const auto& button : {applyWidth1Button, applyHeight1Button, applyWidth2Button, applyHeight2Button})
        if (auto b = button.lock()) b->setHidden(!show);
}

// Queues a single dimension for each selected view, all sharing one reporter for the pressed
// button. An empty value returns before the selection is looked at. The last argument is a fixed
// true, where the size panel passes whether there was a sender.
void ORVDimensionsViewController::applyDimension(std::optional<double> value, const plat::ObjectPtr& sender) {
    if (!value) return;
    auto pressed = std::dynamic_pointer_cast<plat::View>(sender);
    auto report = resultReporter(pressed);
    applyToSelectedViews(
        pressed,
        [&](const std::shared_ptr<ORVIBView>& view) {
            activeIBService()->commands.push_back(std::make_shared<SetDimensionAXIBCommand>(proxyOf(view), report, *value));
        },
        true);
}

}  // namespace mirelo
