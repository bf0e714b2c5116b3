/*
 * Builds the inspector panel, with tabs above a split and a library pane below, and fills its
 * stack with sections for the selected layers. showLayers chooses by count between a measurement,
 * a list and selectLayer, which goes on to showLayer. Sections come from the makers that
 * InspectorMakers::forPlugin returns, and one whose maker is absent is left out. The view members
 * are weak and locked at each use, so before loadView most updates have nothing to act on.
 * selectedLayer_ holds the layer of a single selection and is null otherwise, which decides
 * whether a colour change rebuilds the sections.
 */
#include "viewer/PreviewPanelController.h"

#include <algorithm>

#include "common/ORVAlertService.h"
#include "common/ShellResources.h"
#include "foundation/Log.h"
#include "inspector/MultipleLayerSelectionViewController.h"
#include "ui/Alert.h"
#include "viewer/AssetSource.h"
#include "viewer/LayerImageView.h"
#include "viewer/RulerMeasurmentViewController.h"

namespace mirelo {

namespace {

constexpr double kPreviewPanelWidth = 280;
constexpr double kPreviewPanelHeight = 800;
constexpr double kPreviewChooserHeight = 36;
constexpr double kPreviewSegmentHeight = 24;

const char* const kPreviewDetailsTab = "Details";
const char* const kPreviewMessagesTab = "Messages";

// A layer without a type and one with a type not listed here both give unknown.
LayerType layerTypeOf(const Layer& layer) {
    if (!layer.type) return LayerType::unknown;
    if (*layer.type == "asset") return LayerType::imageView;
    if (*layer.type == "shapeLayer") return LayerType::view;
    if (*layer.type == "textLayer") return LayerType::label;
    return LayerType::unknown;
}

// The layer's rectangle in design pixels; the null rectangle without one of its edges.
plat::Rect designRect(const Layer& layer) {
    auto bounds = layer.actualBounds();
    if (!bounds || !bounds->isComplete()) return plat::Rect::null();
    return canvasRect(*bounds);
}

// Trims both ends in place and keeps blanks between words. A text made only of blanks ends up
// empty, which showLayer relies on to skip such a run.
void trimUnicodeBlank(std::u16string& text) {
    auto blank = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u00a0' ||
               c == u'\u2028' || c == u'\u2029' || c == u'\u0085' || (c >= u'\u2000' && c <= u'\u200a') ||
               c == u'\u3000' || c == u'\u202f' || c == u'\u205f' || c == u'\u1680';
    };
    while (!text.empty() && blank(text.back())) text.pop_back();
    // A text of blanks alone is already empty here, so the loop stops at once and erase removes
    // nothing.
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    text.erase(0, start);
}

}  // namespace

PreviewPanelController::PreviewPanelController() = default;

PreviewPanelController::~PreviewPanelController() {
    // Covers a panel destroyed while its observers are still registered; after viewDidDisappear
    // the list is empty and this does nothing.
    for (auto token : observations_) plat::NotificationCenter::defaultCenter().removeObserver(token);
}

void PreviewPanelController::install() {
    plat::Storyboard::registerInitialController(kPreviewPanelFile,
                                                [] { return std::make_shared<PreviewPanelController>(); });
}

namespace {
// The content controller makes the panel from its interface file's name.
const bool gPreviewPanelRegistered = [] {
    // Runs while the constant is initialised, so no other code has to call install. The returned
    // true only gives the constant a value.
    PreviewPanelController::install();
    return true;
}();
}  // namespace

// shared_from_this gives the base type, hence the cast. It works only once a shared_ptr owns the
// panel, so this can't be called from the constructor.
std::shared_ptr<PreviewPanelController> PreviewPanelController::selfPtr() {
    return std::static_pointer_cast<PreviewPanelController>(shared_from_this());
}

std::shared_ptr<PreviewPanelPlugin> PreviewPanelController::plugin() const { return mireloPlugin.lock(); }

// ---- View ----

