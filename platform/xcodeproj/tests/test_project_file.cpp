/*
 * Tests that open, edit, save and reopen project files, checking that a save disturbs nothing
 * beyond the edit and that malformed input is refused with PbxError. Most tests lay a corpus file
 * out as a bundle in a temporary Folder, change it through XCProject and then judge the bytes on
 * disk, since a model that agrees with itself proves little. The npm xcode peer gives a second
 * opinion, both as another writer whose output must survive a round trip and as another reader of
 * edited files. Quoting and section placement are tested on PbxDocument directly. Objects from
 * separate openings are matched by key, not by pointer.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

#include "xcodeproj/XcodeProject.h"
#include "xcodeproj/tests/XcodeFixtures.h"

using namespace plat::xcode;
using namespace xcodetest;

namespace {

// Every corpus file, and each of them as npm xcode saves it.
std::vector<std::pair<std::string, std::string>> corpusAndPeerCopies(const Folder& folder) {
    // Returns labels with file contents rather than paths, so each test can write the bytes into a
    // bundle of its own. The "npm " prefix tells a failure on the peer's copy from one on the
    // corpus file of the same name.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& name : corpusNames()) {
        files.emplace_back(name, readAll(corpusDir() + "/" + name));
        // The peer's output lies beside the bundles in the caller's folder and goes away with it,
        // so the corpus itself is never written to.
        std::string saved = folder.path() + "/peer-" + name;
        peerSave(corpusDir() + "/" + name, saved);
        files.emplace_back("npm " + name, readAll(saved));
    }
    return files;
}

XCGroupPtr groupNamed(XCProject& project, const std::string& name) {
    // The first match wins when several groups share a name. A group without a display name
    // compares unequal to any string, and no match gives null, which callers must check before
    // use.
    for (auto& g : project.groups())
        if (g->displayName() == name) return g;
    return nullptr;
}

}  // namespace

TEST(ProjectFile, EveryCorpusFileAndItsNpmCopySavesByteIdenticalAndKeepsItsMode) {
    Folder folder;
    for (const auto& [name, bytes] : corpusAndPeerCopies(folder)) {
        std::string bundle = folder.path() + "/RoundTrip.xcodeproj";
        // The same bundle is overwritten on each pass, so the mode is set again after the write
        // and before opening. 0640 differs from the 0644 a new file gets under the common umask of
        // 022, which makes a save that recreates the file with default permissions show up.
        writeAll(bundle + "/project.pbxproj", bytes);
        ::chmod((bundle + "/project.pbxproj").c_str(), 0640);
        auto project = XCProject::open(bundle);
        EXPECT_FALSE(project->targets().empty()) << name;
        project->save();
        writeAll(folder.path() + "/original", bytes);
        // run() records a test failure when cmp exits non-zero, so the comparison needs no
        // expectation of its own here.
        run("cmp " + shellQuote(folder.path() + "/original") + " " + shellQuote(bundle + "/project.pbxproj"));
        struct stat st {};
        ASSERT_EQ(::stat((bundle + "/project.pbxproj").c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also carries, leaving the permissions and
        // the set-id and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    }
}

TEST(ProjectFile, AddedSwiftFileIsOnlyAddedLinesAndNpmXcodeFindsItsReferenceChildAndBuildFile) {
    Folder folder;
    for (const auto& [name, bytes] : corpusAndPeerCopies(folder)) {
        std::string bundle = folder.path() + "/Edit.xcodeproj";
        writeAll(bundle + "/project.pbxproj", bytes);
        auto project = XCProject::open(bundle);
        XCGroupPtr group;
        // Picks the first named group other than Products that already has children; the loop has
        // no break, so the !group test is what keeps the first one. Projects without such a group
        // fall back to the root group.
        for (auto& g : project->groups())
            if (g->displayName() && g->displayName() != "Products" && !g->children().empty() && !group) group = g;
        if (!group) group = project->rootGroup();
        ASSERT_TRUE(group) << name;
        XCSourceFileDefinition swift{"Added View.swift", {}, FileType::SourceCodeSwift,
                                     XCSourceFileDefinition::FileOperation::ReferenceOnly};
        auto file = group->addSourceFile(swift);
        ASSERT_TRUE(file) << name;
        auto target = project->targets().front();
        target->addMember(*file);
        target->addMember(*file);  // once only
        project->save();
        std::string after = readAll(bundle + "/project.pbxproj");
        // A pure insertion makes diff print only a position such as "12a13" and lines starting
        // with ">". A "<" is a line that was lost, and "---" separates the halves of a changed
        // hunk, so either one means that existing text was touched.
        for (const auto& line : diffLines(bytes, after))
            if (!line.empty() && (line[0] == '<' || line[0] == '-')) ADD_FAILURE() << name << ": removed line " << line;

        auto dump = peerDump(bundle + "/project.pbxproj");
        const auto& objects = dump.at("objects").as_object();
        const auto& ref = objects.at(file->key()).as_object();
        EXPECT_EQ(ref.at("isa"), "PBXFileReference");
        EXPECT_EQ(ref.at("lastKnownFileType"), "sourcecode.swift");
        // The peer hands a quoted string back with its quotes still on, so the expected value
        // contains them.
        EXPECT_EQ(ref.at("path"), "\"Added View.swift\"");
        bool inGroup = false;
        // Children are objects in the dump, with the key under "value", so the file's key is
        // compared with that field rather than with the entry itself.
        for (const auto& child : objects.at(group->key()).as_object().at("children").as_array())
            inGroup = inGroup || child.as_object().at("value") == boost::json::value(file->key());
        EXPECT_TRUE(inGroup) << name;
        // Counts the phase entries that refer to the file across the target. The second addMember
        // above would make this 2 if membership were not checked first.
        int built = 0;
        for (const auto& entry : dump.at("targets").as_object().at(target->name()).as_array())
            if (entry.as_array()[1] == boost::json::value(file->key())) {
                EXPECT_EQ(entry.as_array()[0], "PBXSourcesBuildPhase") << name;
                ++built;
            }
        EXPECT_EQ(built, 1) << name;
        // And we read back what we wrote.
        auto again = XCProject::open(bundle);
        EXPECT_EQ(again->fileWithKey(file->key())->name(), "Added View.swift");
        // The group is compared by key because the second opening has its own objects.
        EXPECT_EQ(again->groupForFile(*again->fileWithKey(file->key()))->key(), group->key());
    }
}

TEST(ProjectFile, NamesNeedingQuotesAndCommentsRoundTripThroughOurReaderAndNpmXcode) {
    Folder folder;
    std::string bundle = folder.project("OneTarget.pbxproj");
    auto project = XCProject::open(bundle);
    auto group = groupNamed(*project, "App");
    const std::vector<std::string> names = {"Brand-Bold.ttf", "a b.ttf", "quote\"d.ttf", "back\\slash.ttf", "tab\there.ttf",
                                            "Grüße 日本.otf", "end*/comment.ttf", "$(odd).ttf", "a//b.ttf"};
    std::vector<std::string> keys;
    for (const auto& n : names)
        keys.push_back(group->addSourceFile({n, {}, FileType::Nil, XCSourceFileDefinition::FileOperation::ReferenceOnly})->key());
    project->save();
    std::string text = readAll(bundle + "/project.pbxproj");
    EXPECT_EQ(text.find("end*/comment.ttf */"), std::string::npos) << "a comment ended early";
    auto again = XCProject::open(bundle);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(again->fileWithKey(keys[i])->path(), names[i]);
    auto dump = peerDump(bundle + "/project.pbxproj");  // npm xcode reads it too
    // keys runs parallel to names, so index 1 is "a b.ttf" and index 0 is "Brand-Bold.ttf".
    EXPECT_EQ(dump.at("objects").as_object().at(keys[1]).as_object().at("path"), "\"a b.ttf\"");
    EXPECT_EQ(dump.at("objects").as_object().at(keys[0]).as_object().at("path"), "\"Brand-Bold.ttf\"");
}

