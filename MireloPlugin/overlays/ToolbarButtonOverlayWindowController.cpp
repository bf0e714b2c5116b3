/*
 * Keeps a small clickable panel over the toolbar of an Xcode window and fills it with the plugin's
 * button view. showToolbarButtonOverlay does the setup: it gets a controller from the host, shows
 * it, checks that the panel is loaded, then has the host make a button and hands the view to
 * setToolbarButton. updateFrame places the panel, with buttonRightOffset giving the horizontal
 * distance. loadWindow also enters the controller in a main-thread list of weak references, which
 * owning searches to get from a panel back to its controller.
 */
#include "overlays/ToolbarButtonOverlayWindowController.h"

#include <string_view>
#include <utility>
#include <vector>

#include "foundation/NumericCompare.h"
#include "foundation/ProcessInfo.h"

namespace mirelo {

namespace {

// Offsets from the window's right edge, by Xcode and macOS release. An open inspector pane takes
// 212 points; Xcode 12 on macOS 11 and Xcode 13 each moved the button 30 points right.
constexpr double kUnknownOffset = 255;
constexpr double kXcode12OnCatalina = 199;
constexpr double kInspectorWidth = 212;
// 199 - 30 = 169, and from it kXcode13 = 139. With the inspector open, Xcode 13 gives 139 + 212 =
// 351.
constexpr double kXcode12 = kXcode12OnCatalina - 30;
constexpr double kXcode13 = kXcode12 - 30;
constexpr double kXcode11 = 270, kXcode10 = 353, kXcode9 = 264;

// Every button controller whose panel is built (main thread only).
std::vector<std::weak_ptr<ToolbarButtonOverlayWindowController>>& buttonControllers() {
    plat::onMainThreadOnly("The list of toolbar button controllers");
    static std::vector<std::weak_ptr<ToolbarButtonOverlayWindowController>> list;
    return list;
}

}  // namespace

ToolbarButtonOverlayWindowController::ToolbarButtonOverlayWindowController(
    std::shared_ptr<Marionet::AXOverlaidWindow> window)
    : OverlayWindowController(std::move(window)) {}

plat::ViewPtr ToolbarButtonOverlayWindowController::toolbarButton() const {
    std::lock_guard lock(buttonMutex_);
    return toolbarButton_;
}

void ToolbarButtonOverlayWindowController::setToolbarButton(const plat::ViewPtr& button) {
    plat::ViewPtr previous;
    {
        // The lock covers the swap alone; the view calls below run without it, so a view that
        // calls back into toolbarButton() cannot deadlock here.
        std::lock_guard lock(buttonMutex_);
        previous = std::exchange(toolbarButton_, button);
    }
    if (previous && previous != button) previous->removeFromSuperview();
    // Before the panel is loaded the button is only stored, not placed, and loadWindow does not
    // place it later. Show the window first, then set the button.
    if (!button || !isWindowLoaded()) return;
    const auto& content = window()->contentView();
    if (!content) return;
    button->setFrame(content->bounds());
    button->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    content->addSubview(button);
}

// Tests go from the newest release down and the first match wins, so their order matters. A bound
// belongs to the older group: "11.7" is not above itself and gets 270, while "12.5" passes that
// test and gets 199 or 169 by macOS release. The inspector width is added only for Xcode 13 and
// later, and for Xcode 12 on macOS after Catalina.
double ToolbarButtonOverlayWindowController::buttonRightOffset() {
    const auto version = targetApplicationVersion();
    if (!version) return kUnknownOffset;
    const auto above = [&](std::string_view release) {
        return plat::compareNumerically(*version, release) == plat::ComparisonResult::descending;
    };
    const auto inspectorOpen = [&] {
        auto ide = std::dynamic_pointer_cast<Marionet::XCIDEWindow>(ideWindow());
        return ide && ide->hasInspector();
    };
    if (*version == "13" || above("13")) return kXcode13 + (inspectorOpen() ? kInspectorWidth : 0);
    if (above("11.7")) {
        const auto os = plat::ProcessInfo::operatingSystemVersion();
        // Catalina or earlier: macOS 11 may report itself as 10.16.
        if (os.majorVersion < 10 || (os.majorVersion == 10 && os.minorVersion <= 15)) return kXcode12OnCatalina;
        return kXcode12 + (inspectorOpen() ? kInspectorWidth : 0);
    }
    if (above("10.3")) return kXcode11;
    if (above("9.4.1")) return kXcode10;
    if (above("8.2.1")) return kXcode9;
    return kUnknownOffset;
}

void ToolbarButtonOverlayWindowController::loadWindow() {
    OverlayWindowController::loadWindow();
    window()->setIgnoresMouseEvents(false);
    auto& list = buttonControllers();
    // Expired entries are dropped at each load, which keeps the list from growing as windows come
    // and go.
    std::erase_if(list, [](const auto& weak) { return weak.expired(); });
    list.push_back(std::static_pointer_cast<ToolbarButtonOverlayWindowController>(self()));
}

std::shared_ptr<ToolbarButtonOverlayWindowController> ToolbarButtonOverlayWindowController::owning(
    const plat::WindowPtr& panel) {
    if (!panel) return nullptr;
    for (const auto& weak : buttonControllers()) {
        auto controller = weak.lock();
        if (controller && controller->isWindowLoaded() && controller->window() == panel) return controller;
    }
    return nullptr;
}

std::optional<std::int64_t> ToolbarButtonOverlayWindowController::targetWindowId() {
    auto ide = std::dynamic_pointer_cast<Marionet::XCIDEWindow>(ideWindow());
    // The toolbar's window (its own one in full screen) is asked afresh in each pass, on the
    // overlay's queue: the main thread outside an action has no number of it to read.
    if (!ide || !plat::ax::mayRequest()) return std::nullopt;
    // A toolbar that cannot be read counts as having no number, so the error does not leave this
    // method.
    try {
        return ide->toolbar()->windowId();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ToolbarButtonOverlayWindowController::updateFrame(const plat::WindowPtr& panel, double x, double y,
                                                       double width, double /*height*/) {
    auto ide = std::dynamic_pointer_cast<Marionet::XCIDEWindow>(ideWindow());
    if (!ide) return;
    double top = y;
    // In full screen the toolbar's own frame gives the top, with 0 when it cannot be read.
    if (ide->isFullScreen()) {
        try {
            top = ide->toolbar()->frame().y();
        } catch (const std::exception&) {
            top = 0;
        }
    }
    // The incoming height is ignored, as the panel has a fixed size. With x = 100, width = 1400
    // and an offset of 139, the panel starts at 1361 and ends at 1406.
    OverlayWindowController::updateFrame(panel, x + width - buttonRightOffset(), top + 1, kWidth, kHeight);
}

void ToolbarButtonOverlayWindowController::activateWindow(const plat::WindowPtr& panel, int level) {
    // The level comes first because orderBack works within the level the panel has at that moment.
    panel->setLevel(level);
    panel->setCollectionBehavior(CollectionBehavior::OverlayPanel);
    panel->orderBack();
}

std::shared_ptr<ToolbarButtonOverlayWindowController> ToolbarButtonOverlayHost::makeButtonWindowController(
    std::shared_ptr<Marionet::XCIDEWindow> window) {
    return OverlayWindowController::make<ToolbarButtonOverlayWindowController>(std::move(window));
}

plat::WindowPtr showToolbarButtonOverlay(ToolbarButtonOverlayHost& host) {
    auto hostWindow = host.hostWindow();
    if (!hostWindow) return nullptr;
    auto controller = host.makeButtonWindowController(hostWindow);
    host.setButtonWindowController(controller);
    if (!controller) return nullptr;
    controller->showWindow();
    if (!controller->isWindowLoaded()) return nullptr;
    auto panel = controller->window();
    // The button made before, wherever it was shown, leaves with its toolbar button object.
    auto earlier = host.toolbarButton();
    // The earlier view had to be read before this call, since afterwards the host answers with the
    // new one.
    host.createToolbarButton();
    auto button = host.toolbarButton();
    if (earlier && earlier != button) earlier->removeFromSuperview();
    controller->setToolbarButton(button);
    return panel;
}

}  // namespace mirelo
