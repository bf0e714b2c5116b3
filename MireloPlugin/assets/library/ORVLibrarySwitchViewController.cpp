/*
 * Builds the four tab buttons and turns a press into a change of the tab view's item. The action
 * methods all go through switchTab, which turns the other buttons off, lights the pressed one and
 * selects the item by its identifier. Those identifiers are the constants that
 * ORVLibraryViewController gives its tab items, so both sides must keep using the same ones.
 * Images should be loaded before resetButtons or a press, since a button is given an empty picture
 * when its image is missing.
 */
#include "assets/library/ORVLibrarySwitchViewController.h"

#include "assets/library/LibraryViews.h"
#include "assets/library/ORVLibraryViewController.h"

namespace mirelo {

namespace {
constexpr double kLibrarySwitchButtonSize = 32, kLibrarySwitchGap = 8;

void showLibraryTabImage(plat::Button& button, const std::optional<plat::Image>& image) {
    // An absent image is replaced by an empty one, so the button does not keep the picture of its
    // former state.
    button.setImage(image ? *image : plat::Image());
}
}  // namespace

void ORVLibrarySwitchViewController::loadView() {
    auto bar = std::make_shared<plat::View>(
        plat::Rect(0, 0, 4 * (kLibrarySwitchButtonSize + kLibrarySwitchGap), 40));
    // The three arrays run in parallel: index i picks the outlet, the action and the tool tip of
    // one button, so a new order must be made in all of them.
    std::weak_ptr<plat::Button>* outlets[] = {&assetsButton, &colorsButton, &fontsButton, &layersButton};
    void (ORVLibrarySwitchViewController::*actions[])(const plat::ObjectPtr&) = {
        &ORVLibrarySwitchViewController::assetsAction, &ORVLibrarySwitchViewController::colorsAction,
        &ORVLibrarySwitchViewController::fontsAction, &ORVLibrarySwitchViewController::layersAction};
    const char* tips[] = {ORVLibraryViewController::kAssetsItem, ORVLibraryViewController::kColorsItem,
                          ORVLibraryViewController::kFontsItem, ORVLibraryViewController::kLayersItem};
    for (std::size_t i = 0; i < 4; ++i) {
        // A button takes a cell of 40 with half the gap on either side: the x positions are 4, 44,
        // 84 and 124, and the last ends at 156 in a bar 160 wide.
        auto button = std::make_shared<plat::Button>(
            plat::Rect(kLibrarySwitchGap / 2 + double(i) * (kLibrarySwitchButtonSize + kLibrarySwitchGap), 4,
                       kLibrarySwitchButtonSize, kLibrarySwitchButtonSize));
        button->setButtonType(plat::ButtonType::OnOff);
        button->setBordered(false);
        button->setToolTip(tips[i]);
        button->setTargetAction(selfPtr(), actions[i]);
        bar->addSubview(button);
        *outlets[i] = button;
    }
    setView(bar);
}

std::array<ORVLibrarySwitchViewController::Tab, 4> ORVLibrarySwitchViewController::tabs() const {
    // The image pointers refer to this controller's own members, so a Tab must not outlive it. A
    // button is null before loadView or once its view is gone, which the callers check.
    return {Tab{assetsButton.lock(), &tabAssetsImage, &tabAssetsActiveImage},
            Tab{colorsButton.lock(), &tabColorsImage, &tabColorsActiveImage},
            Tab{fontsButton.lock(), &tabFontsImage, &tabFontsActiveImage},
            Tab{layersButton.lock(), &tabLayersImage, &tabLayersActiveImage}};
}

void ORVLibrarySwitchViewController::loadImages(const std::shared_ptr<plat::Bundle>& bundle) {
    tabAssetsImage = libraryImage(bundle, tabAssetsImageName);
    tabAssetsActiveImage = libraryImage(bundle, tabAssetsActiveImageName);
    tabColorsImage = libraryImage(bundle, tabColorsImageName);
    tabColorsActiveImage = libraryImage(bundle, tabColorsActiveImageName);
    tabFontsImage = libraryImage(bundle, tabFontsImageName);
    tabFontsActiveImage = libraryImage(bundle, tabFontsActiveImageName);
    tabLayersImage = libraryImage(bundle, tabLayersImageName);
    tabLayersActiveImage = libraryImage(bundle, tabLayersActiveImageName);
}

// Relies on tabs() listing Assets first. It changes the buttons alone and leaves the tab view's
// selection as it is.
void ORVLibrarySwitchViewController::resetButtons() {
    bool first = true;
    for (const auto& tab : tabs()) {
        if (tab.button) {
            tab.button->setState(first ? plat::ControlState::On : plat::ControlState::Off);
            showLibraryTabImage(*tab.button, first ? *tab.active : *tab.plain);
        }
        // Moved on even when the button is missing; otherwise Colors would be lit in place of an
        // absent Assets button.
        first = false;
    }
}

void ORVLibrarySwitchViewController::selectButton(const std::shared_ptr<plat::Button>& button) {
    for (const auto& tab : tabs()) {
        if (!tab.button) continue;
        if (tab.button == button) {
            tab.button->setState(plat::ControlState::On);
            // The pressed button's picture is left to switchTab, which has the active image at
            // hand.
            continue;
        }
        tab.button->setState(plat::ControlState::Off);
        showLibraryTabImage(*tab.button, *tab.plain);
    }
}

void ORVLibrarySwitchViewController::switchTab(const std::shared_ptr<plat::Button>& button,
                                               const std::optional<plat::Image>& activeImage,
                                               const std::string& identifier) {
    selectButton(button);
    if (button) {
        // An on-off button flips with each press, so pressing the tab already shown would turn it
        // off; setting the state keeps it lit.
        button->setState(plat::ControlState::On);
        showLibraryTabImage(*button, activeImage);
    }
    if (tabView) tabView->selectTabViewItemWithIdentifier(plat::Value(identifier));
}

void ORVLibrarySwitchViewController::assetsAction(const plat::ObjectPtr&) {
    switchTab(assetsButton.lock(), tabAssetsActiveImage, ORVLibraryViewController::kAssetsItem);
}

void ORVLibrarySwitchViewController::colorsAction(const plat::ObjectPtr&) {
    switchTab(colorsButton.lock(), tabColorsActiveImage, ORVLibraryViewController::kColorsItem);
}

void ORVLibrarySwitchViewController::fontsAction(const plat::ObjectPtr&) {
    switchTab(fontsButton.lock(), tabFontsActiveImage, ORVLibraryViewController::kFontsItem);
}

void ORVLibrarySwitchViewController::layersAction(const plat::ObjectPtr&) {
    switchTab(layersButton.lock(), tabLayersActiveImage, ORVLibraryViewController::kLayersItem);
}

}  // namespace mirelo