void PreviewPanelController::loadView() {
    auto view = std::make_shared<plat::View>(plat::Rect(0, 0, kPreviewPanelWidth, kPreviewPanelHeight));
    view->setFlipped(true);
    // The split starts below the 24 point row of the colour control and takes the other 776 of the
    // 800 points.
    auto split = std::make_shared<plat::SplitView>(plat::Rect(0, kPreviewSegmentHeight, kPreviewPanelWidth, kPreviewPanelHeight - kPreviewSegmentHeight));
    split->setVertical(false);
    // The panel fills whatever pane it is put in: the split view (and the library below) with it.
    split->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    auto upper = std::make_shared<plat::View>();
    upper->setFlipped(true);
    auto lower = std::make_shared<plat::View>();
    split->addArrangedSubview(upper);
    split->addArrangedSubview(lower);
    split->setDelegate(std::static_pointer_cast<PreviewPanelController>(shared_from_this()));

    auto segments = std::make_shared<plat::SegmentedControl>(plat::Rect(8, 0, 120, kPreviewSegmentHeight));
    segments->setSegmentCount(2);
    segments->setLabel("RGBA", 0);
    segments->setLabel("HEX", 1);
    segments->setTargetAction(selfPtr(), &PreviewPanelController::actionColorModeChanged);

    // Read only after the panes have joined the split, because upper was made without a frame of
    // its own.
    const double upperHeight = upper->frame().height();
    auto chooser = std::make_shared<plat::View>(plat::Rect(0, 0, kPreviewPanelWidth, kPreviewChooserHeight));
    auto tabs = std::make_shared<plat::TabView>(plat::Rect(0, kPreviewChooserHeight, kPreviewPanelWidth, upperHeight - kPreviewChooserHeight));
    // The chooser stretches in width only and keeps its 36 points; the tabs below it take up the
    // changes in height.
    chooser->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    tabs->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    auto details = std::make_shared<plat::TabViewItem>(plat::Value(kPreviewDetailsTab));
    details->setLabel(kPreviewDetailsTab);
    auto detailsView = std::make_shared<plat::View>(tabs->bounds());
    detailsView->setFlipped(true);
    auto scroll = std::make_shared<plat::ScrollView>(detailsView->bounds());
    // The stack starts with no height, as it has no sections yet.
    auto stack = std::make_shared<plat::StackView>(plat::Rect(0, 0, kPreviewPanelWidth, 0));
    stack->setOrientation(plat::Orientation::Vertical);
    stack->setSpacing(0);
    // The sections span the panel; the scroll view makes the stack as tall as they are.
    stack->setAlignment(int(plat::LayoutAttribute::Width));
    scroll->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    scroll->setDocumentView(stack);
    auto label = plat::TextField::label("No Selection", plat::Rect(0, 40, kPreviewPanelWidth, 20));
    label->setAlignment(plat::TextAlignment::Center);
    label->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
    detailsView->addSubview(scroll);
    // Added after the scroll view, so that the label lies in front of it. clearInspector and
    // showNoSelection hide and show it.
    detailsView->addSubview(label);
    details->setView(detailsView);
    auto messages = std::make_shared<plat::TabViewItem>(plat::Value(kPreviewMessagesTab));
    messages->setLabel(kPreviewMessagesTab);
    messages->setView(std::make_shared<plat::View>(tabs->bounds()));
    tabs->addTabViewItem(details);
    tabs->addTabViewItem(messages);
    tabs->selectTabViewItemWithIdentifier(plat::Value(kPreviewDetailsTab));
    upper->addSubview(chooser);
    upper->addSubview(tabs);
    view->addSubview(segments);
    view->addSubview(split);
    setView(view);

    // These members don't keep the views alive. They are set once the views hang in the tree under
    // the panel's view, which does.
    splitBottomView = lower;
    detailsPaneScrollView = scroll;
    noSelectionLabel = label;
    inspectorTabView = tabs;
    inspectorChooserView = chooser;
    inspectorStackView = stack;
    splitView = split;
    colorModeSegmentedControl = segments;
    // The tab items hold their views; the tab view and its items are kept with the panel's view.
    ownedViews_ = {detailsView, messages->view()};

    // The delegate must be set before the view loads for the control to show the plugin's current
    // mode; without one no segment is chosen here. Segment 0 is RGBA and 1 is HEX, the same
    // mapping as in actionColorModeChanged.
    if (auto d = delegate.lock())
        if (auto p = d->previewPanelPlugin())
            segments->setSelectedSegment(p->colorMode() == MireloColorMode::rgba ? 0 : 1);
}

