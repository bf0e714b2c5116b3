/*
 * Takes the closing of popovers over from the platform. Two notifications keep a list of the
 * popovers on screen in the order shown, and three event monitors act on that list: a mouse-down
 * closes the listed popovers except one that the clicked window belongs to, and Escape closes the
 * last. Closing only asks the popover; its entry leaves the list when the did-close notification
 * arrives. The callbacks hold the closer weakly, so dropping the last owner runs the destructor,
 * which takes monitors and observers back.
 */
#include "shell/PopoverCloser.h"

#include <algorithm>

namespace mirelo {

// Made in two steps because setUp calls shared_from_this, which works only once a shared_ptr owns
// the object; called from the constructor it would throw.
std::shared_ptr<PopoverCloser> PopoverCloser::make() {
    auto closer = std::make_shared<PopoverCloser>(Token{});
    closer->setUp();
    return closer;
}

void PopoverCloser::setUp() {
    auto& center = plat::NotificationCenter::defaultCenter();
    std::weak_ptr<PopoverCloser> weak = std::static_pointer_cast<PopoverCloser>(shared_from_this());
    observers_.push_back(center.addObserver(plat::kPopoverWillShowNotification, nullptr, nullptr,
                                            [weak](const plat::Notification& n) {
                                                if (auto closer = weak.lock()) closer->popoverWillShow(n);
                                            }));
    observers_.push_back(center.addObserver(plat::kPopoverDidCloseNotification, nullptr, nullptr,
                                            [weak](const plat::Notification& n) {
                                                if (auto closer = weak.lock()) closer->popoverDidClose(n);
                                            }));
    auto appPtr = plat::Application::sharedPtr();
    app_ = appPtr;
    auto& app = *appPtr;
    // A global monitor hears clicks that go to other applications, a local one those that go to
    // this application, so it takes both to notice a click anywhere.
    mouseGlobalMonitor_ = app.addGlobalMonitor(kMouseDownMask, [weak](const plat::EventPtr& event) {
        if (auto closer = weak.lock()) closer->closeOtherPopovers(event);
    });
    mouseLocalMonitor_ = app.addLocalMonitor(kMouseDownMask, [weak](const plat::EventPtr& event) {
        if (auto closer = weak.lock()) closer->closeOtherPopovers(event);
        return event;
    });
    kbMonitor_ = app.addLocalMonitor(kKeyUpMask, [weak](const plat::EventPtr& event) {
        auto closer = weak.lock();
        if (closer && event && event->keyCode() == kEscapeKeyCode && !closer->popovers_.empty()) {
            // A copy, not a reference into the list: close() can lead to popoverDidClose, which
            // erases the entry while the popover is still in use.
            auto last = closer->popovers_.back();
            last->close();
        }
        return event;
    });
}

PopoverCloser::~PopoverCloser() {
    // The monitors belong to the application they were added to, which may be gone at exit.
    if (auto app = app_.lock()) {
        for (const auto& token : {mouseLocalMonitor_, mouseGlobalMonitor_, kbMonitor_})
            if (token) app->removeMonitor(*token);
    }
    for (auto token : observers_) plat::NotificationCenter::defaultCenter().removeObserver(token);
}

void PopoverCloser::popoverWillShow(const plat::Notification& notification) {
    auto popover = std::dynamic_pointer_cast<plat::Popover>(notification.object);
    if (!popover) return;
    popovers_.push_back(popover);
    popover->setBehavior(plat::PopoverBehavior::ApplicationDefined);
}

void PopoverCloser::popoverDidClose(const plat::Notification& notification) {
    auto popover = std::dynamic_pointer_cast<plat::Popover>(notification.object);
    if (!popover) return;
    // A popover that was already on screen when this closer was made is not in the list, and its
    // closing changes nothing.
    if (auto it = std::find(popovers_.begin(), popovers_.end(), popover); it != popovers_.end()) popovers_.erase(it);
}

std::optional<std::size_t> PopoverCloser::indexOfPopoverHolding(
    const std::vector<std::shared_ptr<plat::Popover>>& popovers, const std::vector<plat::WindowPtr>& windows) {
    for (std::size_t i = 0; i < popovers.size(); ++i) {
        auto content = popovers[i] ? popovers[i]->contentViewController() : nullptr;
        // Asking a controller for its view loads it, so a view not yet loaded is passed over
        // instead of being created by a mere click.
        auto window = content && content->isViewLoaded() ? content->view()->window() : nullptr;
        if (window && std::find(windows.begin(), windows.end(), window) != windows.end()) return i;
    }
    return std::nullopt;
}

void PopoverCloser::closeOtherPopovers(const plat::EventPtr& event) {
    if (popovers_.empty() || !event) return;
    auto window = event->window();
    if (auto modal = plat::Application::shared().modalWindow(); modal && window == modal) return;
    // The click's window and the windows it hangs from, as child or as sheet. Bounded: a chain
    // longer than the application's windows can only be a loop.
    std::vector<plat::WindowPtr> chain;
    const std::size_t limit = plat::Application::shared().windows().size() + 1;
    for (auto current = window; current && chain.size() <= limit;) {
        if (std::find(chain.begin(), chain.end(), current) != chain.end()) break;
        chain.push_back(current);
        auto parent = current->parentWindow();
        current = parent ? parent : current->sheetParent();
    }
    // With popovers A, B and C shown and a click in a window hanging from B's, the chain reaches
    // B's window, keep is 1, and A and C close. An event without a window gives an empty chain and
    // no keep, so all three close.
    auto keep = indexOfPopoverHolding(popovers_, chain);
    // Closing can shrink popovers_ through popoverDidClose; the copy keeps the loop valid and its
    // indexes in step with keep.
    const auto shown = popovers_;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (!keep || i != *keep) shown[i]->close();
}

}  // namespace mirelo
