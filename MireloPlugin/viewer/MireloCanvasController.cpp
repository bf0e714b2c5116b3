/*
 * Builds the viewer's canvas pane with its control bar, and turns clicks, menus and keys into
 * changes of zoom, background, mode and selection. loadView makes the views once; configure then
 * puts a design's projection and layers view into them and can run again for the next design.
 * setState is the hub of the ruler and spot modes: it keeps the bar's buttons, the canvas's flags
 * and the cursor in step, and the state it stores decides what Escape does. Imports, neighbouring
 * designs and the preview panel are reached through the delegate, which is held weakly, so those
 * calls must cope with its absence.
 */
#include "viewer/MireloCanvasController.h"

#include "ui/Containers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cache/BundleDownloaderViewController.h"
#include "cache/OrveltDatabaseService.h"
#include "common/ORVAlertService.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/Notification.h"
#include "graphics/AttributedString.h"
#include "graphics/BitmapContext.h"
#include "graphics/Font.h"
#include "model/DesignFile.h"
#include "model/RGBAColorModel.h"
#include "reporting/Reporting.h"
#include "service/AuthController.h"
#include "service/MireloBundlesService.h"
#include "ui/Application.h"
#include "ui/ColorPanel.h"
#include "ui/Containers.h"
#include "ui/Cursor.h"
#include "utilities/ColorUtils.h"
#include "utilities/DateUtils.h"
#include "viewer/CanvasDrawing.h"
#include "viewer/IBViewerAdapters.h"
#include "viewer/PreviewPanelController.h"

