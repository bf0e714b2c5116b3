#pragma once
// How the import windows (assets, fonts) run: in front of Xcode's workspace window as its sheet in
// a modal session, otherwise application-modal until the window closes. Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Notification.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace mirelo {

// Returns when the window has closed. Application-modal, `observer` holds the window's will-close
// observation (an earlier one is removed first); when it comes, the modal run stops and
// `forgetObserver` runs.
void runImportWindow(std::shared_ptr<plat::Window> window,
                     std::optional<plat::NotificationCenter::Token>& observer, std::function<void()> forgetObserver);
// Ends the window's sheet, or orders it out, then stops the modal run.
void endImportWindow(const std::shared_ptr<plat::Window>& window);
// Drops the window's will-close observation, if there is one.
void forgetImportWindowObserver(std::optional<plat::NotificationCenter::Token>& observer);
// Ends the import window of `page` with its result: the observation goes and, when the page is in
// a window, the close callback, taken so that it runs once, gets the result before the window ends.
template <class Result>
void closeImportWindow(plat::ViewController& page, std::optional<plat::NotificationCenter::Token>& observer,
                       std::function<void(const Result&)>& closeCallback, const Result& result) {
    forgetImportWindowObserver(observer);
    auto shown = page.isViewLoaded() ? page.view()->window() : nullptr;
    if (!shown) return;
    auto callback = std::move(closeCallback);
    closeCallback = nullptr;
    if (callback) callback(result);
    endImportWindow(shown);
}

// The import windows' buttons, added to the root and laid out by the layout engine along its
// bottom right, kImportWindowMargin from the edges: Import last, Skip (kSkipButtonWidth wide)
// 12 points before it, and Cancel before them at the distance of the returned constraint
// (Import's leading edge from Cancel's trailing edge): 12 points alone, 102 with Skip between.
inline constexpr double kImportWindowMargin = 20, kSkipButtonWidth = 78;
std::shared_ptr<plat::LayoutConstraint> layOutImportButtons(plat::View& root, const plat::ViewPtr& skip,
                                                            const plat::ViewPtr& cancel, const plat::ViewPtr& import);

}  // namespace mirelo
