#pragma once
// Workspaces of small Xcode projects for the font tests: each project "<name>.xcodeproj" has the
// groups App, Resources and Fonts (folders of those names) and targets T1..Tn, each with its
// own Info.plist written by python3 plistlib.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "ibarchive/xcodeproject/MireloImportService.h"
#include "ibarchive/xcodeproject/tests/XcodeProjectTestSupport.h"

namespace fonttest {

// The DejaVu Sans file that fontconfig lists: a real font with a known PostScript name.
inline const char* kServedFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kServedPostScriptName = "DejaVuSans";

inline std::vector<std::pair<std::string, std::string>> groupPairs(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& n : names) pairs.emplace_back(n, n);
    return pairs;
}

// A project file laid out in isa sections, as Xcode writes it (npm xcode reads objects by section):
// the root group holds the groups (each with the folder of its name), one target "T<n>" per
// Info.plist path, each with a resources phase and one configuration "Release".
inline std::string sectionedProject(const std::vector<std::string>& groups, const std::vector<std::string>& infoPlists) {
    std::map<std::string, std::string> sections;
    auto key = [](int kind, int i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "F%02d%021d", kind, i);
        return std::string(buf);
    };
    std::string rootChildren, targets;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        std::string k = key(1, int(i));
        rootChildren += "\t\t\t\t" + k + " /* " + groups[i] + " */,\n";
        sections["PBXGroup"] += "\t\t" + k + " /* " + groups[i] + " */ = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n\t\t\t);\n\t\t\tpath = " +
                                groups[i] + ";\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n";
    }
    sections["PBXGroup"] += "\t\t" + key(0, 1) + " = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n" + rootChildren +
                            "\t\t\t);\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n";
    for (std::size_t t = 0; t < infoPlists.size(); ++t) {
        std::string name = "T" + std::to_string(t + 1);
        std::string target = key(2, int(t)), phase = key(3, int(t)), list = key(4, int(t)), config = key(5, int(t));
        targets += "\t\t\t\t" + target + " /* " + name + " */,\n";
        sections["PBXNativeTarget"] += "\t\t" + target + " /* " + name + " */ = {\n\t\t\tisa = PBXNativeTarget;\n\t\t\tbuildConfigurationList = " +
                                       list + ";\n\t\t\tbuildPhases = (\n\t\t\t\t" + phase + " /* Resources */,\n\t\t\t);\n\t\t\tname = " +
                                       name + ";\n\t\t\tproductName = " + name + ";\n\t\t};\n";
        sections["PBXResourcesBuildPhase"] += "\t\t" + phase + " /* Resources */ = {\n\t\t\tisa = PBXResourcesBuildPhase;\n\t\t\tbuildActionMask = 2147483647;\n\t\t\tfiles = (\n\t\t\t);\n\t\t\trunOnlyForDeploymentPostprocessing = 0;\n\t\t};\n";
        sections["XCConfigurationList"] += "\t\t" + list + " = {\n\t\t\tisa = XCConfigurationList;\n\t\t\tbuildConfigurations = (\n\t\t\t\t" + config +
                                           " /* Release */,\n\t\t\t);\n\t\t\tdefaultConfigurationName = Release;\n\t\t};\n";
        sections["XCBuildConfiguration"] += "\t\t" + config + " /* Release */ = {\n\t\t\tisa = XCBuildConfiguration;\n\t\t\tbuildSettings = {\n\t\t\t\tINFOPLIST_FILE = \"" +
                                            infoPlists[t] + "\";\n\t\t\t};\n\t\t\tname = Release;\n\t\t};\n";
    }
    sections["PBXProject"] = "\t\t" + key(0, 2) + " /* Project object */ = {\n\t\t\tisa = PBXProject;\n\t\t\tmainGroup = " + key(0, 1) +
                             ";\n\t\t\ttargets = (\n" + targets + "\t\t\t);\n\t\t};\n";
    std::string objects;
    for (const auto& [isa, body] : sections)
        objects += "\n/* Begin " + isa + " section */\n" + body + "/* End " + isa + " section */\n";
    return "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tclasses = {\n\t};\n\tobjectVersion = 56;\n\tobjects = {\n" + objects +
           "\t};\n\trootObject = " + key(0, 2) + " /* Project object */;\n}\n";
}

// An IDE service whose workspace holds the given projects.
struct FixtureIDEService : mirelo::ORVIDEService {
    std::vector<std::string> paths;
    std::vector<std::string> projectPaths() const override { return paths; }
};

// The application's data folder, which the program makes at start.
inline void makeDataFolder() { plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt"); }

struct FixtureProject {
    std::string folder;  // holds <name>.xcodeproj and the group folders
    std::string xcodeproj;
    std::vector<std::string> infoPlists;  // per target, in order
};

// `targets` targets, each listing `appFonts` under "UIAppFonts" in its Info.plist.
inline FixtureProject writeFixtureProject(const std::string& parent, const std::string& name, int targets,
                                          const std::vector<std::string>& appFonts = {},
                                          const std::vector<std::string>& groups = {"App", "Resources", "Fonts"}) {
    FixtureProject p;
    p.folder = parent + "/" + name;
    p.xcodeproj = p.folder + "/" + name + ".xcodeproj";
    std::vector<std::string> plists;
    std::string names = "[";
    for (const auto& f : appFonts) names += "\"" + f + "\",";
    names += "]";
    for (int t = 1; t <= targets; ++t) {
        std::string relative = "App/T" + std::to_string(t) + "-Info.plist";
        plists.push_back(relative);
        p.infoPlists.push_back(p.folder + "/" + relative);
        xcodetest::plistlibWrite(p.infoPlists.back(), "{\"CFBundleName\": \"T" + std::to_string(t) + "\", \"UIAppFonts\": " + names + "}");
    }
    xcodetest::writeAll(p.xcodeproj + "/project.pbxproj",
                        sectionedProject(groups, plists));
    return p;
}

// Makes the file a resource of the given targets of the project (copied into the group's folder)
// and saves the project; the Info.plist files stay as they are.
inline void addFontResource(const std::string& xcodeproj, const std::string& group, const std::string& source,
                            const std::string& fileName, const std::vector<std::string>& targetNames) {
    auto project = mirelo::openXcodeProject(xcodeproj);
    std::vector<mirelo::XCTargetPtr> targets;
    for (const auto& n : targetNames) targets.push_back(xcodetest::targetNamed(*project, n));
    mirelo::MireloImportService::addFiles({{source, fileName}}, std::nullopt, *xcodetest::groupNamed(*project, group),
                                          targets);
}

}  // namespace fonttest
