#include "foundation/ProcessInfo.h"

#include <sys/utsname.h>

#include <cctype>
#include <mutex>
#include <tuple>

namespace plat {

namespace {

OperatingSystemVersion kernelRelease() {
    OperatingSystemVersion v;
    utsname name{};
    if (::uname(&name) != 0) return v;
    int* parts[] = {&v.majorVersion, &v.minorVersion, &v.patchVersion};
    const char* p = name.release;
    for (int* part : parts) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) break;
        // A part too long for an int is cut off where it would overflow.
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            if (*part < 100000) *part = *part * 10 + (*p - '0');
            ++p;
        }
        if (*p != '.') break;
        ++p;
    }
    return v;
}

std::mutex gMutex;
std::optional<OperatingSystemVersion> gVersion;

}  // namespace

OperatingSystemVersion ProcessInfo::operatingSystemVersion() {
    {
        std::lock_guard lock(gMutex);
        if (gVersion) return *gVersion;
    }
    return kernelRelease();
}

void ProcessInfo::setOperatingSystemVersion(std::optional<OperatingSystemVersion> version) {
    std::lock_guard lock(gMutex);
    gVersion = version;
}

bool ProcessInfo::isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version) {
    auto v = operatingSystemVersion();
    return std::tie(v.majorVersion, v.minorVersion, v.patchVersion) >=
           std::tie(version.majorVersion, version.minorVersion, version.patchVersion);
}

}  // namespace plat