namespace mirelo {

namespace {
// The info label over the canvas: what lies under it takes the clicks.
class CanvasInfoLabel final : public plat::TextField {
public:
    using plat::TextField::TextField;
    plat::View* hitTest(plat::Point) override { return nullptr; }
};
}  // namespace


namespace {

// Added to the scale factor rather than multiplied: one step from 100% gives 105%, and one step
// from 50% gives 55%.
constexpr double kZoomStep = 0.05;

// contrastColor compares the background with this value for equality, so the preset and that test
// must both take the colour from here.
plat::Color whiteSmoke() { return plat::Color::deviceRGB(246.0 / 255, 246.0 / 255, 246.0 / 255, 1); }

plat::Font mediumInterfaceFont() { return plat::Font::systemFont(11); }

// A length of the info label: at most one fraction digit, grouped as the locale has it.
std::string infoLength(double value) {
    // The formatter may give no text; the fallback then keeps one digit in any case, so 375 would
    // read "375.0", with a point whatever the locale.
    auto text = DecimalFormatter::forCurrentThread()->stringFromNumber(value);
    if (text) return *text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// A design without a type, or with one not named here, gets no unit, and the info label then shows
// bare numbers.
std::string unitOf(const Layer& root) {
    if (!root.type) return "";
    if (*root.type == layerkeys::kIOS) return "pt";
    if (*root.type == layerkeys::kAndroid) return "dp";
    if (*root.type == "web") return "px";
    return "";
}

}  // namespace

// ---- creation and layout ----------------------------------------------------------------------

void MireloCanvasController::setOnOff(const std::weak_ptr<plat::Button>& button, bool on) {
    // The bar's buttons are held weakly, so a button that is already gone is passed over.
    if (auto b = button.lock()) b->setState(on ? plat::ControlState::On : plat::ControlState::Off);
}

// A null sender, or one that is not a button, counts as off, so the switch actions then take their
// "off" path.
bool MireloCanvasController::isOn(const plat::ObjectPtr& sender) {
    auto button = std::dynamic_pointer_cast<plat::Button>(sender);
    return button && button->state() == plat::ControlState::On;
}

// Registers only a factory: no controller exists until the storyboard asks for its initial one.
void MireloCanvasController::install() {
    plat::Storyboard::registerInitialController(kCanvasFile, [] { return MireloCanvasController::make(); });
}

namespace {
// The content controller makes the canvas from its interface file's name.
const bool gCanvasRegistered = [] {
    // The variable exists for this side effect: its initialiser runs during static initialisation,
    // so the factory is in place without anyone calling install by hand.
    MireloCanvasController::install();
    return true;
}();
}  // namespace

// No view is made here and self() is not used: the object has no shared owner yet while its
// constructor runs. Both wait for loadView.
MireloCanvasController::MireloCanvasController()
    : errorAlert(std::make_shared<plat::Alert>()),
      spotsUrlSession(plat::URLSession::make(plat::URLSessionConfiguration::defaultConfiguration())),
      conflictPopover(std::make_shared<plat::Popover>()),
      spotBubbleView(std::make_shared<SpotBubbleView>()) {}

namespace {

// The canvas bar's buttons are as wide as their titles with a little room: the bar is as wide as
// the canvas column, 250 points in the default window, and holds them all there.
class CanvasBarButton final : public plat::Button {
public:
    using plat::Button::Button;
    // Rounds the text up to whole points and adds 12: a title 41.3 points wide gives 42 + 12 = 54.
    // Buttons without a title, which here show a picture or the colour swatch, keep the base
    // class's size.
    plat::Size fittingSize() const override {
        if (title().empty()) return plat::Button::fittingSize();
        const plat::Size text = attributedTitle().size();
        return {std::ceil(text.width) + 12, 24};
    }
};

// The background button's swatch shows the canvas's colour; the button under it takes the click.
class CanvasBackgroundSwatch final : public plat::ColorWell {
public:
    using plat::ColorWell::ColorWell;
    plat::View* hitTest(plat::Point) override { return nullptr; }
};

// A 16-point picture drawn here: the import button's arrow into a tray, the conflicts button's
// warning sign.
plat::Image canvasBarIcon(bool conflicts) {
    // 32 by 32 pixels at scale 2 make a 16-point picture, so the coordinates below run from 0 to
    // 16. They count upwards: the triangle's tip is at y 14 and its base at y 2.
    plat::BitmapContext bitmap(32, 32, 2);
    auto& ctx = bitmap.context();
    const plat::Color grey = plat::Color::calibratedWhite(0.3);
    ctx.setStrokeColor(grey);
    ctx.setFillColor(grey);
    ctx.setLineWidth(1.6);
    plat::Path p;
    if (conflicts) {
        p.moveTo({8, 14});
        p.lineTo({15, 2});
        p.lineTo({1, 2});
        p.closeSubpath();
        ctx.stroke(p);
        // The exclamation mark inside the triangle: a bar from y 6 to 11 and a dot below it from
        // 3.5 to 5.1, both centred on x 8.
        ctx.fillRect(plat::Rect(7.2, 6, 1.6, 5));
        ctx.fillRect(plat::Rect(7.2, 3.5, 1.6, 1.6));
    } else {
        // The shaft comes down to y 6, the two strokes of the head meet there, and the open tray
        // runs along y 2 with its sides up to 7.
        p.moveTo({8, 15});
        p.lineTo({8, 6});
        p.moveTo({4.5, 9.5});
        p.lineTo({8, 6});
        p.lineTo({11.5, 9.5});
        p.moveTo({2, 7});
        p.lineTo({2, 2});
        p.lineTo({14, 2});
        p.lineTo({14, 7});
        ctx.stroke(p);
    }
    return bitmap.makeImage();
}

}  // namespace

// loadView and configure hand out self() as target and delegate, so the instance has to be owned
// by a shared_ptr before its view is loaded.
std::shared_ptr<MireloCanvasController> MireloCanvasController::make() {
    return std::shared_ptr<MireloCanvasController>(new MireloCanvasController());
}

MireloCanvasController::~MireloCanvasController() {
    // The token is set by loadView, so a controller whose view was never loaded has nothing to
    // remove.
    if (hideBubbleObserver_) plat::NotificationCenter::defaultCenter().removeObserver(*hideBubbleObserver_);
}

void MireloCanvasController::loadView() {
    // The canvas's own layout: the toolbar bar over the canvas pane.
    const plat::Rect frame(0, 0, 600, 500);
    auto root = std::make_shared<plat::View>(frame);
    constexpr double bar = 36;
    // The origin is at the bottom left, so y 500 - 36 = 464 puts the bar at the top and leaves the
    // canvas 0 to 464. The flexible margin below the bar keeps it at the top when the pane grows,
    // with its height unchanged.
    canvasMenuView = std::make_shared<plat::View>(plat::Rect(0, frame.height() - bar, frame.width(), bar));
    canvasMenuView->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::MinYMargin);
    auto canvas = std::make_shared<plat::View>(plat::Rect(0, 0, frame.width(), frame.height() - bar));
    root->addSubview(canvasMenuView);
    root->addSubview(canvas);
    // The member is weak; the pane lives on because root holds it as a subview.
    canvasView = canvas;

