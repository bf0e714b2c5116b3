#include "service/UserAgent.h"

#include <sys/utsname.h>

#include <cctype>
#include <mutex>

#include "service/ServiceConfiguration.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

OperatingSystemVersion kernelRelease() {
    OperatingSystemVersion v;
    utsname name{};
    if (::uname(&name) != 0) return v;
    int* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = name.release;
    for (int* part : parts) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) break;
        while (std::isdigit(static_cast<unsigned char>(*p))) *part = *part * 10 + (*p++ - '0');
        if (*p != '.') break;
        ++p;
    }
    return v;
}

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
        std::lock_guard lock(gMutex);
        env = gEnvironment;
    }
    OperatingSystemVersion os = env.systemVersion ? env.systemVersion() : kernelRelease();
    std::string text = productToken + " (Mac OS " + std::to_string(os.major) + "." + std::to_string(os.minor) + "." +
                       std::to_string(os.patch) + "; " + AppVersion::build() + ")";
    if (env.bundleWithIdentifier) {
        if (auto xcode = env.bundleWithIdentifier("com.apple.dt.Xcode"))
            if (auto version = shortVersion(*xcode)) text += " Xcode/" + *version;
    }
    return text;
}

std::string UserAgent::userAgent() { return userAgentSuffix("OrveltXcodePlugin/" + AppVersion::shortVersion()); }

}  // namespace mirelo
