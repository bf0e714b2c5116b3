// The About window: its texts, level and place, filled once per run; its picture read by
// ImageMagick; the licence opened as a filled-in copy while the bundle's file stays unchanged;
// the program's opener of such files, xdg-open, run without a shell.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "reporting/Reporting.h"
#include "shell/AboutController.h"
#include "shell/AccountHooks.h"
#include "shell/MireloPlugin.h"
#include "shell/tests/ContentFixture.h"
#include "testing/TestSupport.h"
#include "testing/session/DesktopSession.h"
#include "ui/Workspace.h"

using namespace mirelo;

namespace {

std::string sha256Of(const std::string& path) {
    auto result = plat::runProcess("/usr/bin/sha256sum", {path});
    return result && result->exitStatus == 0 ? result->output.substr(0, 64) : "(no sum)";
}

std::size_t yearOccurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// An environment variable set for the scope of a test, then put back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (previous_) ::setenv(name_, previous_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

}  // namespace

TEST(AboutWindow, FilledOnceRaisedCentredAndTheLicenceOpensAsAFilledCopy) {
    orvtest::ContentPagesScope pages;
    orvtest::DesktopSession session(orvtest::onSystemClock());
    ASSERT_TRUE(session.ready()) << session.failure();
    orvtest::TempHome home;

    // The application's own licence ships in the bundle.
    auto built = plat::Bundle::main();
    ASSERT_TRUE(built && built->pathForResource("License", "rtf")) << "License.rtf in the bundle's resources";

    // A bundle whose licence names the year twice.
    const std::string bundlePath = home.path() + "/Orvelt.app";
    ASSERT_TRUE(plat::fs::createDirectory(bundlePath + "/Contents/Resources", true));
    const std::string license = bundlePath + "/Contents/Resources/License.rtf";
    ASSERT_TRUE(plat::fs::writeAtomically(license, std::string_view("{\\rtf1 (c) 2016-$YEAR, again $YEAR}"), 0644));
    const std::string sumBefore = sha256Of(license);
    plat::Bundle::setMain(plat::Bundle::withInfo(built->infoDictionary(), bundlePath));

    auto about = AboutController::shared();
    ASSERT_EQ(about, AboutController::shared());
    session.plugins()[0]->aboutAction();
    auto panel = about->aboutPanel;
    ASSERT_TRUE(panel);
    auto version = about->versionLabel.lock();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->stringValue(), "Version 2.1 (Build 305)");
    EXPECT_EQ(panel->identifier(), "io.orvelt.AboutController");
    EXPECT_EQ(panel->level(), plat::WindowLevel::Status);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isKeyWindow());
    auto copyright = about->copyrightLabel.lock();
    ASSERT_TRUE(copyright);
    const std::string thisYear = std::to_string(AboutController::currentYear());
    EXPECT_NE(copyright->stringValue().find("–" + thisYear + " "), std::string::npos) << copyright->stringValue();
    const plat::Rect centred = panel->frame();
    EXPECT_EQ(centred.origin, orvtest::centredOrigin(centred.size)) << "centred on the first show";
    EXPECT_NE(centred.origin, (plat::Point{0, 0}));

    // The picture: the panel's size, dark text inside the version label.
    const std::string png = home.path() + "/about.png";
    ASSERT_TRUE(panel->savePNG(png));
    auto size = plat::runProcess("/usr/bin/identify", {"-format", "%w %h", png});
    ASSERT_TRUE(size && size->exitStatus == 0);
    EXPECT_EQ(size->output, std::to_string(int(centred.width())) + " " + std::to_string(int(centred.height())));
    plat::Rect label = version->convertRectTo(version->bounds(), nullptr);
    const int top = int(centred.height() - label.maxY());
    const std::string crop = std::to_string(int(label.width())) + "x" + std::to_string(int(label.height())) + "+" +
                             std::to_string(int(label.minX())) + "+" + std::to_string(top);
    auto dark = plat::runProcess("/usr/bin/convert", {png, "-crop", crop, "+repage", "-colorspace", "Gray", "-format",
                                                      "%[fx:minima]", "info:"});
    ASSERT_TRUE(dark && dark->exitStatus == 0) << (dark ? dark->errorOutput : "no ImageMagick");
    EXPECT_LT(std::stod(dark->output), 0.35) << "dark text inside " << crop;

    // Closed, moved and opened again: neither refilled nor centred again.
    about->closeAction(nullptr);
    EXPECT_FALSE(panel->isVisible());
    version->setStringValue("changed");
    panel->setFrameOrigin(plat::Point{10, 10});
    session.plugins()[0]->aboutAction();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(version->stringValue(), "changed");
    EXPECT_EQ(panel->frame().origin, (plat::Point{10, 10}));

    // A licence that cannot be read (larger than any licence of ours), or a copy that cannot be
    // written: the reason is logged, nothing is opened and the panel stays.
    auto& analytics = plat::reporting::AnalyticsClient::shared();
    analytics.reset();
    analytics.start("about-test");
    const std::string licenseText = plat::fs::readText(license).value_or("");
    const std::string oversized(4 * 1024 * 1024 + 1, 'x');
    ASSERT_TRUE(plat::fs::writeAtomically(license, std::string_view(oversized), 0644));
    for (bool unreadable : {true, false}) {
        SCOPED_TRACE(unreadable ? "unreadable" : "unwritable");
        std::optional<ScopedEnvironment> nowhere;
        if (!unreadable) {
            ASSERT_TRUE(plat::fs::writeAtomically(license, std::string_view(licenseText), 0644));
            nowhere.emplace("TMPDIR", home.path() + "/no such folder");
        }
        plat::LogCapture log;
        plat::Workspace::shared().clearRecorded();
        about->licenseAction(nullptr);
        EXPECT_TRUE(log.contains(unreadable ? "The licence could not be read: " + license
                                            : "The licence could not be written"))
            << log.text();
        EXPECT_TRUE(plat::Workspace::shared().recorded().empty());
        EXPECT_TRUE(panel->isVisible());
    }
    EXPECT_EQ(std::count(pages.tracker->events.begin(), pages.tracker->events.end(), "reading-license-xc"), 2);
    const auto tracked = analytics.trackedEvents();
    EXPECT_EQ(std::count(tracked.begin(), tracked.end(), "ReadLicense"), 2);
    analytics.reset();

    plat::Workspace::shared().clearRecorded();
    about->licenseAction(nullptr);
    ASSERT_TRUE(about->openedLicense());
    const std::string copy = *about->openedLicense();
    EXPECT_NE(copy, license);
    auto calls = plat::Workspace::shared().recorded();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (plat::Workspace::Call{"openFile", {copy, "TextEdit"}}));
    const std::string text = plat::fs::readText(copy).value_or("");
    const std::string year = std::to_string(AboutController::currentYear());
    EXPECT_EQ(yearOccurrences(text, year), 2u) << text;
    EXPECT_EQ(yearOccurrences(text, "$YEAR"), 0u) << text;
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(copy.substr(0, copy.rfind('/')).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a folder of its own, owner only";
    EXPECT_EQ(sha256Of(license), sumBefore) << "the bundle's licence is unchanged";
    EXPECT_FALSE(panel->isVisible()) << "the panel closes once the licence is open";
    plat::fs::removeItem(copy.substr(0, copy.rfind('/')));

    // Without a licence in the bundle nothing is opened.
    plat::fs::removeItem(license);
    plat::Workspace::shared().clearRecorded();
    about->licenseAction(nullptr);
    EXPECT_TRUE(plat::Workspace::shared().recorded().empty());
    plat::Bundle::setMain(built);
}

