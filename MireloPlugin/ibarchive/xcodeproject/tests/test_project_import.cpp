#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "foundation/Log.h"
#include "ibarchive/xcodeproject/MireloImportService.h"
#include "ibarchive/xcodeproject/XCWorkspaceParserDelegate.h"
#include "ibarchive/xcodeproject/tests/XcodeProjectTestSupport.h"
#include "testing/TestSupport.h"

using namespace mirelo;
using namespace xcodetest;
namespace FileType = plat::xcode::FileType;

namespace {

FontItemPtr font(const std::string& path) {
    auto f = std::make_shared<FontItem>();
    f->filePath = path;
    return f;
}

// (phase isa, file reference) pairs npm xcode finds in a target.
std::vector<std::string> phasesOf(const boost::json::object& dump, const std::string& target, const std::string& fileKey) {
    std::vector<std::string> phases;
    for (const auto& entry : dump.at("targets").as_object().at(target).as_array())
        if (entry.as_array()[1] == boost::json::value(fileKey)) phases.emplace_back(entry.as_array()[0].as_string());
    return phases;
}

}  // namespace

TEST(ProjectExtensions, FileReferenceRecordOfAFileWithoutType) {
    installProjectEditorExtensions();
    using Record = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(XCGroup::fileReferenceRecord(std::string("Fonts/Brand-Bold.ttf"), std::string("Brand-Bold.ttf"), 0),
              (Record{{"isa", "PBXFileReference"}, {"fileEncoding", "4"}, {"lastKnownFileType", "file"},
                      {"name", "Brand-Bold.ttf"}, {"path", "Fonts/Brand-Bold.ttf"}, {"sourceTree", "<group>"}}));
    EXPECT_EQ(XCGroup::fileReferenceRecord(std::string("x/Logo.otf"), std::string("sub/dir/Logo.otf"), 0)[3],
              (std::pair<std::string, std::string>{"name", "Logo.otf"}));
    auto unnamed = XCGroup::fileReferenceRecord(std::string("Logo.otf"), std::nullopt, 0);
    for (const auto& [k, v] : unnamed) EXPECT_NE(k, "name");
    EXPECT_EQ(XCGroup::fileReferenceRecord(std::string("A.swift"), std::string("A.swift"), FileType::SourceCodeSwift)[2].second,
              "sourcecode.swift");
}

TEST(ProjectExtensions, InfoPlistPathsTopGroupsAndDisplayName) {
    Folder folder;
    writeAll(folder.path() + "/p/App.xcodeproj/project.pbxproj",
             smallProject({{"App", "App"}, {"AppTests", "AppTests"}, {"Tests", "Tests"}, {"Products", ""}, {"Main.storyboard", ""}},
                          {"$(SRCROOT)/App/Info.plist", "App/Info.plist", "/other/Info.plist", ""}));
    auto project = openXcodeProject(folder.path() + "/p/App.xcodeproj");
    EXPECT_EQ(displayName(*project), "App");
    std::vector<std::optional<std::string>> paths;
    for (auto& t : project->targets()) paths.push_back(infoPlistFilePath(*t->defaultBuildConfiguration()));
    const std::string p = folder.path() + "/p";
    EXPECT_EQ(paths, (std::vector<std::optional<std::string>>{p + "/App/Info.plist", p + "/App/Info.plist",
                                                              std::string("/other/Info.plist"), std::nullopt}));
    std::vector<std::string> top;
    for (auto& g : topGroups(*project)) top.push_back(*g->displayName());
    EXPECT_EQ(top, (std::vector<std::string>{"App", "AppTests"}));
    // Outline parents: the root has no name, so its groups name the project.
    auto app = groupNamed(*project, "App");
    EXPECT_EQ(std::dynamic_pointer_cast<OutlineChild>(app)->outlineParent(), project);
    EXPECT_EQ(owningProject(*app), project);
}

