// Paths taken apart as text.
#include <gtest/gtest.h>

#include <string>

#include "foundation/PathText.h"

namespace {

struct PathTextCase {
    const char* path;
    const char* last;
    const char* extension;
    const char* trimmed;
};

TEST(PathText, ComponentExtensionAndTrailingSlashesAsThePathMethodsTakeThem) {
    // Only a dot inside the last component, neither its first nor its last character, starts an
    // extension, so "a.d/b" has none. Trailing slashes count when the last component is taken, so
    // "/Assets.xcassets///" gives an empty one; trimming leaves one slash of "//".
    const PathTextCase cases[] = {
        {"/a/b/c.png", "c.png", "png", "/a/b/c.png"},
        {"name", "name", "", "name"},
        {"a/b.tar.gz", "b.tar.gz", "gz", "a/b.tar.gz"},
        {"a/.hidden", ".hidden", "", "a/.hidden"},
        {"a/b.", "b.", "", "a/b."},
        {"a.d/b", "b", "", "a.d/b"},
        {"/Assets.xcassets///", "", "", "/Assets.xcassets"},
        {"/", "", "", "/"},
        {"//", "", "", "/"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(plat::fs::lastPathComponent(c.path), c.last);
        EXPECT_EQ(plat::fs::pathExtension(c.path), c.extension);
        EXPECT_EQ(plat::fs::withoutTrailingSlashes(c.path), c.trimmed);
    }
}

}  // namespace
