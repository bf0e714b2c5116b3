#pragma once
#include <string>

namespace orvtest {

// Points HOME at a new empty folder for the life of the object, then restores it and removes the
// folder.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Folders of the source tree, the build and the application bundle of this build.
std::string sourceDir();
std::string buildDir();
std::string bundleDir();

}  // namespace orvtest
