/*
 * Builds the parameters window's content and connects its controls to the overlay model, which
 * arrives as the represented object. Sliders and pop-ups are bound to model keys, while the radio
 * buttons write the blending choice through an action and are switched back through an observer on
 * the main queue. View and model may come in either order: setView and setRepresentedObject both
 * try to observe and bind, and binding waits until both are there.
 */
#include "overlays/DesignOverlayParameters.h"

#include "dispatch/Dispatch.h"
#include "overlays/DesignOverlayWindowController.h"
#include "overlays/SimulatorOverlayBundleChooser.h"

namespace mirelo {

using plat::Rect;
namespace kvo = plat::runtime;

namespace {
// Only the address matters: it marks this class's own registration, so the callback can tell it
// from others.
int parametersContext;
// The column of the sliders' and pop-ups' titles.
constexpr double kTitleWidth = 60;
}  // namespace

// The order of adding is the child order, so the chooser receives the model before the parameters
// pane does.
std::shared_ptr<plat::ViewController> makeParametersContent() {
    auto split = std::make_shared<SimulatorOverlayParametersSplitViewController>();
    split->addSplitViewItem(std::make_shared<SimulatorOverlayBundleChooserViewController>());
    split->addSplitViewItem(std::make_shared<DesignOverlayParametersViewController>());
    return split;
}

void SimulatorOverlayParametersSplitViewController::setRepresentedObject(plat::Value object) {
    plat::SplitViewController::setRepresentedObject(object);
    // Loops over a copy of the child list, so a child that alters the list while taking the object
    // does not upset the loop.
    for (auto& child : std::vector(children())) child->setRepresentedObject(object);
}

// The registration refers to this object, so it has to be removed before the object goes.
DesignOverlayParametersViewController::~DesignOverlayParametersViewController() { stopObserving(); }

// Null when no object is set or the object is no overlay model; the callers below then do nothing.
std::shared_ptr<DesignOverlayModelProtocol> DesignOverlayParametersViewController::overlayModel() const {
    return representedObject().objectAs<DesignOverlayModelProtocol>();
}

// Needs the controller to be owned by a shared_ptr already, because the button targets come from
// shared_from_this. Rows are placed from y 240 in steps of 30: the five sliders end at 120, and
// the three pop-ups take 90, 60 and 30.
void DesignOverlayParametersViewController::loadView() {
    auto root = std::make_shared<plat::View>(Rect(0, 0, 300, 300));
    auto self = std::static_pointer_cast<DesignOverlayParametersViewController>(shared_from_this());
    const char* titles[] = {"App", "Design", "Invert", "Difference"};
    std::shared_ptr<plat::Button>* radios[] = {&appButton, &designButton, &invertButton, &differenceButton};
    // In a row, each at its title's width, as radio buttons are.
    double x = 10;
    for (int i = 0; i < 4; ++i) {
        // Made with no width, since the fitting width is known only after title and radio type are
        // set. A button 50 wide at x 10 puts the next one at 68.
        auto b = std::make_shared<plat::Button>(Rect(x, 270, 0, 20), titles[i]);
        b->setButtonType(plat::ButtonType::Radio);
        b->setFrameSize({b->fittingSize().width, 20});
        x += b->frame().width() + 8;
        // The tag is the index into kBlendingModes, so titles, radios and that table must keep the
        // same order.
        b->setTag(i);
        b->setTargetAction(self, &DesignOverlayParametersViewController::blendingRadioButtonAction);
        root->addSubview(b);
        *radios[i] = b;
    }
    // The model starts with nothing of the design shown; the pane follows its later changes.
    appButton->setState(plat::ControlState::On);
    // Each slider and pop-up with its title at the left.
    auto title = [&](const char* text, double y) {
        auto label = plat::TextField::label(text, Rect(10, y + 2, kTitleWidth - 4, 16));
        label->setLineBreakMode(plat::LineBreakMode::Clipping);
        root->addSubview(label);
    };
    // Points at the member variables, so that one loop can create the controls and still fill each
    // named field.
    struct Row {
        std::shared_ptr<plat::Slider>* slider;
        std::shared_ptr<plat::Button>* reset;
        void (DesignOverlayParametersViewController::*action)(const plat::ObjectPtr&);
        double min, max;
    };
    const char* rowTitles[] = {"Opacity", "Portion", "Shift X", "Shift Y", "Zoom"};
    // Same order as rowTitles, which is matched by position. The reset values 1, 0, 0, 0 and 1 lie
    // within these ranges; zoom starts at 0.1, so the slider cannot reach 0.
    const Row rows[] = {
        {&alphaSlider, &resetAlphaButton, &DesignOverlayParametersViewController::resetAlphaClick, 0, 1},
        {&portionSlider, &resetPortionButton, &DesignOverlayParametersViewController::resetPortionClick, -1, 1},
        {&xAdjustmentSlider, &resetXAdjustmentButton, &DesignOverlayParametersViewController::resetXAdjustmentClick,
         -1, 1},
        {&yAdjustmentSlider, &resetYAdjustmentButton, &DesignOverlayParametersViewController::resetYAdjustmentClick,
         -1, 1},
        {&zoomSlider, &resetZoomButton, &DesignOverlayParametersViewController::resetZoomClick, 0.1, 8},
    };
    double y = 240;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        title(rowTitles[i], y);
        // The slider spans x 70 to 230, which leaves a gap of 10 before the reset button at 240.
        auto slider = std::make_shared<plat::Slider>(Rect(10 + kTitleWidth, y, 220 - kTitleWidth, 20));
        slider->setMinValue(row.min);
        slider->setMaxValue(row.max);
        // Values are sent during the drag, so the overlay follows the knob and not just its
        // release.
        slider->setContinuous(true);
        auto reset = std::make_shared<plat::Button>(Rect(240, y, 50, 20), "Reset");
        reset->setTargetAction(self, row.action);
        root->addSubview(slider);
        root->addSubview(reset);
        *row.slider = slider;
        *row.reset = reset;
        y -= 30;
    }
    auto popUp = [&](const char* name, std::vector<std::string> titles) {
        title(name, y);
        auto p = std::make_shared<plat::PopUpButton>(Rect(10 + kTitleWidth, y, 280 - kTitleWidth, 22));
        p->addItems(titles);
        root->addSubview(p);
        y -= 30;
        return p;
    };
    // Items stand in the raw-value order of their enumerations: "Fit Width" is at position 1 and
    // fitWidth is 1. Reordering one side alone would select the wrong mode.
    stretchingPopUp = popUp("Scale", {"Fill", "Fit Width", "Fit Height", "Unscaled"});
    alignPopUp = popUp("Across", {"Left", "Center", "Right"});
    valignPopUp = popUp("Down", {"Top", "Center", "Bottom"});
    // Must come last: setView binds the controls at once, so they have to exist by then.
    setView(root);
}