void PreviewPanelController::viewDidAppear() {
    auto stack = inspectorStackView.lock();
    if (!stack) return;
    // Asked for before the observer is added, since the observer depends on the stack posting its
    // frame changes.
    stack->setPostsFrameChangedNotifications(true);
    // The observer captures a weak pointer, so a registration that is still in place doesn't keep
    // the panel alive.
    std::weak_ptr<PreviewPanelController> weak = selfPtr();
    observations_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        "NSViewFrameDidChangeNotification", stack.get(), nullptr, [weak](const plat::Notification& n) {
            if (auto panel = weak.lock()) panel->viewBoundsDidChange(n);
        }));
}

void PreviewPanelController::viewDidDisappear() {
    // Undoes what viewDidAppear added. Clearing the list afterwards keeps the destructor from
    // removing the same tokens again.
    for (auto token : observations_) plat::NotificationCenter::defaultCenter().removeObserver(token);
    observations_.clear();
}

void PreviewPanelController::viewBoundsDidChange(const plat::Notification& notification) {
    auto stack = std::dynamic_pointer_cast<plat::StackView>(notification.object);
    // Only the panel's own stack counts; a notification from another object is dropped. When
    // sections change the stack's height, the pane goes back to its top.
    if (!stack || stack != inspectorStackView.lock()) return;
    if (auto scroll = detailsPaneScrollView.lock()) scroll->contentView()->scrollToPoint({0, 0});
}

// Together with the maximum below, this leaves each pane at least a fifth of the height. In a
// split 776 points high with proposed limits 0 and 776, the divider stays between 155.2 and 620.8.
double PreviewPanelController::constrainMinCoordinate(plat::SplitView& split, double proposed, std::size_t) {
    return proposed + split.bounds().height() / 5;
}

double PreviewPanelController::constrainMaxCoordinate(plat::SplitView& split, double proposed, std::size_t) {
    return proposed - split.bounds().height() / 5;
}

// ---- Details and Messages ----

void PreviewPanelController::setPreviewPanelState(PreviewPanelState state) {
    if (state == previewPanelState_) return;
    PreviewPanelState previous = previewPanelState_;
    // The new state is stored first because switchPanelState reads it from the member; the
    // argument only tells it what the state was before.
    previewPanelState_ = state;
    switchPanelState(previous);
}

void PreviewPanelController::switchPanelState(PreviewPanelState previous) {
    if (previous == previewPanelState_) return;
    auto tabs = inspectorTabView.lock();
    auto chooser = inspectorChooserViewController;
    // Sets both buttons together so that exactly one is on, each with the matching image. Until
    // setupHeader has found a chooser this does nothing, and the tabs still switch.
    auto setButtons = [&](bool details) {
        if (!chooser) return;
        if (auto b = chooser->detailsButton()) {
            b->setState(details ? plat::ControlState::On : plat::ControlState::Off);
            b->setImage(ShellResources::image(details ? "info_blue" : "info"));
        }
        if (auto b = chooser->messagesButton()) {
            b->setState(details ? plat::ControlState::Off : plat::ControlState::On);
            b->setImage(ShellResources::image(details ? "chat_grey" : "chat_blue"));
        }
    };
    if (previewPanelState_ == PreviewPanelState::messages) {
        auto p = plugin();
        // Messages needs both a plugin and an account. Otherwise the code below shows the alert
        // and returns without switching the tab.
        if (p && p->hasAccount()) {
            if (tabs) tabs->selectTabViewItemWithIdentifier(plat::Value(kPreviewMessagesTab));
            setButtons(false);
            return;
        }
        ORVAlertService::showAlert(std::nullopt, kMessagesSignedOut, nullptr, plat::AlertStyle::Critical, {"OK"}, true,
                                   nullptr);
        // Refused: the panel stays on Details, so that a later choice of Messages is a change.
        previewPanelState_ = PreviewPanelState::preview;
        return;
    }
    if (tabs) tabs->selectTabViewItemWithIdentifier(plat::Value(kPreviewDetailsTab));
    setButtons(true);
}

// ---- Colour notation and names ----

void PreviewPanelController::setColorMode(MireloColorMode mode) {
    colorMode = mode;
    // Sections are rebuilt rather than updated, so the mode must be stored before this call.
    reshowSelectedLayer();
}

void PreviewPanelController::reshowSelectedLayer() {
    // selectedLayer_ is null while several layers are selected, so their panels are not rebuilt
    // here.
    if (!selectedLayer_) return;
    // The local copy keeps the layer alive while the member is null. The member is restored even
    // when showLayer returns early, in which case the old sections stay.
    LayerPtr layer = selectedLayer_;
    selectedLayer_ = nullptr;
    showLayer(layer);
    selectedLayer_ = layer;
    plat::NotificationCenter::defaultCenter().post(kOutlineSelectionDidChange);
}

