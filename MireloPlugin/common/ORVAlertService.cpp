/*
 * Builds one alert from the caller's texts, view and buttons, then presents it either as a sheet
 * on the current modal window or by an application-modal run that blocks until the answer. The
 * guard on window ordering is installed first, so it is in force by the time this alert closes.
 */
#include "common/ORVAlertService.h"

#include "common/OrveltApplication.h"
#include "common/ShellResources.h"
#include "ui/Application.h"

namespace mirelo {

std::shared_ptr<plat::Alert> ORVAlertService::showAlert(const std::optional<std::string>& messageText,
                                                        const std::string& informativeText,
                                                        plat::ViewPtr accessoryView, plat::AlertStyle style,
                                                        const std::vector<std::string>& buttons, bool asSheet,
                                                        std::function<void(long)> completion) {
    installNonActivatingAlertGuard();
    auto alert = std::make_shared<plat::Alert>();
    alert->setIcon(ShellResources::image("big_logo"));
    alert->setMessageText(messageText.value_or(kDefaultAlertTitle));
    alert->setInformativeText(informativeText);
    alert->setAccessoryView(std::move(accessoryView));
    alert->setAlertStyle(style);
    for (const auto& title : buttons) alert->addButton(title);

    if (asSheet) {
        if (auto modal = plat::Application::shared().modalWindow()) {
            // A window that already has a sheet gets the alert on that sheet; only this one level
            // is looked up.
            plat::WindowPtr parent = modal->attachedSheet() ? modal->attachedSheet() : modal;
            alert->beginSheetModal(parent, std::move(completion));
            return alert;
        }
    }
    // Reached also when a sheet was asked for but no window is modal. The completion is still
    // intact here, because the only path that moves it has returned.
    long response = alert->runModal();
    if (completion) completion(response);
    return alert;
}

}  // namespace mirelo
