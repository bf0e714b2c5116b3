#pragma once
// The Xcode project file editor: a project opened from its .xcodeproj folder, its groups, source
// files (file references), targets and build configurations, read from and written to the
// project.pbxproj inside it. Edits add file references, group children and build files; the rest
// of the file is written back as it was read.
//
// Objects are made once per key and project, so the same group is the same object on every call.
// They hold their project weakly; keep the project for as long as they are used.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Object.h"
#include "foundation/ProjectTransaction.h"
#include "foundation/PropertyList.h"
#include "foundation/Value.h"
#include "xcodeproj/PbxDocument.h"

namespace plat::xcode {

class XCProject;
class XCGroup;
class XCSourceFile;
class XCTarget;
class XCBuildConfiguration;
using XCProjectPtr = std::shared_ptr<XCProject>;
using XCGroupPtr = std::shared_ptr<XCGroup>;
using XCSourceFilePtr = std::shared_ptr<XCSourceFile>;
using XCTargetPtr = std::shared_ptr<XCTarget>;
using XCBuildConfigurationPtr = std::shared_ptr<XCBuildConfiguration>;

// File types, as bits, so a mask can stand for several. 0: none of its own ("file").
namespace FileType {
constexpr int Nil = 0, SourceCodeSwift = 1 << 0, SourceCodeObjC = 1 << 1, SourceCodeHeader = 1 << 2,
              SourceCodeObjCPlusPlus = 1 << 3, SourceCodeCPlusPlus = 1 << 4, XibFile = 1 << 5,
              Storyboard = 1 << 6, Framework = 1 << 7, PropertyList = 1 << 8, AssetCatalog = 1 << 9,
              ImagePNG = 1 << 10, Text = 1 << 11, Other = 1 << 30;
}
// The project file's name of a type ("sourcecode.swift", ...); Nil and Other give "file".
std::string fileTypeName(int type);
// The type of a lastKnownFileType or explicitFileType string; unknown strings are Other, "file" Nil.
int fileTypeFromName(std::string_view name);

// A source-file definition: what addSourceFile makes a file reference of.
struct XCSourceFileDefinition {
    enum class FileOperation { Save, ReferenceOnly };
    std::string fileName;
    Data contents;
    int type = FileType::Nil;
    FileOperation fileOperation = FileOperation::Save;
};

// One child of a group: a group, a file, or the key of another kind of object.
using XCGroupChild = std::variant<XCGroupPtr, XCSourceFilePtr, std::string>;

struct XCGroupMember {
    std::string key;
    std::string memberType;  // the isa, e.g. "PBXFileReference"
    std::optional<std::string> displayName;
    std::optional<std::string> path;
    XCGroupChild object;
};

// Raised by XCProject::save when project.pbxproj changed on disk since it was read (Xcode saved
// it, another import did): the file is left as the other writer made it.
class PbxChangedError : public PbxError {
public:
    using PbxError::PbxError;
};

class XCProject : public Object {
public:
    // The forms of project.pbxproj Xcode reads: its own text form, and the XML and binary
    // property lists older generators write. A project is written back in the form it was read.
    enum class FileForm { text, xml, binary };
    // Opens <xcodeproj>/project.pbxproj; throws PbxError for a file that is missing, unreadable,
    // larger than the cap, left with merge-conflict markers or not a project file we can write
    // back safely. The message says which.
    static XCProjectPtr open(const std::string& xcodeprojPath);
    std::string className() const override { return "XCProject"; }

    // The .xcodeproj folder, and the folder that holds it.
    const std::string& filePath() const { return filePath_; }
    std::string projectFolder() const;

    // Every group (PBXGroup, PBXVariantGroup) in the order of the file.
    std::vector<XCGroupPtr> groups();
    XCGroupPtr rootGroup();
    XCGroupPtr groupWithKey(const std::string& key);
    XCSourceFilePtr fileWithKey(const std::string& key);
    // The first group listing the file among its children.
    XCGroupPtr groupForFile(const XCSourceFile& file);
    XCGroupPtr parentOfGroup(const XCGroup& group);
    std::vector<XCTargetPtr> targets();
    XCBuildConfigurationPtr buildConfigurationWithKey(const std::string& key);

    // How group objects are made: the application's own subclass (adding protocols of its own)
    // may stand in for XCGroup. Set before projects are opened.
    using GroupFactory = std::function<XCGroupPtr()>;
    static void setGroupFactory(GroupFactory factory);

    // Writes the project file atomically, keeping the file's permissions and form; throws
    // PbxChangedError when the file is no longer what was read, PbxError when it cannot be
    // written (locked, read-only folder, full disk). The old file stays in every failure.
    void save();
    // The save as a step of an import (written with the import's other files, or not at all);
    // nothing to add for a project from another form that was not edited. Throws PbxError when
    // the edit cannot be written in the file's form.
    void stage(fs::ProjectTransaction& transaction) const;
    // What the form written cannot keep of the file as read ("comments and layout" of an XML
    // project file the platform's writer lays out otherwise); empty when nothing is lost.
    std::string lostInSaving() const;
    // <xcodeproj>/project.pbxproj, and what was read of it.
    std::string projectFile() const { return filePath_ + "/project.pbxproj"; }
    const fs::UserFileRead& fileRead() const { return read_; }
    FileForm fileForm() const { return form_; }
    // The text encoding of the file as read (UTF-8 or UTF-16, with a byte-order mark or without),
    // kept when it is written.
    const plist::Form& textForm() const { return encoding_; }
    bool isEdited() const { return document_->edited(); }
    PbxDocument& document() { return *document_; }
    const PbxDocument& document() const { return *document_; }
    std::shared_ptr<XCProject> self() { return std::static_pointer_cast<XCProject>(shared_from_this()); }

private:
    XCProject() = default;
    template <class T>
    std::shared_ptr<T> cached(const std::string& key);
    XCGroupPtr cachedGroup(const std::string& key);
    void indexParents();
    std::optional<std::string> savedText() const;

