/*
 * Checks how the importer finds out where a brand font already is: in targets of the workspace,
 * among the system fonts, or nowhere. The tests write small projects to disk, change and save them
 * with addFontResource, and then open them and ask fontInstallation for one target or fontPresence
 * for several projects. A target counts as holding a file only when both its Info.plist and its
 * resources have it. Later tests cover which projects of a workspace are used, how the system font
 * names are read, and a cell loaded from its nib.
 */
#include <gtest/gtest.h>

#include <thread>

#include "assets/fonts/FontImporter.h"
#include "assets/fonts/tests/FontFixtures.h"

using namespace mirelo;
using namespace fonttest;

namespace {

std::shared_ptr<MireloProjectBrandFont> brandFont(std::optional<std::string> fileName,
                                                  std::optional<std::string> postScriptName) {
    auto f = std::make_shared<MireloProjectBrandFont>();
    f->fileName = std::move(fileName);
    f->postScriptName = std::move(postScriptName);
    return f;
}

// An empty result covers every answer other than PresentIn, so a test that cares which other
// answer it got has to look at the variant itself.
std::vector<std::string> targetNames(const FontPresence& presence) {
    std::vector<std::string> names;
    if (auto in = std::get_if<FontPresence::PresentIn>(&presence.answer))
        for (const auto& t : in->targets) names.push_back(t->name());
    return names;
}

class FontPresenceTest : public ::testing::Test {
protected:
    xcodetest::Folder folder;
    // `folder` has to stay declared above this member: members are initialised in declaration
    // order and this one writes into the folder.
    std::string source = folder.file("source/Roboto-Bold.ttf", "font bytes");
    // "Roboto-Bold" is listed on purpose, so that a font installed in a target is at the same time
    // a system font by name.
    const std::vector<std::string> system = {"Helvetica", "Roboto-Bold"};

