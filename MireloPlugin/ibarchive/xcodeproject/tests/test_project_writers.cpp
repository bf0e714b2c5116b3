// The writers of the user's project against other writers: what they read is what they replace,
// names in either Unicode form are one, property lists keep their form, locked files stay.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Text.h"
#include "ibarchive/xcodeproject/MireloImportService.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "ibarchive/xcodeproject/tests/XcodeProjectTestSupport.h"

using namespace mirelo;
using namespace xcodetest;

namespace {

FontItemPtr fontAt(const std::string& path) {
    auto f = std::make_shared<FontItem>();
    f->filePath = path;
    return f;
}

// Runs each writer once, in the gap between a save's read and its rename of its target.
struct OtherWritersInTheGap {
    explicit OtherWritersInTheGap(std::vector<std::pair<std::string, std::function<void()>>> writers) {
        auto pending = std::make_shared<std::vector<std::pair<std::string, std::function<void()>>>>(std::move(writers));
        plat::fs::setBeforeUserFileCheck([pending](const std::string& at) {
            for (auto& [target, write] : *pending)
                if (at == target && write) std::exchange(write, nullptr)();
        });
    }
    ~OtherWritersInTheGap() { plat::fs::setBeforeUserFileCheck({}); }
};

// The file references npm xcode finds in the project, by path.
std::vector<std::string> referencedPaths(const std::string& pbxproj) {
    std::vector<std::string> paths;
    const auto dump = peerDump(pbxproj);
    for (const auto& [key, object] : dump.at("objects").as_object()) {
        const auto* o = object.if_object();
        const auto* isa = o ? o->if_contains("isa") : nullptr;
        const auto* at = o ? o->if_contains("path") : nullptr;
        if (isa && *isa == "PBXFileReference" && at && at->is_string()) {
            std::string path(at->as_string());
            if (path.size() >= 2 && path.front() == '"') path = path.substr(1, path.size() - 2);
            paths.push_back(path);
        }
    }
    return paths;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string python(const std::string& script, const std::string& path) {
    return run("python3 -c " + shellQuote(script) + " " + shellQuote(path));
}

// The text in UTF-16 of that byte order, with its mark or without.
std::string utf16(const std::string& text, bool bigEndian = false, bool mark = true) {
    std::string out = !mark ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : plat::text::toUTF16(text)) {
        out += bigEndian ? char(unit >> 8) : char(unit & 0xFF);
        out += bigEndian ? char(unit & 0xFF) : char(unit >> 8);
    }
    return out;
}

}  // namespace

