#include "assets/import/ImportWindowRunner.h"

#include "dispatch/Dispatch.h"
#include "ui/Application.h"

namespace mirelo {

void runImportWindow(std::shared_ptr<plat::Window> window,
                     std::optional<plat::NotificationCenter::Token>& observer, std::function<void()> forgetObserver) {
    auto& app = plat::Application::shared();
    auto main = app.mainWindow();
    if (main && main->className() == "IDEWorkspaceWindow") {
        main->beginSheet(window);
        auto session = app.beginModalSessionForWindow(window);
        while (app.runModalSession(session) == plat::ModalResponse::Continue) {
        }
        app.endModalSession(session);
        return;
    }
    if (observer) plat::NotificationCenter::defaultCenter().removeObserver(*observer);
    observer = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowWillCloseNotification, window.get(), plat::DispatchQueue::main(),
        [forgetObserver = std::move(forgetObserver)](const plat::Notification&) {
            plat::Application::shared().stopModal();
            if (forgetObserver) forgetObserver();
        });
    app.runModalForWindow(window);
}

void endImportWindow(const std::shared_ptr<plat::Window>& window) {
    if (auto parent = window->sheetParent())
        parent->endSheet(window);
    else
        window->orderOut();
    plat::Application::shared().stopModal();
}

}  // namespace mirelo