    auto self = this->self();
    // The controls in a row from the left, the info label at the right end: hidden controls take
    // no place, and a narrow bar puts the label after the last control rather than over it.
    auto row = std::make_shared<plat::StackView>(canvasMenuView->bounds());
    row->setOrientation(plat::Orientation::Horizontal);
    row->setSpacing(2);
    row->setEdgeInsets({0, 4, 0, 4});
    row->setAlignment(int(plat::LayoutAttribute::CenterY));
    row->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    canvasMenuView->addSubview(row);
    // Makes a bar button, wires its action to this controller and appends it to the row, so the
    // order of the calls below is the order from left to right. Several members that take the
    // result are weak, which leaves the row as the lasting owner of those buttons.
    auto addButton = [&](const std::string& title, void (MireloCanvasController::*action)(const plat::ObjectPtr&),
                         bool onOff, double width = 60) {
        auto button = std::make_shared<CanvasBarButton>(plat::Rect(0, 6, width, 24), title);
        button->setFont(plat::Font::systemFont(11));
        // A push-on, push-off button flips its own state on a click, before its action is sent;
        // that is why the switch actions can read the new state from the sender with isOn.
        if (onOff) button->setButtonType(plat::ButtonType::PushOnPushOff);
        button->setTargetAction(self, action);
        row->addView(button, plat::StackViewGravity::Leading);
        return button;
    };
    percentSizeMenu = addButton("100%", &MireloCanvasController::resizeCanvasAction, false);
    auto background = addButton("", &MireloCanvasController::showColorChoiceAction, false, 24);
    colorWell = std::make_shared<CanvasBackgroundSwatch>(plat::Rect(0, 0, 24, 21));
    colorWell->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    colorWell->setTargetAction(self, &MireloCanvasController::changeBgColor);
    background->addSubview(colorWell);
    showGridButton = addButton("Show Grid Layout", &MireloCanvasController::actionShowGrid, true, 110);
    // actionShowGrid copies the state to showLayoutGrid only on a click, so the state set here has
    // to agree with the value that flag starts with.
    if (auto grid = showGridButton.lock()) grid->setState(plat::ControlState::On);
    rulerButton = addButton("Ruler", &MireloCanvasController::showRuler, true);
    showSpotsButton = addButton("Spots", &MireloCanvasController::showSpotsAction, true);
    auto addSpot = addButton("Add", &MireloCanvasController::addSpotAction, true);
    addSpot->setHidden(true);
    addSpotButton = addSpot;
    auto spinner = std::make_shared<plat::ProgressIndicator>(plat::Rect(0, 8, 16, 16));
    spinner->setStyle(plat::ProgressIndicator::Style::Spinning);
    // Seen only while the spots load.
    spinner->setDisplayedWhenStopped(false);
    // Seen, and given room, only while the spots load.
    spinner->setHidden(true);
    row->addView(spinner, plat::StackViewGravity::Leading);
    progressIndicator = spinner;
    goLeftButton = addButton("<", &MireloCanvasController::actionGoLeft, false, 24);
    goRightButton = addButton(">", &MireloCanvasController::actionGoRight, false, 24);
    // Import and Conflicts as pictures with their names as tool tips: the bar holds them all.
    auto import = addButton("", &MireloCanvasController::importFontsOrAssetAction, false, 28);
    import->setImage(canvasBarIcon(false));
    import->setToolTip("Import");
    importButton = import;
    auto conflictsCheck = addButton("", &MireloCanvasController::findConflictAction, true, 28);
    conflictsCheck->setImage(canvasBarIcon(true));
    conflictsCheck->setToolTip("Conflicts");
    findConflictsButton = conflictsCheck;
    // The conflict area shows the count of the last check; hidden until a check has given one.
    auto area = std::make_shared<plat::View>(plat::Rect(0, 6, 90, 24));
    auto conflicts = std::make_shared<ORVConflictButton>(area->bounds());
    conflicts->setTargetAction(self, &MireloCanvasController::showConflictsAction);
    area->addSubview(conflicts);
    area->setHidden(true);
    row->addView(area, plat::StackViewGravity::Leading);

    conflictButton = conflicts;
    conflictView = area;
    // The design's platform and size lie over the canvas's bottom left corner, in the colour that
    // stands out from the canvas's background: whole however narrow the bar, and no control's.
    auto info = std::make_shared<CanvasInfoLabel>(plat::Rect(8, 6, 160, 28));
    info->setEditable(false);
    info->setSelectable(false);
    info->setBordered(false);
    info->setDrawsBackground(false);
    // The right and top margins stretch, so the label keeps its size and its distance from the
    // bottom left corner.
    info->setAutoresizingMask(plat::AutoresizingMask::MaxXMargin | plat::AutoresizingMask::MaxYMargin);
    // Added to root after the canvas pane, so it is drawn above it. configure puts the layers view
    // inside the pane, which keeps the label on top for later designs too.
    root->addSubview(info);
    mainInfoLabel = info;
    // In a bar too narrow for what shows, the grid switch gives way first, then the import, the
    // neighbour buttons and the spinner, then the spot switches, then the conflict check; the
    // conflicts result, which answers the user's check and opens the conflicts, gives way last, and
    // the zoom, background and ruler buttons stay in the bar.
    const std::pair<plat::ViewPtr, double> giveWay[] = {
        {showGridButton.lock(), 50}, {importButton, 100},        {goRightButton.lock(), 150},
        {goLeftButton.lock(), 150},  {spinner, 150},             {addSpot, 200},
        {showSpotsButton.lock(), 200}, {findConflictsButton.lock(), 300}, {area, 400}};
    for (const auto& [view, priority] : giveWay) row->setVisibilityPriority(priority, view);