// Another writer changes the project file and the Info.plist between our read and our rename:
// the font's reference and name are added to what it wrote, and what it wrote stays.
TEST(ProjectWriters, AnotherWriterInTheGapKeepsItsChangeAndOursIsAddedToIt) {
    const struct {
        const char* name;
        bool changeProject, changePlist;
    } cases[] = {{"project file", true, false}, {"Info.plist", false, true}, {"both", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string bundle = folder.project("TestsAndExtension.pbxproj");
        const std::string pbxproj = bundle + "/project.pbxproj", plist = folder.path() + "/App/Info.plist";
        plistlibWrite(plist, "{\"CFBundleName\": \"App\"}");
        const std::string source = folder.file("in/Brand.ttf", "brand");
        auto project = openXcodeProject(bundle);
        std::vector<std::pair<std::string, std::function<void()>>> writers;
        if (c.changeProject)
            writers.emplace_back(pbxproj, [&] { run(xcodePeer() + " addfile " + shellQuote(pbxproj) + " Other.swift"); });
        if (c.changePlist)
            writers.emplace_back(plist, [&] {
                python("import plistlib,sys; p=sys.argv[1]; d=plistlib.load(open(p,'rb')); d['CFBundleVersion']='7'; "
                       "plistlib.dump(d, open(p+'.tmp','wb')); import os; os.rename(p+'.tmp', p)",
                       plist);
            });
        OtherWritersInTheGap others(std::move(writers));
        plat::LogCapture log;
        std::vector<std::string> skipped;
        MireloImportService::importFonts({fontAt(source)}, *groupNamed(*project, "App"),
                                         std::vector<XCTargetPtr>{targetNamed(*project, "App")}, &skipped);
        EXPECT_TRUE(skipped.empty());
        const auto paths = referencedPaths(pbxproj);
        EXPECT_TRUE(contains(paths, "Brand.ttf"));
        EXPECT_EQ(contains(paths, "Other.swift"), c.changeProject);
        const auto info = plistlibRead(plist);
        EXPECT_EQ(info.at("UIAppFonts"), boost::json::parse(R"(["Brand.ttf"])"));
        EXPECT_EQ(info.as_object().contains("CFBundleVersion"), c.changePlist);
        if (c.changeProject) {
            EXPECT_TRUE(log.contains("changed since it was read"));
        }
    }
}

// A writer that keeps changing the file gets the import refused with the window's failure, and
// the font it copied is removed again: nothing is left half done.
TEST(ProjectWriters, AProjectThatKeepsChangingIsNotOverwrittenAndTheCopiedFontGoesAgain) {
    Folder folder;
    const std::string bundle = folder.project("TestsAndExtension.pbxproj");
    const std::string pbxproj = bundle + "/project.pbxproj";
    const std::string source = folder.file("in/Brand.ttf", "brand");
    auto project = openXcodeProject(bundle);
    int round = 0;
    plat::fs::setBeforeUserFileCheck([&](const std::string& at) {
        if (at == pbxproj) run(xcodePeer() + " addfile " + shellQuote(pbxproj) + " Other" + std::to_string(++round) + ".swift");
    });
    EXPECT_THROW(MireloImportService::importFonts({fontAt(source)}, *groupNamed(*project, "App"), std::nullopt),
                 plat::Exception);
    plat::fs::setBeforeUserFileCheck({});
    const auto paths = referencedPaths(pbxproj);
    EXPECT_FALSE(contains(paths, "Brand.ttf"));
    for (int i = 1; i <= round; ++i) EXPECT_TRUE(contains(paths, "Other" + std::to_string(i) + ".swift")) << i;
    EXPECT_FALSE(plat::fs::exists(folder.path() + "/App/Brand.ttf"));
}

// Two imports at once (two instances of the application) into one group and one Info.plist:
// each finds the other's reference and name and adds its own; none is lost.
TEST(ProjectWriters, TwoImportsAtOnceNeverLoseAReference) {
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Folder folder;
        const std::string bundle = folder.project("TestsAndExtension.pbxproj");
        const std::string plist = folder.path() + "/App/Info.plist";
        plistlibWrite(plist, "{\"CFBundleName\": \"App\"}");
        const std::string a = folder.file("in/A.ttf", "a"), b = folder.file("in/B.ttf", "b");
        auto projectA = openXcodeProject(bundle), projectB = openXcodeProject(bundle);
        std::barrier start(2);
        std::atomic<int> failures{0};
        auto import = [&](XCProjectPtr project, const std::string& source) {
            start.arrive_and_wait();
            try {
                MireloImportService::importFonts({fontAt(source)}, *groupNamed(*project, "App"),
                                                 std::vector<XCTargetPtr>{targetNamed(*project, "App")});
            } catch (const plat::Exception&) {
                ++failures;
            }
        };
        std::thread first(import, projectA, a), second(import, projectB, b);
        first.join();
        second.join();
        EXPECT_EQ(failures.load(), 0);
        const auto paths = referencedPaths(bundle + "/project.pbxproj");
        EXPECT_TRUE(contains(paths, "A.ttf") && contains(paths, "B.ttf"));
        const auto fonts = plistlibRead(plist).at("UIAppFonts").as_array();
        EXPECT_EQ(fonts.size(), 2u);
    }
}

