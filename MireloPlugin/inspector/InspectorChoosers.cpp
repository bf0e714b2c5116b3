/*
 * Builds the two rows of image buttons and keeps each row in step with its tab view. A press runs
 * an action that hands the controller's tab list and the pressed button to switchChooserTab, which
 * sets the button states and images and then selects the tab. The preview chooser also records its
 * state and tells its delegate, and it refuses messages without an account. loadView has to run
 * before the actions, since it fills the weak button members that the tab list reads.
 */
#include "inspector/InspectorChoosers.h"

#include "common/ORVAlertService.h"
#include "common/ShellResources.h"
#include "inspector/InspectorViews.h"

namespace mirelo {

// Goes over the tabs once, turning off each live button but the pressed one, then gives the
// pressed one its blue image and selects its tab. With Colors pressed, Assets, Fonts and Layers go
// back to their plain images and the tab view gets "Colors". A null or unlisted button leaves the
// live buttons off and the tab view as it was.
void switchChooserTab(const std::vector<ChooserTab>& tabs, const plat::Button* pressed,
                      const std::shared_ptr<plat::TabView>& tabView) {
    const ChooserTab* chosen = nullptr;
    for (const auto& tab : tabs) {
        auto button = tab.button.lock();
        // A button that is gone is skipped, so a null `pressed` can't match it.
        if (!button) continue;
        if (button.get() == pressed) {
            // Set even if it was on before: a click toggles an on/off button, so pressing the
            // current tab again would otherwise leave it off.
            button->setState(plat::ControlState::On);
            chosen = &tab;
        } else {
            button->setState(plat::ControlState::Off);
            button->setImage(ShellResources::image(tab.offImage));
        }
    }
    if (!chosen) return;
    chosen->button.lock()->setImage(ShellResources::image(chosen->onImage));
    if (tabView) tabView->selectTabViewItemWithIdentifier(plat::Value(std::string(chosen->tabIdentifier)));
}

namespace {
// A row of image buttons across a chooser view, each sending its action.
template <class Controller>
std::vector<std::shared_ptr<plat::Button>> chooserButtons(
    const std::shared_ptr<Controller>& controller, const plat::ViewPtr& root,
    const std::vector<std::pair<const char*, void (Controller::*)(const plat::ObjectPtr&)>>& images) {
    std::vector<std::shared_ptr<plat::Button>> buttons;
    // Left edges run 8, 44, 80, 116, and 6 points above and below a 28-point button fill the
    // 40-point row. The result keeps the order of `images`, which loadView relies on when it picks
    // buttons by index.
    double x = 8;
    for (const auto& [image, action] : images) {
        auto button = std::make_shared<plat::Button>(plat::Rect{x, 6, 28, 28});
        button->setBordered(false);
        button->setButtonType(plat::ButtonType::OnOff);
        button->setImage(ShellResources::image(image));
        button->setTargetAction(controller, action);
        root->addSubview(button);
        buttons.push_back(button);
        x += 36;
    }
    return buttons;
}
}  // namespace

void ORVInspectorChooserViewController::loadView() {
    auto root = std::make_shared<ORVInspectorChooserView>(plat::Rect{0, 0, 260, 40});
    root->setWantsLayer(true);
    // shared_from_this needs the controller to be held by a shared_ptr already when its view
    // loads.
    auto self = std::static_pointer_cast<ORVInspectorChooserViewController>(shared_from_this());
    auto buttons = chooserButtons<ORVInspectorChooserViewController>(
        self, root,
        {{"info_blue", &ORVInspectorChooserViewController::detailsAction},
         {"chat_grey", &ORVInspectorChooserViewController::messagesAction}});
    // Matches the starting `state` of preview; the tab view itself is not touched here.
    buttons[0]->setState(plat::ControlState::On);
    detailsButton = buttons[0];
    messagesButton = buttons[1];
    setView(root);
}

std::vector<ChooserTab> ORVInspectorChooserViewController::tabs() const {
    return {{detailsButton, "info", "info_blue", "Details"}, {messagesButton, "chat_grey", "chat_blue", "Messages"}};
}

// The state is kept even when the delegate is gone.
void ORVInspectorChooserViewController::setState(PreviewPanelState newState) {
    state = newState;
    if (auto panel = delegate.lock()) panel->setPreviewPanelState(newState);
}

void ORVInspectorChooserViewController::detailsAction(const plat::ObjectPtr&) {
    auto pressed = detailsButton.lock();
    switchChooserTab(tabs(), pressed.get(), tabView);
    setState(PreviewPanelState::preview);
}

void ORVInspectorChooserViewController::messagesAction(const plat::ObjectPtr&) {
    auto plugin = mireloPlugin.lock();
    if (!plugin || !plugin->account()) {
        // The click has already toggled the button on, so a refused press has to turn it off
        // again.
        if (auto pressed = messagesButton.lock()) pressed->setState(plat::ControlState::Off);
        ORVAlertService::showAlert(std::nullopt, "Please log in to use messages.", nullptr,
                                   plat::AlertStyle::Warning, {"OK"}, false, {});
        return;
    }
    setState(PreviewPanelState::messages);
    auto pressed = messagesButton.lock();
    switchChooserTab(tabs(), pressed.get(), tabView);
}

void ORVChooserViewController::loadView() {
    auto root = std::make_shared<ORVChooserView>(plat::Rect{0, 0, 260, 40});
    root->setWantsLayer(true);
    auto self = std::static_pointer_cast<ORVChooserViewController>(shared_from_this());
    auto buttons = chooserButtons<ORVChooserViewController>(self, root,
                                                            {{"assets_blue", &ORVChooserViewController::assetsAction},
                                                             {"colors", &ORVChooserViewController::colorsAction},
                                                             {"fonts", &ORVChooserViewController::fontsAction},
                                                             {"layers", &ORVChooserViewController::layersAction}});
    buttons[0]->setState(plat::ControlState::On);
    assetsButton = buttons[0];
    colorsButton = buttons[1];
    fontsButton = buttons[2];
    layersButton = buttons[3];
    setView(root);
}

std::vector<ChooserTab> ORVChooserViewController::tabs() const {
    return {{assetsButton, "assets", "assets_blue", "Assets"},
            {colorsButton, "colors", "colors_blue", "Colors"},
            {fontsButton, "fonts", "fonts_blue", "Fonts"},
            {layersButton, "layers", "layers_blue", "Layers"}};
}

void ORVChooserViewController::assetsAction(const plat::ObjectPtr&) {
    switchChooserTab(tabs(), assetsButton.lock().get(), tabView);
}
void ORVChooserViewController::colorsAction(const plat::ObjectPtr&) {
    switchChooserTab(tabs(), colorsButton.lock().get(), tabView);
}
void ORVChooserViewController::fontsAction(const plat::ObjectPtr&) {
    switchChooserTab(tabs(), fontsButton.lock().get(), tabView);
}
void ORVChooserViewController::layersAction(const plat::ObjectPtr&) {
    switchChooserTab(tabs(), layersButton.lock().get(), tabView);
}

}  // namespace mirelo
