#pragma once
// The About window: version and build, a copyright line, a close button and the licence, which
// opens in TextEdit with the current year filled in. One for the whole application.
#include <memory>
#include <optional>
#include <string>

#include "ui/Controls.h"
#include "ui/Window.h"

namespace mirelo {

class AboutController final : public plat::WindowController {
public:
    static constexpr const char* kNibName = "AboutController";
    static constexpr const char* kLicenseResource = "License";
    static constexpr const char* kLicenseType = "rtf";

    // Made on first use and kept for the life of the process (main thread).
    static std::shared_ptr<AboutController> shared();
    AboutController();
    std::string className() const override { return "AboutController"; }

    std::shared_ptr<plat::Panel> aboutPanel;
    std::weak_ptr<plat::TextField> versionLabel;
    std::weak_ptr<plat::TextField> copyrightLabel;
    std::weak_ptr<plat::Button> closeButton;
    std::weak_ptr<plat::Button> licenseButton;

    // Runs once, when the window is first needed: fills the labels and raises the panel.
    void windowDidLoad() override { loadWindow(); }
    void loadWindow();
    void closeAction(const plat::ObjectPtr& sender);
    void licenseAction(const plat::ObjectPtr& sender);

    // The filled-in copy opened last (tests).
    const std::optional<std::string>& openedLicense() const { return openedLicense_; }

    // The year of the user's calendar now.
    static int currentYear();
    // Registers the window's layout; the application does it at start.
    static void registerNib();

private:
    std::optional<std::string> openedLicense_;
};

}  // namespace mirelo
