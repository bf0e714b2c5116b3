/*
 * Turns each edit asked of a view into a command on the current transaction, so nothing reaches
 * Xcode from here. Each setter, like getClass, fetches the active transaction, wraps the proxy
 * itself with the arguments and any callback, and appends the result; call order is therefore list
 * order. The identifier is the only state a proxy has, and a mutex guards it because a find
 * command may replace it from another thread.
 */
#include "ibautomation/AXIBViewProxy.h"

#include <functional>

#include "foundation/ProcessInfo.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/commands/AttributedTextCommand.h"
#include "ibautomation/commands/ClassQueryCommand.h"
#include "ibautomation/commands/ColourCommands.h"
#include "ibautomation/commands/ImageCommands.h"
#include "ibautomation/commands/LayerCommands.h"
#include "ibautomation/commands/TextCommands.h"

namespace mirelo {

AXIBViewProxy::AXIBViewProxy(std::string id) : id_(std::move(id)) {}

std::string AXIBViewProxy::id() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return id_;
}

void AXIBViewProxy::setId(std::string id) {
    std::lock_guard<std::mutex> lock(mutex_);
    id_ = std::move(id);
}

bool AXIBViewProxy::isEqual(const plat::Object& other) const {
    if (this == &other) return true;
    const auto* proxy = dynamic_cast<const AXIBViewProxy*>(&other);
    // Each id() call takes and releases its own lock, so the two locks are never held together and
    // two threads comparing the same pair in opposite order cannot deadlock.
    return proxy && proxy->id() == id();
}

// Follows the identifier, so setId changes it; a hash container files a proxy under the value it
// had when it was inserted.
std::size_t AXIBViewProxy::hash() const { return std::hash<std::string>()(id()); }

// Works only on a proxy already owned by a shared_ptr, so not from the constructor or for a proxy
// on the stack.
std::shared_ptr<AXIBViewProxy> AXIBViewProxy::self() {
    return std::static_pointer_cast<AXIBViewProxy>(shared_from_this());
}

void AXIBViewProxy::setAccessibilityIdentifier(const std::string& identifier) {
    // The local reference keeps the transaction open until the command is in its list, even if the
    // other holders let go meanwhile. The methods below rely on the same.
    auto service = activeIBService();
    service->commands.push_back(std::make_shared<SetAccessibilityIdentifierAXIBCommand>(self(), identifier));
}

void AXIBViewProxy::setExplicitLabel(const std::string& label) {
    auto service = activeIBService();
    service->commands.push_back(std::make_shared<SetExplicitLabelAXIBCommand>(self(), label));
}

void AXIBViewProxy::getClass(std::function<void(const std::optional<std::string>&)> callback) {
    auto service = activeIBService();
    // The callback outlives this call inside the command, so what it captures must last until the
    // batch has run.
    service->commands.push_back(std::make_shared<GetClassAXIBCommand>(self(), std::move(callback)));
}

void AXIBViewProxy::setTextColor(const plat::Color& color, std::function<void(BubbleState)> callback) {
    auto service = activeIBService();
    service->commands.push_back(std::make_shared<SetTextColorAXIBCommand>(self(), std::move(callback), color));
}

void AXIBViewProxy::setStroke(const plat::Color& color, double thickness, std::function<void(BubbleState)> callback) {
    auto service = activeIBService();
    service->commands.push_back(std::make_shared<SetStrokeAXIBCommand>(self(), std::move(callback), color, thickness));
}

void AXIBViewProxy::setAsset(const std::string& assetName, std::function<void(BubbleState)> callback) {
    auto service = activeIBService();
    service->commands.push_back(std::make_shared<SetAssetAXIBCommand>(self(), std::move(callback), assetName));
}

void AXIBViewProxy::setText(const std::string& text, std::function<void(BubbleState)> callback) {
    auto service = activeIBService();
    service->commands.push_back(std::make_shared<SetTextAXIBCommand>(self(), std::move(callback), text));
}

void AXIBViewProxy::setAttributedText(const plat::AttributedString& attributedText) {
    auto service = activeIBService();
    // No callback, as the interface offers none for styled text.
    service->commands.push_back(std::make_shared<SetAttributedTextAXIBCommand>(self(), nullptr, attributedText));
}

// Unique, so that proxies still waiting to be found do not compare equal to one another.
std::string newProvisionalViewID() { return plat::ProcessInfo::globallyUniqueString(); }

}  // namespace mirelo
