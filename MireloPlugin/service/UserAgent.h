#pragma once
#include <functional>
#include <memory>
#include <string>

#include "foundation/Bundle.h"

namespace mirelo {

struct OperatingSystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

class UserAgent {
public:
    UserAgent() = delete;
    // The product token, " (Mac OS <major>.<minor>.<patch>; <build>)", then " Xcode/<version>"
    // when Xcode's bundle is found and has a short version.
    static std::string userAgentSuffix(const std::string& productToken);
    // The "User-Agent" of every request: "OrveltXcodePlugin/<short version>" and the suffix.
    static std::string userAgent();

    // Where the running system's version and other applications' bundles come from. The
    // platform base has neither; by default the kernel release stands for the system version and
    // no Xcode is found. Tests install their own; an empty function restores that default.
    struct Environment {
        std::function<OperatingSystemVersion()> systemVersion;
        std::function<std::shared_ptr<plat::Bundle>(const std::string& identifier)> bundleWithIdentifier;
    };
    static void setEnvironment(Environment environment);
};

}  // namespace mirelo
