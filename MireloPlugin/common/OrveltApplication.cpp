/*
 * Surrounds the platform's modal runs and sessions with notifications and activation, and keeps an
 * atomic flag that marks the end of a modal run. The flag can also be read and set by key, and the
 * hook put in by installNonActivatingAlertGuard consults it whenever a window is to be ordered
 * above others. The key-forwarding view is independent of both.
 */
#include "common/OrveltApplication.h"

#include <mutex>

#include "dispatch/Dispatch.h"
#include "runtime/Runtime.h"

namespace mirelo {

namespace {
constexpr const char* kClosingKey = "isClosingModalWindow";

void post(const char* name, const plat::ObjectPtr& object) {
    plat::NotificationCenter::defaultCenter().post(plat::Notification{name, object, {}});
}
}  // namespace

plat::Value OrveltApplication::valueForKey(const std::string& key) const {
    if (key == kClosingKey) return plat::Value(isClosingModalWindow());
    return plat::Application::valueForKey(key);
}

void OrveltApplication::setValueForKey(const plat::Value& value, const std::string& key) {
    if (key == kClosingKey) {
        // A value that is not a boolean is dropped, and this key is not handed to the base class.
        if (auto* b = value.boolValue()) setIsClosingModalWindow(*b);
        return;
    }
    plat::Application::setValueForKey(value, key);
}

long OrveltApplication::runModalForWindow(const plat::WindowPtr& window) {
    post(kModalWillBeginNotification, window);
    activate(true);
    long response = plat::Application::runModalForWindow(window);
    setIsClosingModalWindow(true);
    // Held by the block so that the flag clears even if the application object is replaced.
    auto self = std::static_pointer_cast<OrveltApplication>(shared_from_this());
    // Clearing is queued rather than done here, so the flag is still up while the end notification
    // is posted and the caller resumes on the main thread.
    plat::DispatchQueue::main()->async([self] { self->setIsClosingModalWindow(false); });
    post(kModalDidEndNotification, window);
    return response;
}

plat::ModalSessionPtr OrveltApplication::beginModalSessionForWindow(const plat::WindowPtr& window) {
    post(kModalWillBeginNotification, window);
    activate(true);
    return plat::Application::beginModalSessionForWindow(window);
}

void OrveltApplication::endModalSession(const plat::ModalSessionPtr& session) {
    plat::Application::endModalSession(session);
    post(kModalDidEndNotification, nullptr);
}

void OrveltApplication::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::runtime::registerClass("OrveltApplication", "NSApplication",
                                     [] { return std::make_shared<OrveltApplication>(); });
    });
}

void installNonActivatingAlertGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::Application::setOrderAboveHook([](plat::Window&, std::uint32_t) {
            // The application is looked up at each call, so a replaced one is respected. An object
            // of another class fails the cast and leaves ordering allowed.
            auto app = std::dynamic_pointer_cast<OrveltApplication>(plat::Application::sharedPtr());
            return !(app && app->isClosingModalWindow());
        });
    });
}

bool KeyPressForwarderView::performKeyEquivalent(const plat::Event& event) {
    // Locking the weak reference keeps the delegate alive during the call; one already destroyed
    // counts as none.
    auto target = delegate();
    return target ? target->performKeyEquivalent(event) : false;
}

}  // namespace mirelo
