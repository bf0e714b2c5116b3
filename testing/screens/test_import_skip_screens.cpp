// The import windows say every skip, read from their pictures: a project of the workspace that
// cannot be opened is named under the group list of "Merge fonts"; an Info.plist not written and
// a second design asset of one name make the alert say "Import error!", never "Done!".
#include <gtest/gtest.h>

#include <functional>

#include "assets/fonts/FontsViewController.h"
#include "assets/fonts/tests/FontFixtures.h"
#include "assets/import/tests/AssetWindowFixtures.h"
#include "dispatch/Dispatch.h"
#include "testing/screens/ScreenPicture.h"
#include "ui/Alert.h"
#include "ui/Controls.h"
#include "ui/Window.h"

using namespace mirelo;
using orvtest::reads;
using orvtest::ScreenPicture;

namespace {

// Reads each alert from its picture, then answers it with its last button.
class SkipAlertReader : public plat::ModalPresenter {
public:
    explicit SkipAlertReader(std::string name) : name_(std::move(name)) {}
    // Runs once for each alert while the reader is the current presenter. The picture has to be
    // taken before returning, because the returned answer is what settles the alert. The window is
    // held weakly, so an alert whose window is already gone is answered without leaving an entry
    // in `texts`.
    plat::ModalAnswer present(const plat::PresentedModal& modal) override {
        if (auto window = modal.window.lock()) {
            // The count before the push numbers the picture: with the name "merge-fonts-skip" the
            // first alert becomes "merge-fonts-skip-0", the next "merge-fonts-skip-1".
            ScreenPicture picture(*window, name_ + "-" + std::to_string(texts.size()));
            // A picture that failed still takes its place as an empty entry, so the count of
            // alerts stays right and the test stops at its own check of the text.
            texts.push_back(picture.ok() ? picture.text() : std::nullopt);
        }
        // An alert without buttons is answered with an empty title, since `back()` on an empty
        // list is undefined.
        return {modal.buttons.empty() ? std::string() : modal.buttons.back(), {}, false};
    }
    std::vector<std::optional<std::string>> texts;

private:
    std::string name_;
};

// Installs a reader for the length of a test's scope. Declare it before the window is shown, so
// that the alert raised meanwhile reaches the reader; the shared pointer keeps the texts readable
// after the window closes. Leaving the scope sets the presenter to null rather than to an earlier
// one, so scopes don't nest.
struct SkipAlertScope {
    std::shared_ptr<SkipAlertReader> reader;
    explicit SkipAlertScope(const std::string& name) : reader(std::make_shared<SkipAlertReader>(name)) {
        plat::ModalPresenter::setCurrent(reader);
    }
    ~SkipAlertScope() { plat::ModalPresenter::setCurrent(nullptr); }
};

// Builds the window's controller around the given projects. The data folder and the service are in
// place before the view loads, so loading can already rely on both.
std::shared_ptr<FontsViewController> fontsWindowFor(const std::shared_ptr<fonttest::FixtureIDEService>& ide) {
    fonttest::makeDataFolder();
    auto controller = std::make_shared<FontsViewController>();
    controller->ideService = ide;
    controller->loadViewIfNeeded();
    return controller;
}

}  // namespace

TEST(ImportSkipScreens, MergeFontsNamesAProjectItCannotOpenWithItsReason) {
    xcodetest::Folder folder;
    auto good = fonttest::writeFixtureProject(folder.path(), "App", 1);
    auto conflicted = fonttest::writeFixtureProject(folder.path(), "Kit", 1);
    std::string text = xcodetest::readAll(conflicted.xcodeproj + "/project.pbxproj");
    // Puts a merge conflict just before the root object's line, as git leaves it in a file. The
    // fixture must contain that line: `insert` throws `out_of_range` when `find` returns `npos`.
    text.insert(text.find("\trootObject"), "<<<<<<< HEAD\n\tclassPrefix = A;\n=======\n\tclassPrefix = B;\n>>>>>>> theirs\n");
    xcodetest::writeAll(conflicted.xcodeproj + "/project.pbxproj", text);
    auto ide = std::make_shared<fonttest::FixtureIDEService>();
    ide->paths = {good.xcodeproj, conflicted.xcodeproj};
    auto controller = fontsWindowFor(ide);
    std::optional<std::string> read;
    // Queued before `show`, which returns only once the window is closed, so the block runs while
    // the window is up and its references to locals stay valid.
    plat::DispatchQueue::main()->async([&] {
        auto window = controller->view()->window();
        auto label = controller->refusedProjectsLabel.lock();
        if (window && label && !label->isHidden()) {
            ScreenPicture picture(*window, "merge-fonts-not-opened");
            if (picture.ok()) read = picture.text(picture.rectOf(*label));
        }
        // Outside the condition on purpose: the window must close even when the label is missing
        // or hidden, or `show` would not return. `read` then stays empty and the assertion after
        // it reports the failure.
        controller->actionCancel(nullptr);
    });
    controller->show({}, nullptr, {});
    ASSERT_TRUE(read) << "the label was not shown, or tesseract did not run";
    for (const char* word : {"Not opened", "Kit.xcodeproj", "conflict markers"}) EXPECT_TRUE(reads(read, word)) << *read;
}

