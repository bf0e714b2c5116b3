#pragma once
// Closes the application's popovers itself instead of leaving it to the platform: every popover
// is taken over when it is shown, a mouse-down outside a popover (in this application or another)
// closes it, and Escape closes the one shown last. Each plugin keeps one for its whole life; all
// of them see every popover.
#include <optional>
#include <memory>
#include <vector>

#include "foundation/Notification.h"
#include "ui/Application.h"
#include "ui/Popover.h"

namespace mirelo {

class PopoverCloser final : public plat::Object {
public:
    // Left and right mouse-down; key-up.
    static constexpr plat::EventMask kMouseDownMask = 10;
    static constexpr plat::EventMask kKeyUpMask = 2048;
    static constexpr int kEscapeKeyCode = 53;

    // The only way to make one: observers and monitors are set up at once (main thread).
    static std::shared_ptr<PopoverCloser> make();
    ~PopoverCloser() override;
    std::string className() const override { return "PopoverCloser"; }

    // Shown and not yet closed, in the order they were shown.
    const std::vector<std::shared_ptr<plat::Popover>>& popovers() const { return popovers_; }

    void popoverWillShow(const plat::Notification& notification);
    void popoverDidClose(const plat::Notification& notification);
    void closeOtherPopovers(const plat::EventPtr& event);
    // The first popover whose content lies in one of the windows.
    static std::optional<std::size_t> indexOfPopoverHolding(const std::vector<std::shared_ptr<plat::Popover>>& popovers,
                                                            const std::vector<plat::WindowPtr>& windows);

    struct Token {};
    explicit PopoverCloser(Token) {}

private:
    void setUp();
    std::vector<std::shared_ptr<plat::Popover>> popovers_;
    std::optional<plat::Application::MonitorToken> mouseLocalMonitor_, mouseGlobalMonitor_, kbMonitor_;
    std::vector<plat::NotificationCenter::Token> observers_;
    std::weak_ptr<plat::Application> app_;
};

}  // namespace mirelo
