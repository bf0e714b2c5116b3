#include "testing/TestSupport.h"

#include <cstdlib>

#include "foundation/Files.h"

namespace orvtest {

TempHome::TempHome() {
    if (const char* home = std::getenv("HOME")) {
        previous_ = home;
        hadPrevious_ = true;
    }
    path_ = plat::fs::makeTemporaryDirectory("orvelt-home");
    setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    if (hadPrevious_) {
        setenv("HOME", previous_.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    plat::fs::removeItem(path_);
}

std::string sourceDir() { return ORV_SOURCE_DIR; }
std::string buildDir() { return ORV_BUILD_DIR; }
std::string bundleDir() { return ORV_BUNDLE_DIR; }

}  // namespace orvtest
