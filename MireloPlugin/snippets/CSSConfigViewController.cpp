/*
 * Builds a small options form in code, fills it from a CSSConfig and hands the edited options back
 * through a callback. Constructing a controller registers the class, its observable number and the
 * view builder, which is then found by nib name. Configuring loads the view before it writes to
 * the controls. After that typing changes the stored number, switching units only shows or hides
 * the em base, and Apply gathers the controls and the number into a new CSSConfig.
 */
#include "snippets/CSSConfigViewController.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "runtime/Runtime.h"

namespace mirelo {

namespace {

using Controller = CSSConfigViewController;

// The popover's content: the position checkbox, the units segments, the em base with its label,
// and the apply button.
std::vector<plat::ObjectPtr> loadNib(const plat::ObjectPtr& owner) {
    // An owner of another type gets no objects and no view.
    auto controller = std::dynamic_pointer_cast<Controller>(owner);
    if (!controller) return {};
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 240, 112));
    root->setWantsLayer(true);
    root->layer()->backgroundColor = plat::Color::rgb(1, 1, 1);

    auto checkbox = std::make_shared<plat::Button>(plat::Rect(12, 79, 216, 22), "Include position");
    checkbox->setButtonType(plat::ButtonType::Switch);

    auto segments = std::make_shared<plat::SegmentedControl>(plat::Rect(12, 46, 110, 24));
    segments->setSegmentCount(2);
    segments->setLabel("px", 0);
    segments->setLabel("em", 1);
    segments->setTargetAction(controller, &Controller::actionUnitsChanged);

    auto emControls = std::make_shared<plat::View>(plat::Rect(130, 46, 98, 24));
    emControls->addSubview(plat::TextField::label("Base", plat::Rect(0, 2, 40, 20)));
    auto field = std::make_shared<plat::TextField>(plat::Rect(44, 0, 54, 24));
    field->setDelegate(controller);
    emControls->addSubview(field);

    auto apply = std::make_shared<plat::Button>(plat::Rect(148, 10, 80, 28), "Apply");
    apply->setTargetAction(controller, &Controller::actionRebuild);

    for (const plat::ViewPtr& view : std::initializer_list<plat::ViewPtr>{checkbox, segments, emControls, apply})
        root->addSubview(view);
    controller->setView(root);
    // These fields are weak, so the controls live on only through the view tree that the
    // controller holds; a control not added to it would be gone after this function.
    controller->positionCheckbox = checkbox;
    controller->unitsSegmentedControl = segments;
    controller->emValueTextField = field;
    controller->emValueControlView = emControls;
    return {root};
}

void registerOnce() {
    // Runs once, at the first construction. The factory must not be called during it, since making
    // a controller would enter this same initialisation again.
    static const bool registered = [] {
        plat::runtime::registerClass(Controller::kClassName, "NSViewController",
                                     [] { return plat::ObjectPtr(Controller::make()); });
        plat::runtime::addProperty(
            Controller::kClassName, "emValue",
            [](const plat::Object& o) { return plat::Value(static_cast<long long>(static_cast<const Controller&>(o).emValue())); },
            [](plat::Object& o, const plat::Value& v) {
                // A value that holds no integer is ignored.
                if (auto* i = v.integer()) static_cast<Controller&>(o).setEmValue(*i);
            });
        plat::Nib::registerNib(Controller::kNibName, loadNib);
        return true;
    }();
    (void)registered;
}

}  // namespace

std::shared_ptr<Controller> CSSConfigViewController::make(const std::string& nibName) {
    return std::make_shared<Controller>(nibName);
}

CSSConfigViewController::CSSConfigViewController(std::string nibName) : plat::ViewController(std::move(nibName)) {
    registerOnce();
}

CSSConfigViewController::~CSSConfigViewController() {
    std::printf("CSSConfigViewController deallocated!\n");
    std::fflush(stdout);
}

void CSSConfigViewController::setEmValue(std::int64_t value) {
    // An equal value announces nothing and leaves the field alone.
    if (value == emValue_) return;
    plat::runtime::willChangeValueForKey(*this, "emValue");
    emValue_ = value;
    plat::runtime::didChangeValueForKey(*this, "emValue");
    if (auto field = emValueTextField.lock()) {
        const std::string text = std::to_string(value);
        // Written only when the text differs, so typing 12 leaves the field untouched, while
        // typing 07 stores 7 and shortens the text to match.
        if (field->stringValue() != text) field->setStringValue(text);
    }
}

void CSSConfigViewController::controlTextDidChange(plat::TextField& field) {
    // What the field holds while the user types is kept only once it reads as a whole number.
    const std::string text = field.stringValue();
    // The whole text must be used up: "12a" stops after two characters and is ignored, as are an
    // empty field and a lone minus. The range is that of int, to which Apply narrows the number.
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value >= std::numeric_limits<int>::min() &&
        value <= std::numeric_limits<int>::max())
        setEmValue(value);
}

void CSSConfigViewController::configure(const CSSConfig& config) {
    // Must come first, because the control fields are empty until the view is loaded.
    loadViewIfNeeded();
    if (auto checkbox = positionCheckbox.lock())
        checkbox->setState(config.isPosition ? plat::ControlState::On : plat::ControlState::Off);
    if (auto segments = unitsSegmentedControl.lock()) segments->setSelectedSegment(config.isEmUnits ? 1 : 0);
    setEmValue(config.emValue);
    // Needed although the setter also writes the field: on a new controller a base of 0 equals the
    // stored value, so the setter returns early and only this line shows "0".
    if (auto field = emValueTextField.lock()) field->setStringValue(std::to_string(emValue_));
    if (auto controls = emValueControlView.lock()) controls->setHidden(!config.isEmUnits);
}

void CSSConfigViewController::actionUnitsChanged(const plat::ObjectPtr&) {
    auto segments = unitsSegmentedControl.lock();
    if (auto controls = emValueControlView.lock(); controls && segments) controls->setHidden(segments->selectedSegment() == 0);
}

void CSSConfigViewController::actionRebuild(const plat::ObjectPtr&) {
    // Without a callback there is nobody to receive the options, so nothing is gathered.
    if (!closeCallback) return;
    CSSConfig config;
    auto checkbox = positionCheckbox.lock();
    auto segments = unitsSegmentedControl.lock();
    config.isPosition = checkbox && checkbox->state() == plat::ControlState::On;
    config.isEmUnits = segments && segments->selectedSegment() != 0;
    // Taken from the stored number, not the field, so text that is not a whole number leaves the
    // last valid base in force.
    config.emValue = static_cast<int>(emValue_);
    closeCallback(config);
}

}  // namespace mirelo
