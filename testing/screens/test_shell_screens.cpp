// The shell's small windows as a user sees them: the About panel, an alert and the progress alert,
// each rendered while it is shown and read back from its picture.
#include <gtest/gtest.h>

#include <functional>

#include "dispatch/Dispatch.h"
#include "runtime/Progress.h"
#include "shell/AboutController.h"
#include "shell/MireloPlugin.h"
#include "common/ORVAlertService.h"
#include "common/ProgressDialogs.h"
#include "shell/tests/ContentFixture.h"
#include "testing/screens/ScreenPicture.h"
#include "ui/Alert.h"
#include "ui/Controls.h"

using namespace mirelo;
using orvtest::DesktopSession;
using orvtest::reads;
using orvtest::ScreenPicture;

namespace {

// Answers each alert with its last button after `look` has seen it shown.
class LookingPresenter : public plat::ModalPresenter {
public:
    explicit LookingPresenter(std::function<void(const plat::PresentedModal&)> look) : look_(std::move(look)) {}
    // The count goes up before `look_` runs, so it still records the showing when a failed ASSERT
    // in the callback returns early: such an ASSERT leaves only the lambda, and the alert is
    // answered all the same. With buttons "OK" and "Cancel" the answer is "Cancel"; with no
    // buttons it is an empty title.
    plat::ModalAnswer present(const plat::PresentedModal& modal) override {
        ++shown;
        look_(modal);
        return {modal.buttons.empty() ? std::string() : modal.buttons.back(), {}, false};
    }
    int shown = 0;

private:
    std::function<void(const plat::PresentedModal&)> look_;
};

// Installs the presenter for the scope's lifetime. The destructor sets the current presenter to
// null and does not bring back an earlier one, so two scopes must not be nested. Locals the
// callback captures by reference are declared before the scope, so that they outlive it.
struct PresenterScope {
    std::shared_ptr<LookingPresenter> presenter;
    explicit PresenterScope(std::function<void(const plat::PresentedModal&)> look)
        : presenter(std::make_shared<LookingPresenter>(std::move(look))) {
        plat::ModalPresenter::setCurrent(presenter);
    }
    ~PresenterScope() { plat::ModalPresenter::setCurrent(nullptr); }
};

}  // namespace

TEST(AboutScreen, TheAboutPanelShowsItsVersionAndItsButtons) {
    orvtest::ContentPagesScope pages;
    DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    session.plugins()[0]->aboutAction();
    auto panel = AboutController::shared()->aboutPanel;
    ASSERT_TRUE(panel && panel->isVisible());
    ScreenPicture picture(*panel, "about");
    ASSERT_TRUE(picture.ok());
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // entries that were found.
    EXPECT_EQ(picture.misplacedControls(), std::vector<std::string>{});
    auto text = picture.text();
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* word : {"Version 2.1", "305", "Copyright", "reserved", "License", "Close"}) EXPECT_TRUE(reads(text, word)) << *text;
    // No empty band at the top: as much room between the title bar and the version as under
    // the buttons.
    auto about = AboutController::shared();
    auto version = about->versionLabel.lock();
    auto close = about->closeButton.lock();
    ASSERT_TRUE(version && close);
    // Picture rects count down from the top of the whole window, title bar included, so the bar's
    // height is taken off the upper gap. With a 28 point bar and the version starting at 48, the
    // gap above is 20.
    const double titleBar = panel->frame().height() - panel->contentRectForFrameRect(panel->frame()).height();
    const double above = picture.rectOf(*version).minY() - titleBar;
    const double below = panel->frame().height() - picture.rectOf(*close).maxY();
    EXPECT_NEAR(above, below, 4) << above << " above the version, " << below << " under the buttons";
}

TEST(AlertScreen, AnAlertShowsItsIconTitleMessageAndButtonsInsideItsPanel) {
    DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    // Filled inside the callback, since the picture is taken while the alert is being presented.
    // It stays empty if an ASSERT there returns early, and the check after the call then fails the
    // test.
    std::optional<std::string> text;
    PresenterScope scope([&](const plat::PresentedModal& modal) {
        auto window = modal.window.lock();
        ASSERT_TRUE(window);
        ScreenPicture picture(*window, "alert");
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture.misplacedControls(), std::vector<std::string>{});
        // The logo at the top left.
        EXPECT_FALSE(picture.oneColour(plat::Rect(20, 20 + plat::Window::kTitleBarHeight, 64, 64)));
        text = picture.text();
    });
    long response = 0;
    // No title is passed here, yet "Orvelt Plugin" is expected in the picture below. The response
    // is checked straight after the call, so the handler must have run by the time it returns.
    ORVAlertService::showAlert(std::nullopt, "Are you sure you want to logout?", nullptr, plat::AlertStyle::Informational,
                               {"OK", "Cancel"}, false, [&](long r) { response = r; });
    EXPECT_EQ(scope.presenter->shown, 1);
    // Alert responses count from 1000 for the first button, so "Cancel", the second and last,
    // gives 1001.
    EXPECT_EQ(response, 1001);
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* word : {"Orvelt Plugin", "logout?", "OK", "Cancel"}) EXPECT_TRUE(reads(text, word)) << *text;
}

TEST(ProgressAlertScreen, TheProgressAlertShowsItsDescriptionBarAndCancel) {
    DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    auto progress = std::make_shared<plat::Progress>(100);
    progress->setLocalizedDescription("Downloading the new version");
    // 50 of 100 units leaves the bar part filled and part empty, which the check for more than one
    // colour relies on.
    progress->setCompletedUnitCount(50);
    auto alert = NSProgressAlert::initWithProgress(progress);
    session.pump();
    std::optional<std::string> text;
    PresenterScope scope([&](const plat::PresentedModal& modal) {
        auto window = modal.window.lock();
        ASSERT_TRUE(window);
        ScreenPicture picture(*window, "progress-alert");
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(picture.misplacedControls(), std::vector<std::string>{});
        auto bar = alert->accessoryView();
        ASSERT_TRUE(bar);
        EXPECT_FALSE(picture.oneColour(picture.rectOf(*bar))) << "the bar half full";
        text = picture.text();
    });
    alert->runModal();
    EXPECT_EQ(scope.presenter->shown, 1);
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* word : {"Downloading", "Cancel"}) EXPECT_TRUE(reads(text, word)) << *text;
}