// ---- the spot chat ----

std::shared_ptr<PreviewPanelChat> PreviewPanelController::spotChat() {
    // Made at first use and kept, so later spots share one chat. closeSpotChat tests the member
    // directly and so doesn't create a chat just to close it.
    if (!spotChat_) spotChat_ = std::make_shared<PreviewPanelChat>(std::static_pointer_cast<SpotChatPanel>(selfPtr()));
    return spotChat_;
}

std::shared_ptr<SpotChatWindow> PreviewPanelController::chatWindow() {
    auto d = delegate.lock();
    return d ? d->spotChatWindow() : nullptr;
}

void PreviewPanelController::showSpotChat(const MireloSpotItemPtr& spot, const std::shared_ptr<plat::View>& view) {
    if (!spot || !view) return;
    // The marker's square on the canvas's image: 20 points around the centre, (0, 0) without one.
    const auto image = std::dynamic_pointer_cast<LayerImageView>(view);
    const double s = image ? image->scaleFactor : 1.0;
    const plat::Point c = spot->center.value_or(plat::Point{0, 0});
    // The centre is measured from the top, so an unflipped view needs it turned over. A centre of
    // (50, 30) at scale 2 gives the square (90, 50, 20, 20) in a flipped view; in an unflipped one
    // 400 points high, y is 400 - 60 = 340 and the square starts at 330.
    const double y = view->isFlipped() ? c.y * s : view->bounds().height() - c.y * s;
    spotChat()->showChat(spot, view, plat::Rect(c.x * s - 10, y - 10, 20, 20));
}

void PreviewPanelController::closeSpotChat() {
    if (spotChat_) spotChat_->closeChat();
}

// Objects in spots_ that aren't MireloSpotItem are skipped, so the result can be shorter than the
// stored list.
std::vector<MireloSpotItemPtr> PreviewPanelController::spots() const {
    std::vector<MireloSpotItemPtr> out;
    out.reserve(spots_.size());
    for (const auto& object : spots_)
        if (auto spot = std::dynamic_pointer_cast<MireloSpotItem>(object)) out.push_back(std::move(spot));
    return out;
}

void PreviewPanelController::setSpots(std::vector<MireloSpotItemPtr> spots) {
    spots_.assign(spots.begin(), spots.end());
}

void PreviewPanelController::updateProject(const MireloProjectItemPtr& project) {
    // A null project leaves the present names in place.
    if (!project) return;
    std::map<std::string, std::string> names;
    if (auto items = project->colors.get()) addColorNames(*items, names);
    // The brandbook comes second, so its name wins for a shared hex: if the project calls one
    // value "Red" and the brandbook calls it "Brand Red", the table ends with "Brand Red".
    if (auto brandbook = project->projectBrandbook.get()) addBrandbookColorNames(*brandbook, names);
    // The table is replaced as a whole, so names from an earlier project don't linger. It must be
    // in place before the reshow, which hands it to the section makers.
    colors = std::move(names);
    reshowSelectedLayer();
}

void PreviewPanelController::prepareForDesign(const std::shared_ptr<CanvasPluginHost>&,
                                              const std::shared_ptr<CanvasLayersOutline>& outline) {
    // The cast leaves this null when the outline isn't a view controller.
    layersTreeController = std::dynamic_pointer_cast<plat::ViewController>(outline);
    // The view has to exist first, or showNoSelection would find neither stack nor label.
    loadViewIfNeeded();
    showNoSelection();
}

void PreviewPanelController::actionColorModeChanged(const plat::ObjectPtr&) {
    auto d = delegate.lock();
    if (!d) return;
    auto p = d->previewPanelPlugin();
    auto segments = colorModeSegmentedControl.lock();
    if (!p || !segments) return;
    // The choice goes to the plugin, and the panel's own colorMode isn't changed here. Any index
    // other than 0, including no selection, means HEX.
    p->setColorMode(segments->selectedSegment() == 0 ? MireloColorMode::rgba : MireloColorMode::hex);
}

// Items without a hex or a name are skipped, and a later item replaces an earlier one with the
// same hex. The hex string is the key exactly as written, so two spellings of one colour are two
// entries.
void PreviewPanelController::addColorNames(const std::vector<ColorItemPtr>& items,
                                           std::map<std::string, std::string>& table) {
    for (const auto& item : items)
        if (item && item->hex && item->name) table[*item->hex] = *item->name;
}

