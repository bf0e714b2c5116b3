#pragma once
// What the process knows of the system it runs on. The version is the running system's as the
// platform would report it: a program or test sets it; without that, the kernel release stands in.
#include <optional>
#include <string>

namespace plat {

struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
    friend bool operator==(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

class ProcessInfo {
public:
    ProcessInfo() = delete;
    static OperatingSystemVersion operatingSystemVersion();
    // Nothing restores the kernel release.
    static void setOperatingSystemVersion(std::optional<OperatingSystemVersion> version);
    // The running version is this one or later.
    static bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version);
    // A text no other call, here or in another process, gives: an upper-case UUID with hyphens.
    static std::string globallyUniqueString();
};

}  // namespace plat
