#pragma once
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "foundation/Value.h"

namespace plat {

// A bundle folder laid out as the platform's: <path>/Contents/Info.plist, Contents/Resources/.
class Bundle : public Object {
public:
    // The program's own bundle: the folder two levels above the executable's folder, or the
    // folder named by ORV_BUNDLE_DIR when set. Tests may replace it.
    static std::shared_ptr<Bundle> main();
    static void setMain(std::shared_ptr<Bundle> bundle);
    // Nothing when no folder exists at the path; a folder without a readable Info.plist has an
    // empty information dictionary.
    static std::shared_ptr<Bundle> open(const std::string& path);
    // A bundle with no folder, holding the given dictionary (tests, simulated applications).
    static std::shared_ptr<Bundle> withInfo(Dictionary info, std::string path = {});

    std::string className() const override { return "Bundle"; }
    const std::string& bundlePath() const { return path_; }
    std::string resourcePath() const;
    std::string frameworksPath() const;
    const Dictionary& infoDictionary() const { return info_; }
    Value objectForInfoDictionaryKey(const std::string& key) const;
    std::optional<std::string> bundleIdentifier() const;
    // Path of Resources/<name>.<ext> when the file exists.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& ext) const;

private:
    std::string path_;
    Dictionary info_;
};

// A running process as the platform describes it.
struct RunningApplication {
    pid_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> bundleURL;  // path of its bundle folder
    std::optional<std::string> localizedName;
    // Path of the program the process runs (inside its bundle for an application).
    std::optional<std::string> executableURL;
    bool active = false;
    // A bundle supplied directly (simulated applications), consulted before bundleURL.
    std::shared_ptr<Bundle> bundle;
};

}  // namespace plat
