#include "browser/BrowserHost.h"

#include "ui/Application.h"

namespace mirelo {

void BrowserAlerts::showAlert(const std::string& informativeText, plat::AlertStyle style, bool asSheet) {
    auto alert = std::make_shared<plat::Alert>();
    alert->setMessageText("Orvelt Plugin");
    alert->setInformativeText(informativeText);
    alert->setAlertStyle(style);
    alert->addButton("OK");
    auto window = asSheet ? plat::Application::shared().mainWindow() : nullptr;
    if (window)
        alert->beginSheetModal(window, {});
    else
        alert->runModal();
}

}  // namespace mirelo