// "Café.ttf" composed finds the decomposed "Café.ttf" a tool wrote: no second file, one
// reference, one name in the Info.plist.
TEST(ProjectWriters, NamesInEitherUnicodeFormAreOneFont) {
    Folder folder;
    const std::string bundle = folder.project("TestsAndExtension.pbxproj");
    const std::string plist = folder.path() + "/App/Info.plist";
    const std::string composed = "Caf\xC3\xA9.ttf", decomposed = "Cafe\xCC\x81.ttf";
    plistlibWrite(plist, "{\"UIAppFonts\": [\"" + decomposed + "\"]}");
    folder.file("App/" + decomposed, "same");
    const std::string source = folder.file("in/" + composed, "same");
    auto project = openXcodeProject(bundle);
    MireloImportService::addFiles({{folder.file("in/" + decomposed, "same"), decomposed}}, std::nullopt,
                                  *groupNamed(*project, "App"), std::nullopt);
    auto reopened = openXcodeProject(bundle);
    auto notAdded = MireloImportService::importFonts({fontAt(source)}, *groupNamed(*reopened, "App"),
                                                     std::vector<XCTargetPtr>{targetNamed(*reopened, "App")});
    EXPECT_TRUE(notAdded.empty());
    int files = 0;
    for (const auto& name : plat::fs::contentsOfDirectory(folder.path() + "/App"))
        files += plat::text::canonicallyEqual(name, composed) ? 1 : 0;
    EXPECT_EQ(files, 1);
    int references = 0;
    for (const auto& path : referencedPaths(bundle + "/project.pbxproj"))
        references += plat::text::canonicallyEqual(path, composed) ? 1 : 0;
    EXPECT_EQ(references, 1);
    EXPECT_EQ(plistlibRead(plist).at("UIAppFonts").as_array().size(), 1u);
}

