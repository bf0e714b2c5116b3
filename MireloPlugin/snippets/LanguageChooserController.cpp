/*
 * Builds the chooser's pair of buttons and turns a click on either one into a notification of the
 * chosen language. registerLayout has to run before the class or its nib is looked up by name; the
 * loader then wires each button to its own action. An action lights its button, clears the other,
 * posts the change and stores the choice last.
 */
#include "snippets/LanguageChooserController.h"

#include "runtime/Runtime.h"
#include "snippets/SnippetLanguage.h"

namespace mirelo {

namespace {

using Chooser = ORVLanguageChooserController;

// The pair of toggles side by side.
std::vector<plat::ObjectPtr> loadChooserNib(const plat::ObjectPtr& owner) {
    auto chooser = std::dynamic_pointer_cast<Chooser>(owner);
    if (!chooser) return {};
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 160, 28));
    auto swift = std::make_shared<plat::Button>(plat::Rect(0, 2, 78, 24), "Swift");
    auto objective = std::make_shared<plat::Button>(plat::Rect(82, 2, 78, 24), "Obj-C");
    for (const auto& button : {swift, objective}) {
        button->setButtonType(plat::ButtonType::PushOnPushOff);
        root->addSubview(button);
    }
    swift->setState(plat::ControlState::On);
    swift->setTargetAction(chooser, &Chooser::swiftAction);
    objective->setTargetAction(chooser, &Chooser::objectiveAction);
    chooser->setView(root);
    // The chooser holds the buttons weakly, so the view tree has to keep them alive; the actions
    // lock them before use.
    chooser->swiftButton = swift;
    chooser->objectiveButton = objective;
    return {root};
}

// A null sender, or one that is not a button, is passed over; the language change is still posted.
void setButtonState(const plat::ObjectPtr& sender, int state) {
    if (auto button = std::dynamic_pointer_cast<plat::Button>(sender)) button->setState(state);
}

}  // namespace

void ORVLanguageChooserController::registerLayout() {
    // The static's initialiser runs once, so repeated calls do not register again.
    static const bool registered = [] {
        plat::runtime::registerClass(kClassName, "NSViewController", [] { return plat::ObjectPtr(std::make_shared<Chooser>()); });
        plat::Nib::registerNib(kNibName, loadChooserNib);
        return true;
    }();
    (void)registered;
}

// The pair is complete before anyone hears of it; isSwift changes only after, so a listener
// still reads the previous choice there.
void ORVLanguageChooserController::swiftAction(const plat::ObjectPtr& sender) {
    // A push-on push-off button toggles at each click, so clicking the lit one would turn it off;
    // setting it on keeps one choice lit.
    setButtonState(sender, plat::ControlState::On);
    if (auto other = objectiveButton.lock()) other->setState(plat::ControlState::Off);
    postLanguageDidChange(CodeNotation::swift);
    isSwift = true;
}

void ORVLanguageChooserController::objectiveAction(const plat::ObjectPtr& sender) {
    setButtonState(sender, plat::ControlState::On);
    if (auto other = swiftButton.lock()) other->setState(plat::ControlState::Off);
    postLanguageDidChange(CodeNotation::objC);
    isSwift = false;
}

}  // namespace mirelo