    // Four swatches of 32 points with 4 points of room at each end: 136 wide, the last swatch
    // running from 100 to 132. Another swatch needs the width raised with it.
    colorChoiceView = std::make_shared<plat::View>(plat::Rect(0, 0, 4 * 32 + 8, 32));
    int index = 0;
    // These strings are keys into presetBackground: it colours the swatch now and gives the
    // background when the swatch is clicked. An identifier without a branch there gets a
    // default-constructed colour.
    for (const char* identifier : {"whiteSmoke", "mireloWhite", "mireloBlack", "mireloGrid"}) {
        auto swatch = std::make_shared<BackgroundColorButton>(plat::Rect(4 + 32 * index++, 0, 32, 32));
        swatch->setIdentifier(identifier);
        swatch->setTargetAction(self, &MireloCanvasController::changeBgPresetColorAction);
        // The swatch's colour under its frame: the preset it applies.
        swatch->setWantsLayer(true);
        swatch->layer()->backgroundColor = presetBackground(identifier);
        colorChoiceView->addSubview(swatch);
    }

    // Made here but not added to root, so the banner is not on screen after loading; the member
    // keeps it until it is put up.
    auto banner = std::make_shared<plat::View>(plat::Rect(0, 0, frame.width(), kBannerHeight));
    auto open = std::make_shared<plat::Button>(plat::Rect(4, 3, 200, 24), "A new version is available. Open");
    open->setTargetAction(self, &MireloCanvasController::actionNewVersionNotificationOpen);
    auto close = std::make_shared<plat::Button>(plat::Rect(frame.width() - 28, 3, 24, 24), "x");
    close->setAutoresizingMask(plat::AutoresizingMask::MinXMargin);
    close->setTargetAction(self, &MireloCanvasController::actionHideNewVersionNotificationView);
    banner->addSubview(open);
    banner->addSubview(close);
    newVersionNotificationView = banner;
    setView(root);

    // Also gives the grid button its attributed title in this colour, so the button has its final
    // look before the first design arrives.
    updateInfoLabel("", plat::Color::gray());
    canvasMenuView->setWantsLayer(true);
    canvasMenuView->layer()->backgroundColor = plat::Color::white();
    errorAlert->setIcon(ShellResources::image("big_logo"));
    errorAlert->setAlertStyle(plat::AlertStyle::Critical);
    errorAlert->setMessageText(kDesignLoadFailedMessage);
    canvas->setAutoresizesSubviews(true);
    canvas->setAutoresizingMask(63);
    // The notification centre keeps the block below. A strong pointer in it would keep the
    // controller alive, and the destructor that removes the observer would never run.
    std::weak_ptr<MireloCanvasController> weak = self;
    hideBubbleObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
        kHideBubbleNotification, nullptr, nullptr, [weak](const plat::Notification&) {
            if (auto controller = weak.lock()) controller->hideBubble();
        });
    // Reacts to the press and not the release, so the import menu opens under the mouse as a
    // pull-down does.
    importButton->sendActionOn(plat::EventMasks::LeftMouseDown);
    banner->setWantsLayer(true);
    banner->layer()->backgroundColor = plat::Color::white();
    banner->setAutoresizesSubviews(true);
    banner->setAutoresizingMask(plat::AutoresizingMask::MinXMargin | plat::AutoresizingMask::WidthSizable |
                                plat::AutoresizingMask::MaxXMargin | plat::AutoresizingMask::MinYMargin);
}

void MireloCanvasController::viewDidAppear() {
    showSpotsBubble();
    cancelSpotRequests();
}

void MireloCanvasController::viewDidDisappear() { hideBubble(); }

// ---- configure, state -------------------------------------------------------------------------

void MireloCanvasController::configure(const std::shared_ptr<LayerProjection>& newProjection,
                                       const std::shared_ptr<plat::View>& newLayersView,
                                       const std::shared_ptr<CanvasPluginHost>& plugin,
                                       const std::optional<MireloLayoutGrid>& grid, const LayerPtr& rootLayer) {
    // Loads the view if that has not happened yet. Without it the first call would find the
    // outlets, the pane and the banner still unset.
    view();
    if (newVersionNotificationView) newVersionNotificationView->removeFromSuperview();
    updatedBundle = nullptr;
    mireloPlugin = plugin;
    projection = newProjection;
    if (projection) {
        // The delegates have to be set again for each new projection, since both it and its canvas
        // view may be different objects from last time.
        projection->delegate = self();
        if (auto canvas = projection->canvasView.lock()) canvas->delegate = self();
    }
    layoutGrid = grid;
    // A design without a layout grid has nothing for the switch to show. The button keeps its on
    // or off state while hidden.
    if (auto button = showGridButton.lock()) button->setHidden(!grid);
    // The old layers view has to leave the pane before the member is overwritten; afterwards
    // nothing here could find it, and it would stay beneath the new one.
    if (auto previous = layersView.lock()) previous->removeFromSuperview();
    layersView = newLayersView;
    if (colorWell) colorWell->setColor(checkerboardColor(10));
    if (auto pane = canvasView.lock(); pane && newLayersView) pane->addSubview(newLayersView);
    // Comes after the new projection and layers view are in place, and ends any ruler or spot mode
    // left from the design shown before.
    setState(MireloCanvasState::none);
    forgetConflicts();
    // Without a root layer the views are swapped and the mode is reset, but the label and the
    // neighbour buttons are left alone: what follows is worked out for a given design.
    if (!rootLayer) return;

    const double m = rootLayer->multiplier();
    auto content = delegate.lock();
    if (auto designs = content ? content->browserDesigns() : std::nullopt) {
        // With fewer than two designs there is no neighbour to go to. When the delegate gives no
        // list at all, the buttons keep their present visibility.
        const bool hide = designs->size() < 2;
        if (auto left = goLeftButton.lock()) left->setHidden(hide);
        if (auto right = goRightButton.lock()) right->setHidden(hide);
    }
    auto shown = rootLayer->actualBounds();
    // A missing edge, or edges that are equal or reversed, gives 0 rather than a negative length.
    auto extent = [](const std::optional<double>& from, const std::optional<double>& to) {
        return from && to && *to - *from > 0 ? *to - *from : 0.0;
    };
    const double w = shown ? extent(shown->left, shown->right) : 0;
    const double h = shown ? extent(shown->top, shown->bottom) : 0;
    const std::string unit = unitOf(*rootLayer);
    // Bounds are divided by the multiplier to get the displayed unit: an iOS design 750 wide with
    // a multiplier of 2 reads "375pt". A multiplier of 0 leaves the length undivided.
    const std::string text = rootLayer->platformInfo() + "\n" + infoLength(m != 0 ? w / m : w) + unit + " x " +
                             infoLength(m != 0 ? h / m : h) + unit;
    auto scroll = canvasScrollView();
    updateInfoLabel(text, contrastColor(scroll ? scroll->backgroundColor() : plat::Color::white()));
}