void PreviewPanelController::addBrandbookColorNames(const MireloProjectBrandbook& brandbook,
                                                    std::map<std::string, std::string>& table) {
    for (const auto& color : brandbook.colors)
        if (color && color->hex && color->name) table[*color->hex] = *color->name;
}

// ---- Set-up ----

void PreviewPanelController::setLibraryView(const std::shared_ptr<plat::ViewController>& library) {
    if (!library) return;
    // The bottom pane exists only after loadView; called earlier, this drops the library without
    // adding it.
    auto bottom = splitBottomView.lock();
    if (!bottom) return;
    auto libraryView = library->view();
    libraryView->setTranslatesAutoresizingMaskIntoConstraints(false);
    bottom->addSubview(libraryView);
    libraryView->setFrame(bottom->bounds());
    libraryView->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
}

void PreviewPanelController::setupHeader() {
    // The header goes into the chooser view, which loadView makes.
    loadViewIfNeeded();
    const auto makers = InspectorMakers::forPlugin(plugin());
    if (!plugin() || !makers.makeHeaderViewController) return;
    headerViewController = makers.makeHeaderViewController();
    if (!headerViewController) return;
    auto container = inspectorChooserView.lock();
    auto headerView = headerViewController->view();
    if (container && headerView) {
        headerView->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addSubview(headerView);
        headerView->setFrame(container->bounds());
        headerView->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    }
    // The header's chooser writes the panel's state, and the panel keeps its buttons current.
    if (auto chooser = std::dynamic_pointer_cast<InspectorChooserButtons>(headerViewController)) {
        // Kept under its second interface as well, because switchPanelState reaches the two
        // buttons through it. A header that isn't a chooser is still shown, but its buttons aren't
        // driven from here.
        inspectorChooserViewController = chooser;
        chooser->setPreviewPanel(selfPtr());
    }
}

// Makes the section and keeps it in its member; it isn't put into the stack here.
void PreviewPanelController::setupDimensions() {
    const auto makers = InspectorMakers::forPlugin(plugin());
    if (!plugin() || !makers.makeDimensionsSection) return;
    dimensionsSectionController = makers.makeDimensionsSection();
    if (dimensionsSectionController) dimensionsSectionController->setTitle("Dimensions");
}

