#pragma once
// The popover of the CSS options: positions or sizes only, pixels or em, and the em base. It hands
// the chosen options to its callback; the caller stores them.
#include <cstdint>
#include <functional>
#include <memory>

#include "common/PluginDefaultsLocalStorage.h"
#include "runtime/KeyValue.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class CSSConfigViewController : public plat::ViewController, public plat::TextFieldDelegate {
public:
    static constexpr const char* kNibName = "CSSConfigViewController";
    static constexpr const char* kClassName = "CSSConfigViewController";
    // The controller over the nib of that name (registered with the ui stand-in when first made).
    static std::shared_ptr<CSSConfigViewController> make(const std::string& nibName = kNibName);
    explicit CSSConfigViewController(std::string nibName);
    ~CSSConfigViewController() override;
    std::string className() const override { return kClassName; }

    std::weak_ptr<plat::Button> positionCheckbox;
    std::weak_ptr<plat::SegmentedControl> unitsSegmentedControl;  // 0 pixels, 1 em
    std::weak_ptr<plat::TextField> emValueTextField;
    std::weak_ptr<plat::View> emValueControlView;
    std::function<void(const CSSConfig&)> closeCallback;

    // Observable by key "emValue"; the text field follows it and sets it as the user types.
    std::int64_t emValue() const { return emValue_; }
    void setEmValue(std::int64_t value);

    void configure(const CSSConfig& config);
    void actionUnitsChanged(const plat::ObjectPtr& sender);
    void actionRebuild(const plat::ObjectPtr& sender);

private:
    void controlTextDidChange(plat::TextField& field) override;
    std::int64_t emValue_ = 0;
};

}  // namespace mirelo
