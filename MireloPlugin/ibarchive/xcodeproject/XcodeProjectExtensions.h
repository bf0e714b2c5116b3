#pragma once
// The application's additions to the project file editor: file references of files without a
// type of their own (fonts) that become bundle resources, the Info.plist path of a configuration,
// full paths on disk, the groups offered to the user and their outline parents.
#include <optional>
#include <string>
#include <vector>

#include "utilities/WindowingExtensions.h"
#include "xcodeproj/XcodeProject.h"

namespace mirelo {

using plat::xcode::XCBuildConfiguration;
using plat::xcode::XCGroup;
using plat::xcode::XCGroupPtr;
using plat::xcode::XCProject;
using plat::xcode::XCProjectPtr;
using plat::xcode::XCSourceFile;
using plat::xcode::XCSourceFilePtr;
using plat::xcode::XCTarget;
using plat::xcode::XCTargetPtr;

// Puts the replaced operations and the outline group in place; once per process, later calls do
// nothing. Every entry point of the Xcode project code calls it before opening a project.
void installProjectEditorExtensions();
// Opens a project with the extensions in place; throws the editor's PbxError.
XCProjectPtr openXcodeProject(const std::string& xcodeprojPath);

// A group that names its outline parent: the parent group when that has a display name, else the
// owning project, else nothing.
class XCOutlineGroup : public XCGroup, public OutlineChild {
public:
    plat::ObjectPtr outlineParent() const override;
};

// Absolute path of the configuration's "INFOPLIST_FILE" ("$(SRCROOT)" is the project folder,
// relative paths are taken from it); nothing without the setting.
std::optional<std::string> infoPlistFilePath(const XCBuildConfiguration& configuration);

// The value of the member's "project" property when that is a project.
XCProjectPtr owningProject(const plat::Object& member);

// The folder of a group, following source trees: "<group>" from the parent's folder,
// "SOURCE_ROOT" from the project folder, "<absolute>" its own path; nothing when nothing exists
// there. A chain without paths gives the project folder.
std::optional<std::string> fullPath(const XCGroup& group);
// The same path whether or not something exists there (where a group's files go).
// Nothing when the groups above form a cycle (a damaged file).
std::optional<std::string> groupFolderPath(const XCGroup& group);
// The file's path on disk: its group's folder and its name, else the project folder and its name;
// nothing when nothing exists there.
std::optional<std::string> fullPath(const XCSourceFile& file);

// The project file's name without ".xcodeproj".
std::string displayName(const XCProject& project);
// Child groups with a display name that is no storyboard, in child order.
std::vector<XCGroupPtr> childGroups(const XCGroup& group);
// The root group's child groups less "Products" and "Tests".
std::vector<XCGroupPtr> topGroups(XCProject& project);

}  // namespace mirelo