TEST(ProjectFile, QuotingFollowsTheFormat) {
    // Letters, dots and a single slash stay bare, while a hyphen, an empty string or a non-ASCII
    // letter forces quotes. "a//b" is quoted although "Base.lproj/Main.storyboard" is not, because
    // a bare double slash would read as a comment. Ü is kept as it is inside the quotes, but a
    // line break becomes \n.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"App.swift", "App.swift"}, {"Base.lproj/Main.storyboard", "Base.lproj/Main.storyboard"},
        {"Brand-Bold.ttf", "\"Brand-Bold.ttf\""}, {"", "\"\""}, {"$(inherited)", "\"$(inherited)\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""}, {"line\nbreak", "\"line\\nbreak\""}, {"a//b", "\"a//b\""},
        {"<group>", "\"<group>\""}, {"Ü", "\"Ü\""}};
    for (const auto& [text, quoted] : cases) EXPECT_EQ(PbxDocument::quote(text), quoted) << text;
    EXPECT_EQ(PbxDocument::commentText("a*/b*/"), "a_/b_/");
}

TEST(ProjectFile, MissingSectionIsMadeInNameOrderAndNewKeysAreFreshHex) {
    Folder folder;
    std::string bundle = folder.project("SynchronizedFolders.pbxproj");
    auto project = XCProject::open(bundle);
    auto fonts = groupNamed(*project, "Fonts");
    ASSERT_TRUE(fonts);
    auto file = fonts->addSourceFile({"Main.swift", {}, FileType::SourceCodeSwift, XCSourceFileDefinition::FileOperation::ReferenceOnly});
    project->targets().front()->addMember(*file);
    // The second file must join the section made for the first one instead of causing another.
    auto second = fonts->addSourceFile({"Second.swift", {}, FileType::SourceCodeSwift, XCSourceFileDefinition::FileOperation::ReferenceOnly});
    project->targets().front()->addMember(*second);
    project->save();
    std::string text = readAll(bundle + "/project.pbxproj");
    // Equal first and last positions mean at most one section, but they are also equal when there
    // is none, so the assertion on npos below is needed too.
    EXPECT_EQ(text.find("/* Begin PBXBuildFile section */"), text.rfind("/* Begin PBXBuildFile section */"));
    auto buildSection = text.find("/* Begin PBXBuildFile section */");
    ASSERT_NE(buildSection, std::string::npos);
    EXPECT_LT(buildSection, text.find("/* Begin PBXFileReference section */"));
    // The new section has to sit directly before its alphabetical successor, with one blank line
    // between them.
    EXPECT_NE(text.find("/* End PBXBuildFile section */\n\n/* Begin PBXFileReference section */"), std::string::npos);
    EXPECT_TRUE(std::regex_match(file->key(), std::regex("[0-9A-F]{24}")));
    // The key is searched for in the untouched corpus text, so a clash with any existing key would
    // be caught.
    EXPECT_EQ(readAll(corpusDir() + "/SynchronizedFolders.pbxproj").find(file->key()), std::string::npos);
    auto dump = peerDump(bundle + "/project.pbxproj");
    EXPECT_EQ(dump.at("targets").as_object().at("Sync").as_array().size(), 2u);
    // Folder-synchronised groups are no groups that take references.
    for (auto& g : project->groups()) EXPECT_NE(g->displayName(), "Sync");
}