TEST(ProjectExtensions, FullPathsFollowSourceTrees) {
    Folder folder;
    std::string bundle = folder.project("SourceTreesAndNames.pbxproj", "Shapes");
    auto project = openXcodeProject(bundle);
    const std::string root = folder.path();
    EXPECT_EQ(fullPath(*groupNamed(*project, "Shapes & Colors")), std::nullopt);  // not on disk yet
    folder.file("Shapes & Colors/Schriftarten Ü/日本語.ttf");
    folder.file("Shared/Fonts/Other.otf");
    folder.file("Shared.otf");
    EXPECT_EQ(fullPath(*groupNamed(*project, "Schriftarten Ü")), root + "/Shapes & Colors/Schriftarten Ü");
    EXPECT_EQ(fullPath(*groupNamed(*project, "Shared Fonts")), root + "/Shared/Fonts");  // SOURCE_ROOT
    EXPECT_EQ(groupFolderPath(*groupNamed(*project, "System Assets")), "/opt/shared/Assets");  // <absolute>
    EXPECT_EQ(fullPath(*project->rootGroup()), root);
    std::map<std::string, std::optional<std::string>> files;
    for (auto& g : project->groups())
        for (auto& child : g->children())
            if (auto* f = std::get_if<XCSourceFilePtr>(&child)) files[*(*f)->name()] = fullPath(**f);
    EXPECT_EQ(files["日本語.ttf"], root + "/Shapes & Colors/Schriftarten Ü/日本語.ttf");
    EXPECT_EQ(files["Shared.otf"], root + "/Shared.otf");  // its own tree: SOURCE_ROOT
    EXPECT_EQ(files["Quote \"Bold\".otf"], std::nullopt);
    // A file whose group folder holds nothing falls back to the project folder.
    folder.file("Quote \"Bold\".otf");
    auto again = openXcodeProject(bundle);
    for (auto& g : again->groups())
        for (auto& child : g->children())
            if (auto* f = std::get_if<XCSourceFilePtr>(&child); f && (*f)->name() == "Quote \"Bold\".otf") {
                EXPECT_EQ(fullPath(**f), root + "/Quote \"Bold\".otf");
            }
}

TEST(WorkspaceParser, TakesGroupProjectLocationsAsXmllintReadsThem) {
    Folder folder;
    std::string workspace = folder.file("W.xcworkspace/contents.xcworkspacedata",
                                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace version = \"1.0\">\n"
                                        "   <Group location = \"group:Apps\" name = \"Apps\">\n"
                                        "      <FileRef location = \"group:App/App.xcodeproj\">\n      </FileRef>\n"
                                        "   </Group>\n"
                                        "   <FileRef location = \"group:Docs/readme.md\"></FileRef>\n"
                                        "   <FileRef location = \"container:Other.xcodeproj\"></FileRef>\n"
                                        "   <FileRef location = \"absolute:/x/Y.xcodeproj\"></FileRef>\n"
                                        "   <FileRef></FileRef>\n</Workspace>\n");
    auto result = XCWorkspaceParserDelegate::projectLocations(readAll(workspace));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::vector<std::string>{"App/App.xcodeproj"});
    // xmllint's reading of the same locations, filtered by the same rule.
    std::string xpath = run("xmllint --xpath '//FileRef/@location' " + shellQuote(workspace));
    std::vector<std::string> theirs;
    for (std::size_t at = xpath.find("location=\""); at != std::string::npos; at = xpath.find("location=\"", at + 1)) {
        std::string v = xpath.substr(at + 10, xpath.find('"', at + 10) - at - 10);
        if (v.rfind("group:", 0) == 0 && v.size() >= 9 && v.substr(v.size() - 9) == "xcodeproj") theirs.push_back(v.substr(6));
    }
    EXPECT_EQ(theirs, *result);
}

TEST(WorkspaceParser, RefusesDoctypesEntitiesAndMalformedData) {
    const std::vector<std::string> refused = {
        "<!DOCTYPE w [<!ENTITY x \"group:Evil.xcodeproj\">]><Workspace><FileRef location=\"&x;\"/></Workspace>",
        "<!DOCTYPE w SYSTEM \"http://127.0.0.1:9/evil.dtd\"><Workspace/>",
        "<!DOCTYPE lol [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><W>&b;</W>",
        "<Workspace><FileRef location=\"group:A.xcodeproj\">", "", std::string(plat::XMLParser::kMaxBytes + 1, ' ')};
    for (const auto& text : refused) EXPECT_FALSE(XCWorkspaceParserDelegate::projectLocations(text)) << text.substr(0, 60);
}

TEST(ImportService, GroupsOfEveryProjectLessProductsTestsAndStoryboards) {
    Folder folder;
    writeAll(folder.path() + "/App.xcodeproj/project.pbxproj",
             smallProject({{"App", "App"}, {"Products", ""}, {"Tests", ""}, {"AppTests", ""}, {"Main.storyboard", ""}}));
    auto app = openXcodeProject(folder.path() + "/App.xcodeproj");
    auto kit = openXcodeProject(folder.project("ObjCLocalized.pbxproj", "Kit"));
    std::vector<std::string> listed;
    for (auto& e : MireloImportService::groups({app, kit})) listed.push_back(e.projectName + " " + *e.group->displayName());
    EXPECT_EQ(listed, (std::vector<std::string>{"App App", "App AppTests", "Kit Legacy", "Kit Supporting Files",
                                                "Kit Frameworks", "Kit Localizable.strings"}));
}

