#pragma once
// A popover's content with two buttons that copy one colour: as a line of colour code in the
// application's code notation, or as upper-case hex with alpha. After either copy it calls its
// owner back, which closes the popover. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "model/RGBAColorModel.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class ColorCopyViewController : public plat::ViewController {
public:
    static constexpr const char* kNibName = "ColorCopyViewController";
    // The only way to make one: decoded from its interface file, its view loaded.
    static std::shared_ptr<ColorCopyViewController> make();

    std::string className() const override { return "ColorCopyViewController"; }

    // Outlets, connected by the interface file.
    std::weak_ptr<plat::Button> rgbaCopyButton;
    std::weak_ptr<plat::Button> hexCopyButton;
    // Black, alpha 1 until the owner sets it (the colour of an empty JSON object).
    RGBAColorModelPtr colorModel = RGBAColorModel::fromJSON(boost::json::object());
    // Called after each copy.
    std::function<void()> closeCallback;

    // Despite its name, copies the colour's code, never its rgba text.
    void actionCopyRgba(const plat::ObjectPtr& sender);
    void actionCopyHex(const plat::ObjectPtr& sender);
    // The colour's code in the stored code notation (Objective-C unless it reads as Swift) onto the
    // general pasteboard.
    void copyCode() const;

protected:
    ColorCopyViewController() : plat::ViewController(kNibName) {}
};

}  // namespace mirelo