TEST(ProjectFile, SettingsTargetsAndConfigurationsAreRead) {
    Folder folder;
    auto project = XCProject::open(folder.project("TestsAndExtension.pbxproj"));
    auto targets = project->targets();
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[3]->name(), "WidgetExtension");
    auto config = targets[3]->defaultBuildConfiguration();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->name(), "Release");
    auto settings = config->specifiedBuildSettings();
    // Settings come back as written: $(SRCROOT) and $(inherited) are not expanded.
    EXPECT_EQ(settings["INFOPLIST_FILE"], plat::Value("$(SRCROOT)/Widget/Info.plist"));
    EXPECT_EQ(settings["SWIFT_VERSION"], plat::Value("5.0"));
    // A parenthesised list is read as an array value, unlike the plain strings above.
    auto paths = settings["LD_RUNPATH_SEARCH_PATHS"];
    ASSERT_TRUE(paths.array());
    EXPECT_EQ(paths.array()->front(), plat::Value("$(inherited)"));
    EXPECT_EQ(targets[0]->resources()->size(), 1u);
    EXPECT_FALSE(targets[2]->resources().has_value());  // the UI tests have no resources phase
    // One object per key, and targets equal by key across openings.
    EXPECT_EQ(project->targets()[0], targets[0]);
    auto reopened = XCProject::open(project->filePath());
    EXPECT_TRUE(reopened->targets()[0]->isEqual(*targets[0]));
    EXPECT_FALSE(reopened->targets()[1]->isEqual(*targets[0]));
    // Names decoded from escapes.
    auto names = XCProject::open(folder.project("SourceTreesAndNames.pbxproj", "Names"));
    std::vector<std::string> fileNames;
    for (auto& g : names->groups())
        for (auto& m : g->members()) fileNames.push_back(m.displayName.value_or(""));
    EXPECT_NE(std::find(fileNames.begin(), fileNames.end(), "日本語.ttf"), fileNames.end());
    EXPECT_NE(std::find(fileNames.begin(), fileNames.end(), "Back\\slash\tTab.ttf"), fileNames.end());
    EXPECT_NE(std::find(fileNames.begin(), fileNames.end(), "Quote \"Bold\".otf"), fileNames.end());
}

