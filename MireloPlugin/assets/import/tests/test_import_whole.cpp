// An import into the user's project is whole or not at all, as the import windows show it: each row
// lays out a project (or catalog), keeps a reading of it, opens "Merge fonts" or "Merge assets",
// clicks Import as a user clicks it and reads the alert. A refused import leaves every file byte
// for byte as it was (as another writer left it, where one wrote meanwhile) with the file and the
// reason shown; names in the other Unicode form are the user's; a clean project changes exactly
// as it did. npm xcode and python3 plistlib read the project file and the Info.plist afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "assets/fonts/FontsViewController.h"
#include "assets/fonts/tests/FontFixtures.h"
#include "assets/import/tests/AssetWindowFixtures.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace mirelo;

namespace {

using xcodetest::readAll;
using xcodetest::treeChanges;
using xcodetest::treeOf;
using xcodetest::writeAll;
using Tree = std::map<std::string, std::string>;

// A click on the middle of the control, sent to its window through the application as the run's
// `click` sends one.
void clickOn(const std::shared_ptr<plat::View>& control) {
    ASSERT_TRUE(control);
    auto window = control->window();
    ASSERT_TRUE(window);
    window->contentView()->layoutSubtreeIfNeeded();
    ASSERT_FALSE(control->isHiddenOrHasHiddenAncestor());
    const plat::Rect shown = control->convertRectTo(control->visibleRect(), nullptr);
    for (auto type : {plat::EventType::LeftMouseDown, plat::EventType::LeftMouseUp})
        plat::Application::shared().sendEvent(plat::Event::mouse(type, {shown.midX(), shown.midY()}, window));
}

// The rows' other writers and changes; each returns what the project should read afterwards
// beyond the import's own changes (nothing: as it read before the click).
struct Row {
    const char* name;
    // The project (or catalog) laid out; `root` is the folder compared.
    std::function<void(const std::string& root)> setUp;
    // In the window, before the click (another writer while the window is open).
    std::function<void(const std::string& root)> whileOpen;
    // Between the import's reading of a file and its writing of it (another writer in the gap).
    std::function<void(const std::string& target, const std::string& root)> inTheGap;
    // The alert's text, exactly, after "Import error!\n" or "Done!".
    std::string alert;
    // The files the import changes (by path from the root), none for a refusal.
    std::vector<std::string> changed;
};

class ImportWhole : public assetwindowtest::AssetWindowTest {
protected:
    // Opens the window with `show`, clicks Import at once (after `whileOpen`), and returns the one
    // alert shown; the window closes after it.
    std::string clickImport(const std::function<void(std::function<void()>)>& show,
                            const std::function<std::shared_ptr<plat::Button>()>& importButton,
                            const std::function<void()>& whileOpen) {
        plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
        script.answer("OK");
        show([&] {
            if (whileOpen) whileOpen();
            clickOn(importButton());
            // Should the click have left the window open, the test still ends.
            plat::DispatchQueue::main()->async([] {
                if (auto modal = plat::Application::shared().modalWindow()) modal->performClose();
            });
        });
        const auto shown = script.presented();
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? std::string() : shown[0].informativeText;
    }
    // The changes a row expects: exactly the files listed, the rest as read.
    void expectChanged(const Tree& before, const Tree& after, const std::vector<std::string>& changed) {
        Tree expected = before;
        for (const auto& path : changed) {
            auto now = after.find(path);
            if (now == after.end()) {
                ADD_FAILURE() << path << " is not there";
                continue;
            }
            EXPECT_NE(before.count(path) ? before.at(path) : std::string(), now->second) << path << " did not change";
            expected[path] = now->second;
        }
        EXPECT_TRUE(after == expected) << treeChanges(expected, after);
    }
};

}  // namespace

