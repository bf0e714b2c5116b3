// The project summary in a plugin window: the design list makes it from its nib, the window's
// content controller is its delegate, a changed project reaches it, and its fonts button opens the
// window's own font import window on the window's Xcode workspace.
#include <gtest/gtest.h>

#include "assets/fonts/FontsViewController.h"
#include "assets/library/ProjectSummaryViewController.h"
#include "browser/BundleManagerController.h"
#include "dispatch/Dispatch.h"
#include "shell/MireloPlugin.h"
#include "shell/tests/ContentFixture.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

// Follows one font through the window: from the project into the summary, and from the summary's
// button into the font import window.
TEST(ProjectSummaryWindow, TheDesignListsSummaryOpensTheWindowsFontImportWindow) {
    // Declared before the session, so it is in force when the session makes its windows and ends
    // only after they are gone.
    orvtest::ContentPagesScope pages;
    DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    ASSERT_TRUE(session.openMainWindow(0));
    auto plugin = session.plugins()[0];
    auto content = orvtest::contentOf(plugin);
    ASSERT_TRUE(content);
    auto summary = std::dynamic_pointer_cast<ProjectSummaryViewController>(
        content->bundleManagerController()->projectSummaryViewController);
    ASSERT_TRUE(summary) << "the design list makes the summary from its nib";
    // The cast to the delegate's base type matters: a base part can lie at another address than
    // the whole object, and the two raw pointers are compared.
    EXPECT_EQ(summary->delegate.lock().get(), static_cast<ProjectSummaryDelegate*>(content.get()));

    auto project = std::make_shared<MireloProjectItem>("p1", std::nullopt, "Project", std::string("ios"),
                                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt);
    auto font = std::make_shared<FontItem>();
    font->originalName = "Inter";
    font->originalStyle = "Regular";
    project->fonts = std::optional<std::vector<FontItemPtr>>({font});
    // The project goes in through the content controller and not straight to the summary, so this
    // checks the passing on as well.
    content->updateProject(project);
    EXPECT_EQ(summary->fontsLabel.lock()->stringValue(), "Fonts");
    EXPECT_EQ(summary->projectFonts, std::vector<FontItemPtr>{font});

    auto window = std::dynamic_pointer_cast<FontsViewController>(content->fontsViewController());
    ASSERT_TRUE(window) << "without another registered, the application's own font import window";
    EXPECT_EQ(window->ideService, std::dynamic_pointer_cast<ORVIDEService>(plugin->ideService()));
    // Queued before the click, so that the cancel is already waiting on the main queue when the
    // button opens the window. The capture by value keeps the window controller alive until it has
    // run.
    plat::DispatchQueue::main()->async([window] { window->actionCancel(nullptr); });
    summary->fontsImportButton.lock()->performClick();
    // The button hands over the project's own font items: the same pointer is expected, not an
    // equal copy.
    EXPECT_EQ(window->dataSource, std::vector<FontItemPtr>{font});
    EXPECT_FALSE(window->brandbook);
}

}  // namespace