    std::vector<XCProjectPtr> open(const std::vector<FixtureProject>& projects) {
        std::vector<XCProjectPtr> out;
        for (const auto& p : projects) out.push_back(openXcodeProject(p.xcodeproj));
        return out;
    }
};

TEST_F(FontPresenceTest, BothFlagsMakeATargetHoldTheFile) {
    // Project one: T1 lists the file in "UIAppFonts" only, T2 has it as a resource only.
    auto one = writeFixtureProject(folder.path(), "One", 2, {"Roboto-Bold.ttf"});
    // writeFixtureProject gives all targets the same list, so T2's Info.plist is overwritten to
    // leave it with the resource alone.
    xcodetest::plistlibWrite(one.infoPlists[1], R"({"UIAppFonts": ["Other.ttf"]})");
    addFontResource(one.xcodeproj, "Fonts", source, "Roboto-Bold.ttf", {"T2"});
    // Project two: T1 has it under another case in both places, T2 holds it properly.
    auto two = writeFixtureProject(folder.path(), "Two", 2, {"Roboto-Bold.TTF"});
    xcodetest::plistlibWrite(two.infoPlists[1], R"({"UIAppFonts": ["Roboto-Bold.ttf"]})");
    addFontResource(two.xcodeproj, "Fonts", source, "Roboto-Bold.TTF", {"T1"});
    addFontResource(two.xcodeproj, "Resources", source, "Roboto-Bold.ttf", {"T2"});

    // Opened after the last change, so that the objects are built from the finished project files.
    auto projects = open({one, two});
    auto t = projects[0]->targets();
    EXPECT_EQ(fontInstallation("Roboto-Bold.ttf", *t[0]), kFontInInfoPlist);
    EXPECT_EQ(fontInstallation("Roboto-Bold.ttf", *t[1]), kFontInResources);
    auto u = projects[1]->targets();
    // File names are compared with their case: T1 has "Roboto-Bold.TTF" in both places, so asking
    // for ".ttf" finds neither and asking for ".TTF" finds both.
    EXPECT_EQ(fontInstallation("Roboto-Bold.ttf", *u[0]), kFontInstalledNone);
    EXPECT_EQ(fontInstallation("Roboto-Bold.TTF", *u[0]), kFontInstalled);

    // Installed in the second project's T2 only; its PostScript name being a system font changes nothing.
    auto presence = fontPresence(*brandFont("Roboto-Bold.ttf", "Roboto-Bold"), projects, system);
    // Of the four targets, One's T1 has only the list entry, One's T2 only the resource and Two's
    // T1 another case, which leaves Two's T2.
    EXPECT_EQ(targetNames(presence), std::vector<std::string>{"T2"});
    EXPECT_EQ(installedTargets(u, "Roboto-Bold.ttf").size(), 1u);

    // A resource whose file is gone from disk does not count.
    std::filesystem::remove(two.folder + "/Resources/Roboto-Bold.ttf");
    // The project is not opened again, so the file's existence is looked up at the time of the
    // call. T2 falls from both flags to the Info.plist one, no target is left, and the PostScript
    // name then decides.
    EXPECT_EQ(fontInstallation("Roboto-Bold.ttf", *u[1]), kFontInInfoPlist);
    EXPECT_TRUE(std::holds_alternative<FontPresence::System>(
        fontPresence(*brandFont("Roboto-Bold.ttf", "Roboto-Bold"), projects, system).answer));
}

TEST_F(FontPresenceTest, AnswersWithoutAnInstalledFile) {
    auto one = writeFixtureProject(folder.path(), "One", 1, {"Roboto-Bold.ttf"});
    auto projects = open({one});
    auto answer = [&](std::optional<std::string> file, std::optional<std::string> ps, const std::vector<std::string>& names) {
        return fontPresence(*brandFont(std::move(file), std::move(ps)), projects, names).answer.index();
    };
    // These are positions in the answer's variant. Reordering its alternatives would still
    // compile, but these numbers would have to follow.
    constexpr std::size_t absent = 1, systemFont = 2, noFileName = 3;
    // A missing file name is decided before the system fonts are looked at, since "Helvetica" is
    // in the list here.
    EXPECT_EQ(answer(std::nullopt, "Helvetica", system), noFileName);
    EXPECT_EQ(answer("Roboto-Bold.ttf", "Helvetica", system), systemFont);
    // The PostScript name is compared with its case too, so "helvetica" does not match
    // "Helvetica".
    EXPECT_EQ(answer("Roboto-Bold.ttf", "helvetica", system), absent);
    EXPECT_EQ(answer("Roboto-Bold.ttf", std::nullopt, system), absent);

    // Without "ios_fonts" the list is empty, so a system font's name is absent too.
    auto bare = plat::Bundle::open(folder.path());
    ASSERT_TRUE(bare);
    EXPECT_TRUE(iosFontNamesInBundle(*bare).empty());
    EXPECT_EQ(answer("Roboto-Bold.ttf", "Helvetica", iosFontNamesInBundle(*bare)), absent);
}

// Without a default configuration a target's Info.plist is the first listed configuration's.
TEST_F(FontPresenceTest, WithoutADefaultConfigurationTheFirstListedIsRead) {
    // The fixture's ids start with F00 to F05, so an id starting with F99 cannot clash with one of
    // them.
    const std::string debug = "\t\tF99000000000000000000001 /* Debug */ = {\n\t\t\tisa = XCBuildConfiguration;\n"
                              "\t\t\tbuildSettings = {\n\t\t\t\tINFOPLIST_FILE = \"App/Debug-Info.plist\";\n\t\t\t};\n"
                              "\t\t\tname = Debug;\n\t\t};\n";
    // The font is a resource in both rounds. With Release first its list adds the second flag;
    // with Debug first the empty list leaves only the resource flag.
    const struct {
        bool debugFirst;
        unsigned expected;
    } orders[] = {{false, kFontInstalled}, {true, kFontInResources}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.debugFirst ? "Debug first" : "Release first");
        xcodetest::Folder here;
        // "Release" lists the font; "Debug" does not.
        auto p = writeFixtureProject(here.path(), "Configs", 1, {"Roboto-Bold.ttf"});
        xcodetest::plistlibWrite(p.folder + "/App/Debug-Info.plist", R"({"UIAppFonts": []})");
        std::string text = xcodetest::readAll(p.xcodeproj + "/project.pbxproj");
        // The pattern must match the fixture's text exactly, tabs included. The check stops before
        // text.replace gets npos, which would throw.
        auto replace = [&](const std::string& from, const std::string& to) {
            auto at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
        replace("\t\t\tdefaultConfigurationName = Release;\n", "");
        const std::string release = " /* Release */,\n", debugEntry = "\t\t\t\tF99000000000000000000001 /* Debug */,\n";
        auto listed = text.find("buildConfigurations = (\n");
        ASSERT_NE(listed, std::string::npos);
        // Both positions are taken before anything is inserted: the one after the opening bracket
        // puts Debug first, the one after the Release line puts it second.
        auto releaseEntry = text.find(release, listed) + release.size();
        text.insert(order.debugFirst ? listed + std::string("buildConfigurations = (\n").size() : releaseEntry, debugEntry);
        // The list entry alone would point at nothing, so the Debug object itself goes in at the
        // end of its section.
        replace("/* End XCBuildConfiguration section */", debug + "/* End XCBuildConfiguration section */");
        // Must be saved before addFontResource, which opens the project from disk.
        xcodetest::writeAll(p.xcodeproj + "/project.pbxproj", text);
        addFontResource(p.xcodeproj, "Fonts", source, "Roboto-Bold.ttf", {"T1"});
        auto project = openXcodeProject(p.xcodeproj);
        auto target = project->targets().at(0);
        ASSERT_FALSE(target->defaultBuildConfiguration());
        EXPECT_EQ(fontInstallation("Roboto-Bold.ttf", *target), order.expected);
    }
}

// The workspace's projects are those whose file exists and opens; presence looks at them.
TEST_F(FontPresenceTest, TheWorkspaceProjectsAreThoseThatOpen) {
    auto one = writeFixtureProject(folder.path(), "One", 1, {"Roboto-Bold.ttf"});
    addFontResource(one.xcodeproj, "Fonts", source, "Roboto-Bold.ttf", {"T1"});
    folder.file("Broken.xcodeproj/project.pbxproj", "{ this is no project");
    auto ide = std::make_shared<FixtureIDEService>();
    // One path has no file, one holds text that does not parse, and one opens. The first two are
    // skipped without stopping the search.
    ide->paths = {folder.path() + "/Gone.xcodeproj", folder.path() + "/Broken.xcodeproj", one.xcodeproj};
    auto projects = FontImporter::projects(ide.get());
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(displayName(*projects[0]), "One");
    FontImporter importer;
    importer.ideService = ide;
    EXPECT_EQ(targetNames(importer.presence(*brandFont("Roboto-Bold.ttf", "Roboto-Bold"))), std::vector<std::string>{"T1"});
    // An empty workspace leaves only the system names, and "NoSuchFont" is not one of them.
    importer.ideService = std::make_shared<FixtureIDEService>();
    EXPECT_TRUE(std::holds_alternative<FontPresence::Absent>(importer.presence(*brandFont("Roboto-Bold.ttf", "NoSuchFont")).answer));
}

TEST(IosSystemFontNames, OneNameALineBuiltOnce) {
    xcodetest::Folder folder;
    folder.file("Contents/Resources/ios_fonts", "Helvetica\nArialMT\n\nMenlo-Bold\n");
    auto bundle = plat::Bundle::open(folder.path());
    ASSERT_TRUE(bundle);
    // Blank lines are kept as empty names, and the newline at the end adds one more: three names
    // and two empty strings make five entries.
    EXPECT_EQ(iosFontNamesInBundle(*bundle), (std::vector<std::string>{"Helvetica", "ArialMT", "", "Menlo-Bold", ""}));
    // The bytes ff and fe never occur in UTF-8. One bad line empties the whole list, "Helvetica"
    // included.
    folder.file("Contents/Resources/ios_fonts", "Helvetica\n\xff\xfe");
    EXPECT_TRUE(iosFontNamesInBundle(*bundle).empty());

    // The application's own list, asked for on two threads at once, is one list.
    const std::vector<std::string>* seen[2] = {};
    // Each thread stores the address of the list it got, so equal addresses prove one shared
    // object and not just equal contents. The joins make both writes visible before they are read.
    std::thread a([&] { seen[0] = &iosSystemFontNames(); });
    std::thread b([&] { seen[1] = &iosSystemFontNames(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(std::find(seen[0]->begin(), seen[0]->end(), "HelveticaNeue"), seen[0]->end());
}

}  // namespace

#include "assets/fonts/LibraryFontCell.h"
#include "ui/ViewController.h"

TEST(LibraryFontCell, OutletsComeFromTheNibOnly) {
    // The outlet is a weak pointer that only loading the nib fills in, so a cell made directly has
    // none.
    EXPECT_TRUE(mirelo::LibraryFontCell().fontLabel.expired());
    // The nib has to be registered under its name before it can be instantiated.
    mirelo::registerLibraryFontCellNib();
    auto objects = plat::Nib::instantiate(mirelo::LibraryFontCell::kNibName, nullptr);
    ASSERT_TRUE(objects && objects->size() == 1);
    auto cell = std::dynamic_pointer_cast<mirelo::LibraryFontCell>(objects->front());
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->fontLabel.expired());
    EXPECT_FALSE(cell->brandView.expired());
}
