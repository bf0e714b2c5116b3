/*
 * Tells which system version runs, compares it with a wanted one, and makes random identifiers. A
 * version that was set is kept behind a mutex and wins over the kernel's; while none is set, each
 * request asks uname afresh. The comparison goes through the same lookup, so a set version decides
 * it too.
 */
#include "foundation/ProcessInfo.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <mutex>
#include <tuple>

namespace plat {

namespace {

// A release such as 6.8.0-45-generic gives 6, 8 and 0. Parts that are not reached stay 0, as do
// all three when uname fails.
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
            // 99999 still takes a digit, 100000 does not, so a part ends at 999999 at most; the
            // digits beyond are skipped to reach the next dot.
            if (*part < 100000) *part = *part * 10 + (*p - '0');
            ++p;
        }
        if (*p != '.') break;
        ++p;
    }
    return v;
}

std::mutex gVersionMutex;
std::optional<OperatingSystemVersion> gVersion;

}  // namespace

OperatingSystemVersion ProcessInfo::operatingSystemVersion() {
    {
        std::lock_guard lock(gVersionMutex);
        if (gVersion) return *gVersion;
    }
    return kernelRelease();
}

void ProcessInfo::setOperatingSystemVersion(std::optional<OperatingSystemVersion> version) {
    std::lock_guard lock(gVersionMutex);
    gVersion = version;
}

bool ProcessInfo::isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version) {
    auto v = operatingSystemVersion();
    return std::tie(v.majorVersion, v.minorVersion, v.patchVersion) >=
           std::tie(version.majorVersion, version.minorVersion, version.patchVersion);
}

std::string ProcessInfo::globallyUniqueString() {
    // Each thread seeds its own generator once, so calls need no lock.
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

}  // namespace plat