// Sets the stored mode, then brings buttons, canvas flags and cursor in line with it. In this
// method only none clears both the ruler and the spot display; the other modes set their own flags
// and leave the other tool's display flag as it was. It runs without a canvas too, changing just
// the buttons and the controller's own fields.
void MireloCanvasController::setState(MireloCanvasState newState) {
    const MireloCanvasState old = state_;
    state_ = newState;
    auto canvas = layerView();
    // Dropped before the switch, as the addSpot case puts a cursor rectangle over the whole canvas
    // that must not outlast that mode.
    if (canvas) canvas->discardCursorRects();
    plat::Cursor::arrow().set();
    switch (newState) {
        case MireloCanvasState::none:
            setOnOff(showSpotsButton, false);
            setOnOff(addSpotButton, false);
            setOnOff(rulerButton, false);
            if (auto add = addSpotButton.lock()) add->setHidden(true);
            if (canvas) canvas->addSpotMode = canvas->hasSpotsDisplayed = canvas->hasRulerDisplayed = false;
            isShowRuler = false;
            break;
        case MireloCanvasState::ruler:
            setOnOff(rulerButton, true);
            if (canvas) {
                canvas->addSpotMode = false;
                canvas->hasRulerDisplayed = true;
            }
            isShowRuler = true;
            break;
        case MireloCanvasState::spot:
            setOnOff(showSpotsButton, true);
            setOnOff(addSpotButton, false);
            if (canvas) {
                canvas->addSpotMode = false;
                canvas->hasSpotsDisplayed = true;
            }
            break;
        case MireloCanvasState::addSpot:
            setOnOff(showSpotsButton, true);
            setOnOff(addSpotButton, true);
            if (canvas) {
                canvas->addSpotMode = true;
                canvas->hasSpotsDisplayed = true;
                // The rectangle covers the canvas as large as it is now, and is added after the
                // discard above, which would otherwise remove it.
                canvas->addCursorRect(canvas->bounds(), plat::Cursor::dragCopy());
            }
            break;
    }
    if (canvas) canvas->redraw();
    // Entering the ruler and leaving it both count, so the previous mode was saved before state_
    // was overwritten. Changes between none, spot and addSpot leave the selection untouched.
    if (old == MireloCanvasState::ruler || newState == MireloCanvasState::ruler) reshowSelectedLayer();
}

// Takes the selection away and gives it back, so the panel goes through selecting the layer again
// under the new ruler setting. The local pointer keeps hold of the layer while the panel has none
// selected.
void MireloCanvasController::reshowSelectedLayer() {
    auto panel = previewPanel();
    auto selected = panel ? panel->selectedLayer() : nullptr;
    if (!selected) return;
    panel->setSelectedLayer(nullptr);
    panel->selectLayer(selected);
}

// Null when there is no delegate or it has no panel; callers have to check.
std::shared_ptr<CanvasPreviewPanel> MireloCanvasController::previewPanel() const {
    auto content = delegate.lock();
    return content ? content->canvasPreviewPanel() : nullptr;
}

// ---- info label -------------------------------------------------------------------------------