void DesignOverlayParametersViewController::bindControls() {
    auto model = overlayModel();
    // A null appButton means that loadView has not made the controls yet; its call to setView
    // comes back here.
    if (!model || !appButton) return;
    std::pair<std::shared_ptr<plat::Control>, const char*> bindings[] = {
        {alphaSlider, "alpha"},        {portionSlider, "portion"},     {xAdjustmentSlider, "xAdjustment"},
        {yAdjustmentSlider, "yAdjustment"}, {zoomSlider, "zoomLevel"}, {stretchingPopUp, "stretchingMode"},
        {alignPopUp, "alignMode"},     {valignPopUp, "valignMode"}};
    for (auto& [control, key] : bindings) control->bindValue(model, key);
}

// Called from both setters, so a repeated call with the same model must not register twice. The
// strong reference in observed_ keeps the model alive until the registration is removed.
void DesignOverlayParametersViewController::observe(const std::shared_ptr<DesignOverlayModelProtocol>& model) {
    if (!model || observed_ == model) return;
    stopObserving();
    observed_ = model;
    kvo::addObserver(*model, *this, "blendingModeButtonIndex", kvo::ObservingOptionNew, &parametersContext);
}

// Removal needs the model, so the reference is dropped after it. A second call finds nothing to
// do.
void DesignOverlayParametersViewController::stopObserving() {
    if (!observed_) return;
    kvo::removeObserver(*observed_, *this, "blendingModeButtonIndex");
    observed_.reset();
}

void DesignOverlayParametersViewController::setRepresentedObject(plat::Value object) {
    // Done here because observe returns early for a null model and would leave the old
    // registration standing.
    stopObserving();
    plat::ViewController::setRepresentedObject(std::move(object));
    observe(overlayModel());
    bindControls();
}

void DesignOverlayParametersViewController::setView(const plat::ViewPtr& view) {
    plat::ViewController::setView(view);
    observe(overlayModel());
    bindControls();
}

void DesignOverlayParametersViewController::observeValueForKeyPath(const std::string& keyPath, plat::Object&,
                                                                   const kvo::KeyValueChange&, void* context) {
    // The change is announced on whichever thread wrote the model, so nothing of the view is
    // touched before the hop to main.
    if (context != &parametersContext) return;
    std::weak_ptr<DesignOverlayParametersViewController> weak =
        std::static_pointer_cast<DesignOverlayParametersViewController>(shared_from_this());
    plat::DispatchQueue::main()->async([weak, keyPath] {
        auto self = weak.lock();
        if (!self || keyPath != "blendingModeButtonIndex") return;
        auto model = self->overlayModel();
        if (!model) return;
        // Read when the block runs, not when the change was announced, so after several quick
        // changes the blocks show the latest choice.
        long index = model->blendingModeButtonIndex();
        auto buttons = self->blendingButtons();
        if (index >= 0 && index < long(buttons.size()) && buttons[index]) buttons[index]->setState(plat::ControlState::On);
    });
}

// Clicking "Invert" sends tag 2, which sets mode copy with inversion; the model's announcement
// then comes back through observeValueForKeyPath.
void DesignOverlayParametersViewController::blendingRadioButtonAction(const plat::ObjectPtr& sender) {
    auto model = overlayModel();
    auto button = std::dynamic_pointer_cast<plat::Button>(sender);
    if (!model || !button) return;
    model->setBlendingModeButtonIndex(button->tag());
}

// The resets write to the model rather than to the slider; the setter announces the key, which the
// bound slider follows. Each one restores the value a new model starts with.
void DesignOverlayParametersViewController::resetAlphaClick(const plat::ObjectPtr&) {
    if (auto m = overlayModel()) m->setAlpha(1.0);
}
void DesignOverlayParametersViewController::resetPortionClick(const plat::ObjectPtr&) {
    if (auto m = overlayModel()) m->setPortion(0.0);
}
void DesignOverlayParametersViewController::resetXAdjustmentClick(const plat::ObjectPtr&) {
    if (auto m = overlayModel()) m->setXAdjustment(0.0);
}
void DesignOverlayParametersViewController::resetYAdjustmentClick(const plat::ObjectPtr&) {
    if (auto m = overlayModel()) m->setYAdjustment(0.0);
}
void DesignOverlayParametersViewController::resetZoomClick(const plat::ObjectPtr&) {
    if (auto m = overlayModel()) m->setZoomLevel(1.0);
}

}  // namespace mirelo
