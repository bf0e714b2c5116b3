/*
 * Keeps the language button in step with the stored code notation and switches the inspector's
 * apply buttons on and off. Loading the view reads the stored notation; a menu choice runs through
 * `choose`, which updates the button, stores the notation and announces it. Between appearing and
 * disappearing the controller observes outline view selections, and each one may lead to
 * showApplyButton. That method and applyAllAction both work on `controllers`, which this code only
 * reads, so the list must hold the current sections by then.
 */
#include "inspector/ORVInspectorHeaderViewController.h"

#include "Marionet/ActionBudget.h"
#include "dispatch/Dispatch.h"
#include "ibautomation/IDEDocuments.h"
#include "inspector/InspectorButtons.h"
#include "inspector/InspectorFonts.h"
#include "inspector/InspectorViews.h"
#include "inspector/ORVApplyAllViewController.h"
#include "model/CodeGeneration.h"
#include "snippets/SnippetLanguage.h"
#include "ui/Application.h"
#include "utilities/ColorUtils.h"
#include "utilities/WindowingExtensions.h"

namespace mirelo {

// Covers a controller destroyed while still observing, whose registration would otherwise stay in
// the notification center.
ORVInspectorHeaderViewController::~ORVInspectorHeaderViewController() { stopObserving(); }

void ORVInspectorHeaderViewController::loadView() {
    auto root = std::make_shared<ORVInspectorHeaderView>(plat::Rect{0, 0, 260, 36});
    auto language = std::make_shared<ORVInspectorButton>(plat::Rect{8, 6, 70, 24}, "Swift");
    auto applyAll = std::make_shared<ORVInspectorButton>(plat::Rect{150, 6, 100, 24}, "Apply All");
    // shared_from_this needs a controller already owned by a shared_ptr, so this wiring cannot
    // move into a constructor.
    auto self = std::static_pointer_cast<ORVInspectorHeaderViewController>(shared_from_this());
    language->setTargetAction(self, &ORVInspectorHeaderViewController::languageAction);
    applyAll->setTargetAction(self, &ORVInspectorHeaderViewController::applyAllAction);
    root->addSubview(language);
    root->addSubview(applyAll);
    // The members are weak: the root view keeps the buttons alive as its subviews.
    languageButton = language;
    applyAllButton = applyAll;
    setView(root);
}

void ORVInspectorHeaderViewController::viewDidLoad() {
    if (auto language = languageButton.lock()) {
        // Acting on the press makes the mouse-down the current event, which languageAction needs
        // for popping up the menu.
        language->sendActionOn(plat::EventMasks::LeftMouseDown);
        language->setFont(inspectorMediumFont());
    }
    if (auto applyAll = applyAllButton.lock()) applyAll->setFont(inspectorBoldFont());
    const auto notation = codeNotation();
    // With no stored notation the defaults stand: isSwift is true and the button reads "Swift"
    // from loadView.
    if (!notation) return;
    isSwift = *notation == CodeNotation::swift;
    isObjc = !isSwift;
    if (auto language = languageButton.lock()) language->setTitle(isSwift ? "Swift" : "Obj-C");
}

void ORVInspectorHeaderViewController::viewDidAppear() {
    showApplyButton(false);
    // Appearing twice without disappearing in between must not leave two observers, as only one
    // token is kept.
    stopObserving();
    std::weak_ptr<ORVInspectorHeaderViewController> weak =
        std::static_pointer_cast<ORVInspectorHeaderViewController>(shared_from_this());
    // The callback holds the controller weakly; a strong pointer would keep it alive for as long
    // as it is registered.
    observer_ = plat::NotificationCenter::defaultCenter().addObserver(
        kOutlineViewSelectionDidChangeNotification, nullptr, nullptr, [weak](const plat::Notification& n) {
            if (auto self = weak.lock()) self->outlineViewSelectionDidChange(n);
        });
}

void ORVInspectorHeaderViewController::viewDidDisappear() { stopObserving(); }

// Clearing the token makes repeated calls harmless, which matters because appearing, disappearing
// and destruction all come here.
void ORVInspectorHeaderViewController::stopObserving() {
    if (observer_) plat::NotificationCenter::defaultCenter().removeObserver(*observer_);
    observer_.reset();
}

void ORVInspectorHeaderViewController::languageAction(const plat::ObjectPtr& sender) {
    auto event = plat::Application::shared().currentEvent();
    if (!event) return;
    auto self = std::static_pointer_cast<ORVInspectorHeaderViewController>(shared_from_this());
    // The menu is stored in languageMenu_, so items holding the controller strongly would form an
    // ownership cycle.
    std::weak_ptr<ORVInspectorHeaderViewController> weak = self;
    auto menu = std::make_shared<plat::Menu>();
    menu->setFont(inspectorMediumFont());
    auto swift = menu->addItem("Swift", [weak](const plat::ObjectPtr& item) {
        if (auto s = weak.lock()) s->selectSwift(item);
    });
    swift->setState(isSwift ? plat::ControlState::On : plat::ControlState::Off);
    auto objc = menu->addItem("Obj-C", [weak](const plat::ObjectPtr& item) {
        if (auto s = weak.lock()) s->selectObjc(item);
    });
    objc->setState(isObjc ? plat::ControlState::On : plat::ControlState::Off);
    setItemsTitleColor(*menu, NSColor::fromHexString("#4a4a4a"));
    languageMenu_ = menu;
    auto button = std::dynamic_pointer_cast<plat::View>(sender);
    plat::Menu::popUpContextMenu(menu, event, button);
}

// Stores the notation before announcing it, so that a listener reading the stored value gets the
// new one. Picking the language already in use stores and announces it again.
void ORVInspectorHeaderViewController::choose(bool swift) {
    isSwift = swift;
    isObjc = !swift;
    if (auto language = languageButton.lock()) language->setTitle(swift ? "Swift" : "Obj-C");
    const CodeNotation notation = swift ? CodeNotation::swift : CodeNotation::objC;
    setCodeNotation(notation);
    postLanguageDidChange(notation);
}

void ORVInspectorHeaderViewController::selectSwift(const plat::ObjectPtr&) { choose(true); }
void ORVInspectorHeaderViewController::selectObjc(const plat::ObjectPtr&) { choose(false); }

// Works on two levels: the section itself where it is an inspector controller, then the panels it
// holds. Null entries are skipped on both.
void ORVInspectorHeaderViewController::showApplyButton(bool visible) {
    if (auto applyAll = applyAllButton.lock()) applyAll->setHidden(!visible);
    for (const auto& section : controllers) {
        if (!section) continue;
        if (auto panel = std::dynamic_pointer_cast<ORVInspectorViewController>(section)) panel->showApplyButton(visible);
        for (const auto& panel : section->viewControllers())
            if (panel) panel->showApplyButton(visible);
    }
}

// A navigator selection answers by itself whether an interface file shows; if it can't tell, the
// buttons stay as they are. For other outlines the IDE is asked for its current document, and
// without a plugin or IDE service the buttons are hidden.
void ORVInspectorHeaderViewController::outlineViewSelectionDidChange(const plat::Notification& notification) {
    const auto selection = navigatorSelection(notification);
    if (selection.isNavigator) {
        if (selection.showsInterfaceFile) showApplyButton(*selection.showsInterfaceFile);
        return;
    }
    bool showsInterfaceFile = false;
    if (auto p = plugin())
        if (auto ide = p->ideService()) {
            // A row chosen in any outline of ours is no action on Xcode: an Xcode that did not
            // answer the last action that asked it is not waited for on every click, and the
            // buttons stay as they are until an action asks it again.
            if (ide->foundHung()) return;
            Marionet::ActionBudget action;
            // No document, or one of another kind, fails the cast and counts as false.
            showsInterfaceFile = bool(std::dynamic_pointer_cast<ORVIBDocument>(ide->document()));
        }
    showApplyButton(showsInterfaceFile);
}

void ORVInspectorHeaderViewController::applyAllAction(const plat::ObjectPtr&) {
    applyAllToSelection(controllers, plugin(), applyAllButton.lock());
    // The recorder is an optional hook, so an unset one is skipped.
    if (const auto& record = InspectorHost::shared().recordUsageEvent) record(kApplyAllUsageEvent);
}

}  // namespace mirelo
