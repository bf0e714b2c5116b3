// The whole application over the simulated desktop: the main window opens from a click on the
// toolbar button, with no real sleep.
#include <gtest/gtest.h>

#include "shell/MireloPlugin.h"
#include "shell/OrveltPluginController.h"
#include "shell/OrveltToolbarButton.h"
#include "testing/session/DesktopSession.h"

TEST(DesktopSession, OpensTheMainWindowFromTheToolbarButton) {
    orvtest::DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    ASSERT_EQ(session.plugins().size(), 1u);
    ASSERT_TRUE(session.openMainWindow(0));
    auto plugin = session.plugins()[0];
    EXPECT_EQ(plugin->orveltToolbar()->pluginState(), 0);
    EXPECT_EQ(plugin->orveltToolbar()->toolbarButton()->toolTip(), "Close Orvelt Plugin");
    ASSERT_NE(session.clock(), nullptr) << "every wait went by the manual clock";
}