// A note longer than the label's first three lines is shown whole: the label grows with its
// lines and the group list gives up the room. Three projects that cannot be opened, the last
// one named at the note's end.
TEST(ImportSkipScreens, MergeFontsShowsALongNoteWhole) {
    xcodetest::Folder folder;
    auto good = fonttest::writeFixtureProject(folder.path(), "App", 1);
    auto ide = std::make_shared<fonttest::FixtureIDEService>();
    ide->paths = {good.xcodeproj};
    for (const char* name : {"Kit", "Core", "Extras"}) {
        auto conflicted = fonttest::writeFixtureProject(folder.path(), name, 1);
        std::string text = xcodetest::readAll(conflicted.xcodeproj + "/project.pbxproj");
        text.insert(text.find("\trootObject"), "<<<<<<< HEAD\n\tclassPrefix = A;\n=======\n\tclassPrefix = B;\n>>>>>>> theirs\n");
        xcodetest::writeAll(conflicted.xcodeproj + "/project.pbxproj", text);
        ide->paths.push_back(conflicted.xcodeproj);
    }
    auto controller = fontsWindowFor(ide);
    std::optional<std::string> read;
    std::string whole;
    plat::DispatchQueue::main()->async([&] {
        auto window = controller->view()->window();
        auto label = controller->refusedProjectsLabel.lock();
        if (window && label && !label->isHidden()) {
            // The label's own string is kept beside the picture's text: the string shows the order
            // of the names, the picture shows which of them can really be seen.
            whole = label->stringValue();
            ScreenPicture picture(*window, "merge-fonts-long-note");
            if (picture.ok()) read = picture.text(picture.rectOf(*label));
        }
        controller->actionCancel(nullptr);
    });
    controller->show({}, nullptr, {});
    ASSERT_TRUE(read) << "the label was not shown, or tesseract did not run";
    ASSERT_GT(whole.find("Extras.xcodeproj"), whole.find("Core.xcodeproj")) << "Extras is named last: " << whole;
    for (const char* word : {"Not opened", "Kit.xcodeproj", "Core.xcodeproj", "Extras.xcodeproj"})
        EXPECT_TRUE(reads(read, word)) << *read;
}

TEST(ImportSkipScreens, AnInfoPlistNotWrittenIsAnImportErrorInTheAlert) {
    xcodetest::Folder folder;
    auto project = fonttest::writeFixtureProject(folder.path(), "App", 1);
    // `UIAppFonts` holds a single string where a list belongs, which is the reason the alert is
    // expected to give.
    xcodetest::plistlibWrite(project.infoPlists[0], "{\"UIAppFonts\": \"Old.ttf\"}");
    auto ide = std::make_shared<fonttest::FixtureIDEService>();
    ide->paths = {project.xcodeproj};
    auto controller = fontsWindowFor(ide);
    SkipAlertScope alerts("merge-fonts-skip");
    auto font = FontItem::initWithJSON({{"name", "DejaVu"}, {"info", {{"postScriptName", "DejaVuSans"}}}});
    font->filePath = fonttest::kServedFontPath;
    plat::DispatchQueue::main()->async([&] {
        font->setIsChecked(1);
        // The font is checked on the item itself, not by a click in the list, so the button is
        // brought up to date before its enabled state is read.
        controller->updateImportButton();
        if (auto button = controller->importButton.lock(); button && button->isEnabled()) button->performClick();
        // Queued from inside the first block, so it runs after that block's turn on the main
        // queue. It closes the window if the import left it open, or if the button was disabled
        // and nothing was pressed.
        plat::DispatchQueue::main()->async([controller] {
            if (auto window = controller->view()->window(); window && window->isVisible()) controller->actionCancel(nullptr);
        });
    });
    controller->show({font}, nullptr, {});
    // Exactly one alert is expected; stopping here also keeps the index below within range when
    // none came.
    ASSERT_EQ(alerts.reader->texts.size(), 1u);
    const auto& text = alerts.reader->texts[0];
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* word : {"Import error!", "Info.plist", "no list of names"}) EXPECT_TRUE(reads(text, word)) << *text;
    EXPECT_FALSE(reads(text, "Done!")) << *text;
}

class ImportSkipAssetScreens : public assetwindowtest::AssetWindowTest {};

TEST_F(ImportSkipAssetScreens, TwoDesignAssetsOfOneNameAreAnImportErrorInTheAlert) {
    using F = ORVAssetScaleFormat;
    design.png("logo", F::png1x, 8, 8);
    // One file, listed twice: the design names "logo" for two assets, so the second meets a name
    // already taken.
    designWith({"logo", "logo"});
    SkipAlertScope alerts("merge-assets-skip");
    show([&] {
        // Both assets of the name are selected, so the import has to deal with the pair; items
        // without a local asset are passed over.
        for (const auto& item : controller->assets)
            if (item->localAsset) item->localAsset->selected = true;
        // The 1x size matches the only scale the picture was written in.
        controller->size1xButton.lock()->setState(plat::ControlState::On);
        controller->importButton.lock()->performClick();
        closeIfOpen();
    });
    ASSERT_EQ(alerts.reader->texts.size(), 1u);
    const auto& text = alerts.reader->texts[0];
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* word : {"Import error!", "Not imported", "logo"}) EXPECT_TRUE(reads(text, word)) << *text;
}