TEST(ImportService, FontsReachGroupTargetsAndInfoPlistAsPlistlibReadsIt) {
    Folder folder;
    std::string bundle = folder.project("TestsAndExtension.pbxproj");
    folder.file("App/AppDelegate.swift");
    plistlibWrite(folder.path() + "/App/Info.plist", "{\"CFBundleName\": \"App\", \"UIAppFonts\": [\"Brand-Bold.ttf\"]}");
    plistlibWrite(folder.path() + "/Widget/Info.plist", "{\"CFBundleName\": \"Widget\"}");
    ::chmod((folder.path() + "/App/Info.plist").c_str(), 0640);
    std::string bold = folder.file("downloads/Brand-Bold.ttf", "bold"), regular = folder.file("downloads/Brand-Regular.ttf", "regular");
    auto project = openXcodeProject(bundle);
    auto group = groupNamed(*project, "App");
    std::vector<XCTargetPtr> chosen{targetNamed(*project, "App"), targetNamed(*project, "WidgetExtension"),
                                    targetNamed(*project, "AppTests")};  // AppTests: no INFOPLIST_FILE
    ::umask(022);
    plat::LogCapture log;
    MireloImportService::importFonts({font(bold), font(regular), std::make_shared<FontItem>()}, *group,
                                     std::vector<XCTargetPtr>{chosen[0], chosen[1]});
    EXPECT_TRUE(log.contains("File copied to " + folder.path() + "/App/Brand-Regular.ttf"));
    EXPECT_TRUE(log.contains("Write to plist: " + folder.path() + "/App/Info.plist"));
    struct stat st {};
    ::stat((folder.path() + "/App/Brand-Regular.ttf").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);  // the umask's, not owner-only
    ::stat((folder.path() + "/App/Info.plist").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the user's file keeps its mode
    EXPECT_EQ(plistlibRead(folder.path() + "/App/Info.plist").at("UIAppFonts"),
              boost::json::parse(R"(["Brand-Bold.ttf","Brand-Regular.ttf"])"));
    EXPECT_EQ(plistlibRead(folder.path() + "/Widget/Info.plist").at("UIAppFonts"),
              boost::json::parse(R"(["Brand-Bold.ttf","Brand-Regular.ttf"])"));
    EXPECT_EQ(plistlibRead(folder.path() + "/Widget/Info.plist").at("CFBundleName"), "Widget");

    // Two of three targets: the font is in their resources only, npm xcode agrees.
    auto dump = peerDump(bundle + "/project.pbxproj");
    auto regularRef = groupNamed(*openXcodeProject(bundle), "App")->memberWithDisplayName("Brand-Regular.ttf");
    ASSERT_TRUE(regularRef);
    EXPECT_EQ(phasesOf(dump, "App", regularRef->key), std::vector<std::string>{"PBXResourcesBuildPhase"});
    EXPECT_EQ(phasesOf(dump, "WidgetExtension", regularRef->key), std::vector<std::string>{"PBXResourcesBuildPhase"});
    EXPECT_TRUE(phasesOf(dump, "AppTests", regularRef->key).empty());
    const auto& ref = dump.at("objects").as_object().at(regularRef->key).as_object();
    EXPECT_EQ(ref.at("lastKnownFileType"), "file");
    EXPECT_EQ(ref.at("sourceTree"), "\"<group>\"");

    // A target without INFOPLIST_FILE is skipped while the others are registered.
    std::string light = folder.file("downloads/Brand-Light.ttf", "light");
    EXPECT_NO_THROW(MireloImportService::importFonts({font(light)}, *groupNamed(*openXcodeProject(bundle), "App"),
                                                     std::vector<XCTargetPtr>{chosen[2], chosen[1]}));
    EXPECT_EQ(plistlibRead(folder.path() + "/Widget/Info.plist").at("UIAppFonts"),
              boost::json::parse(R"(["Brand-Bold.ttf","Brand-Regular.ttf","Brand-Light.ttf"])"));

    // A re-import changes nothing.
    std::string before = readAll(folder.path() + "/App/Info.plist"), pbx = readAll(bundle + "/project.pbxproj");
    MireloImportService::importFonts({font(bold), font(regular)}, *groupNamed(*openXcodeProject(bundle), "App"),
                                     std::vector<XCTargetPtr>{chosen[0]});
    EXPECT_EQ(readAll(folder.path() + "/App/Info.plist"), before);
    EXPECT_EQ(readAll(bundle + "/project.pbxproj"), pbx);
}

TEST(ImportService, MissingSourceOrProjectChangesNothing) {
    Folder folder;
    std::string bundle = folder.project("OneTarget.pbxproj");
    plistlibWrite(folder.path() + "/App/Info.plist", "{\"CFBundleName\": \"App\"}");
    std::string pbx = readAll(bundle + "/project.pbxproj"), plist = readAll(folder.path() + "/App/Info.plist");
    auto project = openXcodeProject(bundle);
    auto group = groupNamed(*project, "App");
    try {
        MireloImportService::importFonts({font(folder.path() + "/nowhere/Gone.ttf")}, *group, std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const MireloImportServiceError& e) {
        EXPECT_EQ(e.errorCase(), MireloImportServiceError::Case::fileNotFound);
        EXPECT_EQ(e.path(), folder.path() + "/nowhere/Gone.ttf");
        EXPECT_EQ(e.error().domain, "OrveltXcode8.MireloImportServiceError");
        EXPECT_EQ(e.error().code, 0);
    }
    run("cmp " + shellQuote(bundle + "/project.pbxproj") + " " + shellQuote(corpusDir() + "/OneTarget.pbxproj"));
    EXPECT_EQ(readAll(folder.path() + "/App/Info.plist"), plist);

    // A group whose project is gone.
    std::string font1 = folder.file("in/A.ttf");
    project.reset();
    try {
        MireloImportService::importFonts({font(font1)}, *group, std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const MireloImportServiceError& e) {
        EXPECT_EQ(e.errorCase(), MireloImportServiceError::Case::projectNotSet);
        EXPECT_EQ(e.error().code, 1);
    }
    EXPECT_FALSE(plat::fs::exists(folder.path() + "/App/A.ttf"));
    EXPECT_EQ(readAll(bundle + "/project.pbxproj"), pbx);

    // A name that is no single path component is refused before anything is copied.
    auto again = openXcodeProject(bundle);
    EXPECT_THROW(MireloImportService::addFiles({{font1, "A.ttf"}, {font1, "../escape.ttf"}}, std::nullopt,
                                               *groupNamed(*again, "App"), std::nullopt),
                 plat::Exception);
    EXPECT_FALSE(plat::fs::exists(folder.path() + "/App/A.ttf"));
    EXPECT_FALSE(plat::fs::exists(folder.path() + "/escape.ttf"));
}

// Fault: an Info.plist and a project.pbxproj reached through symbolic links (kept in a folder
// shared between projects, say) became plain files holding the change while the real files never
// changed, and the import reported success. The change lands in the links' targets, which keep
// their permissions; the links stay links.
TEST(ImportService, LinkedInfoPlistAndProjectFileGetTheChangeInTheirTargets) {
    Folder folder;
    std::string bundle = folder.project("OneTarget.pbxproj");
    const std::string shared = folder.path() + "/shared";
    std::filesystem::create_directories(shared);
    std::filesystem::rename(bundle + "/project.pbxproj", shared + "/project.pbxproj");
    std::filesystem::create_symlink("../shared/project.pbxproj", bundle + "/project.pbxproj");
    plistlibWrite(shared + "/Info.plist", "{\"CFBundleName\": \"App\"}");
    std::filesystem::create_directories(folder.path() + "/App");
    std::filesystem::create_symlink(shared + "/Info.plist", folder.path() + "/App/Info.plist");
    for (const char* file : {"/project.pbxproj", "/Info.plist"}) ::chmod((shared + file).c_str(), 0640);
    const std::string before = readAll(shared + "/project.pbxproj");

    auto project = openXcodeProject(bundle);
    MireloImportService::importFonts({font(folder.file("in/F.ttf"))}, *groupNamed(*project, "App"), std::nullopt);
    for (const char* link : {"/App.xcodeproj/project.pbxproj", "/App/Info.plist"})
        EXPECT_TRUE(std::filesystem::is_symlink(folder.path() + link)) << link;
    EXPECT_EQ(plistlibRead(shared + "/Info.plist").at("UIAppFonts"), boost::json::parse(R"(["F.ttf"])"));
    EXPECT_EQ(plistlibRead(shared + "/Info.plist").at("CFBundleName"), "App");
    EXPECT_NE(readAll(shared + "/project.pbxproj"), before);
    EXPECT_TRUE(groupNamed(*openXcodeProject(bundle), "App")->memberWithDisplayName("F.ttf"));
    for (const char* file : {"/project.pbxproj", "/Info.plist"}) {
        struct stat st {};
        ASSERT_EQ(::stat((shared + file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << file;
    }
    EXPECT_EQ(plat::fs::contentsOfDirectory(shared), (std::vector<std::string>{"Info.plist", "project.pbxproj"}))
        << "nothing left beside";

}

// Fault: a group whose folder did not exist got its files in the project folder while the new
// reference pointed into the group's folder.
TEST(ImportService, GroupWithoutFolderGetsItMadeAndTheReferenceResolves) {
    Folder folder;
    std::string bundle = folder.project("OneTarget.pbxproj");
    std::string source = folder.file("in/Brand.otf");
    auto project = openXcodeProject(bundle);
    MireloImportService::addFiles({{source, "Brand.otf"}}, std::nullopt, *groupNamed(*project, "App"), std::nullopt);
    EXPECT_TRUE(plat::fs::exists(folder.path() + "/App/Brand.otf"));
    EXPECT_FALSE(plat::fs::exists(folder.path() + "/Brand.otf"));
    auto reopened = openXcodeProject(bundle);
    auto member = groupNamed(*reopened, "App")->memberWithDisplayName("Brand.otf");
    ASSERT_TRUE(member);
    EXPECT_EQ(fullPath(*std::get<XCSourceFilePtr>(member->object)), folder.path() + "/App/Brand.otf");
}

// Fault: a name twice in one call was referenced twice.
TEST(ImportService, NameTwiceInOneCallIsReferencedOnce) {
    Folder folder;
    std::string bundle = folder.project("OneTarget.pbxproj");
    std::string source = folder.file("in/Twice.ttf");
    auto project = openXcodeProject(bundle);
    MireloImportService::addFiles({{source, "Twice.ttf"}, {source, "Twice.ttf"}}, std::nullopt, *groupNamed(*project, "App"),
                                  std::nullopt);
    std::string text = readAll(bundle + "/project.pbxproj");
    std::size_t refs = 0;
    for (std::size_t at = text.find("/* Twice.ttf */ = {isa = PBXFileReference"); at != std::string::npos;
         at = text.find("/* Twice.ttf */ = {isa = PBXFileReference", at + 1))
        ++refs;
    EXPECT_EQ(refs, 1u);
    EXPECT_EQ(peerDump(bundle + "/project.pbxproj").at("targets").as_object().at("App").as_array().size(), 6u);
}

// Fault: a font whose file name was taken in the group's folder by another file was reported as
// imported while the user's file stayed; two fonts of one file name gave "UIAppFonts" two entries
// when the key was absent.
TEST(ImportService, AFontWhoseNameIsTakenIsNotImportedAndEachNameIsListedOnce) {
    Folder folder;
    std::string bundle = folder.project("OneTarget.pbxproj");
    plistlibWrite(folder.path() + "/App/Info.plist", "{\"CFBundleName\": \"App\"}");
    folder.file("App/Serif.ttf", "the user's");
    auto taken = font(folder.file("downloads/Serif.ttf", "serif"));
    auto first = font(folder.file("a/Brand.ttf", "brand")), second = font(folder.file("b/Brand.ttf", "brand"));
    auto project = openXcodeProject(bundle);
    const auto notAdded = MireloImportService::importFonts({taken, first, second}, *groupNamed(*project, "App"), std::nullopt);
    EXPECT_EQ(notAdded, std::vector<FontItemPtr>{taken});
    EXPECT_EQ(readAll(folder.path() + "/App/Serif.ttf"), "the user's");
    EXPECT_EQ(plistlibRead(folder.path() + "/App/Info.plist").at("UIAppFonts"), boost::json::parse(R"(["Brand.ttf"])"));
    auto reopened = openXcodeProject(bundle);
    EXPECT_FALSE(groupNamed(*reopened, "App")->memberWithDisplayName("Serif.ttf"));
    EXPECT_TRUE(groupNamed(*reopened, "App")->memberWithDisplayName("Brand.ttf"));
}

// A binary Info.plist of 24 arrays each holding the next twice (2^24 objects once its shared ones
// are expanded) took 6.9 s and 2.9 GB and was written back as a 184 MB file; a link named like the
// font to /dev/zero was read without end by the same-file check. Both are refused as unreadable at
// once: the font is another file of its name, and the Info.plist refuses the import (nothing is
// imported), staying byte for byte.
TEST(ImportService, AnExpandingInfoPlistAndAFontLinkedToADeviceAreLeftAsTheyAre) {
    Folder folder;
    std::string bundle = folder.project("OneTarget.pbxproj");
    std::string bomb = "bplist00", table;
    for (int i = 0; i < 25; ++i) {
        table += char(0), table += char(bomb.size());
        bomb += i == 24 ? std::string("\x10\x07", 2) : std::string{char(0xA2), char(i + 1), char(i + 1)};
    }
    const std::size_t tableAt = bomb.size();
    std::string trailer(32, '\0');
    trailer[6] = 2, trailer[7] = 1, trailer[15] = 25, trailer[31] = char(tableAt);
    bomb += table + trailer;
    ASSERT_LT(bomb.size(), 344u);
    const std::string plist = folder.file("App/Info.plist", bomb);
    folder.file("App/Serif.ttf", "unused");
    std::filesystem::remove(folder.path() + "/App/Serif.ttf");
    std::filesystem::create_symlink("/dev/zero", folder.path() + "/App/Serif.ttf");
    const std::string serif = folder.file("downloads/Serif.ttf", "serif"), brand = folder.file("downloads/Brand.ttf", "brand");
    const auto run = orvtest::runLimitedChild(
        [&] {
            auto project = openXcodeProject(bundle);
            try {
                MireloImportService::importFonts({font(serif), font(brand)}, *groupNamed(*project, "App"), std::nullopt);
            } catch (const plat::Exception& e) {
                return e.error().description.find("App/Info.plist cannot be read") == 0 ? 0 : 4;
            }
            return 3;
        },
        orvtest::kCpuScale, 30);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.status << " after " << run.cpuSeconds << " s";
    EXPECT_EQ(run.status, 0);
    if (!orvtest::boundsRelaxed()) {
        EXPECT_LT(run.cpuSeconds, 1.0);
        EXPECT_LT(run.maxResidentKilobytes, 300 * 1024);
    }
    EXPECT_EQ(readAll(plist), bomb) << "the Info.plist is left byte for byte";
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() + "/App/Serif.ttf"));
    EXPECT_FALSE(groupNamed(*openXcodeProject(bundle), "App")->memberWithDisplayName("Brand.ttf"));
}

// Under the absolute cap, a binary Info.plist still expanded: 137 bytes of 18 arrays each holding
// the next twice (half a million objects) held the font import seconds on the main thread and were
// written back as megabytes. A list that shares a container is never written back (the library
// would write a copy at each reference), however little it expands: both are left byte for byte,
// at once, the import is refused whole (nothing imported), and the log says why.
TEST(ImportService, AnInfoPlistOfSharedContainersIsLeftAsItIs) {
    const auto binaryPlist = [](std::size_t depth) {
        // A dictionary {"UIAppFonts": [], "X": a0}, a_i holding a_(i+1) twice, the last false.
        std::string out = "bplist00", table;
        const std::size_t objects = 5 + depth + 1;
        const auto ref = [](std::size_t r) { return char(r); };
        table += char(out.size()), out += std::string{char(0xD2), ref(1), ref(2), ref(3), ref(4)};
        table += char(out.size()), out += "\x5AUIAppFonts";
        table += char(out.size()), out += "\x51X";
        table += char(out.size()), out += "\xA0";
        table += char(out.size()), out += std::string{char(0xA2), ref(5), ref(5)};
        for (std::size_t i = 0; i <= depth; ++i) {
            table += char(out.size());
            out += i == depth ? std::string("\x08") : std::string{char(0xA2), ref(6 + i), ref(6 + i)};
        }
        // Object 4 is the first shared array; its chain continues from object 5.
        const std::size_t tableAt = out.size();
        out += table;
        std::string trailer(32, '\0');
        trailer[6] = 1, trailer[7] = 1, trailer[15] = char(objects), trailer[31] = char(tableAt);
        return out + trailer;
    };
    for (const std::size_t depth : {std::size_t(17), std::size_t(1)}) {
        Folder folder;
        std::string bundle = folder.project("OneTarget.pbxproj");
        const std::string bytes = binaryPlist(depth);
        ASSERT_LT(bytes.size(), 140u);
        const std::string plist = folder.file("App/Info.plist", bytes);
        const std::string brand = folder.file("downloads/Brand.ttf", "brand");
        plat::LogCapture log;
        const auto run = orvtest::runLimitedChild(
            [&] {
                auto project = openXcodeProject(bundle);
                try {
                    MireloImportService::importFonts({font(brand)}, *groupNamed(*project, "App"), std::nullopt);
                } catch (const plat::Exception& e) {
                    return e.error().description.find("App/Info.plist cannot be read as a property list") == 0 ? 0 : 4;
                }
                return 3;
            },
            orvtest::kCpuScale, 30);
        EXPECT_TRUE(run.exited) << depth << ": ended by signal " << run.status << " after " << run.cpuSeconds << " s";
        EXPECT_EQ(run.status, 0) << depth;
        if (!orvtest::boundsRelaxed()) {
            EXPECT_LT(run.cpuSeconds, 1.0) << depth;
            EXPECT_LT(run.maxResidentKilobytes, 300 * 1024) << depth;
        }
        EXPECT_EQ(readAll(plist), bytes) << depth << ": the Info.plist is left byte for byte";
        EXPECT_FALSE(groupNamed(*openXcodeProject(bundle), "App")->memberWithDisplayName("Brand.ttf")) << depth;
        EXPECT_FALSE(plat::fs::exists(folder.path() + "/App/Brand.ttf")) << depth;
        // In this process too, for the log: the reason, then the import's own line.
        auto project = openXcodeProject(bundle);
        EXPECT_THROW(MireloImportService::importFonts({font(folder.file("downloads/Other.ttf", "other"))},
                                                      *groupNamed(*project, "App"), std::nullopt),
                     plat::Exception);
        EXPECT_TRUE(log.contains("A property list is not read: a property list whose containers are shared"))
            << depth << ": " << log.text();
        EXPECT_TRUE(log.contains("App/Info.plist cannot be read as a property list: nothing was imported")) << log.text();
    }
}

// A project file of `fillers` file references beside a chain of groups "g0" (under the main group)
// to "g<depth-1>", each with the path "p<i>"; with `cycle`, the last group lists the first instead.
std::string chainedProject(const Folder& folder, std::size_t depth, std::size_t fillers, bool cycle) {
    // In a cycle no group is the main group's: each has the other as its only parent.
    std::string objects = "\t\tROOT = {isa = PBXProject; mainGroup = MAIN; targets = (); };\n"
                          "\t\tMAIN = {isa = PBXGroup; children = (" + std::string(cycle ? "" : "G0, ") +
                          "); sourceTree = \"<group>\"; };\n";
    for (std::size_t i = 0; i < depth; ++i) {
        const std::string child = i + 1 < depth ? "G" + std::to_string(i + 1) : (cycle ? "G0" : "FONT");
        objects += "\t\tG" + std::to_string(i) + " = {isa = PBXGroup; children = (" + child + ", " +
                   (i + 1 == depth && cycle ? "FONT, " : "") + "); name = g" + std::to_string(i) + "; path = p" +
                   std::to_string(i) + "; sourceTree = \"<group>\"; };\n";
    }
    objects += "\t\tFONT = {isa = PBXFileReference; path = Brand.ttf; sourceTree = \"<group>\"; };\n";
    for (std::size_t i = 0; i < fillers; ++i)
        objects += "\t\tF" + std::to_string(i) + " = {isa = PBXFileReference; path = f" + std::to_string(i) +
                   ".txt; sourceTree = \"<group>\"; };\n";
    const std::string bundle = folder.path() + "/Chain.xcodeproj";
    writeAll(bundle + "/project.pbxproj", "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tclasses = {\n\t};\n"
                                          "\tobjectVersion = 56;\n\tobjects = {\n" + objects +
                                          "\t};\n\trootObject = ROOT;\n}\n");
    return bundle;
}

// Fault: the walk up the parent groups had no cycle check: two groups listing each other gave a
// folder chain as deep as the project had objects, building each longer path anew (minutes and
// gigabytes for 100,000 objects). A cycle now gives no folder, and a file cannot be added there;
// a deep chain in a project of 300,000 objects is walked once per group, its path joined once.
TEST(ImportService, AGroupCycleHasNoFolderAndALongChainIsWalkedOnce) {
    Folder folder;
    auto cyclic = openXcodeProject(chainedProject(folder, 2, 100000, true));
    ASSERT_TRUE(cyclic);
    auto inner = groupNamed(*cyclic, "g1");
    ASSERT_TRUE(inner);
    plat::LogCapture log;
    EXPECT_EQ(groupFolderPath(*inner), std::nullopt);
    EXPECT_EQ(fullPath(*inner), std::nullopt);
    EXPECT_TRUE(log.contains("form a cycle"));
    const std::string source = folder.file("in/Brand.ttf");
    EXPECT_THROW(MireloImportService::addFiles({{source, "Brand.ttf"}}, std::nullopt, *inner, std::nullopt), plat::Exception);
    EXPECT_FALSE(plat::fs::exists(folder.path() + "/Brand.ttf"));

    Folder large;
    auto chained = openXcodeProject(chainedProject(large, 2000, 300000, false));
    ASSERT_TRUE(chained);
    std::string expected = large.path();
    for (int i = 0; i < 2000; ++i) expected += "/p" + std::to_string(i);
    auto deepest = groupNamed(*chained, "g1999");
    ASSERT_TRUE(deepest);
    EXPECT_EQ(groupFolderPath(*deepest), expected);
}

// Fault: a failed Info.plist write was silent; then it was reported after the others were written,
// leaving the font in the project and in one Info.plist but not the other. The whole import is
// undone: the Info.plist written is put back, the font goes again, the reason is named.
TEST(ImportService, AFailedInfoPlistWriteUndoesTheWholeImport) {
    Folder folder;
    std::string longName(245, 'L');
    writeAll(folder.path() + "/App.xcodeproj/project.pbxproj",
             smallProject({{"Fonts", "Fonts"}}, {"B/Info.plist", "A/" + longName + ".plist"}));
    plistlibWrite(folder.path() + "/A/" + longName + ".plist", "{}");  // its temporary file's name is too long
    plistlibWrite(folder.path() + "/B/Info.plist", "{}");
    std::string source = folder.file("in/F.ttf");
    const auto before = treeOf(folder.path());
    auto project = openXcodeProject(folder.path() + "/App.xcodeproj");
    try {
        MireloImportService::importFonts({font(source)}, *groupNamed(*project, "Fonts"), std::nullopt);
        ADD_FAILURE() << "imported";
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.error().description, "A/" + longName + ".plist: File name too long\nNothing was imported.");
    }
    EXPECT_TRUE(treeOf(folder.path()) == before) << treeChanges(before, treeOf(folder.path()));
}

TEST(ImportService, FontAndSwiftFileAddedToEveryCorpusProjectAreFoundByNpmXcode) {
    for (const auto& name : corpusNames()) {
        for (bool viaPeer : {false, true}) {
            Folder folder;
            std::string bundle = folder.path() + "/P.xcodeproj";
            std::filesystem::create_directories(bundle);
            if (viaPeer)
                peerSave(corpusDir() + "/" + name, bundle + "/project.pbxproj");
            else
                writeAll(bundle + "/project.pbxproj", readAll(corpusDir() + "/" + name));
            std::string before = readAll(bundle + "/project.pbxproj");
            std::string fontFile = folder.file("in/Brand Bold.ttf"), swift = folder.file("in/Helpers+Extensions.swift");
            auto project = openXcodeProject(bundle);
            auto entries = MireloImportService::groups({project});
            ASSERT_FALSE(entries.empty()) << name;
            auto group = entries.front().group;
            MireloImportService::addFiles({{fontFile, "Brand Bold.ttf"}}, std::nullopt, *group, std::nullopt);
            MireloImportService::addFiles({{swift, "Helpers+Extensions.swift"}}, FileType::SourceCodeSwift, *group, std::nullopt);
            std::string after = readAll(bundle + "/project.pbxproj");
            for (const auto& line : diffLines(before, after))
                if (!line.empty() && line[0] == '<') ADD_FAILURE() << name << ": removed " << line;
            auto dump = peerDump(bundle + "/project.pbxproj");
            auto reread = openXcodeProject(bundle);
            auto regroup = reread->groupWithKey(group->key());
            auto fontRef = regroup->memberWithDisplayName("Brand Bold.ttf"), swiftRef = regroup->memberWithDisplayName("Helpers+Extensions.swift");
            ASSERT_TRUE(fontRef && swiftRef) << name;
            bool fontChild = false, swiftChild = false;
            for (const auto& c : dump.at("objects").as_object().at(group->key()).as_object().at("children").as_array()) {
                fontChild = fontChild || c.as_object().at("value") == boost::json::value(fontRef->key);
                swiftChild = swiftChild || c.as_object().at("value") == boost::json::value(swiftRef->key);
            }
            EXPECT_TRUE(fontChild && swiftChild) << name;
            for (auto& target : reread->targets()) {
                auto fontPhases = phasesOf(dump, target->name(), fontRef->key), swiftPhases = phasesOf(dump, target->name(), swiftRef->key);
                bool hasResources = target->resources().has_value();
                EXPECT_EQ(fontPhases, hasResources ? std::vector<std::string>{"PBXResourcesBuildPhase"} : std::vector<std::string>{})
                    << name << " " << target->name();
                if (!target->buildPhaseFileKeys("PBXSourcesBuildPhase").empty() || hasResources) {
                    EXPECT_LE(swiftPhases.size(), 1u);
                }
            }
            EXPECT_EQ(phasesOf(dump, reread->targets().front()->name(), swiftRef->key),
                      std::vector<std::string>{"PBXSourcesBuildPhase"})
                << name;
        }
    }
}
