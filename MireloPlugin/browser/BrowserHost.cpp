/*
 * Ends browser sessions and shows alerts. An expired session is followed from the content to its
 * control panel, which clears its data, returns to login and lets the content renew itself. Alerts
 * run as modal windows or as sheets on the main window.
 */
#include "browser/BrowserHost.h"

#include "ui/Application.h"

namespace mirelo {

void BrowserControlPanel::endSession(const std::shared_ptr<BrowserContentController>& content) {
    clearSessionData();
    setState(ControlPanelState::login);
    if (content) content->renewSession();
}

// Does nothing when there is no content or it has no panel.
void renewExpiredSession(const std::shared_ptr<BrowserContentController>& content) {
    if (auto panel = content ? content->controlPanel() : nullptr) panel->endSession(content);
}

void BrowserAlerts::showAlert(const std::string& informativeText, plat::AlertStyle style, bool asSheet) {
    if (asSheet) return askAlert(informativeText, style, {"OK"}, {});
    auto alert = std::make_shared<plat::Alert>();
    alert->setMessageText("Orvelt Plugin");
    alert->setInformativeText(informativeText);
    alert->setAlertStyle(style);
    alert->addButton("OK");
    alert->runModal();
}

// With a main window this returns at once and the completion gets the answer later. Otherwise it
// blocks and calls the completion itself, if there is one, before returning.
void BrowserAlerts::askAlert(const std::string& informativeText, plat::AlertStyle style,
                             const std::vector<std::string>& buttons, std::function<void(long)> completion) {
    auto alert = std::make_shared<plat::Alert>();
    alert->setMessageText("Orvelt Plugin");
    alert->setInformativeText(informativeText);
    alert->setAlertStyle(style);
    for (const auto& title : buttons) alert->addButton(title);
    if (auto window = plat::Application::shared().mainWindow())
        return alert->beginSheetModal(window, std::move(completion));
    long response = alert->runModal();
    if (completion) completion(response);
}

}  // namespace mirelo