// "Merge fonts" on a project of one target: its group "Fonts" gets the brand font, Info.plist its
// name, project.pbxproj the reference.
TEST_F(ImportWhole, MergeFontsIsWholeOrNothing) {
    const std::string composedFolder = "Font\xC3\xA9s", decomposedFolder = "Fonte\xCC\x81s";
    const std::string pbxproj = "/App/App.xcodeproj/project.pbxproj", plist = "/App/App/T1-Info.plist";
    int rounds = 0;
    std::string lastWritten;
    const Row rows[] = {
        {"a clean project", nullptr, nullptr, nullptr, "Done!", {pbxproj, plist, "/App/Fonts", "/App/Fonts/DejaVuSans.ttf"}},
        {"a locked Info.plist", [&](const std::string& root) { ::chmod((root + plist).c_str(), 0444); }, nullptr, nullptr,
         "Import error!\nApp/T1-Info.plist: it is locked (no permission to write it)\nNothing was imported.", {}},
        {"an Info.plist changed five times", nullptr, nullptr,
         [&](const std::string& target, const std::string& root) {
             if (target != root + plist) return;
             xcodetest::plistlibWrite(target, "{\"CFBundleName\": \"T1\", \"Round\": " + std::to_string(++rounds) + "}");
             lastWritten = readAll(target);
         },
         "Import error!\nApp/T1-Info.plist: another program changed it while the import was being written (5 times)\n"
         "Nothing was imported.",
         {plist}},
        {"a group moved in the gap", nullptr,
         [&](const std::string& root) {
             std::string text = readAll(root + pbxproj);
             text.replace(text.find("path = Fonts;"), 13, "path = Moved;");
             writeAll(root + pbxproj, text);
         },
         nullptr, "Import error!\nThe group \xE2\x80\x9C" "Fonts\xE2\x80\x9D now names the folder Moved, not Fonts: nothing was imported",
         {pbxproj}},
        {"a group folder named in the other form",
         [&](const std::string& root) {
             std::string text = readAll(root + pbxproj);
             text.replace(text.find("path = Fonts;"), 13, "name = Fonts;\n\t\t\tpath = \"" + composedFolder + "\";");
             writeAll(root + pbxproj, text);
             writeAll(root + "/App/" + decomposedFolder + "/Read me.txt", "the user's");
         },
         nullptr, nullptr, "Done!", {pbxproj, plist, "/App/" + decomposedFolder + "/DejaVuSans.ttf"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        xcodetest::Folder folder;
        const std::string root = folder.path();
        auto project = fonttest::writeFixtureProject(root, "App", 1);
        if (row.setUp) row.setUp(root);
        // The brand book's font, downloaded by an earlier window.
        fonttest::makeDataFolder();
        const std::string brandFolder = plat::fs::homeFolder() + "/.orvelt/brandbooks/whole";
        std::filesystem::create_directories(brandFolder);
        std::filesystem::copy_file(fonttest::kServedFontPath, brandFolder + "/DejaVuSans.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        auto book = std::make_shared<MireloProjectBrandbook>();
        book->id = "whole";
        book->fonts = {MireloProjectBrandFont::fromJSON({{"fileName", "DejaVuSans.ttf"},
                                                         {"url", "https://fonts.invalid/DejaVuSans.ttf"},
                                                         {"postScriptName", fonttest::kServedPostScriptName}})};
        auto font = FontItem::initWithJSON({{"name", "DejaVu"}, {"info", {{"postScriptName", "DejaVuSans"}}}});
        auto ide = std::make_shared<fonttest::FixtureIDEService>();
        ide->paths = {project.xcodeproj};
        auto fonts = std::make_shared<FontsViewController>();
        fonts->ideService = ide;
        fonts->loadViewIfNeeded();
        Tree before = treeOf(root);
        rounds = 0;
        if (row.inTheGap) plat::fs::setBeforeUserFileCheck([&](const std::string& target) { row.inTheGap(target, root); });
        const std::string alert = clickImport(
            [&](std::function<void()> whileShown) {
                plat::DispatchQueue::main()->async(std::move(whileShown));
                fonts->show({font}, book, {});
            },
            [&] { return fonts->importButton.lock(); },
            [&] {
                if (!row.whileOpen) return;
                row.whileOpen(root);
                before = treeOf(root);  // as the other writer left it
            });
        plat::fs::setBeforeUserFileCheck({});
        EXPECT_EQ(alert, row.alert);
        const Tree after = treeOf(root);
        if (row.inTheGap) {
            EXPECT_EQ(rounds, 5);
            EXPECT_EQ(readAll(root + plist), lastWritten) << "the other writer's last change stays";
            before[plist] = after.at(plist);
            expectChanged(before, after, {});
        } else {
            expectChanged(before, after, row.alert == "Done!" ? row.changed : std::vector<std::string>{});
        }
        // Both readers read what is there; the font is listed where it was imported, nowhere else.
        const auto dump = xcodetest::peerDump(root + pbxproj);
        const auto info = xcodetest::plistlibRead(root + plist);
        const bool imported = row.alert == "Done!";
        const auto* names = info.as_object().if_contains("UIAppFonts");
        const bool listed = names && names->is_array() &&
                            std::find(names->as_array().begin(), names->as_array().end(), "DejaVuSans.ttf") != names->as_array().end();
        EXPECT_EQ(listed, imported);
        bool referenced = false;
        for (const auto& [key, object] : dump.at("objects").as_object())
            if (const auto* o = object.if_object(); o && o->contains("path") && o->at("path") == "DejaVuSans.ttf")
                referenced = true;
        EXPECT_EQ(referenced, imported);
    }
}

// "Merge assets" into the catalog's set "logo" (the user's 1x) and a set named in the other form.
TEST_F(ImportWhole, MergeAssetsIsWholeOrNothing) {
    using F = ORVAssetScaleFormat;
    const std::string composed = "Caf\xC3\xA9", decomposed = "Cafe\xCC\x81";
    const std::string set = "/Assets.xcassets/logo.imageset";
    auto logoSet = [&](const std::string& root) {
        const std::string at = assettest::imageset(root + "/Assets.xcassets", "logo.imageset",
                                                   assettest::contentsListing({{"1x", "logo.png"}}));
        assettest::writePNG(at + "/logo.png", 5, 5);
    };
    const Row rows[] = {
        {"a clean set", logoSet, nullptr, nullptr, "Done!",
         {set + "/Contents.json", set + "/logo.png", set + "/logo@2x.png", set + "/logo@3x.png"}},
        {"a locked image",
         [&](const std::string& root) {
             logoSet(root);
             ::chmod((root + set + "/logo.png").c_str(), 0444);
         },
         nullptr, nullptr,
         "Import error!\nNot imported: logo\nAssets.xcassets/logo.imageset/logo.png: it is locked (no permission to write "
         "it)\nNothing was imported.",
         {}},
        {"a locked Contents.json",
         [&](const std::string& root) {
             logoSet(root);
             ::chmod((root + set + "/Contents.json").c_str(), 0444);
         },
         nullptr, nullptr,
         "Import error!\nNot imported: logo\nAssets.xcassets/logo.imageset/Contents.json: it is locked (no permission to "
         "write it)\nNothing was imported.",
         {}},
        // The set decomposed (a tool's), its 1x composed (Xcode's, as typed): both are the user's.
        {"a set named in the other form",
         [&](const std::string& root) {
             const std::string at = assettest::imageset(root + "/Assets.xcassets", decomposed + ".imageset",
                                                        assettest::contentsListing({{"1x", composed + ".png"}}));
             assettest::writePNG(at + "/" + composed + ".png", 5, 5);
         },
         nullptr, nullptr, "Done!",
         {"/Assets.xcassets/" + decomposed + ".imageset/Contents.json",
          "/Assets.xcassets/" + decomposed + ".imageset/" + composed + ".png",
          "/Assets.xcassets/" + decomposed + ".imageset/" + composed + "@2x.png",
          "/Assets.xcassets/" + decomposed + ".imageset/" + composed + "@3x.png"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = std::string(row.name) == "a set named in the other form" ? composed : "logo";
        design.png(name, F::png1x, 10, 10);
        design.png(name, F::png2x, 20, 20);
        design.png(name, F::png3x, 30, 30);
        const std::string root = folder.path() + "/ws";
        std::filesystem::remove_all(catalog());
        std::filesystem::create_directories(catalog());
        row.setUp(root);
        freshController();
        designWith({name});
        const Tree before = treeOf(root);
        const std::string alert = clickImport([&](std::function<void()> whileShown) { show(std::move(whileShown)); },
                                              [&] { return controller->importButton.lock(); }, nullptr);
        EXPECT_EQ(alert, row.alert);
        const Tree after = treeOf(root);
        expectChanged(before, after, row.alert == "Done!" ? row.changed : std::vector<std::string>{});
        if (row.alert == "Done!") {
            EXPECT_EQ(assettest::jq("[.images[] | [.scale, .filename]]", root + row.changed[0]),
                      "[[\"1x\",\"" + name + ".png\"],[\"2x\",\"" + name + "@2x.png\"],[\"3x\",\"" + name + "@3x.png\"]]");
        }
    }
}
