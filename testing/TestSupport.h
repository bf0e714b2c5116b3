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

// Folder of the source tree and of the build, as CTest passes them.
std::string sourceDir();
std::string buildDir();
std::string bundleDir();

}  // namespace orvtest