    std::string filePath_;
    std::unique_ptr<PbxDocument> document_;
    fs::UserFileRead read_;
    FileForm form_ = FileForm::text;
    plist::Form encoding_;
    bool layoutKept_ = true;
    std::unordered_map<std::string, ObjectPtr> cache_;
    // Object key -> the first group listing it; rebuilt lazily after edits.
    std::unordered_map<std::string, std::string> parents_;
    bool parentsValid_ = false;
    friend class XCGroup;
};

// Shared by the object kinds: a key in a project.
class XCObject : public Object {
public:
    const std::string& key() const { return key_; }
    XCProjectPtr project() const { return project_.lock(); }
    // "project": the owning project; anything else as Object.
    Value valueForKey(const std::string& key) const override;

protected:
    friend class XCProject;
    NodeId node() const;
    std::optional<std::string> stringValue(const char* name) const;
    std::string key_;
    std::weak_ptr<XCProject> project_;
};

class XCGroup : public XCObject {
public:
    std::string className() const override { return "XCGroup"; }
    // Its name, else the last component of its path; nothing for neither (the root group).
    std::optional<std::string> displayName() const;
    std::optional<std::string> pathRelativeToParent() const { return stringValue("path"); }
    std::optional<std::string> sourceTree() const { return stringValue("sourceTree"); }
    std::optional<std::string> isa() const { return stringValue("isa"); }
    XCGroupPtr parentGroup() const;
    std::vector<XCGroupChild> children() const;
    std::vector<XCGroupMember> members() const;
    std::optional<XCGroupMember> memberWithDisplayName(const std::string& name) const;
    // Adds a file reference for the definition to the project and to this group's children. The
    // record of the reference comes from fileReferenceBuilder(). A Save definition writes the
    // contents into the group's folder first (ReferenceOnly writes nothing).
    XCSourceFilePtr addSourceFile(const XCSourceFileDefinition& definition);

    // The dictionary of a new file reference: (key, value) pairs in order, from a path, a name
    // and a file type. Exchangeable, as the platform's editor lets its builder be exchanged.
    using FileReferenceBuilder = std::function<std::vector<std::pair<std::string, std::string>>(
        const std::optional<std::string>& path, const std::optional<std::string>& name, int type)>;
    static FileReferenceBuilder exchangeFileReferenceBuilder(FileReferenceBuilder replacement);
    // The record the builder in place makes.
    static std::vector<std::pair<std::string, std::string>> fileReferenceRecord(const std::optional<std::string>& path,
                                                                                const std::optional<std::string>& name,
                                                                                int type);
    static std::vector<std::pair<std::string, std::string>> defaultFileReferenceRecord(
        const std::optional<std::string>& path, const std::optional<std::string>& name, int type);
};

class XCSourceFile : public XCObject {
public:
    std::string className() const override { return "XCSourceFile"; }
    // Its name, else the last component of its path.
    std::optional<std::string> name() const;
    std::optional<std::string> path() const { return stringValue("path"); }
    std::optional<std::string> sourceTree() const { return stringValue("sourceTree"); }
    int type() const;
    // Whether the file may be a member of a target's build phase, and the isa of that phase.
    bool canBecomeBuildFile() const;
    std::optional<std::string> buildPhase() const;

    using BuildFileRule = std::function<bool(const XCSourceFile&)>;
    using BuildPhaseRule = std::function<std::optional<std::string>(const XCSourceFile&)>;
    static BuildFileRule exchangeBuildFileRule(BuildFileRule replacement);
    static BuildPhaseRule exchangeBuildPhaseRule(BuildPhaseRule replacement);
    static bool defaultCanBecomeBuildFile(const XCSourceFile& file);
    static std::optional<std::string> defaultBuildPhase(const XCSourceFile& file);
};

class XCTarget : public XCObject {
public:
    std::string className() const override { return "XCTarget"; }
    std::string name() const { return stringValue("name").value_or(std::string()); }
    // The files of its resources build phase; nothing without one.
    std::optional<std::vector<XCSourceFilePtr>> resources() const;
    // The fileRef keys of every build file in its phases of that isa.
    std::vector<std::string> buildPhaseFileKeys(const std::string& phaseIsa) const;
    // Adds a build file for the file to the phase the file belongs to; nothing when the file may
    // not be a build file, the target has no such phase, or the phase already holds the file.
    void addMember(const XCSourceFile& file);
    XCBuildConfigurationPtr defaultBuildConfiguration() const;
    // By name, in the order of the configuration list.
    std::vector<std::pair<std::string, XCBuildConfigurationPtr>> buildConfigurations() const;
    XCBuildConfigurationPtr buildConfigurationNamed(const std::string& name) const;

    // Equal when the other is a target with the same key.
    bool isEqual(const Object& other) const override;
    std::size_t hash() const override;

private:
    std::optional<NodeId> configurationList() const;
};

class XCBuildConfiguration : public XCObject {
public:
    std::string className() const override { return "XCBuildConfiguration"; }
    std::string name() const { return stringValue("name").value_or(std::string()); }
    // The settings written in the configuration itself: strings, lists of strings, dictionaries.
    Dictionary specifiedBuildSettings() const;
    std::optional<std::string> buildSetting(const std::string& name) const;
};

// The value of a node as a plain value (strings, arrays, dictionaries; data as its hex text).
Value valueOfNode(const PbxDocument& doc, NodeId node);

}  // namespace plat::xcode
