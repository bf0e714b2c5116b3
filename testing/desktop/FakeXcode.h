#pragma once
// A fake Xcode installation in a temporary folder: the Simulator bundle with its Info.plist and
// the Simulator platforms' device-type profiles, written by python3's plistlib (the independent
// writer of property lists) in XML or binary form.
#include <sys/types.h>

#include <string>

#include "foundation/Bundle.h"
#include "foundation/Value.h"

namespace orvtest::desktop {

class FakeXcode {
public:
    enum class Format { xml, binary };
    static constexpr const char* kIPhonePlatform = "iPhoneSimulator.platform";
    static constexpr const char* kIPhoneOSPlatform = "iPhoneOS.platform";
    static constexpr const char* kWatchOSPlatform = "WatchOS.platform";
    // Where a platform keeps its device types: "<platform>/Developer/Library/CoreSimulator/..."
    // (the default) or "<platform>/Library/Developer/CoreSimulator/...", as installations differ.
    enum class Layout { developerLibrary, libraryDeveloper };

    // <folder>/Xcode.app/Contents/Developer/Applications/Simulator.app, its Info.plist holding
    // CFBundleIdentifier, CFBundleName and CFBundleVersion. The folder goes with the object.
    explicit FakeXcode(std::string simulatorBundleVersion = "776.1");
    ~FakeXcode();
    FakeXcode(const FakeXcode&) = delete;
    FakeXcode& operator=(const FakeXcode&) = delete;

    const std::string& root() const { return root_; }
    std::string developerPath() const;  // <root>/Xcode.app/Contents/Developer
    std::string simulatorPath() const;  // <developer>/Applications/Simulator.app
    std::string platformPath(const std::string& platform = kIPhonePlatform) const;
    std::string deviceTypesPath(const std::string& platform = kIPhonePlatform) const;
    // The layout the following device types and resources are written in.
    void setLayout(Layout layout) { layout_ = layout; }

    // Writes <device types>/<name>.simdevicetype/Contents/Resources/profile.plist from a JSON
    // object (any keys: "mainScreenWidth", "framebufferMask" ...; JSON integers stay integers).
    // Returns the profile's path; throws when python3 could not write it.
    std::string addDeviceType(const std::string& name, const std::string& profileJSON,
                              Format format = Format::xml, const std::string& platform = kIPhonePlatform);
    // A profile with "mainScreenWidth", "mainScreenHeight" and "mainScreenScale".
    std::string addDeviceType(const std::string& name, double width, double height, double scale = 2,
                              Format format = Format::xml, const std::string& platform = kIPhonePlatform);
    // A further file in the device type's Resources folder (a framebuffer mask ...).
    std::string addResource(const std::string& deviceType, const std::string& fileName,
                            const plat::Data& bytes, const std::string& platform = kIPhonePlatform);

    // The Simulator as a running process of this installation.
    plat::RunningApplication runningSimulator(pid_t pid) const;

private:
    std::string resourcesPath(const std::string& deviceType, const std::string& platform) const;
    std::string root_;
    std::string bundleVersion_;
    Layout layout_ = Layout::developerLibrary;
};

}  // namespace orvtest::desktop