void MireloCanvasController::updateInfoLabel(const std::string& text, const plat::Color& color) {
    auto attributes = plat::TextAttributes::withFont(plat::Font::systemFont(10), color);
    // The title is set again with each colour change, so its text is written both here and in
    // loadView; a new wording has to go into both.
    if (auto grid = showGridButton.lock()) grid->setAttributedTitle(plat::AttributedString("Show Grid Layout", attributes));
    plat::ParagraphStyle truncated;
    truncated.lineBreakMode = plat::LineBreakMode::TruncatingTail;
    // Set after the grid button's title was made, so only the info label is cut off with an
    // ellipsis.
    attributes.paragraphStyle = truncated;
    if (auto label = mainInfoLabel.lock()) label->setAttributedStringValue(plat::AttributedString(text, attributes));
}

// Takes the text back from the label itself, so a change of background recolours it without
// needing the design's measures again.
void MireloCanvasController::refreshInfoColors() {
    auto label = mainInfoLabel.lock();
    auto scroll = canvasScrollView();
    updateInfoLabel(label ? label->stringValue() : std::string(),
                    contrastColor(scroll ? scroll->backgroundColor() : plat::Color::white()));
}

// Picks a text colour that can be read on the given background. Named colours come first, then mid
// greys, and the rest are inverted: (0.2, 0.4, 0.9) gives (0.8, 0.6, 0.1).
plat::Color MireloCanvasController::contrastColor(const plat::Color& c) {
    if (c == plat::Color::white()) return plat::Color::gray();
    if (c == plat::Color::black()) return plat::Color::white();
    if (c == whiteSmoke()) return plat::Color::darkGray();
    // Has to come before the components are read: a pattern, such as the checkerboard, has no red,
    // green or blue of its own.
    if (c.isPattern()) return plat::Color::black();
    const double r = c.redComponent(), g = c.greenComponent(), b = c.blueComponent();
    auto all = [&](auto within) { return within(r) && within(g) && within(b); };
    // Inverting a mid tone gives nearly the same tone, 0.45 becoming 0.55, so these ranges go to
    // plain white or black. All three components must lie within the range; (0.4, 0.4, 0.9) is
    // still inverted.
    if (all([](double v) { return v > 0.3 && v < 0.5; })) return plat::Color::white();
    if (all([](double v) { return v >= 0.5 && v < 0.7; })) return plat::Color::black();
    return plat::Color::deviceRGB(1 - r, 1 - g, 1 - b, 1);
}

// ---- zoom -------------------------------------------------------------------------------------

void MireloCanvasController::setZoomTitle(int percent) {
    if (percentSizeMenu) percentSizeMenu->setTitle(std::to_string(percent) + "%");
}

// The pop-up needs a view to attach to and the event that caused it. An action sent from code,
// with no event being handled, opens nothing and leaves lastMenu as it was.
void MireloCanvasController::showMenu(const std::shared_ptr<plat::Menu>& menu, const plat::ObjectPtr& sender) {
    auto view = std::dynamic_pointer_cast<plat::View>(sender);
    auto event = plat::Application::shared().currentEvent();
    if (!view || !event) return;
    lastMenu = menu;
    plat::Menu::popUpContextMenu(menu, event, view);
}

void MireloCanvasController::resizeCanvasAction(const plat::ObjectPtr& sender) {
    auto menu = std::make_shared<plat::Menu>();
    menu->setFont(mediumInterfaceFont());
    auto self = this->self();
    auto item = [&](const std::string& title, void (MireloCanvasController::*action)(const plat::ObjectPtr&)) {
        auto entry = std::make_shared<plat::MenuItem>(title);
        entry->setTargetAction(self, action);
        menu->addItem(entry);
    };
    item("100%", &MireloCanvasController::asIsCanvas);
    menu->addItem(plat::MenuItem::separator());
    // The blocks take a weak pointer, so a menu that is still held does not keep the controller
    // alive.
    std::weak_ptr<MireloCanvasController> weak = self;
    menu->addItem("Fit Width", [weak](const plat::ObjectPtr&) {
        if (auto c = weak.lock()) c->scaleViewsFitWidth();
    });
    menu->addItem("Fit Height", [weak](const plat::ObjectPtr&) {
        if (auto c = weak.lock()) c->scaleViewsFitHeight();
    });
    item("Fit", &MireloCanvasController::fitSizeCanvasAction);
    showMenu(menu, sender);
}

// The steps depend on their order: the size is read before the scale changes, layoutCanvas applies
// the new scale, and only then is the new size read. The projection needs both sizes to keep the
// visible spot in place.
void MireloCanvasController::zoomStep(double delta) {
    auto image = imageView();
    auto canvas = layerView();
    if (!image || !canvas) return;
    const plat::Size before = image->frame().size;
    // At either limit the clamp leaves the factor as it is, and both sizes passed on below
    // describe the same scale.
    image->scaleFactor = std::clamp(image->scaleFactor + delta, kMinCanvasScale, kMaxCanvasScale);
    canvas->layoutCanvas();
    const plat::Size after = image->frame().size;
    projection->keepZoomAnchor(before.width, before.height, after.width, after.height, std::nullopt);
    // Rounded before the cast because a product such as 1.15 * 100 can come out just below 115 and
    // would be cut to 114.
    setZoomTitle(int(std::round(image->scaleFactor * 100)));
}

