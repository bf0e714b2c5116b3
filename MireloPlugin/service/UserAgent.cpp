/*
 * Builds the "User-Agent" text from a product token, the system version, the build number and,
 * when its bundle is found, Xcode's version. The bundle look-up is a replaceable function kept
 * behind a mutex.
 */
#include "service/UserAgent.h"

#include <mutex>

#include "foundation/ProcessInfo.h"
#include "service/ServiceConfiguration.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

std::mutex gMutex;
UserAgent::Environment gEnvironment;

}  // namespace

void UserAgent::setEnvironment(Environment environment) {
    std::lock_guard lock(gMutex);
    gEnvironment = std::move(environment);
}

std::string UserAgent::userAgentSuffix(const std::string& productToken) {
    Environment env;
    {
        // Only the copy is made under the lock. The look-up runs after its release, so it may call
        // setEnvironment() itself without a deadlock.
        std::lock_guard lock(gMutex);
        env = gEnvironment;
    }
    const auto os = plat::ProcessInfo::operatingSystemVersion();
    std::string text = productToken + " (Mac OS " + std::to_string(os.majorVersion) + "." +
                       std::to_string(os.minorVersion) + "." + std::to_string(os.patchVersion) + "; " +
                       AppVersion::build() + ")";
    if (env.bundleWithIdentifier) {
        if (auto xcode = env.bundleWithIdentifier("com.apple.dt.Xcode"))
            if (auto version = shortVersion(*xcode)) text += " Xcode/" + *version;
    }
    return text;
}

std::string UserAgent::userAgent() { return userAgentSuffix("OrveltXcodePlugin/" + AppVersion::shortVersion()); }

}  // namespace mirelo
