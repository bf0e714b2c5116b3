#pragma once
// Two toggle buttons, Swift and Objective-C, that tell open panels which code language the user
// chose through "ORVLanguageDidChange". The stored code notation is left alone: listeners decide.
#include <memory>

#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class ORVLanguageChooserController : public plat::ViewController {
public:
    static constexpr const char* kClassName = "ORVLanguageChooserController";
    static constexpr const char* kNibName = "ORVLanguageChooserController";
    // Makes the class and its layout known, so that a window layout holding the chooser can make
    // it by name.
    static void registerLayout();

    ORVLanguageChooserController() : plat::ViewController(kNibName) {}
    std::string className() const override { return kClassName; }

    std::weak_ptr<plat::Button> swiftButton;
    std::weak_ptr<plat::Button> objectiveButton;
    // The last choice; it changes only after the notification of it has been posted.
    bool isSwift = true;

    void swiftAction(const plat::ObjectPtr& sender);
    void objectiveAction(const plat::ObjectPtr& sender);
};

}  // namespace mirelo