void MireloCanvasController::zoomInCanvas(const plat::ObjectPtr&) { zoomStep(kZoomStep); }
void MireloCanvasController::zoomOutCanvas(const plat::ObjectPtr&) { zoomStep(-kZoomStep); }

void MireloCanvasController::asIsCanvas(const plat::ObjectPtr&) {
    auto image = imageView();
    if (image) image->scaleFactor = 1.0;
    if (auto canvas = layerView()) canvas->layoutCanvas();
    setZoomTitle(100);
}

// fitToView carries out the fit and returns the percentage for the title, so the title always
// follows the projection's own result.
void MireloCanvasController::scaleToFit(CanvasFitMode mode) { setZoomTitle(projection ? projection->fitToView(mode) : 0); }

// ---- keys -------------------------------------------------------------------------------------

bool MireloCanvasController::performKeyEquivalent(const plat::Event& event) {
    const auto flags = event.modifierFlags();
    const bool shift = flags & plat::ModifierFlags::Shift, command = flags & plat::ModifierFlags::Command;
    auto canvas = layerView();
    auto image = imageView();
    switch (event.keyCode()) {
        case 24:
        case 69:
            if (canvas) canvas->zoomIn();
            return true;
        case 27:
        case 78:
            if (canvas) canvas->zoomOut();
            return true;
        case 28:
            // The same key without Shift is not a shortcut and has to stay available to others.
            if (!shift) return false;
            if (canvas) canvas->actualSize();
            return true;
        case 29:
        case 82:
            // Either Shift or Command is enough here; the bare keys are passed on.
            if (!command && !shift) return false;
            if (canvas) canvas->actualSize();
            return true;
        case 67:
            if (canvas) canvas->actualSize();
            return true;
        case plat::KeyCode::Escape:
            // A drag onto Xcode being tracked ends first; the key goes no further.
            if (auto tracker = canvas ? canvas->existingControlDragManager() : nullptr; tracker && tracker->startPoint) {
                tracker->stopTracking();
                return true;
            }
            // Each press of Escape undoes one thing, in this order: a tracked drag, the mode, the
            // selection. With the ruler on and a layer selected, the first press ends the ruler
            // and the second clears the selection.
            if (state_ != MireloCanvasState::none) {
                setState(MireloCanvasState::none);
                return true;
            }
            if (image && image->currentLayer) {
                canvas->clearSelection();
                return true;
            }
            return false;
        case plat::KeyCode::LeftArrow:
        case plat::KeyCode::RightArrow: {
            const bool left = event.keyCode() == plat::KeyCode::LeftArrow;
            // With Shift or Command the arrows change the design, and openDesign gets true for the
            // right arrow. This is tested before the ruler, so a fixed ruler can only be nudged
            // with neither key held.
            if (shift || command) {
                openDesign(!left);
                return true;
            }
            if (!canvas || !canvas->fixRuler) return false;
            canvas->nudgeRuler(left ? -1 : 1, 0);
            return true;
        }
        case plat::KeyCode::DownArrow:
        case plat::KeyCode::UpArrow:
            // The arrows belong to the ruler only while it is fixed; otherwise they are passed on.
            // Up moves it by +1 and down by -1.
            if (!canvas || !canvas->fixRuler) return false;
            canvas->nudgeRuler(0, event.keyCode() == plat::KeyCode::DownArrow ? -1 : 1);
            return true;
        default:
            return false;
    }
}

// ---- background -------------------------------------------------------------------------------

void MireloCanvasController::showColorChoiceAction(const plat::ObjectPtr& sender) {
    auto menu = std::make_shared<plat::Menu>();
    menu->setFont(mediumInterfaceFont());
    std::weak_ptr<MireloCanvasController> weak = self();
    menu->addItem("Custom color...", [weak](const plat::ObjectPtr&) {
        if (auto c = weak.lock()) c->changeBackgroundColor();
    });
    menu->addItem(plat::MenuItem::separator());
    auto row = std::make_shared<plat::MenuItem>("Background Color");
    // The swatch row is made once in loadView and put into a new menu item each time the menu
    // opens.
    row->setView(colorChoiceView);
    menu->addItem(row);
    showMenu(menu, sender);
}

// The common end of the presets, the colour panel and the swatch. The label colours are refreshed
// last because they are worked out from the background just set on the scroll view.
void MireloCanvasController::setBackground(const plat::Color& color) {
    if (auto scroll = canvasScrollView()) scroll->setBackgroundColor(color);
    if (auto canvas = layerView()) canvas->redraw();
    refreshInfoColors();
}

plat::Color MireloCanvasController::presetBackground(const std::string& identifier) {
    if (identifier == "whiteSmoke") return whiteSmoke();
    if (identifier == "mireloWhite") return plat::Color::white();
    if (identifier == "mireloBlack") return plat::Color::black();
    if (identifier == "mireloGrid") return checkerboardColor(10);
    return plat::Color();
}

