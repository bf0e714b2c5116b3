/*
 * Shows the ruler's crossing and its distances to a layer, and carries the user's changes in two
 * directions. Readings arrive through updateMeasurement, which turns design pixels into displayed
 * units and stores each distance together with its text and label. An edited field goes the other
 * way, back through the kept baseline to a point on the canvas. An apply button takes its stored
 * distance and queues one command for each view proxy selected in Interface Builder. The outcome
 * comes back on the main queue as a bubble or a single alert.
 */
#include "viewer/RulerMeasurmentViewController.h"

#include <cmath>

#include "Marionet/ActionBudget.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/AttributeSteps.h"
#include "ibautomation/commands/ConstraintCommands.h"
#include "inspector/ORVBubbleView.h"
#include "inspector/ORVInspectorViewController.h"
#include "model/ApplicableValues.h"
#include "runtime/KeyValue.h"
#include "runtime/Runtime.h"
#include "ui/Alert.h"
#include "viewer/LayerImageView.h"
#include "viewer/LayerView.h"
#include "viewer/MireloCanvasController.h"

namespace mirelo {

namespace {

// The four rows start at 40, 62, 84 and 106, so the last ends at 128 and leaves 6 points to the
// panel's bottom. A further row or a taller one needs a larger height.
constexpr double kRulerPanelWidth = 260;
constexpr double kRulerPanelHeight = 134;
constexpr double kRulerRowTop = 40;
constexpr double kRulerRowHeight = 22;

// Round half away from zero to one decimal, as the fields show the crossing.
float oneDecimal(double value) { return static_cast<float>(std::round(value * 10) / 10); }

// An absent text becomes an empty one, so a label is cleared instead of keeping its former
// distance.
std::string optionalText(const std::optional<std::string>& text) { return text.value_or(""); }

// Makes the class, its observable properties and its interface known to the runtime under the nib
// name.
void registerRulerPanelOnce() {
    // The static's initialiser runs once, however many panels are made. The panel's constructor
    // calls this function, so the block must only store its factories: building a panel inside it
    // would enter the same initialisation again.
    static const bool registered = [] {
        using Panel = RulerMeasurmentViewController;
        const std::string name = Panel::kNibName;
        plat::runtime::registerClass(name, "NSViewController", [] { return plat::ObjectPtr(Panel::makeFromArchive()); });
        // The downcast is unchecked. It relies on these getters being registered under this
        // class's name and so being asked about its objects.
        const auto panel = [](const plat::Object& o) -> const Panel& { return static_cast<const Panel&>(o); };
        plat::runtime::addProperty(name, "rulerCenterX", [panel](const plat::Object& o) {
            return plat::Value(double(panel(o).rulerCenterX()));
        });
        plat::runtime::addProperty(name, "rulerCenterY", [panel](const plat::Object& o) {
            return plat::Value(double(panel(o).rulerCenterY()));
        });
        // A missing distance is reported to observers as an empty value, which differs from an
        // empty string.
        const auto margin = [](const std::optional<std::string>& text) { return text ? plat::Value(*text) : plat::Value(); };
        plat::runtime::addProperty(name, "leftMargin", [=](const plat::Object& o) { return margin(panel(o).leftMargin()); });
        plat::runtime::addProperty(name, "rightMargin", [=](const plat::Object& o) { return margin(panel(o).rightMargin()); });
        plat::runtime::addProperty(name, "topMargin", [=](const plat::Object& o) { return margin(panel(o).topMargin()); });
        plat::runtime::addProperty(name, "bottomMargin",
                                   [=](const plat::Object& o) { return margin(panel(o).bottomMargin()); });

        // The crossing's fields on top, then one row per side: its name, its distance and its
        // apply button.
        plat::Nib::registerNib(name, [](const plat::ObjectPtr& owner) {
            // The controls are wired to a panel, so an owner of another type gets no objects and
            // no view.
            auto controller = std::dynamic_pointer_cast<Panel>(owner);
            if (!controller) return std::vector<plat::ObjectPtr>{};
            auto view = std::make_shared<plat::View>(plat::Rect(0, 0, kRulerPanelWidth, kRulerPanelHeight));
            view->setFlipped(true);
            // The outlets are weak, so each field has to be added to the view, which keeps it,
            // before the local pointer goes.
            const auto field = [&](const char* title, double x) {
                view->addSubview(plat::TextField::label(title, plat::Rect(x, 10, 20, 18)));
                auto f = std::make_shared<plat::TextField>(plat::Rect(x + 22, 8, 70, 22));
                f->setDelegate(std::static_pointer_cast<plat::TextFieldDelegate>(controller));
                view->addSubview(f);
                return f;
            };
            controller->xTextField = field("X:", 8);
            controller->yTextField = field("Y:", 130);
            // The names, labels and buttons are matched by index alone; a change of order in one
            // array must be made in all three.
            const char* const sides[] = {"Left:", "Right:", "Top:", "Bottom:"};
            std::weak_ptr<plat::TextField>* labels[] = {&controller->leftMarginLabel, &controller->rightMarginLabel,
                                                        &controller->topMarginLabel, &controller->bottomMarginLabel};
            std::weak_ptr<plat::Button>* buttons[] = {&controller->applyLeftButton, &controller->applyRightButton,
                                                      &controller->applyTopButton, &controller->applyBottomButton};
            for (std::size_t i = 0; i < 4; ++i) {
                const double y = kRulerRowTop + kRulerRowHeight * double(i);
                view->addSubview(plat::TextField::label(sides[i], plat::Rect(8, y + 2, 60, 18)));
                auto label = plat::TextField::label("", plat::Rect(70, y + 2, 110, 18));
                view->addSubview(label);
                *labels[i] = label;
                auto button = std::make_shared<plat::Button>(plat::Rect(190, y, 60, 20), "Apply");
                // At the panel's right edge however wide the inspector is, as the other panels' Apply.
                button->setAutoresizingMask(plat::AutoresizingMask::MinXMargin);
                // The four buttons share one action, which tells them apart by the sender.
                button->setTargetAction(controller, &Panel::actionApply);
                view->addSubview(button);
                *buttons[i] = button;
            }
            controller->setView(view);
            return std::vector<plat::ObjectPtr>{view};
        });
        return true;
    }();
    (void)registered;
}

}  // namespace

RulerMeasurmentViewController::RulerMeasurmentViewController(std::string nibName)
    : plat::ViewController(std::move(nibName)) {
    // The nib must be registered before the view is loaded by name, and every way to make a panel
    // passes through here.
    registerRulerPanelOnce();
}

std::shared_ptr<RulerMeasurmentViewController> RulerMeasurmentViewController::make(
    const std::string& nibName, const std::shared_ptr<plat::Bundle>& bundle, const std::shared_ptr<InspectorPlugin>& plugin,
    const std::shared_ptr<RulerPanelDelegate>& delegate) {
    auto vc = std::make_shared<RulerMeasurmentViewController>(nibName);
    vc->bundle = bundle;
    vc->plugin = plugin;
    vc->delegate = delegate;
    // Loaded at once so that the outlets exist when the first reading arrives; an unset outlet is
    // skipped without notice. The plugin and delegate are held weakly, so the caller has to keep
    // them alive.
    vc->loadViewIfNeeded();
    return vc;
}

std::shared_ptr<RulerMeasurmentViewController> RulerMeasurmentViewController::makeFromArchive() {
    // The view is not loaded here. Values set before that reach the x and y fields through
    // viewDidLoad.
    return std::make_shared<RulerMeasurmentViewController>(kNibName);
}

std::shared_ptr<plat::ViewController> RulerMeasurmentViewController::controller() {
    // Needs a panel owned by a shared pointer, as both factories make it.
    return std::static_pointer_cast<plat::ViewController>(shared_from_this());
}

// Fresh fields are blank until the current crossing is written into them, 0 for a new panel.
void RulerMeasurmentViewController::viewDidLoad() { showCenter(); }

void RulerMeasurmentViewController::setRulerCenterX(float value) {
    // The key must match the registered property name, and the write must lie between the two
    // calls for observers to see the old and the new value.
    plat::runtime::willChangeValueForKey(*this, "rulerCenterX");
    rulerCenterX_ = value;
    plat::runtime::didChangeValueForKey(*this, "rulerCenterX");
    showCenter();
}

void RulerMeasurmentViewController::setRulerCenterY(float value) {
    plat::runtime::willChangeValueForKey(*this, "rulerCenterY");
    rulerCenterY_ = value;
    plat::runtime::didChangeValueForKey(*this, "rulerCenterY");
    showCenter();
}

// Both fields are rewritten whichever coordinate changed, which also replaces text that was typed
// but not accepted.
void RulerMeasurmentViewController::showCenter() {
    if (auto x = xTextField.lock()) x->setStringValue(measurementNumberText(rulerCenterX_));
    if (auto y = yTextField.lock()) y->setStringValue(measurementNumberText(rulerCenterY_));
}

// Keeps the three forms of one distance in step: the number the button applies, the observable
// text and the label. Without a value all three are emptied.
void RulerMeasurmentViewController::setMargin(MarginSlot slot, const std::optional<double>& value,
                                              const Layer* unitLayer) {
    struct Slot {
        const char* key;
        std::optional<double>* distance;
        std::optional<std::string>* text;
        std::weak_ptr<plat::TextField>* label;
    };
    const Slot slots[] = {{"leftMargin", &left, &leftMargin_, &leftMarginLabel},
                          {"rightMargin", &right, &rightMargin_, &rightMarginLabel},
                          {"topMargin", &top, &topMargin_, &topMarginLabel},
                          {"bottomMargin", &bottom, &bottomMargin_, &bottomMarginLabel}};
    // The enum value is the index, so the table must keep the order of MarginSlot: left, right,
    // top, bottom.
    const Slot& s = slots[static_cast<int>(slot)];
    // Through the one rule for values we apply: a distance that is not finite or beyond what a
    // view can hold (a design's 1e300) shows absent and never reaches Interface Builder.
    const std::optional<double> applicable = value ? panelValue(*value) : std::nullopt;
    *s.distance = applicable;
    // The number is already stored here, so an observer woken by the new text finds the matching
    // distance.
    plat::runtime::willChangeValueForKey(*this, s.key);
    if (applicable)
        *s.text = measurementNumberText(*applicable) + measurementUnitSuffix(unitLayer);
    else
        s.text->reset();
    plat::runtime::didChangeValueForKey(*this, s.key);
    if (auto label = s.label->lock()) label->setStringValue(optionalText(*s.text));
}

void RulerMeasurmentViewController::updateMeasurement(const std::optional<RectMargins>& margins,
                                                      const LayerPtr& rootLayer, double multiplier, double x, double y) {
    // A multiplier the design cannot have would turn every reading into infinity.
    const double m = std::isfinite(multiplier) && multiplier > 0 ? multiplier : 1.0;
    // Kept for edits, which multiply by it to get back to design pixels. With a multiplier of 2,
    // an x of 25 is shown as 12.5, and typing 12.5 gives 25 again.
    baseline = m;
    setRulerCenterX(oneDecimal(x / m));
    setRulerCenterY(oneDecimal(y / m));
    const Layer* unit = rootLayer.get();
    // No layer is measured, so all four are cleared; otherwise a button could still apply the
    // distance to an earlier layer.
    if (!margins) {
        for (auto slot : {MarginSlot::left, MarginSlot::right, MarginSlot::top, MarginSlot::bottom})
            setMargin(slot, std::nullopt, unit);
        return;
    }
    // Per axis: a ruler inside the layer shows both sides, outside only the near one; on an edge
    // (0 on both sides) neither, so that no stale value can reach the user's constraint.
    const auto axis = [&](double before, double after, MarginSlot first, MarginSlot second) {
        // The sign is dropped after the test for zero. With a multiplier of 2, a minX of -30 gives
        // a left distance of 15, while a maxX of 0 leaves the right one absent.
        setMargin(first, before != 0 ? std::optional<double>(std::fabs(before)) : std::nullopt, unit);
        setMargin(second, after != 0 ? std::optional<double>(std::fabs(after)) : std::nullopt, unit);
    };
    axis(margins->minX / m, margins->maxX / m, MarginSlot::left, MarginSlot::right);
    axis(margins->minY / m, margins->maxY / m, MarginSlot::top, MarginSlot::bottom);
}

// Works in two steps: the text becomes the property or is replaced by the old value, then the
// canvas's ruler is set from both properties.
void RulerMeasurmentViewController::controlTextDidEndEditing(plat::TextField& field) {
    auto x = xTextField.lock(), y = yTextField.lock();
    if (&field != x.get() && &field != y.get()) return;
    // The edit reaches its property first, as a binding would have it.
    if (auto typed = inspectorNumber(field.stringValue()); typed && std::isfinite(*typed)) {
        // The number is stored as parsed, without the rounding to one decimal that readings get.
        if (&field == x.get())
            setRulerCenterX(*typed);
        else
            setRulerCenterY(*typed);
    } else {
        // Text that is no finite number is replaced by the last crossing.
        showCenter();
    }
    auto host = delegate.lock();
    auto canvasController = host ? host->rulerCanvasController() : nullptr;
    // Without a canvas the edit stays in the panel and nothing moves.
    if (!canvasController || !canvasController->projection) return;
    auto canvas = canvasController->projection->canvasView.lock();
    auto image = canvasController->projection->imageView();
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones before the division below.
    if (!canvas || !image || !(image->scaleFactor > 0)) return;
    // The scene's y runs up from the image's bottom, the field's down from its top. An image 400
    // high at scale 0.5 is 800 design pixels; with a baseline of 2, a y of 100 lies 200 below the
    // top, so the scene y is 600.
    canvas->rulerScenePoint = {baseline * rulerCenterX_,
                               image->frame().height() / image->scaleFactor - baseline * rulerCenterY_};
    canvas->setNeedsDisplay(true);
}

void RulerMeasurmentViewController::actionApply(const plat::ObjectPtr& sender) {
    // Pairs each button with the distance it applies; the sender is matched by identity, not by
    // title.
    const std::pair<std::weak_ptr<plat::Button>*, std::optional<double>*> buttons[] = {
        {&applyLeftButton, &left}, {&applyRightButton, &right}, {&applyTopButton, &top}, {&applyBottomButton, &bottom}};
    std::optional<double> value;
    bool found = false;
    for (const auto& [button, distance] : buttons) {
        auto b = button->lock();
        if (b && sender && b.get() == sender.get()) {
            value = *distance;
            found = true;
            break;
        }
    }
    // An absent distance ends the action before Interface Builder is asked for anything.
    if (!found || !value) return;
    // One user action: an Xcode that does not answer costs it one time-out.
    Marionet::ActionBudget action;
    const auto target = editableIBDocument(plugin.lock());
    if (!target) return;
    auto transaction = target.openTransaction();
    // The work inside only queues commands on the held service.
    transaction->perform([&](AXIBService& held) { applyValue(held, *value); });
}

void RulerMeasurmentViewController::applyValue(AXIBService& transaction, double value) {
    const auto views = transaction.selectedViews();
    // The queued blocks may run after the panel has gone, so they hold it weakly.
    std::weak_ptr<RulerMeasurmentViewController> weak =
        std::static_pointer_cast<RulerMeasurmentViewController>(shared_from_this());
    if (views.empty()) {
        // Taken before the block is queued and carried by value, so the bubble shows the state of
        // this attempt.
        const auto failure = failureOfThisTurn();
        plat::DispatchQueue::main()->async([weak, failure] {
            if (auto panel = weak.lock()) panel->showBubble(failure);
        });
        return;
    }
    // One alert per apply however many of its commands fail; read and written on main only.
    auto failureShown = std::make_shared<bool>(false);
    // Each command reports here. A failure becomes an alert, even if the panel has gone; other
    // states become a bubble in the panel.
    const auto report = [weak, failureShown](BubbleState state) {
        plat::DispatchQueue::main()->async([weak, failureShown, state] {
            if (state == BubbleState::Failed) {
                // The flag is set before the modal alert opens, so a failure handled while it is
                // up does not open a second one.
                if (*failureShown) return;
                *failureShown = true;
                auto alert = std::make_shared<plat::Alert>();
                alert->setAlertStyle(plat::AlertStyle::Critical);
                alert->setIcon(ShellResources::image("big_logo"));
                alert->setMessageText(kFailedMessage);
                alert->setInformativeText(kFailedInformative);
                alert->runModal();
                return;
            }
            if (auto panel = weak.lock()) panel->showBubble(state);
        });
    };
    // Selected views of other kinds are passed over. The commands share one report and so one
    // flag: three failures give one alert.
    for (const auto& view : views)
        if (auto proxy = std::dynamic_pointer_cast<AXIBViewProxy>(view))
            transaction.commands.push_back(std::make_shared<SetDimensionAXIBCommand>(proxy, report, value));
}

void RulerMeasurmentViewController::showBubble(BubbleState state) {
    auto panelView = view();
    // A result that finds no view is dropped.
    if (!panelView) return;
    auto bubble = std::make_shared<ORVBubbleView>(plat::Rect(6, panelView->frame().y() + 6, 200, 16));
    bubble->setNeedsDisplay(true);
    panelView->addSubview(bubble);
    bubble->show(state);
}

}  // namespace mirelo
