#pragma once
// A desktop session with the main window of each plugin open, its content controller and control
// panel at hand, and stand-ins for the pages whose owners register them later.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/BrowserHost.h"
#include "cache/ContentPages.h"
#include "foundation/Bundle.h"
#include "service/ServiceConfiguration.h"
#include "shell/ControlPanelController.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltViewController.h"
#include "shell/ShellHooks.h"
#include "testing/session/DesktopSession.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace orvtest {

// A sign-in page with its status line.
class RecordedSignInPage : public plat::ViewController, public mirelo::SignInPage {
public:
    std::string className() const override { return "RecordedSignInPage"; }
    void setContentController(const std::shared_ptr<mirelo::SignInContentController>& controller) override {
        content = std::dynamic_pointer_cast<mirelo::OrveltViewController>(controller);
    }
    std::shared_ptr<plat::TextField> statusText() const override { return status; }
    std::weak_ptr<mirelo::OrveltViewController> content;
    std::shared_ptr<plat::TextField> status = std::make_shared<plat::TextField>();
};

// Usage events of the service's tracker.
struct RecordedTracker : mirelo::BrowserTracker {
    std::vector<std::string> events;
    void track(const std::string& event, const std::optional<std::string>&, const std::optional<std::string>&) override {
        events.push_back(event);
    }
};

// Registers the recorded pages and tracker for the fixture's life.
struct ContentPagesScope {
    std::shared_ptr<RecordedTracker> tracker = std::make_shared<RecordedTracker>();
    ContentPagesScope() {
        plat::Storyboard::registerController(mirelo::kMainStoryboard, mirelo::kLoginPageIdentifier,
                                             [] { return std::make_shared<RecordedSignInPage>(); });
        plat::Storyboard::registerInitialController(mirelo::kWelcomePageFile,
                                                    [] { return std::make_shared<RecordedSignInPage>(); });
        auto recorded = tracker;
        mirelo::shellHooks().makeTracker = [recorded] { return std::static_pointer_cast<mirelo::BrowserTracker>(recorded); };
    }
    ~ContentPagesScope() {
        plat::Storyboard::unregisterStoryboard(mirelo::kMainStoryboard);
        plat::Storyboard::unregisterStoryboard(mirelo::kWelcomePageFile);
        mirelo::shellHooks().makeTracker = nullptr;
    }
};

// Requests of the services go under the stand-in's "/api", and token requests carry a client
// secret (the session's bundle names neither; the stand-in takes any secret).
inline void useServiceAPIPath() {
    auto bundle = plat::Bundle::main();
    auto info = bundle ? bundle->infoDictionary() : plat::Dictionary{};
    info["OrveltAPIBaseURL"] = plat::Value("/api");
    info["OrveltClientSecret"] = plat::Value("stand-in");
    plat::Bundle::setMain(plat::Bundle::withInfo(info, bundle ? bundle->bundlePath() : ""));
    mirelo::ServiceAddress::reset();
}

// A session on the system clock, for tests that wait on the service's replies: under load other
// threads' waits (the overlay's Accessibility retries) move a manual clock past requests' time-outs.
inline DesktopSession::Options onSystemClock() {
    DesktopSession::Options options;
    options.manualClock = false;
    return options;
}

inline std::shared_ptr<mirelo::OrveltViewController> contentOf(const std::shared_ptr<mirelo::MireloPlugin>& plugin) {
    auto window = plugin ? plugin->existingWindowController() : nullptr;
    return window ? std::dynamic_pointer_cast<mirelo::OrveltViewController>(window->contentViewController()) : nullptr;
}

// The page the content area shows.
inline std::shared_ptr<plat::ViewController> pageOf(const mirelo::OrveltViewController& content) {
    return content.children().empty() ? nullptr : content.children().front();
}

// Where the platform centres a window of that size on the screen.
inline plat::Point centredOrigin(plat::Size size) {
    auto probe = std::make_shared<plat::Window>(plat::Rect(0, 0, 10, 10), plat::WindowStyle::Borderless);
    probe->setFrame(plat::Rect(0, 0, size.width, size.height));
    probe->center();
    return probe->frame().origin;
}

}  // namespace orvtest
