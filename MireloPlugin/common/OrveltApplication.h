#pragma once
// The application object of the program: it announces every modal run and session, brings the
// application to the front when one begins, and flags the moment a modal window is closing so
// that closing an alert leaves the stacking of the other windows alone.
#include <atomic>

#include "ui/Application.h"
#include "ui/View.h"

namespace mirelo {

inline constexpr const char* kModalWillBeginNotification = "ModalWillBeginNotification";
inline constexpr const char* kModalDidEndNotification = "ModalDidEndNotification";

class OrveltApplication : public plat::Application {
public:
    OrveltApplication() = default;
    std::string className() const override { return "OrveltApplication"; }
    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;

    // Posts the two notifications with the window around the platform's run; the flag is true
    // from the end of the run until the main queue next runs its blocks.
    long runModalForWindow(const plat::WindowPtr& window) override;
    plat::ModalSessionPtr beginModalSessionForWindow(const plat::WindowPtr& window) override;
    // Ends the session, then posts the end notification with no object.
    void endModalSession(const plat::ModalSessionPtr& session) override;

    bool isClosingModalWindow() const { return closingModalWindow_.load(); }
    void setIsClosingModalWindow(bool closing) { closingModalWindow_.store(closing); }

    // Makes the runtime know the class by the name Info.plist gives as principal class.
    static void registerClass();

private:
    std::atomic<bool> closingModalWindow_{false};
};

// The alert's guard on the window server: while the application object is an OrveltApplication
// closing a modal window, ordering a window above others does nothing. Installed once (by the
// first alert); later calls do nothing.
void installNonActivatingAlertGuard();

// A view that hands its key equivalents to a delegate view; without one it handles none.
class KeyPressForwarderView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "KeyPressForwarderView"; }
    bool performKeyEquivalent(const plat::Event& event) override;
    plat::ViewPtr delegate() const { return delegate_.lock(); }
    void setDelegate(const plat::ViewPtr& delegate) { delegate_ = delegate; }

private:
    std::weak_ptr<plat::View> delegate_;
};

}  // namespace mirelo
