/*
 * Puts a design list into a borderless window, connects it to recorders and lets it appear, so
 * that each test starts from a list that already listens to its notifications. Tests build designs
 * with design(), hand them over with show() and read the resulting order with ids(). Work posted
 * to the run loop is drained before and after each test.
 */
#pragma once
// A design list in a window on the designs page, with a recorded host; its notification handlers
// count their calls.
#include <gtest/gtest.h>

#include <atomic>

#include "browser/BundleManagerController.h"
#include "browser/tests/BrowserRecorders.h"
#include "dispatch/Dispatch.h"
#include "graphics/Image.h"
#include "ui/Window.h"

namespace browsertest {

struct CountingDesignList : BundleManagerController {
    // Atomic, so the counts hold even if a handler runs on another thread. Each override counts
    // first and then does the real work.
    std::atomic<int> frames{0}, downloads{0}, database{0};
    void frameDidChange() override {
        ++frames;
        BundleManagerController::frameDidChange();
    }
    void bundleDownloadedNotification() override {
        ++downloads;
        BundleManagerController::bundleDownloadedNotification();
    }
    void refreshBundlesFromDatabase() override {
        ++database;
        BundleManagerController::refreshBundlesFromDatabase();
    }
};

// The id and the date each fill two fields of the item, so those pairs cannot differ.
inline MireloBundleItemPtr design(const std::string& id, std::optional<std::string> name,
                                  std::optional<std::string> date = std::nullopt,
                                  std::optional<std::string> prefix = std::nullopt) {
    return std::make_shared<MireloBundleItem>(id, std::move(name), id, std::nullopt, std::nullopt, std::nullopt, "1",
                                              date, date, std::move(prefix), "ready", std::nullopt);
}

inline std::vector<std::string> ids(const std::optional<std::vector<MireloBundleItemPtr>>& designs) {
    std::vector<std::string> out;
    // A missing list reads like an empty one, and a design without an id shows as "?".
    for (const auto& d : designs.value_or(std::vector<MireloBundleItemPtr>{})) out.push_back(d->id.get().value_or("?"));
    return out;
}

// A plain grey picture, the list's "placeholder".
inline plat::Image placeholderImage() {
    static plat::Image image = plat::Image::blank(plat::Size{10, 10});
    return image;
}

class DesignListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the list is used, because what a state shows depends on the panel's page.
        recorders.content->panel->current = ControlPanelState::designs;
        list = std::make_shared<CountingDesignList>();
        list->host = recorders.host();
        list->host.imageNamed = [](const std::string& name) -> std::optional<plat::Image> {
            if (name == "placeholder") return placeholderImage();
            return std::nullopt;
        };
        list->view();
        // The list is the window's embedded page.
        window->setContentView(page);
        page->addSubview(list->view());
        list->view()->setFrame(plat::Rect(0, 0, 600, 600));
        // Registers the notification handlers; coming after setFrame, it leaves the counts at
        // zero.
        list->viewWillAppear();
        plat::RunLoop::drain();
    }
    // Runs what the test left queued while the list and recorders still exist.
    void TearDown() override { plat::RunLoop::drain(); }

    void show(std::vector<MireloBundleItemPtr> designs) {
        list->mireloBundlesList = std::make_shared<MireloBundleCollection>(std::move(designs));
        // Dropped along with the old list, so no earlier filter result is shown for the new
        // designs.
        list->mireloBundlesSearchArray.reset();
        list->bundlesTable()->reloadData();
    }
    void setWidth(double width) { list->view()->setFrame(plat::Rect(0, 0, width, 600)); }
    std::string label() const { return list->loadingLabel->stringValue(); }
    bool is(BrowserUIState::Case c) const { return list->uiState() && list->uiState()->is(c); }

    // Declared first and so destroyed last, after the fixture has let go of the list and window.
    RecordingHost recorders;
    std::shared_ptr<plat::Window> window =
        std::make_shared<plat::Window>(plat::Rect(0, 0, 600, 600), plat::WindowStyle::Borderless);
    std::shared_ptr<plat::View> page = std::make_shared<plat::View>(plat::Rect(0, 0, 600, 600));
    std::shared_ptr<CountingDesignList> list;
};

}  // namespace browsertest
