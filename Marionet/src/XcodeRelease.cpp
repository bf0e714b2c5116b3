/*
 * Works out the release of the application that owns an element, for version-dependent choices,
 * and reads text attributes that may fail. The version is reached from the element's pid through
 * the running application to its bundle, and the gate builds on that result.
 */
#include "XcodeRelease.h"

#include "PlatformAccess.h"
#include "Queries.h"
#include "foundation/NumericCompare.h"

namespace Marionet {

namespace detail {

std::optional<std::string> applicationVersion(AXInterfaceElement& element) {
    pid_t pid = 0;
    try {
        pid = element.pid();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto app = runningApplication(pid);
    if (!app) return std::nullopt;
    std::shared_ptr<plat::Bundle> bundle = app->bundle;
    // Fallback for an application that has a URL but no bundle object.
    if (!bundle && app->bundleURL) bundle = plat::Bundle::open(*app->bundleURL);
    if (!bundle) return std::nullopt;
    return bundle->objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue();
}

bool applicationVersionIsAtLeast(AXInterfaceElement& element, std::string_view release) {
    auto version = applicationVersion(element);
    return version && plat::versionIsAtLeast(*version, release);
}

std::optional<std::string> readableText(const Element& e, const std::string& attribute) {
    try {
        // Only accessibility errors become an empty result; other exceptions pass through.
        return optionalText(e->attribute(attribute));
    } catch (const plat::ax::AXException&) {
        return std::nullopt;
    }
}

}  // namespace detail

}  // namespace Marionet
