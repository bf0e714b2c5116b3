#pragma once
// The base of the small read-only panels the drag-to-code popover stacks, one per value of each
// property it offers: each shows the value it is given beside a checkbox the user ticks when the
// generated code shall set that property. The panels never change the layer or talk to Interface
// Builder. The popover makes them by class name from its storyboard; the inspector registers them.
#include <memory>
#include <string>

#include "foundation/Value.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class MireloBundleItem;

// The popover's storyboard: its own scene and the effect panels, by class name.
inline constexpr const char* kCodeGeneratorStoryboard = "ORVCodeGenerator";

class LayerEffectViewController : public plat::ViewController {
public:
    static constexpr const char* kClassName = "LayerEffectViewController";
    std::string className() const override { return kClassName; }

    std::weak_ptr<plat::Button> enableButton;

    // What the panel shows; nothing when made.
    virtual const plat::Value& value() const { return value_; }
    virtual void setValue(plat::Value value) { value_ = std::move(value); }
    // The open design; read by the image panel only.
    virtual std::shared_ptr<MireloBundleItem> bundleItem() const { return bundleItem_; }
    virtual void setBundleItem(std::shared_ptr<MireloBundleItem> item) { bundleItem_ = std::move(item); }
    // Whether the checkbox can be used; false when made.
    virtual bool enabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; }
    // Whether the property is ticked; false when made. Every set updates the checkbox and is told
    // to observers of "on" (the notice wraps the checkbox's update).
    virtual bool on() const { return on_; }
    virtual void setOn(bool on);

    // Shows `value` in the outlets; a value absent or of another kind leaves them as they were.
    virtual void updateFromValue() {}
    // The title a colour panel shows beside its swatch; other panels have none.
    virtual void setName(const std::string&) {}

    // The checkbox's action: `on` follows its state.
    void enableAction(const plat::ObjectPtr& sender);

    // The checkbox follows `enabled` and `on`, then the value is shown.
    void viewDidLoad() override;
    // The checkbox titled "Enable" at the panel's left, wired to enableAction.
    std::shared_ptr<plat::Button> makeEnableButton(plat::Rect frame);
    // A plain view with just the checkbox: the base panel the popover uses for "Init".
    void loadView() override;

    plat::Value valueForKey(const std::string& key) const override;

private:
    plat::Value value_;
    std::shared_ptr<MireloBundleItem> bundleItem_;
    bool enabled_ = false;
    bool on_ = false;
};
using LayerEffectViewControllerPtr = std::shared_ptr<LayerEffectViewController>;

}  // namespace mirelo
