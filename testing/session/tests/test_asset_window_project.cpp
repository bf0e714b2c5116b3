// The main window's asset import window works on the project open in the plugin's Xcode window:
// the demo project, found on each Xcode release's own role path, gives the window its catalog.
#include <gtest/gtest.h>

#include "assets/import/ORVAssetController.h"
#include "assets/import/XCAssetsService.h"
#include "foundation/Process.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltViewController.h"
#include "testing/TestSupport.h"
#include "testing/session/DesktopSession.h"
#include "ui/Window.h"

// Lays the demo project out once in a temporary home, then starts a desktop session for each Xcode
// release in turn. In each, the project's path goes in at the workspace's split group and is
// followed through the plugin and its main window to the asset controller, whose project paths
// must yield the demo's one catalog. A failed ASSERT ends the whole test, so the releases after it
// are not tried.
TEST(AssetWindowProject, TheMainWindowsAssetWindowHasTheOpenProjectsCatalogInEveryXcodeRelease) {
    orvtest::TempHome home;
    const std::string project = home.path() + "/Demo";
    auto laid = plat::runProcess("/usr/bin/python3", {orvtest::sourceDir() + "/testing/session/make_demo_project.py", project});
    ASSERT_TRUE(laid && laid->exitStatus == 0);
    for (const auto& version : orvtest::desktop::XcodeReleaseFixture::versions()) {
        SCOPED_TRACE(version);
        orvtest::DesktopSession::Options options;
        options.xcode = version;
        // Destroyed at the end of each pass, before the next release's session starts.
        orvtest::DesktopSession session(options);
        ASSERT_TRUE(session.ready()) << session.failure();
        // Set before the main window opens, so the project is already there when the window is
        // built.
        session.xcode(0).workspaceSplitGroup->set("AXFilename", project + "/Demo.xcodeproj");
        ASSERT_TRUE(session.openMainWindow(0));
        auto plugin = session.plugins().at(0);
        auto window = plugin->existingWindowController();
        ASSERT_TRUE(window);
        auto content = std::dynamic_pointer_cast<mirelo::OrveltViewController>(window->contentViewController());
        ASSERT_TRUE(content);
        auto assets = std::dynamic_pointer_cast<mirelo::ORVAssetController>(content->assetController());
        ASSERT_TRUE(assets);
        ASSERT_TRUE(assets->ideService) << "the window has no Xcode workspace to look in";
        // Compares pointers: the window must share the plugin's own service object, not hold an
        // equal one.
        EXPECT_EQ(std::dynamic_pointer_cast<plat::Object>(assets->ideService), plugin->ideService());
        auto catalogs = mirelo::ORVXCAssetsService::catalogs(assets->ideService->projectPaths());
        ASSERT_EQ(catalogs.size(), 1u);
        EXPECT_EQ(catalogs[0]->path, project + "/Demo/Assets.xcassets");
        EXPECT_EQ(catalogs[0]->name, "Demo - Assets.xcassets");
        ASSERT_EQ(catalogs[0]->assets.size(), 1u);
    }
}
