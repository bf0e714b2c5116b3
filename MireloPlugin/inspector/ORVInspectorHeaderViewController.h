#pragma once
// The strip above the inspector's sections: the language button that switches the application's
// code notation between Swift and Objective-C, and the apply-all button. While its view shows it
// keeps every apply button of the inspector shown exactly when Xcode shows an Interface Builder
// document.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "inspector/ORVInspectorViewController.h"
#include "ui/Controls.h"
#include "ui/Menu.h"

namespace mirelo {

inline constexpr const char* kApplyAllUsageEvent = "ApplyAllPressed";
inline constexpr const char* kOutlineViewSelectionDidChangeNotification = "NSOutlineViewSelectionDidChangeNotification";

class ORVInspectorHeaderViewController : public ORVInspectorViewController {
public:
    ~ORVInspectorHeaderViewController() override;
    std::string className() const override { return "ORVInspectorHeaderViewController"; }
    void loadView() override;
    // The language button acts on mouse down; then the stored notation is shown.
    void viewDidLoad() override;
    // Hides every apply button, then follows outline views' selections.
    void viewDidAppear() override;
    void viewDidDisappear() override;

    std::weak_ptr<plat::Button> languageButton, applyAllButton;
    bool isSwift = true;
    bool isObjc = false;
    std::vector<InspectablePtr> controllers;

    // Pops the language menu up over the button for the current event.
    void languageAction(const plat::ObjectPtr& sender);
    void selectSwift(const plat::ObjectPtr& sender);
    void selectObjc(const plat::ObjectPtr& sender);
    // The menu of the last languageAction (tests).
    std::shared_ptr<plat::Menu> languageMenu() const { return languageMenu_; }

    void showApplyButton(bool visible) override;
    void outlineViewSelectionDidChange(const plat::Notification& notification);
    // Applies every panel, then records "ApplyAllPressed", whatever happened.
    void applyAllAction(const plat::ObjectPtr& sender);

private:
    void choose(bool swift);
    void stopObserving();
    std::optional<plat::NotificationCenter::Token> observer_;
    std::shared_ptr<plat::Menu> languageMenu_;
};

}  // namespace mirelo
