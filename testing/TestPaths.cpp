// Where this clone's sources and build are. Kept in a file of its own: the paths differ from clone
// to clone, and only this file need then be compiled again.
#include "testing/TestSupport.h"

namespace orvtest {

std::string sourceDir() { return ORV_SOURCE_DIR; }
std::string buildDir() { return ORV_BUILD_DIR; }
std::string bundleDir() { return ORV_BUNDLE_DIR; }

}  // namespace orvtest
