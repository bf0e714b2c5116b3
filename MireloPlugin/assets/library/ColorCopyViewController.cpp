/*
 * Builds the popover's two-button view in code, registers it as a nib under the controller's own
 * name, and carries out the copies. make() registers the builder, constructs the controller and
 * loads its view before returning it. Each button action copies from colorModel if there is one,
 * then runs closeCallback if it is set, so a missing colour still reports back to the owner.
 */
#include "assets/library/ColorCopyViewController.h"

#include "dispatch/Dispatch.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

void registerColorCopyNib() {
    // Shared by all calls of make(), so the nib is registered with the first controller and later
    // ones reuse it.
    static plat::OnceFlag flag;
    plat::once(flag, [] {
        plat::Nib::registerNib(ColorCopyViewController::kNibName, [](const plat::ObjectPtr& owner) {
            auto controller = std::dynamic_pointer_cast<ColorCopyViewController>(owner);
            if (!controller) return std::vector<plat::ObjectPtr>{};
            auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 132, 72));
            auto code = std::make_shared<plat::Button>(plat::Rect(8, 40, 116, 24), "Copy code");
            code->setTargetAction(controller, &ColorCopyViewController::actionCopyRgba);
            auto hex = std::make_shared<plat::Button>(plat::Rect(8, 8, 116, 24), "Copy hex");
            hex->setTargetAction(controller, &ColorCopyViewController::actionCopyHex);
            root->addSubview(code);
            root->addSubview(hex);
            controller->rgbaCopyButton = code;
            controller->hexCopyButton = hex;
            controller->setView(root);
            return std::vector<plat::ObjectPtr>{root};
        });
    });
}

}  // namespace

std::shared_ptr<ColorCopyViewController> ColorCopyViewController::make() {
    registerColorCopyNib();
    // std::make_shared cannot reach the protected constructor. This local subclass can, and its
    // own implicit constructor is public; it adds nothing else.
    struct Decoded : ColorCopyViewController {};
    std::shared_ptr<ColorCopyViewController> controller = std::make_shared<Decoded>();
    controller->loadViewIfNeeded();
    return controller;
}

void ColorCopyViewController::copyCode() const {
    if (colorModel) FilesystemUtils::copyToPasteboard(colorModel->getNiceColorString());
}

void ColorCopyViewController::actionCopyRgba(const plat::ObjectPtr&) {
    copyCode();
    if (closeCallback) closeCallback();
}

void ColorCopyViewController::actionCopyHex(const plat::ObjectPtr&) {
    if (colorModel) FilesystemUtils::copyToPasteboard(colorModel->getColorHexString());
    if (closeCallback) closeCallback();
}

}  // namespace mirelo
