#include "ibautomation/AXIBViewProxy.h"

#include <cstdio>
#include <functional>
#include <random>

#include "ibautomation/AXIBService.h"
#include "ibautomation/IdentificationCommands.h"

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
    return proxy && proxy->id() == id();
}

std::size_t AXIBViewProxy::hash() const { return std::hash<std::string>()(id()); }

std::shared_ptr<AXIBViewProxy> AXIBViewProxy::self() {
    return std::static_pointer_cast<AXIBViewProxy>(shared_from_this());
}

void AXIBViewProxy::setAccessibilityIdentifier(const std::string& identifier) {
    auto service = activeIBService();
    service->commands.push_back(std::make_shared<SetAccessibilityIdentifierAXIBCommand>(self(), identifier));
}

void AXIBViewProxy::setExplicitLabel(const std::string& label) {
    auto service = activeIBService();
    service->commands.push_back(std::make_shared<SetExplicitLabelAXIBCommand>(self(), label));
}

std::string newProvisionalViewID() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char b[16];
    for (auto& x : b) x = static_cast<unsigned char>(byte(generator));
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

}  // namespace mirelo
