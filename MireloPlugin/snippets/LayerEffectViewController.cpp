/*
 * Keeps a panel's `on` flag and its checkbox in step in both directions. A click reaches
 * enableAction, which reads the button's state and hands it to setOn; setOn stores the flag and
 * writes the state back between the two change notices. Flags set before the view exists wait in
 * their fields until viewDidLoad applies them.
 */
#include "snippets/LayerEffectViewController.h"

#include "runtime/KeyValue.h"

namespace mirelo {

void LayerEffectViewController::setOn(bool on) {
    plat::runtime::willChangeValueForKey(*this, "on");
    on_ = on;
    if (auto button = enableButton.lock()) button->setState(on ? plat::ControlState::On : plat::ControlState::Off);
    plat::runtime::didChangeValueForKey(*this, "on");
}

void LayerEffectViewController::enableAction(const plat::ObjectPtr& sender) {
    auto button = std::dynamic_pointer_cast<plat::Button>(sender);
    // Without a button as sender the panel's own checkbox is read; with neither, `on` becomes
    // false.
    if (!button) button = enableButton.lock();
    setOn(button && button->state() == plat::ControlState::On);
}

void LayerEffectViewController::viewDidLoad() {
    if (auto button = enableButton.lock()) {
        button->setEnabled(enabled_);
        button->setState(on_ ? plat::ControlState::On : plat::ControlState::Off);
    }
    updateFromValue();
}

std::shared_ptr<plat::Button> LayerEffectViewController::makeEnableButton(plat::Rect frame) {
    auto button = std::make_shared<plat::Button>(frame, "Enable");
    button->setButtonType(plat::ButtonType::Switch);
    // shared_from_this needs a panel already owned by a shared_ptr, so this cannot be called from
    // a constructor.
    button->setTargetAction(std::static_pointer_cast<LayerEffectViewController>(shared_from_this()),
                            &LayerEffectViewController::enableAction);
    enableButton = button;
    return button;
}

void LayerEffectViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 240, 26));
    root->addSubview(makeEnableButton(plat::Rect(8, 4, 120, 18)));
    setView(root);
}

plat::Value LayerEffectViewController::valueForKey(const std::string& key) const {
    if (key == "on") return plat::Value(on_);
    if (key == "enabled") return plat::Value(enabled_);
    if (key == "value") return value_;
    return plat::ViewController::valueForKey(key);
}

}  // namespace mirelo
