#pragma once
// What answers the accessibility interface's calls (accessibility/AX.h). The program sees only the
// interface; this build's backend is the simulated desktop (accessibility/Desktop.h). Each handle
// carries the backend's own record of its element, which only the backend reads.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "accessibility/AX.h"

namespace plat::ax {

class Backend {
public:
    virtual ~Backend() = default;

    // Every call of a handle, with the handle; failures throw AXException as the platform's.
    virtual ElementRef application(pid_t pid) = 0;
    virtual pid_t pid(const AXUIElement& element) = 0;
    virtual plat::Value attribute(const AXUIElement& element, const std::string& name) = 0;
    virtual std::vector<std::string> attributeNames(const AXUIElement& element) = 0;
    virtual bool isAttributeSettable(const AXUIElement& element, const std::string& name) = 0;
    virtual void setAttribute(const AXUIElement& element, const std::string& name,
                              const plat::Value& value) = 0;
    virtual std::vector<std::string> actionNames(const AXUIElement& element) = 0;
    virtual void performAction(const AXUIElement& element, const std::string& action) = 0;
    virtual std::int64_t windowId(const AXUIElement& element) = 0;
    virtual ElementRef elementAtPosition(const AXUIElement& element, double x, double y) = 0;
    // Called after the handle has checked the value and before it keeps it.
    virtual void setMessagingTimeout(const AXUIElement& element, float seconds) = 0;
    virtual std::string describe(const AXUIElement& element) = 0;

    // Observers: the backend keeps the registrations and calls back through notify().
    virtual void addObserver(const std::shared_ptr<AXObserver>& observer) = 0;
    virtual void addNotification(AXObserver& observer, const ElementRef& element,
                                 const std::string& notification) = 0;
    virtual void removeNotification(AXObserver& observer, const ElementRef& element,
                                    const std::string& notification) = 0;

    virtual bool isProcessTrusted(bool prompt) = 0;

protected:
    static ElementRef makeHandle(std::shared_ptr<plat::Object> target);
    // Null for the system-wide handle.
    static const std::shared_ptr<plat::Object>& targetOf(const AXUIElement& element);
    static void notify(const AXObserver& observer, const ElementRef& element,
                       const std::string& notification);
};

// The backend of this process: the one this build provides, made on first use.
Backend& backend();
// Provided by the build's backend (the simulated desktop here).
std::shared_ptr<Backend> makeBackend();

}  // namespace plat::ax