// The program hands the files it opens in "TextEdit" to xdg-open, the path as its one argument:
// blanks, quotes, ";", "$(...)" and back quotes reach it unchanged and nothing interprets them.
TEST(DesktopFileOpener, XdgOpenGetsThePathAsItsOneArgumentAndNoShellRuns) {
    orvtest::TempHome home;
    const std::string bin = home.path() + "/bin", record = home.path() + "/opened.txt";
    ASSERT_TRUE(plat::fs::createDirectory(bin, true));
    // The stand-in for xdg-open writes how many arguments it got, then the first.
    const std::string stub = "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" + record + ".part'\nprintf '%s' \"$1\" >> '" + record +
                             ".part'\nmv '" + record + ".part' '" + record + "'\n";
    ASSERT_TRUE(plat::fs::writeAtomically(bin + "/xdg-open", std::string_view(stub), 0755));
    installDesktopFileOpener();

    const std::string marker = home.path() + "/ran";
    const std::string path = home.path() + "/My 'licence' \"copy\"; touch " + marker + "1 $(touch " + marker + "2) `touch " +
                             marker + "3` & .rtf";
    {
        ScopedEnvironment onPath("PATH", bin + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        EXPECT_TRUE(plat::Workspace::shared().openFile(path, "TextEdit"));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!plat::fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(plat::fs::readText(record).value_or("(xdg-open did not run)"), "1\n" + path);
    for (const char* n : {"1", "2", "3"}) EXPECT_FALSE(plat::fs::exists(marker + n)) << "a shell ran: " << marker << n;

    // Without an xdg-open to run: not opened, and the log says so.
    {
        ScopedEnvironment nowhere("PATH", home.path() + "/empty");
        plat::LogCapture log;
        EXPECT_FALSE(plat::Workspace::shared().openFile(path, "TextEdit"));
        EXPECT_TRUE(log.contains("xdg-open could not be started for " + path)) << log.text();
    }
    plat::Workspace::shared().setOpener("TextEdit", {});
}