void MireloCanvasController::changeBgPresetColorAction(const plat::ObjectPtr& sender) {
    auto view = std::dynamic_pointer_cast<plat::View>(sender);
    setBackground(presetBackground(view && view->identifier() ? *view->identifier() : std::string()));
    // A click inside a custom view does not close its menu, so the way is followed from the swatch
    // to its row, the menu item and the menu, whose tracking is then ended. A sender outside a
    // menu stops at the first null.
    auto row = view ? view->superviewPtr() : nullptr;
    auto item = row ? std::dynamic_pointer_cast<plat::MenuItem>(row->enclosingMenuItem()) : nullptr;
    if (auto menu = item ? item->menu() : nullptr) menu->cancelTracking();
}

void MireloCanvasController::changeBackgroundColor() {
    auto scroll = canvasScrollView();
    // The panel opens with the scroll view's present colour, so without a scroll view there is
    // nothing to start from.
    if (!scroll) return;
    auto panel = plat::ColorPanel::shared();
    auto self = this->self();
    // The panel is shared by the whole application, so target and delegate are taken over on each
    // opening. As delegate, this controller hears when the panel loses the focus or closes.
    panel->setTargetAction(self, &MireloCanvasController::changeBgColor);
    panel->setDelegate(self);
    panel->setColor(scroll->backgroundColor());
    panel->setLevel(plat::WindowLevel::Status);
    auto plugin = mireloPlugin.lock();
    // As a child of the main window the panel stays above it and moves with it. The main window is
    // brought forward first, so the panel ends up with the keyboard focus.
    if (auto window = plugin ? plugin->mainWindow() : nullptr) {
        window->addChildWindow(panel, plat::WindowOrderingMode::Above);
        window->makeKeyAndOrderFront();
    }
    panel->makeKeyAndOrderFront();
}

// Serves two senders, the colour panel and a colour well; anything else leaves the background
// unchanged.
void MireloCanvasController::changeBgColor(const plat::ObjectPtr& sender) {
    std::optional<plat::Color> color;
    if (auto panel = std::dynamic_pointer_cast<plat::ColorPanel>(sender)) color = panel->color();
    if (auto well = std::dynamic_pointer_cast<plat::ColorWell>(sender)) color = well->color();
    if (!color) return;
    setBackground(*color);
}

void MireloCanvasController::windowDidResignMain() {
    // shared() would create the panel just to close it, so its existence is checked first.
    if (!plat::ColorPanel::sharedExists()) return;
    auto panel = plat::ColorPanel::shared();
    panel->orderOut();
    panel->close();
}

void MireloCanvasController::windowDidResignKey(plat::Window&) { windowDidResignMain(); }

void MireloCanvasController::windowWillClose(plat::Window&) {
    // The shared panel can outlive this use of it; with its action cleared, a colour picked later
    // no longer changes this canvas.
    if (plat::ColorPanel::sharedExists()) plat::ColorPanel::shared()->setAction({});
}

// ---- grid, ruler, import ----------------------------------------------------------------------

void MireloCanvasController::actionShowGrid(const plat::ObjectPtr& sender) {
    showLayoutGrid = isOn(sender);
    // Only the flag has changed, so the image view is marked for redrawing; no new layout is
    // needed.
    if (auto image = imageView()) image->setNeedsDisplay(true);
}

void MireloCanvasController::showRuler(const plat::ObjectPtr& sender) {
    if (isOn(sender)) {
        // Outstanding spot requests are dropped before the mode changes to the ruler.
        cancelSpotRequests();
        setState(MireloCanvasState::ruler);
        return;
    }
    // Switching off does not go through setState, so the button, the flags and the redraw are
    // handled here and the spot display keeps its setting. For the same reason the selected layer
    // has to be shown again by hand.
    isShowRuler = false;
    setOnOff(rulerButton, false);
    if (auto canvas = layerView()) {
        canvas->hasRulerDisplayed = false;
        canvas->redraw();
    }
    reshowSelectedLayer();
}

void MireloCanvasController::importFontsOrAssetAction(const plat::ObjectPtr& sender) {
    auto menu = std::make_shared<plat::Menu>();
    menu->setFont(mediumInterfaceFont());
    auto self = this->self();
    auto assets = std::make_shared<plat::MenuItem>("Import Assets");
    assets->setTargetAction(self, &MireloCanvasController::mergeAssets);
    auto fonts = std::make_shared<plat::MenuItem>("Import Fonts");
    fonts->setTargetAction(self, &MireloCanvasController::mergeFonts);
    menu->addItem(assets);
    menu->addItem(fonts);
    showMenu(menu, sender);
}

// The controller only passes the request on; without a delegate the menu item does nothing.
void MireloCanvasController::mergeAssets(const plat::ObjectPtr&) {
    if (auto content = delegate.lock()) content->importAssets();
}

void MireloCanvasController::mergeFonts(const plat::ObjectPtr&) {
    if (auto content = delegate.lock()) content->importFonts();
}

}  // namespace mirelo
