/*
 * Lays out a throwaway Xcode folder on disk so that code reading Simulator bundles and device
 * profiles can run against real files. The constructor makes the temporary root, the Simulator
 * bundle and the default platform's folder; the add methods then create the folders they need
 * below it, and the destructor removes the whole tree. Paths are computed from the root on each
 * call, and those of device types also depend on the layout set at that moment. Failures to make
 * or write something are thrown as exceptions.
 */
#include "testing/desktop/FakeXcode.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "foundation/PropertyList.h"
#include "testing/desktop/SimulatedDesktop.h"

namespace orvtest::desktop {

namespace {

// Run with -c, so sys.argv[0] is "-c" and the arguments start at 1: the JSON text, the target
// path, then "binary" or anything else for XML.
const char* const kWriteProfile =
    "import json, plistlib, sys\n"
    "profile = json.loads(sys.argv[1])\n"
    "fmt = plistlib.FMT_BINARY if sys.argv[3] == 'binary' else plistlib.FMT_XML\n"
    "with open(sys.argv[2], 'wb') as f:\n"
    "    plistlib.dump(profile, f, fmt=fmt)\n";

// A failed creation is accepted when the path already exists, so several device types and
// resources can share their parent folders.
void makeFolder(const std::string& path) {
    if (!plat::fs::createDirectory(path, true, 0755) && !plat::fs::exists(path)) {
        throw std::runtime_error("cannot make " + path);
    }
}

// Names become parts of a path below the root. Rejecting one that is not a single component keeps
// writes inside the temporary folder.
void checkComponent(const std::string& name) {
    if (!plat::fs::isSafePathComponent(name)) throw std::invalid_argument("not one path component: " + name);
}

// Integral values as JSON integers, others as reals.
std::string jsonNumber(double v) {
    // The form decides the type in the property list: 750 is written "750" and read by Python as
    // an integer, 2.5 stays "2.5" and becomes a real. Seventeen significant digits let a double
    // survive the trip through text unchanged.
    char text[64];
    if (std::nearbyint(v) == v && std::fabs(v) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", v);
    } else {
        std::snprintf(text, sizeof text, "%.17g", v);
    }
    return text;
}

}  // namespace

FakeXcode::FakeXcode(std::string simulatorBundleVersion)
    : root_(plat::fs::makeTemporaryDirectory("fake-xcode")),
      bundleVersion_(std::move(simulatorBundleVersion)) {
    // Contents must exist before Info.plist can be written into it.
    makeFolder(simulatorPath() + "/Contents");
    auto info = plat::plist::xml(plat::Dictionary{{"CFBundleIdentifier", "com.apple.iphonesimulator"},
                                                  {"CFBundleName", "Simulator"},
                                                  {"CFBundleShortVersionString", "10.0"},
                                                  {"CFBundleVersion", bundleVersion_}});
    if (!info || !plat::fs::writeAtomically(simulatorPath() + "/Contents/Info.plist", *info, 0644)) {
        throw std::runtime_error("cannot write the Simulator's Info.plist");
    }
    makeFolder(platformPath());
}

FakeXcode::~FakeXcode() { plat::fs::removeItem(root_); }

std::string FakeXcode::developerPath() const { return root_ + "/Xcode.app/Contents/Developer"; }
std::string FakeXcode::simulatorPath() const { return developerPath() + "/Applications/Simulator.app"; }

std::string FakeXcode::platformPath(const std::string& platform) const {
    checkComponent(platform);
    return developerPath() + "/Platforms/" + platform;
}

std::string FakeXcode::deviceTypesPath(const std::string& platform) const {
    // The layout is read on each call. Changing it moves nothing already written, so call
    // setLayout before adding the device types it is meant for.
    return platformPath(platform) + (layout_ == Layout::developerLibrary ? "/Developer/Library" : "/Library/Developer") +
           "/CoreSimulator/Profiles/DeviceTypes";
}

std::string FakeXcode::resourcesPath(const std::string& deviceType, const std::string& platform) const {
    // The name is checked with its suffix on, as that is the folder name actually used; the
    // platform is checked by platformPath.
    std::string name = deviceType + ".simdevicetype";
    checkComponent(name);
    return deviceTypesPath(platform) + "/" + name + "/Contents/Resources";
}

std::string FakeXcode::addDeviceType(const std::string& name, const std::string& profileJSON, Format format,
                                     const std::string& platform) {
    std::string folder = resourcesPath(name, platform);
    makeFolder(folder);
    std::string path = folder + "/profile.plist";
    // The JSON travels as one process argument and needs no quoting. Text that is not valid JSON
    // makes Python exit with an error, which ends up in the exception below.
    auto run = plat::runProcess(
        python(), {"-c", kWriteProfile, profileJSON, path, format == Format::binary ? "binary" : "xml"});
    if (!run || run->exitStatus != 0) {
        throw std::runtime_error("python3 could not write " + path + ": " +
                                 (run ? run->errorOutput : "not started"));
    }
    return path;
}

std::string FakeXcode::addDeviceType(const std::string& name, double width, double height, double scale,
                                     Format format, const std::string& platform) {
    // A width of 375, height of 812 and scale of 3 give {"mainScreenWidth": 375,
    // "mainScreenHeight": 812, "mainScreenScale": 3}, all integers.
    return addDeviceType(name,
                         "{\"mainScreenWidth\": " + jsonNumber(width) + ", \"mainScreenHeight\": " +
                             jsonNumber(height) + ", \"mainScreenScale\": " + jsonNumber(scale) + "}",
                         format, platform);
}

std::string FakeXcode::addResource(const std::string& deviceType, const std::string& fileName,
                                   const plat::Data& bytes, const std::string& platform) {
    checkComponent(fileName);
    std::string folder = resourcesPath(deviceType, platform);
    // Making the folder here lets a resource be added before the device type's profile, or without
    // one.
    makeFolder(folder);
    std::string path = folder + "/" + fileName;
    if (!plat::fs::writeAtomically(path, bytes, 0644)) throw std::runtime_error("cannot write " + path);
    return path;
}

// Fills in a record and starts no process: the pid is the caller's choice. The bundle is opened
// from disk, so its version is the one the constructor wrote.
plat::RunningApplication FakeXcode::runningSimulator(pid_t pid) const {
    plat::RunningApplication app;
    app.processIdentifier = pid;
    app.bundleIdentifier = "com.apple.iphonesimulator";
    app.bundleURL = simulatorPath();
    app.localizedName = "Simulator";
    app.bundle = plat::Bundle::open(simulatorPath());
    return app;
}

}  // namespace orvtest::desktop