// Made at first use, once there is a plugin with a maker for it. A null result isn't remembered as
// final, so the next call tries again; callers must check for null.
std::shared_ptr<plat::ViewController> PreviewPanelController::applyAllViewController() {
    const auto makers = InspectorMakers::forPlugin(plugin());
    if (!applyAll_ && plugin() && makers.makeApplyAllViewController) {
        applyAll_ = makers.makeApplyAllViewController();
        if (applyAll_) applyAll_->view()->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    return applyAll_;
}

// ---- The selection ----

LayerPtr PreviewPanelController::canvasRootLayer() const {
    auto d = delegate.lock();
    LayerPtr root = d ? d->canvasRootLayer() : nullptr;
    // The result is never null, so callers use it without a check. Without a canvas root each call
    // returns a new, empty layer, so its identity means nothing.
    return root ? root : std::make_shared<Layer>();
}

// Leaves selectedLayer_ and the label alone, which lets showLayer call it in the middle of showing
// a layer.
void PreviewPanelController::emptyStack() {
    inspectorViewControllers.clear();
    // The measurement and multiple-selection panels go with their views, and the header and the
    // "Apply all" bar let go of the sections they served: kept, they would hold the layers they
    // were shown with, a closed design's among them.
    measurmentVC = nullptr;
    multipleLayerSelectionVC = nullptr;
    const auto makers = InspectorMakers::forPlugin(plugin());
    if (makers.setControllers) {
        // Tests the member rather than calling applyAllViewController, so emptying the stack
        // doesn't create the bar.
        if (applyAll_) makers.setControllers(applyAll_, {});
        if (headerViewController) makers.setControllers(headerViewController, {});
    }
    if (auto stack = inspectorStackView.lock()) stack->setViews({}, plat::StackViewGravity::Top);
}

// Differs from showNoSelection only in hiding the label, for callers about to fill the stack.
void PreviewPanelController::clearInspector() {
    selectedLayer_ = nullptr;
    emptyStack();
    if (auto label = noSelectionLabel.lock()) label->setHidden(true);
}

void PreviewPanelController::showNoSelection() {
    selectedLayer_ = nullptr;
    emptyStack();
    if (auto label = noSelectionLabel.lock()) label->setHidden(false);
}

void PreviewPanelController::showLayers(const std::vector<LayerPtr>& layers) {
    // This also forgets selectedLayer_, so selectLayer below rebuilds the sections even when the
    // same layer is chosen again.
    clearInspector();
    if (layers.size() == 2) {
        // The measurement has to come first: it replaces the stack's views with setViews, while
        // the list is appended with addView. The other way round, the list would vanish from the
        // stack.
        showMeasurement(layers[0], layers[1]);
        showMultipleSelection(layers);
    } else if (layers.size() == 1) {
        selectLayer(layers[0]);
    } else if (layers.empty()) {
        // Needed although the stack is already empty, because clearInspector has hidden the label.
        showNoSelection();
    } else {
        showMultipleSelection(layers);
    }
}

void PreviewPanelController::selectLayer(const LayerPtr& layer) {
    // A layer that is already selected isn't rebuilt, but the notification below is posted all the
    // same, and for a null layer too.
    if (layer && (!selectedLayer_ || selectedLayer_ != layer)) {
        showLayer(layer);
        selectedLayer_ = layer;
    }
    plat::NotificationCenter::defaultCenter().post(kOutlineSelectionDidChange);
}

void PreviewPanelController::showMeasurement(const LayerPtr& first, const LayerPtr& second) {
    LayerPtr root = canvasRootLayer();
    if (!first || !second || !first->actualBounds() || !second->actualBounds()) return;
    RectMargins m = Measurment{designRect(*first), designRect(*second)}.margins();
    // Margins equal to the default ones give nothing to show, so the panel is left out and only
    // the list follows.
    if (m == RectMargins{}) return;
    auto d = delegate.lock();
    auto vc = MeasurmentViewController::make(MeasurmentViewController::kNibName, ShellResources::bundle(),
                                             nullptr, root, m.minX, m.maxX, m.minY, m.maxY, root->multiplier());
    if (!vc) return;
    if (auto stack = inspectorStackView.lock()) stack->setViews({vc->view()}, plat::StackViewGravity::Top);
    // The stack is given only the view, so the member keeps the controller until emptyStack lets
    // go of it.
    measurmentVC = vc;
}

void PreviewPanelController::showMultipleSelection(const std::vector<LayerPtr>& layers) {
    LayerPtr root = canvasRootLayer();
    std::vector<LayerPtr> sorted;
    for (const auto& l : layers)
        if (l) sorted.push_back(l);
    // Highest index first, with layers that have no index at the end in their given order: indexes
    // 3, none, 7, 1 become 7, 3, 1, none. Two layers without an index compare as equal, which
    // keeps the ordering valid for the sort.
    std::stable_sort(sorted.begin(), sorted.end(), [](const LayerPtr& a, const LayerPtr& b) {
        if (!a->index()) return false;
        if (!b->index()) return true;
        return *a->index() > *b->index();
    });
    auto d = delegate.lock();
    auto design = d ? d->mireloBundleItem() : nullptr;
    std::shared_ptr<plat::ViewController> vc;
    const auto makers = InspectorMakers::forPlugin(plugin());
    auto designId = design ? design->id.get() : std::nullopt;
    // The list needs the design's id as well as a maker. Without either, the code below logs and
    // returns, and a measurement already in the stack stays there.
    if (designId && makers.makeMultipleSelection) vc = makers.makeMultipleSelection(sorted, *designId, root);
    if (!vc) {
        plat::log(kMissingListPanel);
        return;
    }
    if (auto stack = inspectorStackView.lock()) stack->addView(vc->view(), plat::StackViewGravity::Top);
    // The count and the output size of the selection, once the list is in the stack.
    if (auto list = std::dynamic_pointer_cast<MultipleLayerSelectionViewController>(vc)) list->updateSummary();
    multipleLayerSelectionVC = vc;
}

std::shared_ptr<RulerMeasurementPanel> PreviewPanelController::rulerMeasurmentVC() {
    if (!rulerPanelMade_) {
        // Set before the attempt, so a panel that couldn't be made isn't tried again and null is
        // returned from then on. For the same reason makeRulerMeasurementPanel has an effect only
        // if it is set before the first call.
        rulerPanelMade_ = true;
        if (makeRulerMeasurementPanel) {
            rulerPanel_ = makeRulerMeasurementPanel();
        } else {
            // The window's plugin and content controller, when they serve the ruler panel.
            auto host = std::dynamic_pointer_cast<RulerPanelDelegate>(delegate.lock());
            auto inspectorPlugin = std::dynamic_pointer_cast<InspectorPlugin>(mireloPlugin.lock());
            rulerPanel_ = RulerMeasurmentViewController::make(RulerMeasurmentViewController::kNibName,
                                                              plat::Bundle::main(), inspectorPlugin, host);
        }
    }
    return rulerPanel_;
}

void PreviewPanelController::showRulerMeasurement(const std::optional<RulerResult>& result, double multiplier) {
    // Without a result the panel keeps the figures it had.
    if (!result) return;
    if (auto panel = rulerMeasurmentVC())
        panel->updateMeasurement(result->margins, canvasRootLayer(), multiplier, result->point.x, result->point.y);
}

void PreviewPanelController::addSection(const std::shared_ptr<plat::ViewController>& section) {
    // Makers may return null, so callers pass their results straight in.
    if (!section) return;
    // The list follows the order of the stack and keeps the controllers alive; the stack is given
    // only their views. showLayer later hands this list to the "Apply all" bar and the header.
    inspectorViewControllers.push_back(section);
    if (auto stack = inspectorStackView.lock()) stack->addView(section->view(), plat::StackViewGravity::Top);
}

void PreviewPanelController::showLayer(const LayerPtr& layer) {
    auto p = plugin();
    auto d = delegate.lock();
    auto design = d ? d->mireloBundleItem() : nullptr;
    auto designId = design ? design->id.get() : std::nullopt;
    // Nothing has been changed yet, so when something is missing the panel keeps the sections it
    // was showing.
    if (!layer || !p || !d || !designId) return;
    const std::string bundleId = *designId;
    const auto makers = InspectorMakers::forPlugin(plugin());

    layerType = layerTypeOf(*layer);
    // An asset shows the constraints of the layer it was made from.
    if (layer->isAsset()) {
        if (auto parent = layer->ancestor.lock()) {
            for (const auto& sibling : parent->layers) {
                // The first matching sibling ends the search, even if it has no constraints. The
                // copy is written into the asset itself, and it has to happen before the sections
                // are made because the constraints section is added only if the layer has some.
                if (sibling && sibling != layer && isAssetSourceOf(*sibling, *layer)) {
                    if (sibling->constraints()) layer->extras().constraints = sibling->constraints();
                    break;
                }
            }
        }
    }
    if (auto label = noSelectionLabel.lock(); label && !label->isHidden()) label->setHidden(true);
    // Must come before the first view is added below, as it removes everything from the stack.
    emptyStack();

    LayerPtr root = canvasRootLayer();
    const double rootMultiplier = root->multiplier();
    // The layer takes the root's multiplier before a maker is handed it.
    layer->setMultiplier(rootMultiplier);

    // The ruler's view goes straight into the stack, above the sections. It bypasses addSection,
    // so it isn't in the list given to the "Apply all" bar. The panel is asked for only while the
    // canvas shows its ruler.
    if (d->canvasShowsRuler())
        if (auto ruler = rulerMeasurmentVC())
            if (auto vc = ruler->controller())
                if (auto stack = inspectorStackView.lock()) stack->addView(vc->view(), plat::StackViewGravity::Top);

    // Passes a null section through untouched, for addSection to drop. The title is set before
    // addSection asks the section for its view.
    auto titled = [](std::shared_ptr<plat::ViewController> section, const char* title) {
        if (section && title) section->setTitle(title);
        return section;
    };
    // The order of these calls is the order of the sections from top to bottom.
    if (makers.viewSection) addSection(makers.viewSection(layer, root, bundleId));
    if (root->type && *root->type == "web" && makers.cssSection) addSection(makers.cssSection(layer, d, root));
    if (layer->resizingType && makers.resizingSection) addSection(makers.resizingSection(layer));
    if (layer->constraints() && makers.constraintsSection) addSection(makers.constraintsSection(layer));
    if (layer->shape() && makers.cornersSection) addSection(makers.cornersSection(layer, rootMultiplier));
    if (layer->isAsset() && layer->name && makers.assetSection) addSection(makers.assetSection(layer, d, design));

    // Each gradient gets a section of its own, while plain colours are gathered into one. Two
    // gradients and three colours make three sections; a fill with both a gradient and a colour
    // appears in both kinds.
    std::vector<std::shared_ptr<Fills>> coloured;
    for (const auto& fill : layer->fills()) {
        if (!fill) continue;
        if (fill->gradient && makers.fillsSection) addSection(makers.fillsSection(fill->gradient, colors));
        if (fill->color) coloured.push_back(fill);
    }
    if (!coloured.empty() && makers.textFillsSection) addSection(makers.textFillsSection(coloured, colors));

    // One maker serves both lists, and the title tells them apart. Shadows of another type, or
    // without one, get no section.
    std::vector<std::shared_ptr<Shadow>> drop, inner;
    for (const auto& shadow : layer->effects().shadows) {
        if (!shadow || !shadow->type) continue;
        if (*shadow->type == "dropShadow") drop.push_back(shadow);
        if (*shadow->type == "innerShadow") inner.push_back(shadow);
    }
    if (!drop.empty() && makers.shadowsSection) addSection(titled(makers.shadowsSection(drop, colors, root), "Shadows"));
    if (!inner.empty() && makers.shadowsSection)
        addSection(titled(makers.shadowsSection(inner, colors, root), "Inner Shadows"));
    // Borders share one section, whatever their number.
    if (!layer->effects().borders.empty() && makers.bordersSection)
        addSection(makers.bordersSection(layer->effects().borders, colors, root));

    const bool isText = layer->type && *layer->type == "textLayer" && layer->textModel();
    auto project = d->mireloProjectItem();
    // The text panels need the project too; without it a text layer shows only the sections above.
    if (isText && project) {
        const auto& model = *layer->textModel();
        if (model.shouldUseAttributedText() && makers.attributedTextPanel)
            addSection(makers.attributedTextPanel(layer, design, project));
        // The name comes from the first font whose usages list this layer's identifier. It is
        // looked up once for the layer and shared by its runs, and it stays unset when no font
        // matches.
        std::optional<std::string> postscriptName;
        if (layer->identifier) {
            for (const auto& font : design->fonts.get()) {
                if (font && font->usages &&
                    std::find(font->usages->begin(), font->usages->end(), *layer->identifier) != font->usages->end()) {
                    postscriptName = font->postScriptName;
                    break;
                }
            }
        }
        const auto& runs = model.textStyleItems;
        const auto& paragraphs = model.paragraphStyleItems;
        // Runs may be absent, hence the test in the condition. The index counts skipped runs too,
        // which keeps runs and paragraph styles paired: if run 1 is blank, run 2 still takes
        // paragraph style 2.
        for (std::size_t i = 0; runs && i < runs->size() && makers.textPanel; ++i) {
            const auto& run = (*runs)[i];
            if (!run) continue;
            auto text = run->textKeyAttributedString();
            if (!text || text->length() == 0) continue;
            std::u16string units = text->utf16();
            // Only this copy is trimmed, to find out whether the run has visible characters; the
            // panel is given the run with its blanks.
            trimUnicodeBlank(units);
            if (units.empty()) continue;
            TextPanelInputs inputs;
            inputs.layer = layer;
            inputs.rootLayer = root;
            inputs.projectItem = project;
            inputs.bundleItem = design;
            inputs.textStyleItem = run;
            // The paragraph list may be shorter than the runs; those beyond its end go without a
            // paragraph style.
            if (paragraphs && i < paragraphs->size()) inputs.paragraphStyleItem = (*paragraphs)[i];
            inputs.textStyleName = model.textStyleName;
            inputs.postscriptName = postscriptName;
            inputs.namesOfColors = colors;
            inputs.isAttributed = model.shouldUseAttributedText();
            inputs.baseline = rootMultiplier;
            inputs.containerSize = layer->sizeInPoints();
            addSection(makers.textPanel(inputs));
        }
    }

    // Done last, when the list of sections is complete. emptyStack gave both controllers an empty
    // list at the start, so until here they hold none of the previous layer's sections.
    if (makers.setControllers) {
        if (auto applyAll = applyAllViewController()) makers.setControllers(applyAll, inspectorViewControllers);
        if (headerViewController) makers.setControllers(headerViewController, inspectorViewControllers);
    }
    // A new layer starts at its first section, wherever the previous one was scrolled to.
    if (auto scroll = detailsPaneScrollView.lock()) scroll->contentView()->scrollToPoint({0, 0});
}

}  // namespace mirelo
