#pragma once
#include <functional>
#include <memory>
#include <string>

#include "foundation/Bundle.h"
#include "foundation/ProcessInfo.h"

namespace mirelo {

class UserAgent {
public:
    UserAgent() = delete;
    // The product token, " (Mac OS <major>.<minor>.<patch>; <build>)", then " Xcode/<version>"
    // when Xcode's bundle is found and has a short version.
    static std::string userAgentSuffix(const std::string& productToken);
    // The "User-Agent" of every request: "OrveltXcodePlugin/<short version>" and the suffix.
    static std::string userAgent();

    // Where other applications' bundles come from. The platform base has none; by default no
    // Xcode is found. Tests install their own; an empty function restores that default. The
    // system's version is the process information's (plat::ProcessInfo).
    struct Environment {
        std::function<std::shared_ptr<plat::Bundle>(const std::string& identifier)> bundleWithIdentifier;
    };
    static void setEnvironment(Environment environment);
};

}  // namespace mirelo