TEST(ProjectFile, BadInputFailsToOpenAndIsLeftAlone) {
    std::string good = readAll(corpusDir() + "/OneTarget.pbxproj");
    std::string deep = "{ objects = {}; rootObject = X; a = " + std::string(40, '(') + std::string(40, ')') + "; }";
    // The C++ escapes are resolved before the reader sees the text: "\\UD800" reaches it as
    // \UD800, half of a surrogate pair, and <abc> has three hex digits, which is no whole number
    // of bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"text after the end", good + "x"},
        {"no objects", "{ rootObject = A; }"},
        {"root is no project", "{ objects = { A = { isa = PBXGroup; }; }; rootObject = A; }"},
        {"object without isa", "{ objects = { A = { isa = PBXProject; }; B = { name = x; }; }; rootObject = A; }"},
        {"duplicate key", "{ objects = { A = { isa = PBXProject; isa = PBXProject; }; }; rootObject = A; }"},
        {"missing semicolon", "{ objects = { A = { isa = PBXProject } }; rootObject = A; }"},
        {"unterminated comment", "{ objects = {}; /* open"},
        {"unterminated string", "{ objects = { A = { isa = \"PBXProject; }; }; rootObject = A; }"},
        {"lone surrogate", "{ objects = { A = { isa = PBXProject; name = \"\\UD800\"; }; }; rootObject = A; }"},
        {"odd data", "{ objects = { A = { isa = PBXProject; d = <abc>; }; }; rootObject = A; }"},
        {"nested too deeply", deep},
        {"array is root", "( a, b )"},
    };
    Folder folder;
    for (const auto& [what, bytes] : cases) {
        std::string bundle = folder.path() + "/Bad.xcodeproj";
        writeAll(bundle + "/project.pbxproj", bytes);
        EXPECT_THROW(XCProject::open(bundle), PbxError) << what;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which for the
        // cases built from the corpus file would be long.
        EXPECT_TRUE(readAll(bundle + "/project.pbxproj") == bytes) << what;
    }
    EXPECT_THROW(XCProject::open(folder.path() + "/Missing.xcodeproj"), PbxError);
    EXPECT_THROW(PbxDocument::parse(std::string(PbxDocument::kMaxBytes + 1, ' ')), PbxError);
    // Within the limit opens: Xcode's own nesting is far below it.
    std::string nested = "{ objects = { A = { isa = PBXProject; a = " + std::string(30, '(') + std::string(30, ')') +
                         "; }; }; rootObject = A; }";
    // Thirty arrays inside three dictionaries make 33 nested containers, which must still open.
    writeAll(folder.path() + "/Ok.xcodeproj/project.pbxproj", nested);
    EXPECT_NO_THROW(XCProject::open(folder.path() + "/Ok.xcodeproj"));
}

TEST(ProjectFile, SectionMarkersInsideOtherCommentsAreNoMarkers) {
    // The end marker's text inside another comment ("/* Begi/* End ... */" is one comment): an
    // object inserted before it landed inside that comment and the saved file no longer opened.
    std::string original = readAll(corpusDir() + "/SynchronizedFolders.pbxproj");
    const std::string marker = "/* End PBXFileReference section */";
    for (const std::string& spoiler : {std::string("/* Begi"), std::string("// note "), std::string("/*")}) {
        std::string bytes = original;
        auto at = bytes.find(marker);
        ASSERT_NE(at, std::string::npos);
        bytes.insert(at, spoiler);
        auto doc = PbxDocument::parse(bytes);
        ASSERT_EQ(doc->serialize(), bytes);
        // Objects pile up in the same document, so later rounds also insert among earlier
        // additions. The whole text is parsed again each time, and a PbxError thrown there fails
        // the test.
        for (int round = 0; round < 20; ++round) {  // where the object goes depends on its fresh key
            std::string key = doc->newKey();
            doc->addObject(key, {{"isa", "PBXFileReference"}, {"path", "x.ttf"}, {"sourceTree", "<group>"}}, "x.ttf");
            auto again = PbxDocument::parse(doc->serialize());
            EXPECT_NE(again->object(key), kNoNode) << spoiler;
        }
    }
}
