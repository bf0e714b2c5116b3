/*
 * Runs an import window modally, ends it and lays out its buttons. runImportWindow picks between
 * two modes by the class of the main window: a sheet driven by a modal session, or an
 * application-modal run watched through a will-close observation. endImportWindow serves both,
 * because it looks for a sheet parent and then stops the modal run. The observer token belongs to
 * the caller and is used in the second mode only.
 */
#include "assets/import/ImportWindowRunner.h"

#include "Marionet/ActionBudget.h"
#include "dispatch/Dispatch.h"
#include "ui/Application.h"

namespace mirelo {

void runImportWindow(std::shared_ptr<plat::Window> window,
                     std::optional<plat::NotificationCenter::Token>& observer, std::function<void()> forgetObserver) {
    // What the user does in the window are actions of their own, not part of the one that may
    // have opened it (an apply that needs an asset imported first).
    Marionet::ActionBudget::Interlude modal;
    auto& app = plat::Application::shared();
    auto main = app.mainWindow();
    if (main && main->className() == "IDEWorkspaceWindow") {
        main->beginSheet(window);
        auto session = app.beginModalSessionForWindow(window);
        // The body is empty because runModalSession does the work of each turn; the loop ends once
        // stopModal, called by endImportWindow, makes it return something other than Continue.
        while (app.runModalSession(session) == plat::ModalResponse::Continue) {
        }
        app.endModalSession(session);
        return;
    }
    // Removal needs the token, so the earlier observation has to go before its token is
    // overwritten below.
    forgetImportWindowObserver(observer);
    // Registered before the modal run starts, because runModalForWindow does not return until that
    // run is stopped. Passing the window limits the observation to this window's closing.
    observer = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowWillCloseNotification, window.get(), plat::DispatchQueue::main(),
        [forgetObserver = std::move(forgetObserver)](const plat::Notification&) {
            plat::Application::shared().stopModal();
            if (forgetObserver) forgetObserver();
        });
    app.runModalForWindow(window);
}

void forgetImportWindowObserver(std::optional<plat::NotificationCenter::Token>& observer) {
    if (observer) plat::NotificationCenter::defaultCenter().removeObserver(*observer);
    // An empty token makes a second call do nothing, so closing paths may call this without
    // checking first.
    observer.reset();
}

void endImportWindow(const std::shared_ptr<plat::Window>& window) {
    if (auto parent = window->sheetParent())
        parent->endSheet(window);
    else
        window->orderOut();
    // Stopped explicitly, since a sheet has no will-close observation and closeImportWindow has
    // already removed the one of the other mode.
    plat::Application::shared().stopModal();
}

std::shared_ptr<plat::LayoutConstraint> layOutImportButtons(plat::View& root, const plat::ViewPtr& skip,
                                                            const plat::ViewPtr& cancel, const plat::ViewPtr& import) {
    using A = plat::LayoutAttribute;
    constexpr auto eq = plat::LayoutRelation::Equal, ge = plat::LayoutRelation::GreaterThanOrEqual;
    auto me = root.self();
    // Returned so that the caller can change the constant when Skip is shown or hidden. With Skip
    // between, 12 + 78 + 12 = 102 leaves a 12 point gap on both sides of it.
    auto distance = plat::LayoutConstraint::make(import, A::Leading, eq, cancel, A::Trailing, 1, 12);
    std::vector<plat::ConstraintPtr> all{
        plat::LayoutConstraint::make(me, A::Trailing, eq, import, A::Trailing, 1, kImportWindowMargin),
        plat::LayoutConstraint::make(me, A::Bottom, eq, import, A::Bottom, 1, kImportWindowMargin),
        plat::LayoutConstraint::make(import, A::Leading, eq, skip, A::Trailing, 1, 12),
        plat::LayoutConstraint::make(skip, A::Width, eq, nullptr, A::NotAnAttribute, 1, kSkipButtonWidth),
        distance,
    };
    for (const auto& button : {skip, cancel, import}) {
        root.addSubview(button);
        // Otherwise the button's autoresizing mask would be turned into constraints that conflict
        // with the ones made here.
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        if (button != import) all.push_back(plat::LayoutConstraint::make(button, A::Bottom, eq, import, A::Bottom, 1, 0));
        // The platform's dialog buttons are no narrower than Skip, whatever their titles.
        if (button != skip)
            all.push_back(plat::LayoutConstraint::make(button, A::Width, ge, nullptr, A::NotAnAttribute, 1, kSkipButtonWidth));
    }
    // Added after the loop, because a constraint may only go to a view that contains the views it
    // names.
    root.addConstraints(all);
    return distance;
}

}  // namespace mirelo
