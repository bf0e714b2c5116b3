/*
 * Builds the About panel in code and runs its two buttons. registerNib files loadAboutNib under
 * the controller's nib name; that function makes the views and hands them to the controller, and
 * loadWindow later fills in the texts and raises the panel. The License button takes the bundled
 * text, puts the current year into it, writes the result to a temporary folder and passes that
 * copy to the Workspace. One controller, made by shared(), serves the whole process.
 */
#include "shell/AboutController.h"

#include <sys/stat.h>

#include <ctime>

#include "clock/Clock.h"
#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "reporting/Reporting.h"
#include "service/ServiceConfiguration.h"
#include "shell/ShellHooks.h"
#include "browser/BrowserHost.h"
#include "ui/Workspace.h"
#include "utilities/AppIdentity.h"

namespace mirelo {

namespace {

constexpr int kAboutFirstYear = 2016;
// A licence larger than this is not ours.
constexpr std::size_t kMaxLicenseBytes = 4 * 1024 * 1024;

std::shared_ptr<plat::TextField> aboutLabel(plat::Rect frame, double size) {
    auto label = plat::TextField::label("", frame);
    label->setAlignment(plat::TextAlignment::Center);
    label->setFont(plat::Font::systemFont(size));
    label->setTextColor(plat::Color::black());
    return label;
}

// The owner must be an AboutController: for any other object nothing is built and the list of
// top-level objects is empty.
std::vector<plat::ObjectPtr> loadAboutNib(const plat::ObjectPtr& owner) {
    auto controller = std::dynamic_pointer_cast<AboutController>(owner);
    if (!controller) return {};
    // As much room above the version as below the buttons.
    auto panel = std::make_shared<plat::Panel>(plat::Rect(0, 0, 320, 166),
                                               plat::WindowStyle::Titled | plat::WindowStyle::Closable);
    panel->setTitle("About Orvelt");
    auto content = panel->contentView();
    // Frames count from the bottom left. The version's top edge is at 120 + 22 = 142, which leaves
    // 24 of the panel's 166 above it, the same as the 24 below the buttons.
    auto version = aboutLabel(plat::Rect(20, 120, 280, 22), 13);
    // Two lines: the copyright line is wider than the panel at this size.
    auto copyright = aboutLabel(plat::Rect(20, 70, 280, 34), 11);
    copyright->setLineBreakMode(plat::LineBreakMode::WordWrapping);
    copyright->setPreferredMaxLayoutWidth(280);
    // The two buttons sit evenly in the 320 of width: 40 to 150 and 170 to 280, with 20 between
    // them and 40 at either side.
    auto license = std::make_shared<plat::Button>(plat::Rect(40, 24, 110, 28), "License");
    auto close = std::make_shared<plat::Button>(plat::Rect(170, 24, 110, 28), "Close");
    for (const auto& view : std::initializer_list<plat::ViewPtr>{version, copyright, license, close})
        content->addSubview(view);
    license->setTargetAction(controller, &AboutController::licenseAction);
    close->setTargetAction(controller, &AboutController::closeAction);
    // The panel is held strongly, the labels and buttons only weakly: they live as long as the
    // content view they were added to.
    controller->aboutPanel = panel;
    controller->versionLabel = version;
    controller->copyrightLabel = copyright;
    controller->closeButton = close;
    controller->licenseButton = license;
    controller->setWindow(panel);
    return {panel};
}

}  // namespace

void AboutController::registerNib() { plat::Nib::registerNib(kNibName, loadAboutNib); }

std::shared_ptr<AboutController> AboutController::shared() {
    // Never destroyed: its panel must not outlive the application object at exit.
    static auto* instance = [] {
        // An existing registration is kept; this one serves a caller that asks for the window
        // before registerNib has run.
        if (!plat::Nib::exists(kNibName)) registerNib();
        return new std::shared_ptr<AboutController>(std::make_shared<AboutController>());
    }();
    return *instance;
}

AboutController::AboutController() { setWindowNibName(kNibName); }

int AboutController::currentYear() {
    std::time_t now = std::time_t(plat::clock().now());
    std::tm local{};
    if (!localtime_r(&now, &local)) return kAboutFirstYear;
    // tm_year counts from 1900, so a stored 124 means 2024.
    return local.tm_year + 1900;
}

void AboutController::loadWindow() {
    if (auto window = plat::WindowController::window()) window->setIdentifier(std::string(kReverseDomainPrefix) + ".AboutController");
    if (auto label = copyrightLabel.lock())
        label->setStringValue("Copyright © " + std::to_string(kAboutFirstYear) + "–" + std::to_string(currentYear()) +
                              " Orvelt. All rights reserved.");
    if (auto label = versionLabel.lock())
        label->setStringValue("Version " + AppVersion::shortVersion() + " (Build " + AppVersion::build() + ")");
    if (!aboutPanel) return;
    aboutPanel->makeKeyAndOrderFront();
    // The status level keeps the panel above windows of the normal level, even when another of
    // them becomes key.
    aboutPanel->setLevel(plat::WindowLevel::Status);
    aboutPanel->center();
}

void AboutController::closeAction(const plat::ObjectPtr&) {
    if (aboutPanel) aboutPanel->close();
}

// The click is tracked before the file is looked for, so a failed attempt counts too. Each early
// return leaves the panel open and openedLicense_ at its previous value.
void AboutController::licenseAction(const plat::ObjectPtr&) {
    if (auto makeTracker = shellHooks().makeTracker)
        if (auto tracker = makeTracker()) tracker->track("reading-license-xc", std::nullopt, std::nullopt);
    plat::reporting::AnalyticsClient::shared().track("ReadLicense");
    auto bundle = plat::Bundle::main();
    auto path = bundle ? bundle->pathForResource(kLicenseResource, kLicenseType) : std::nullopt;
    if (!path) return;
    auto bytes = plat::fs::readRegularFile(*path, kMaxLicenseBytes);
    if (!bytes) {
        plat::log("The licence could not be read: " + *path);
        return;
    }
    std::string text(bytes->begin(), bytes->end());
    const std::string year = std::to_string(currentYear());
    // The search goes on after the inserted year, so replaced text is not scanned again. In
    // "2016-$YEAR" the mark is found at 5, its five characters become a four-digit year, and the
    // next search starts at 9.
    for (std::size_t at = text.find("$YEAR"); at != std::string::npos; at = text.find("$YEAR", at + year.size()))
        text.replace(at, 5, year);
    // The installed application stays as it is: the filled-in copy goes into a folder of its own.
    auto folder = plat::fs::makeTemporaryDirectory("orvelt-license");
    std::string copy = folder + "/License.rtf";
    // The folder is tested first: with an empty name the copy's path would be "/License.rtf", and
    // the short circuit keeps that from being written. Mode 0600 leaves the copy to its owner.
    if (folder.empty() || !plat::fs::writeAtomically(copy, std::string_view(text), 0600)) {
        plat::log("The licence could not be written: " + copy);
        return;
    }
    openedLicense_ = copy;
    plat::Workspace::shared().openFile(copy, "TextEdit");
    if (aboutPanel) aboutPanel->close();
}

}  // namespace mirelo
