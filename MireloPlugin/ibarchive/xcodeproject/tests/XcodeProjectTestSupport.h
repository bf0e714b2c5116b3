/*
 * Writes small project files as text for tests and finds their groups and targets by name once the
 * editor has opened them. Property lists go through Python's plistlib instead, so that they are
 * written and read independently of the code under test.
 */
#pragma once
// Small projects written for one test, beside the corpus projects.
#include <string>
#include <utility>
#include <vector>

#include "ibarchive/xcodeproject/XcodeProjectExtensions.h"
#include "xcodeproj/tests/XcodeFixtures.h"

namespace xcodetest {

// A project whose root group holds groups of these names (each with a path of its name unless
// the path given is empty), and one target "T" per INFOPLIST_FILE value ("" for none).
inline std::string smallProject(const std::vector<std::pair<std::string, std::string>>& groups,
                                const std::vector<std::string>& infoPlists = {}) {
    std::string objects, rootChildren, targets;
    int n = 0;
    auto key = [](const std::string& prefix, int i) {
        char buf[32];
        // The 4 characters of a prefix and 20 digits make keys of 24 characters, which fit the
        // buffer with the closing zero. A different prefix for each kind keeps group 1 and target
        // 1 apart.
        std::snprintf(buf, sizeof buf, "%s%020d", prefix.c_str(), i);
        return std::string(buf);
    };
    for (const auto& [name, path] : groups) {
        std::string k = key("BB10", ++n);
        rootChildren += "\t\t\t\t" + k + ",\n";
        // Names and paths go between quotes as given, so they must hold no quote or backslash.
        objects += "\t\t" + k + " = {isa = PBXGroup; children = (\n\t\t\t); name = \"" + name + "\"; " +
                   (path.empty() ? std::string() : "path = \"" + path + "\"; ") + "sourceTree = \"<group>\"; };\n";
    }
    int t = 0;
    for (const auto& plist : infoPlists) {
        ++t;
        // The four objects of a target share its number: the first value gives T1 with a
        // configuration list, one Release configuration and an empty resources phase. An empty
        // value leaves the setting out but still makes the target.
        std::string target = key("CC10", t), list = key("CD10", t), config = key("CE10", t), phase = key("CF10", t);
        targets += "\t\t\t\t" + target + ",\n";
        objects += "\t\t" + target + " = {isa = PBXNativeTarget; buildConfigurationList = " + list +
                   "; buildPhases = (\n\t\t\t\t" + phase + ",\n\t\t\t); name = T" + std::to_string(t) + "; };\n";
        objects += "\t\t" + phase + " = {isa = PBXResourcesBuildPhase; files = (\n\t\t\t); };\n";
        objects += "\t\t" + list + " = {isa = XCConfigurationList; buildConfigurations = (\n\t\t\t\t" + config +
                   ",\n\t\t\t); defaultConfigurationName = Release; };\n";
        objects += "\t\t" + config + " = {isa = XCBuildConfiguration; buildSettings = {" +
                   (plist.empty() ? std::string() : "INFOPLIST_FILE = \"" + plist + "\"; ") + "}; name = Release; };\n";
    }
    return "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjectVersion = 56;\n\tobjects = {\n" + objects +
           "\t\tAA100000000000000000000A = {isa = PBXGroup; children = (\n" + rootChildren +
           "\t\t\t); sourceTree = \"<group>\"; };\n"
           "\t\tAA100000000000000000000B = {isa = PBXProject; mainGroup = AA100000000000000000000A; targets = (\n" +
           targets + "\t\t\t); };\n\t};\n\trootObject = AA100000000000000000000B;\n}\n";
}

inline mirelo::XCGroupPtr groupNamed(mirelo::XCProject& project, const std::string& name) {
    for (auto& g : project.groups())
        if (g->displayName() == name) return g;
    return nullptr;
}

inline mirelo::XCTargetPtr targetNamed(mirelo::XCProject& project, const std::string& name) {
    for (auto& t : project.targets())
        if (t->name() == name) return t;
    return nullptr;
}

// The Info.plist as python3 plistlib reads it, as JSON.
inline boost::json::value plistlibRead(const std::string& path) {
    // Values that JSON cannot express, such as dates and data, make the script fail.
    return boost::json::parse(run("python3 -c 'import plistlib,json,sys; print(json.dumps(plistlib.load(open(sys.argv[1],\"rb\"))))' " +
                                  shellQuote(path)));
}

inline void plistlibWrite(const std::string& path, const std::string& pythonDict) {
    // The folder is made first because Python's open does not create it. The dictionary text is
    // pasted into a single-quoted script, so it must be Python without single quotes, such as
    // {"UIAppFonts": ["A.ttf"]}.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    run("python3 -c 'import plistlib,sys; plistlib.dump(" + pythonDict + ", open(sys.argv[1],\"wb\"))' " + shellQuote(path));
}

}  // namespace xcodetest