// Info.plists the platform reads get the font whatever their form, and keep it: a byte-order
// mark, UTF-16, an integer of 2^64-1, binary, comments and CRLF. A "UIAppFonts" that is no list
// is reported and left.
TEST(ProjectWriters, InfoPlistsOfEveryFormGetTheFontAndKeepTheirForm) {
    const std::string xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    const std::string body = "<plist version=\"1.0\">\n<dict>\n\t<!-- the app's name -->\n\t<key>CFBundleName</key>\n"
                             "\t<string>App</string>\n\t<key>Big</key>\n\t<integer>18446744073709551615</integer>\n"
                             "</dict>\n</plist>\n";
    auto crlf = [](std::string text) {
        std::string out;
        for (char ch : text) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        return out;
    };
    std::string utf16Head = xmlHead;
    utf16Head.replace(utf16Head.find("UTF-8"), 5, "UTF-16");
    // A document type declaration with an empty internal subset, which the platform reads past.
    std::string emptySubset = xmlHead;
    emptySubset.replace(emptySubset.find(".dtd\">"), 6, ".dtd\" [ ]>");
    const struct {
        const char* name;
        std::string bytes;
        std::string kept;  // what must still be in the written bytes
    } cases[] = {
        {"plain with a comment", xmlHead + body, "<!-- the app's name -->"},
        {"byte-order mark", "\xEF\xBB\xBF" + xmlHead + body, "\xEF\xBB\xBF<?xml"},
        {"CRLF", crlf(xmlHead + body), "</key>\r\n\t<array>\r\n"},
        {"UTF-16", utf16(utf16Head + body), std::string("\xFF\xFE<\0?\0x\0", 8)},
        // Big-endian without a mark stays without one (it used to gain one).
        {"UTF-16 BE without a mark", utf16(utf16Head + body, true, false), std::string("\0<\0?\0x\0m", 8)},
        {"an empty internal subset", emptySubset + body, ".dtd\" [ ]>"},
        {"binary", "", "bplist00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string bundle = folder.project("TestsAndExtension.pbxproj");
        const std::string plist = folder.path() + "/App/Info.plist";
        if (c.bytes.empty())
            python("import plistlib,sys; plistlib.dump({'CFBundleName': 'App', 'Big': 2**64-1}, open(sys.argv[1],'wb'), "
                   "fmt=plistlib.FMT_BINARY)",
                   (std::filesystem::create_directories(folder.path() + "/App"), plist));
        else
            writeAll(plist, c.bytes);
        const std::string source = folder.file("in/Brand.ttf", "brand");
        auto project = openXcodeProject(bundle);
        std::vector<std::string> skipped;
        MireloImportService::importFonts({fontAt(source)}, *groupNamed(*project, "App"),
                                         std::vector<XCTargetPtr>{targetNamed(*project, "App")}, &skipped);
        EXPECT_TRUE(skipped.empty()) << (skipped.empty() ? "" : skipped.front());
        const std::string written = readAll(plist);
        EXPECT_NE(written.find(c.kept), std::string::npos);
        EXPECT_EQ(written.substr(0, 2), c.bytes.empty() ? std::string("bp") : c.bytes.substr(0, 2)) << "the mark or its absence";
        // plistlib finds UTF-16 by its mark alone: one is put before a file without it.
        EXPECT_EQ(python("import codecs,plistlib,sys; raw=open(sys.argv[1],'rb').read(); "
                         "raw=codecs.BOM_UTF16_BE+raw if raw[:1]==b'\\0' else raw; d=plistlib.loads(raw); "
                         "print(d['UIAppFonts'], d['Big'], d['CFBundleName'])",
                         plist),
                  "['Brand.ttf'] 18446744073709551615 App\n");
    }
    // A "UIAppFonts" that is one name, not a list: said, left as it is, and nothing imported.
    Folder folder;
    const std::string bundle = folder.project("TestsAndExtension.pbxproj");
    const std::string plist = folder.path() + "/App/Info.plist";
    plistlibWrite(plist, "{\"UIAppFonts\": \"Old.ttf\"}");
    const std::string source = folder.file("in/Brand.ttf", "brand");
    const auto before = treeOf(folder.path());
    auto project = openXcodeProject(bundle);
    try {
        MireloImportService::importFonts({fontAt(source)}, *groupNamed(*project, "App"),
                                         std::vector<XCTargetPtr>{targetNamed(*project, "App")});
        ADD_FAILURE() << "imported beside a \"UIAppFonts\" that is no list";
    } catch (const plat::Exception& e) {
        EXPECT_NE(e.error().description.find("App/Info.plist: \"UIAppFonts\" is no list of names"), std::string::npos)
            << e.error().description;
    }
    EXPECT_TRUE(treeOf(folder.path()) == before) << treeChanges(before, treeOf(folder.path()));
}

// A locked project file or Info.plist is not replaced (renaming over it needs only the folder's
// permission): the import is refused with the file and the reason, and nothing of it stays, not
// the font either (it used to be copied and referenced with the Info.plist not listing it).
TEST(ProjectWriters, LockedProjectFileOrInfoPlistRefusesTheWholeImport) {
    for (bool lockProject : {true, false}) {
        SCOPED_TRACE(lockProject ? "project.pbxproj" : "Info.plist");
        Folder folder;
        const std::string bundle = folder.project("TestsAndExtension.pbxproj");
        const std::string pbxproj = bundle + "/project.pbxproj", plist = folder.path() + "/App/Info.plist";
        plistlibWrite(plist, "{\"CFBundleName\": \"App\"}");
        const std::string locked = lockProject ? pbxproj : plist;
        ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
        const std::string source = folder.file("in/Brand.ttf", "brand");
        const auto before = treeOf(folder.path());
        auto project = openXcodeProject(bundle);
        try {
            MireloImportService::importFonts({fontAt(source)}, *groupNamed(*project, "App"),
                                             std::vector<XCTargetPtr>{targetNamed(*project, "App")});
            ADD_FAILURE() << "imported into a locked file";
        } catch (const plat::Exception& e) {
            EXPECT_EQ(e.error().domain, "NSCocoaErrorDomain");
            EXPECT_EQ(e.error().code, 512);
            EXPECT_EQ(e.error().description, (lockProject ? "App.xcodeproj/project.pbxproj" : "App/Info.plist") +
                                                 std::string(": it is locked (no permission to write it)\nNothing was imported."));
        }
        EXPECT_TRUE(treeOf(folder.path()) == before) << treeChanges(before, treeOf(folder.path()));
    }
}

// A project file in XML form (older generators write it, Xcode reads it) opens, and the import's
// edit leaves it XML that plistlib reads with the new reference; a merge-conflicted one is named
// with its reason among the projects not opened.
TEST(ProjectWriters, XmlProjectFileStaysXmlAndAConflictedOneIsNamedWithItsReason) {
    Folder folder;
    const std::string bundle = folder.project("TestsAndExtension.pbxproj");
    const std::string pbxproj = bundle + "/project.pbxproj";
    // The project as an XML property list, as npm xcode reads it.
    const std::string json = run(xcodePeer() + " json " + shellQuote(pbxproj));
    writeAll(folder.path() + "/p.json", json);
    python("import plistlib,json,sys; d=json.load(open(sys.argv[1])); plistlib.dump(d, open(sys.argv[1][:-6]+'App.xcodeproj/project.pbxproj','wb'))",
           folder.path() + "/p.json");
    ASSERT_EQ(readAll(pbxproj).substr(0, 5), "<?xml");
    // A comment the platform's writer cannot keep: the import says it is gone.
    std::string xml = readAll(pbxproj);
    xml.insert(xml.find("<dict>"), "<!-- made by a generator -->\n");
    writeAll(pbxproj, xml);
    auto project = openXcodeProject(bundle);
    EXPECT_EQ(project->fileForm(), plat::xcode::XCProject::FileForm::xml);
    std::vector<std::string> notices;
    MireloImportService::importFonts({fontAt(folder.file("in/Brand.ttf", "brand"))}, *groupNamed(*project, "App"),
                                     std::vector<XCTargetPtr>{}, &notices);
    EXPECT_EQ(notices, std::vector<std::string>{"App.xcodeproj/project.pbxproj was written without its comments and layout"});
    ASSERT_EQ(readAll(pbxproj).substr(0, 5), "<?xml");
    EXPECT_EQ(python("import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                     "print([o['path'] for o in d['objects'].values() if o.get('isa')=='PBXFileReference' and o.get('path')=='Brand.ttf'])",
                     pbxproj),
              "['Brand.ttf']\n");

    // Merge-conflict markers: not opened, and named with the reason.
    const std::string conflicted = folder.project("OneTarget.pbxproj", "Conflicted");
    std::string text = readAll(corpusDir() + "/OneTarget.pbxproj");
    const std::size_t at = text.find("\trootObject");
    text.insert(at, "<<<<<<< HEAD\n\tclassPrefix = A;\n=======\n\tclassPrefix = B;\n>>>>>>> theirs\n");
    writeAll(conflicted + "/project.pbxproj", text);
    struct Paths : ORVIDEService {
        std::vector<std::string> paths;
        std::vector<std::string> projectPaths() const override { return paths; }
    };
    Paths ide;
    ide.paths = {bundle, conflicted};
    std::vector<std::string> refused;
    plat::LogCapture log;
    const auto projects = FontImporter::projects(&ide, &refused);
    EXPECT_EQ(projects.size(), 1u);
    EXPECT_EQ(refused, std::vector<std::string>{"Conflicted.xcodeproj: merge-conflict markers in project.pbxproj"});
    EXPECT_TRUE(log.contains("Project not opened: " + conflicted));
}

// Xcode reads project files in UTF-16 too (text or XML, either byte order, with or without a
// mark): an import writes them back in their form, which npm xcode and plistlib read once made
// UTF-8 again. They used to be refused as malformed.
TEST(ProjectWriters, UTF16ProjectFilesAreWrittenBackInTheirForm) {
    const struct {
        const char* name;
        bool xml, bigEndian, mark;
    } cases[] = {{"text, little-endian with a mark", false, false, true},
                 {"text, big-endian without a mark", false, true, false},
                 {"XML, little-endian with a mark", true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string bundle = folder.project("TestsAndExtension.pbxproj");
        const std::string pbxproj = bundle + "/project.pbxproj";
        std::string text = readAll(pbxproj);
        if (c.xml) {
            writeAll(folder.path() + "/p.json", run(xcodePeer() + " json " + shellQuote(pbxproj)));
            text = python("import plistlib,json,sys; d=json.load(open(sys.argv[1])); "
                          "sys.stdout.write(plistlib.dumps(d).decode().replace('UTF-8', 'UTF-16'))",
                          folder.path() + "/p.json");
        }
        const std::string bytes = utf16(text, c.bigEndian, c.mark);
        writeAll(pbxproj, bytes);
        auto project = openXcodeProject(bundle);
        MireloImportService::importFonts({fontAt(folder.file("in/Brand.ttf", "brand"))}, *groupNamed(*project, "App"),
                                         std::vector<XCTargetPtr>{});
        const std::string written = readAll(pbxproj);
        EXPECT_EQ(written.substr(0, 4), bytes.substr(0, 4)) << "the same encoding, mark or none";
        const std::string decoded = python("import sys; b=open(sys.argv[1],'rb').read(); "
                                           "sys.stdout.write(b.decode('utf-16' if b[:2] in (b'\\xff\\xfe', b'\\xfe\\xff') else "
                                           + std::string(c.bigEndian ? "'utf-16-be'" : "'utf-16-le'") + "))",
                                           pbxproj);
        writeAll(folder.path() + "/utf8.pbxproj", c.xml ? python("import sys; sys.stdout.write(open(sys.argv[1], encoding='utf-8').read().replace('UTF-16', 'UTF-8', 1))",
                                                                 (writeAll(folder.path() + "/x.xml", decoded), folder.path() + "/x.xml"))
                                                        : decoded);
        if (c.xml)
            EXPECT_EQ(python("import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                             "print([o['path'] for o in d['objects'].values() if o.get('isa')=='PBXFileReference' and o.get('path')=='Brand.ttf'])",
                             folder.path() + "/utf8.pbxproj"),
                      "['Brand.ttf']\n");
        else
            EXPECT_TRUE(contains(referencedPaths(folder.path() + "/utf8.pbxproj"), "Brand.ttf"));
    }
}

// Every writer of the user's project writes through plat::fs::ProjectTransaction (which checks
// each file against what was read and puts back what it wrote when one write is refused): no file
// of the application writes, copies, moves or removes a file itself, nor saves a project, but
// those listed here, which write the application's own data folder or a file the user chose in a
// save panel, each with the number of such calls it makes, so that a new one is looked at.
TEST(ProjectWriters, EveryWriterOfTheUsersProjectWritesThroughTheTransaction) {
    const std::map<std::string, std::pair<int, std::string>> ownData = {
        {"assets/export/LayerExportViewController.cpp", {1, "the PDF goes to the file chosen in the save panel"}},
        {"assets/fonts/FontsViewController.cpp", {1, "brand fonts kept in ~/.orvelt/brandbooks"}},
        {"assets/import/AssetConfiguration.cpp", {3, "the asset window's settings in ~/.orvelt/userdata"}},
        {"cache/BatchDownload.cpp", {2, "downloads into the design cache"}},
        {"cache/OrveltDatabaseService.cpp", {3, "the design cache's database"}},
        {"cache/TaskService.cpp", {4, "designs unpacked into the design cache"}},
        {"inspector/ORVMarkerService.cpp", {2, "markers in ~/.orvelt"}},
        {"service/AuthController.cpp", {1, "the cache of the signed-out user"}},
        {"service/BundleItem.cpp", {3, "previews in the design cache"}},
        {"service/MireloBundlesService.cpp", {2, "the design list cache"}},
        {"shell/AboutController.cpp", {1, "the licence text copied to ~/.orvelt"}},
        {"shell/AppDelegate.cpp", {1, "the application's log file"}},
        {"shell/ControlPanelController.cpp", {1, "the projects cache"}},
        {"shell/OrveltDownloadUpdateOperation.cpp", {1, "the downloaded update"}},
        {"utilities/FilesystemUtils.cpp", {2, "the data folder's files"}},
        {"utilities/defaults/OrveltUserDefaults.cpp", {2, "the stored defaults"}},
    };
    // The calls that change a file or folder, as written in the sources (word starts matter:
    // "removeItems(" of an outline view is none).
    const std::regex writes(
        R"((^|[^\w])(saveUserFile|writeAtomically|copyItem|copyItemReplacing|exchangeFolder|createDirectory|removeItem|)"
        R"(moveItem|removeStaleTemporaries|mkdtemp|mkostemp|renameat2|rename|unlink|link|symlink|mkdir|rmdir|chmod)\s*\()"
        R"(|std::filesystem::(copy|remove|rename|create_director|create_symlink|permissions)|ofstream|O_CREAT)"
        R"(|\w*[pP]roject\w*\s*(->|\.)\s*save\s*\()");
    const std::string root = orvtest::sourceDir() + "/MireloPlugin";
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".cpp" || path.find("/tests/") != std::string::npos ||
            path.find("/fuzz/") != std::string::npos)
            continue;
        const std::string relative = path.substr(root.size() + 1);
        std::string text = readAll(path);
        // Comments say what others do; only code counts.
        text = std::regex_replace(text, std::regex(R"(//[^\n]*)"), "");
        const auto calls = std::distance(std::sregex_iterator(text.begin(), text.end(), writes), std::sregex_iterator());
        auto allowed = ownData.find(relative);
        if (calls != (allowed == ownData.end() ? 0 : allowed->second.first))
            found.push_back(relative + ": " + std::to_string(calls) + " writes of its own" +
                            (allowed == ownData.end() ? std::string() : " (" + allowed->second.second + ")"));
    }
    EXPECT_EQ(found, std::vector<std::string>{});
}
