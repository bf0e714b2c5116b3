/*
 * Opens the project.pbxproj inside an .xcodeproj folder, hands out its objects as typed handles,
 * and writes edits back in the form and encoding the file came in. XML and binary property lists
 * are first turned into the text form, so a single PbxDocument serves all edits. A handle holds a
 * key and a weak project pointer, comes from the project's cache, and looks its node up by key at
 * each call. addSourceFile and addMember change the document; save and stage then ask savedText
 * whether anything must be written. The exchangeable rules and the group factory are process-wide
 * and share one mutex.
 */
#include "xcodeproj/XcodeProject.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

#include "foundation/Files.h"
#include "foundation/PropertyList.h"

namespace plat::xcode {

namespace {

// Trailing slashes are dropped before the cut, so "Views/Main/" gives "Main" rather than an empty
// string. The loop keeps a last character, so "/" ends the loop and yields an empty name.
std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

struct TypeName {
    int type;
    const char* name;
};
constexpr TypeName kTypeNames[] = {
    {FileType::SourceCodeSwift, "sourcecode.swift"},
    {FileType::SourceCodeObjC, "sourcecode.c.objc"},
    {FileType::SourceCodeHeader, "sourcecode.c.h"},
    {FileType::SourceCodeObjCPlusPlus, "sourcecode.cpp.objcpp"},
    {FileType::SourceCodeCPlusPlus, "sourcecode.cpp.cpp"},
    {FileType::XibFile, "file.xib"},
    {FileType::Storyboard, "file.storyboard"},
    {FileType::Framework, "wrapper.framework"},
    {FileType::PropertyList, "text.plist.xml"},
    {FileType::AssetCatalog, "folder.assetcatalog"},
    {FileType::ImagePNG, "image.png"},
    {FileType::Text, "text"},
};

// Both kinds carry a children list, so both become XCGroup objects and both count as parents in
// indexParents.
bool isGroupIsa(std::string_view isa) { return isa == "PBXGroup" || isa == "PBXVariantGroup"; }

// Guards the three rules below and the group factory. The hook functions return a bare reference,
// so go through current, exchange or setGroupFactory, which take the lock.
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
// A function-local static is set up at its first use, so the default is in place even when a
// static initialiser elsewhere asks for it early.
XCGroup::FileReferenceBuilder& builderHook() {
    static XCGroup::FileReferenceBuilder hook = &XCGroup::defaultFileReferenceRecord;
    return hook;
}
XCSourceFile::BuildFileRule& buildFileHook() {
    static XCSourceFile::BuildFileRule hook = &XCSourceFile::defaultCanBecomeBuildFile;
    return hook;
}
XCSourceFile::BuildPhaseRule& buildPhaseHook() {
    static XCSourceFile::BuildPhaseRule hook = &XCSourceFile::defaultBuildPhase;
    return hook;
}
// Copies the hook under the lock and lets the caller run the copy after the lock is released.
// Running it while locked would deadlock as soon as a hook read or exchanged a rule itself, since
// std::mutex is not recursive.
template <class F>
F current(F& hook) {
    std::lock_guard lock(hookMutex());
    return hook;
}
// Both moves happen under one lock, so no reader can copy the hook in its moved-from state. The
// caller gets the former hook and can put it back later.
template <class F>
F exchange(F& hook, F replacement) {
    std::lock_guard lock(hookMutex());
    F previous = std::move(hook);
    hook = std::move(replacement);
    return previous;
}

// Gives the words after "in" in a build file's comment, as in "Main.swift in Sources". The phase's
// own name wins; an isa outside the list is used as it stands, and a phase with no isa gives an
// empty title.
std::string phaseTitle(const PbxDocument& doc, NodeId phase) {
    if (auto name = doc.stringFor(phase, "name")) return std::string(*name);
    std::string isa(doc.stringFor(phase, "isa").value_or(""));
    if (isa == "PBXResourcesBuildPhase") return "Resources";
    if (isa == "PBXSourcesBuildPhase") return "Sources";
    if (isa == "PBXFrameworksBuildPhase") return "Frameworks";
    if (isa == "PBXHeadersBuildPhase") return "Headers";
    if (isa == "PBXCopyFilesBuildPhase") return "CopyFiles";
    return isa;
}

}  // namespace

// Rows match by equality, not by bit: a mask such as SourceCodeSwift | SourceCodeObjC (3) matches
// no row and gives "file", as Nil and Other do.
std::string fileTypeName(int type) {
    for (const auto& t : kTypeNames)
        if (t.type == type) return t.name;
    return "file";
}

// "file" has no row in the table, so it is tested first; otherwise it would come out as Other. The
// two functions are therefore not exact inverses: Other is written as "file" and read back as Nil.
int fileTypeFromName(std::string_view name) {
    if (name == "file") return FileType::Nil;
    for (const auto& t : kTypeNames)
        if (name == t.name) return t.type;
    return FileType::Other;
}

// Copies the whole subtree by recursion, so the result holds its own strings and later edits of
// the document do not reach it.
Value valueOfNode(const PbxDocument& doc, NodeId node) {
    switch (doc.kind(node)) {
    case PbxDocument::Kind::String:
    case PbxDocument::Kind::Data: return Value(std::string(doc.string(node)));
    case PbxDocument::Kind::Array: {
        Array a;
        for (std::size_t i = 0; i < doc.count(node); ++i) a.push_back(valueOfNode(doc, doc.item(node, i)));
        return Value(std::move(a));
    }
    case PbxDocument::Kind::Dictionary: {
        Dictionary d;
        for (std::size_t i = 0; i < doc.count(node); ++i)
            d.emplace(std::string(doc.string(doc.keyAt(node, i))), valueOfNode(doc, doc.item(node, i)));
        return Value(std::move(d));
    }
    }
    return {};
}

// ---- Project ----

namespace {

// A line that begins with a merge tool's marker: the file holds two versions of itself.
bool hasMergeConflictMarkers(std::string_view text) {
    // Walks line by line because a marker counts just at the start of a line. For "a\n<<<<<<<
    // HEAD" the first pass covers "a" and moves to offset 2, where the first seven characters
    // match. A shorter line gives a shorter substr and cannot match.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.substr(0, 7) == "<<<<<<<" || line.substr(0, 7) == ">>>>>>>") return true;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return false;
}

// Of the file's text in UTF-8 (a mark dropped, UTF-16 converted).
XCProject::FileForm formOf(std::string_view text) {
    // Binary property lists open with these bytes, so they are recognised before any white space
    // is skipped.
    if (text.substr(0, 6) == "bplist") return XCProject::FileForm::binary;
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    // Whatever is neither binary nor starts with "<" counts as text, an empty or blank file
    // included; the bounds test keeps such a file from being read past its end. Errors in it are
    // left to the parser.
    return at < text.size() && text[at] == '<' ? XCProject::FileForm::xml : XCProject::FileForm::text;
}

// The text form of a property list read from XML or binary, so that one editor serves every form.
void writeTextForm(std::string& out, const Value& value, int depth) {
    // Checked on entry to each nested value, so a very deep property list ends in a PbxError
    // instead of using up the stack.
    if (depth > PbxDocument::kMaxDepth) throw PbxError("project file nested too deeply");
    if (auto* text = value.string()) {
        // Strings and keys go through quote, since a space, bracket or semicolon in them would
        // otherwise be read as syntax.
        out += PbxDocument::quote(*text);
    } else if (auto integer = value.integer()) {
        out += std::to_string(*integer);
    } else if (auto* array = value.array()) {
        out += "(\n";
        for (const auto& item : *array) {
            // The caller has already placed the opening bracket, so an array at depth 1 puts its
            // items behind two tabs and its closing bracket behind one.
            out.append(std::size_t(depth + 1), '\t');
            writeTextForm(out, item, depth + 1);
            // The last item gets a comma as well; the text form allows that, so the loop needs no
            // special case.
            out += ",\n";
        }
        out.append(std::size_t(depth), '\t');
        out += ")";
    } else if (auto* dictionary = value.dictionary()) {
        out += "{\n";
        for (const auto& [key, item] : *dictionary) {
            out.append(std::size_t(depth + 1), '\t');
            out += PbxDocument::quote(key) + " = ";
            writeTextForm(out, item, depth + 1);
            out += ";\n";
        }
        out.append(std::size_t(depth), '\t');
        out += "}";
    } else {
        // Dates, data, reals and booleans are nothing a project file holds; kept unchanged they
        // could not be, so such a file is not opened for editing.
        throw PbxError("the project file holds a value of a kind project files do not");
    }
}

}  // namespace

XCProjectPtr XCProject::open(const std::string& xcodeprojPath) {
    std::string path = xcodeprojPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string file = path + "/project.pbxproj";
    bool missing = false;
    auto read = fs::readUserFile(file, PbxDocument::kMaxBytes, &missing);
    if (!read || !read->bytes) {
        // Finds out whether size was the reason for the failed read, so the message can say so. A
        // missing file, a folder or one without read permission gets the general message below.
        struct stat st {};
        if (!missing && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > PbxDocument::kMaxBytes)
            throw PbxError(file + " is larger than the project file cap");
        throw PbxError("cannot read " + file);
    }
    // bytes and raw point into read, and refuse uses bytes too, so read must stay whole until the
    // last step moves it into read_.
    const Data& bytes = *read->bytes;
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    XCProjectPtr project(new XCProject());
    project->filePath_ = path;
    project->encoding_ = plist::formOf(raw);
    // Xcode reads a project file in UTF-16 too: edited as UTF-8 and written back in UTF-16, with
    // or without its mark, as it came.
    std::string text;
    if (project->encoding_.binary) {
        text.assign(raw);
    } else if (auto decoded = plist::decodedText(raw)) {
        text = std::move(*decoded);
    } else {
        throw PbxError(file + " is UTF-16 that is not whole text");
    }
    // Encoding the decoded text again must give exactly the bytes read. If it did not, a save
    // would alter parts of the file that nobody edited, so such a file is refused at opening.
    if (!project->encoding_.binary && plist::encoded(text, project->encoding_) != raw)
        throw PbxError(file + " is in an encoding that cannot be written back as it is");
    // Must come before the text form is parsed, because text is moved into the parser there.
    project->form_ = formOf(text);
    // A file a merge left with two versions of itself is malformed; the message says why.
    auto refuse = [&](const std::string& reason) -> PbxError {
        // Searches the raw bytes rather than text, which has been moved away by the time a
        // text-form parse fails.
        if (hasMergeConflictMarkers(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
            return PbxError(file + " has merge-conflict markers (<<<<<<<): resolve the conflict first");
        return PbxError(reason);
    };
    if (project->form_ != FileForm::text) {
        // The property list is parsed from the bytes as read, not from the decoded text; text
        // serves here for the layout comparison.
        auto value = plist::parse(bytes);
        if (!value) throw refuse(file + " is no property list that can be read");
        // What the platform's writer makes of the file as read: any other layout (comments
        // among it) is lost when the edit is written, and the import says so.
        if (project->form_ == FileForm::xml) {
            auto rewritten = plist::xml(*value);
            // Needs an exact match: a single comment or another indent makes it false, as does a
            // list the writer cannot produce. lostInSaving reports it after an edit.
            project->layoutKept_ = rewritten && *rewritten == text;
        }
        std::string converted;
        writeTextForm(converted, *value, 0);
        converted += "\n";
        try {
            project->document_ = PbxDocument::parse(std::move(converted));
        } catch (const PbxError& e) {
            // Conflict markers are not looked for here, because the property list itself was read;
            // what failed is the text made from it.
            throw PbxError(file + ": " + e.what());
        }
    } else {
        try {
            project->document_ = PbxDocument::parse(std::move(text));
        } catch (const PbxError& e) {
            throw refuse(e.what());
        }
    }
    project->read_ = std::move(*read);
    return project;
}

// "/work/App.xcodeproj" gives "/work", "/App.xcodeproj" gives "/" and a bare "App.xcodeproj" gives
// ".". This relies on open having removed trailing slashes; with one left, the cut would return
// the project folder itself.
std::string XCProject::projectFolder() const {
    std::size_t slash = filePath_.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return filePath_.substr(0, slash);
}

template <class T>
std::shared_ptr<T> XCProject::cached(const std::string& key) {
    auto& slot = cache_[key];
    // An empty slot and one holding another class both fail the cast, and the new object then
    // takes the slot. While the class fits, callers share one object per key.
    if (auto existing = std::dynamic_pointer_cast<T>(slot)) return existing;
    auto made = std::make_shared<T>();
    made->key_ = key;
    made->project_ = self();
    slot = made;
    return made;
}

namespace {
XCProject::GroupFactory& groupFactory() {
    static XCProject::GroupFactory factory;
    return factory;
}
}  // namespace

void XCProject::setGroupFactory(GroupFactory factory) {
    std::lock_guard lock(hookMutex());
    groupFactory() = std::move(factory);
}

XCGroupPtr XCProject::cachedGroup(const std::string& key) {
    // References into an unordered_map survive a rehash, so slot stays good even if the factory
    // below causes other entries to be added.
    auto& slot = cache_[key];
    if (auto existing = std::dynamic_pointer_cast<XCGroup>(slot)) return existing;
    XCGroupPtr made;
    // With no factory set, or one that returns null, a plain XCGroup is made. The key and project
    // are filled in here, so a factory just supplies an object of its class.
    if (auto factory = current(groupFactory())) made = factory();
    if (!made) made = std::make_shared<XCGroup>();
    made->key_ = key;
    made->project_ = self();
    slot = made;
    return made;
}

std::vector<XCGroupPtr> XCProject::groups() {
    std::vector<XCGroupPtr> out;
    const auto& doc = *document_;
    NodeId objects = doc.objects();
    for (std::size_t i = 0; i < doc.count(objects); ++i) {
        auto isa = doc.stringFor(doc.item(objects, i), "isa");
        if (isa && isGroupIsa(*isa)) out.push_back(cachedGroup(std::string(doc.string(doc.keyAt(objects, i)))));
    }
    return out;
}

XCGroupPtr XCProject::rootGroup() {
    // Follows the root object's mainGroup key. The result is null when there is no such key or
    // when it names something that is not a group.
    auto main = document_->stringFor(document_->object(document_->rootObjectKey()), "mainGroup");
    return main ? groupWithKey(std::string(*main)) : nullptr;
}

XCGroupPtr XCProject::groupWithKey(const std::string& key) {
    // The isa is checked before the cache is touched, so an unknown key or another kind of object
    // gives null and leaves no entry behind. The lookups for files and configurations work the
    // same way.
    auto isa = document_->stringFor(document_->object(key), "isa");
    return isa && isGroupIsa(*isa) ? cachedGroup(key) : nullptr;
}

XCSourceFilePtr XCProject::fileWithKey(const std::string& key) {
    auto isa = document_->stringFor(document_->object(key), "isa");
    return isa && *isa == "PBXFileReference" ? cached<XCSourceFile>(key) : nullptr;
}

XCBuildConfigurationPtr XCProject::buildConfigurationWithKey(const std::string& key) {
    auto isa = document_->stringFor(document_->object(key), "isa");
    return isa && *isa == "XCBuildConfiguration" ? cached<XCBuildConfiguration>(key) : nullptr;
}

void XCProject::indexParents() {
    // The map is built once and reused until parentsValid_ is cleared. Code that changes a
    // children list must clear it, as addSourceFile does.
    if (parentsValid_) return;
    parents_.clear();
    const auto& doc = *document_;
    NodeId objects = doc.objects();
    for (std::size_t i = 0; i < doc.count(objects); ++i) {
        NodeId object = doc.item(objects, i);
        auto isa = doc.stringFor(object, "isa");
        NodeId children = doc.lookup(object, "children");
        if (!isa || !isGroupIsa(*isa) || children == kNoNode || doc.kind(children) != PbxDocument::Kind::Array) continue;
        std::string groupKey(doc.string(doc.keyAt(objects, i)));
        for (std::size_t c = 0; c < doc.count(children); ++c) {
            NodeId child = doc.item(children, c);
            // emplace keeps an entry that is already there, so when two groups list the same
            // child, the one earlier in the file stays its parent.
            if (doc.kind(child) == PbxDocument::Kind::String) parents_.emplace(std::string(doc.string(child)), groupKey);
        }
    }
    parentsValid_ = true;
}

XCGroupPtr XCProject::groupForFile(const XCSourceFile& file) {
    indexParents();
    auto it = parents_.find(file.key());
    // Null for a file that no group lists. The index holds children of both kinds, so
    // parentOfGroup can use it in the same way, and the root group normally has no entry.
    return it == parents_.end() ? nullptr : groupWithKey(it->second);
}

XCGroupPtr XCProject::parentOfGroup(const XCGroup& group) {
    indexParents();
    auto it = parents_.find(group.key());
    return it == parents_.end() ? nullptr : groupWithKey(it->second);
}

std::vector<XCTargetPtr> XCProject::targets() {
    std::vector<XCTargetPtr> out;
    const auto& doc = *document_;
    NodeId list = doc.lookup(doc.object(doc.rootObjectKey()), "targets");
    if (list == kNoNode || doc.kind(list) != PbxDocument::Kind::Array) return out;
    for (std::size_t i = 0; i < doc.count(list); ++i) {
        NodeId item = doc.item(list, i);
        if (doc.kind(item) != PbxDocument::Kind::String) continue;
        std::string key(doc.string(item));
        auto isa = doc.stringFor(doc.object(key), "isa");
        // Goes by the ending, so "PBXNativeTarget" and "PBXAggregateTarget" both count. The size
        // test comes first because size() - 6 would wrap around for a shorter isa and make substr
        // throw.
        if (isa && isa->size() >= 6 && isa->substr(isa->size() - 6) == "Target") out.push_back(cached<XCTarget>(key));
    }
    return out;
}

std::optional<std::string> XCProject::savedText() const {
    const std::string file = projectFile();
    // Nothing edited in a project read from another form: the user's file stays exactly as it is.
    if (form_ != FileForm::text && !document_->edited()) return std::nullopt;
    std::string text = document_->serialize();
    if (form_ != FileForm::text) {
        // Back to the form it was read in, from the edited text.
        auto edited = PbxDocument::parse(text);
        // Runs the path of open backwards: edited text to nodes, nodes to plain values, values to
        // XML or binary.
        Value value = valueOfNode(*edited, edited->root());
        if (form_ == FileForm::xml) {
            auto xml = plist::xml(value);
            if (!xml) throw PbxError("cannot write " + file + " as a property list");
            text = std::move(*xml);
        } else {
            auto binary = plist::binary(value);
            if (!binary) throw PbxError("cannot write " + file + " as a property list");
            text.assign(binary->begin(), binary->end());
        }
    }
    // Brings back UTF-16 or the byte-order mark. Binary output is bytes rather than text and must
    // not be re-encoded. This has to come before the comparison below, which is made with the
    // bytes as read.
    if (!encoding_.binary) text = plist::encoded(text, encoding_);
    // Nothing changed: the user's file is not written again.
    if (read_.bytes && std::string_view(reinterpret_cast<const char*>(read_.bytes->data()), read_.bytes->size()) == text)
        return std::nullopt;
    return text;
}

void XCProject::stage(fs::ProjectTransaction& transaction) const {
    // Adds nothing when savedText finds no change. The commit belongs to the transaction's owner,
    // and read_ is left as it was, unlike in save.
    if (auto text = savedText()) transaction.replaceFile(projectFile(), read_, std::move(*text), fs::modeAfterUmask(0666));
}

std::string XCProject::lostInSaving() const {
    // Stays empty until something is edited, since an unedited XML project is not written and so
    // loses nothing.
    return form_ == FileForm::xml && document_->edited() && !layoutKept_ ? "comments and layout" : std::string();
}

void XCProject::save() {
    const std::string file = projectFile();
    // The text is made before the transaction starts, so an edit that cannot be expressed in the
    // file's form throws with nothing begun.
    auto text = savedText();
    if (!text) return;
    fs::ProjectTransaction transaction;
    transaction.replaceFile(file, read_, *text, fs::modeAfterUmask(0666));
    if (!transaction.commit()) {
        // PbxChangedError derives from PbxError, so a caller that wants to reopen and repeat the
        // edit must catch it first.
        if (transaction.refusedForAChange()) throw PbxChangedError(file + " changed since it was read");
        throw PbxError("cannot write " + file + ": " + transaction.failure()->reason);
    }
    // What is there now is what was written: the next save compares with that.
    auto written = fs::stampUserFile(file);
    written.bytes = Data(text->begin(), text->end());
    read_ = std::move(written);
}

// ---- Objects ----

NodeId XCObject::node() const {
    // The node is looked up by key each time and not stored, so an object depends on no NodeId
    // from before an edit. Without its project it gives kNoNode.
    auto p = project();
    return p ? p->document().object(key_) : kNoNode;
}

std::optional<std::string> XCObject::stringValue(const char* name) const {
    auto p = project();
    if (!p) return std::nullopt;
    auto v = p->document().stringFor(p->document().object(key_), name);
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

Value XCObject::valueForKey(const std::string& key) const {
    // Answered here because the project is held weakly; once it is gone the value is empty and the
    // request is not passed on to Object.
    if (key == "project") {
        if (auto p = project()) return Value(p);
        return {};
    }
    return Object::valueForKey(key);
}

// ---- Group ----

std::optional<std::string> XCGroup::displayName() const {
    if (auto name = stringValue("name")) return name;
    // An empty path counts as no name, so the caller gets nothing rather than an empty string.
    if (auto path = stringValue("path"); path && !path->empty()) return lastComponent(*path);
    return std::nullopt;
}

XCGroupPtr XCGroup::parentGroup() const {
    auto p = project();
    return p ? p->parentOfGroup(*this) : nullptr;
}

std::vector<XCGroupChild> XCGroup::children() const {
    std::vector<XCGroupChild> out;
    auto p = project();
    if (!p) return out;
    const auto& doc = p->document();
    NodeId list = doc.lookup(node(), "children");
    if (list == kNoNode || doc.kind(list) != PbxDocument::Kind::Array) return out;
    for (std::size_t i = 0; i < doc.count(list); ++i) {
        NodeId item = doc.item(list, i);
        if (doc.kind(item) != PbxDocument::Kind::String) continue;
        std::string key(doc.string(item));
        // Groups are tried first, then files. A key that is neither stays in the list as a plain
        // string, so the result keeps the order and the place of each string entry.
        if (auto g = p->groupWithKey(key))
            out.emplace_back(g);
        else if (auto f = p->fileWithKey(key))
            out.emplace_back(f);
        else
            out.emplace_back(key);
    }
    return out;
}

std::vector<XCGroupMember> XCGroup::members() const {
    std::vector<XCGroupMember> out;
    auto p = project();
    if (!p) return out;
    const auto& doc = p->document();
    for (auto& child : children()) {
        XCGroupMember m;
        if (auto* g = std::get_if<XCGroupPtr>(&child)) {
            m.key = (*g)->key();
            m.displayName = (*g)->displayName();
        } else if (auto* f = std::get_if<XCSourceFilePtr>(&child)) {
            m.key = (*f)->key();
            m.displayName = (*f)->name();
        } else {
            m.key = std::get<std::string>(child);
            NodeId object = doc.object(m.key);
            // children passes on a key even if no object has it; such an entry has no isa, name or
            // path and is left out here.
            if (object == kNoNode) continue;
            if (auto name = doc.stringFor(object, "name"))
                m.displayName = std::string(*name);
            else if (auto path = doc.stringFor(object, "path"))
                m.displayName = lastComponent(*path);
        }
        NodeId object = doc.object(m.key);
        m.memberType = std::string(doc.stringFor(object, "isa").value_or(""));
        if (auto path = doc.stringFor(object, "path")) m.path = std::string(*path);
        // Moved last because g and f point into child, and their names and keys must be read
        // before it is emptied.
        m.object = std::move(child);
        out.push_back(std::move(m));
    }
    return out;
}

std::optional<XCGroupMember> XCGroup::memberWithDisplayName(const std::string& name) const {
    // The first match in child order wins. A member without a display name is an empty optional
    // and equals no string, not even an empty one.
    for (auto& m : members())
        if (m.displayName == name) return m;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> XCGroup::defaultFileReferenceRecord(const std::optional<std::string>& path,
                                                                                     const std::optional<std::string>& name,
                                                                                     int type) {
    std::vector<std::pair<std::string, std::string>> record{{"isa", "PBXFileReference"}};
    // A reference of type Nil gets neither entry, and type() later reads it back as Nil.
    if (type != FileType::Nil) {
        record.emplace_back("fileEncoding", "4");
        record.emplace_back("lastKnownFileType", fileTypeName(type));
    }
    // The name is left out when it equals the path. Swift source "Foo.swift" given as both yields
    // isa, fileEncoding, lastKnownFileType "sourcecode.swift", path "Foo.swift" and sourceTree, in
    // that order.
    if (name && (!path || *name != *path)) record.emplace_back("name", *name);
    if (path) record.emplace_back("path", *path);
    record.emplace_back("sourceTree", "<group>");
    return record;
}

XCGroup::FileReferenceBuilder XCGroup::exchangeFileReferenceBuilder(FileReferenceBuilder replacement) {
    return exchange(builderHook(), std::move(replacement));
}

std::vector<std::pair<std::string, std::string>> XCGroup::fileReferenceRecord(const std::optional<std::string>& path,
                                                                              const std::optional<std::string>& name,
                                                                              int type) {
    return current(builderHook())(path, name, type);
}

XCSourceFilePtr XCGroup::addSourceFile(const XCSourceFileDefinition& definition) {
    auto p = project();
    if (!p) throw PbxError("the group's project is gone");
    // A definition starts out as Save, so callers must set ReferenceOnly themselves. This check
    // and the one for the children list come before the first edit, so a refusal leaves the
    // document unchanged.
    if (definition.fileOperation != XCSourceFileDefinition::FileOperation::ReferenceOnly)
        throw PbxError("only references to files already in place are added");
    auto& doc = p->document();
    NodeId list = doc.lookup(node(), "children");
    if (list == kNoNode || doc.kind(list) != PbxDocument::Kind::Array) throw PbxError("the group has no list of children");
    auto record = fileReferenceRecord(definition.fileName, definition.fileName, definition.type);
    std::string comment = definition.fileName;
    // The comment follows the record's name if the builder in place added one, and is otherwise
    // the file name. The default builder adds none here, because path and name are the same
    // string.
    for (const auto& [k, v] : record)
        if (k == "name") comment = v;
    std::string key = doc.newKey();
    doc.addObject(key, record, comment);
    // The object and the child entry belong together: without this entry the reference would exist
    // but no group would show it. Both carry the same comment.
    doc.appendToArray(list, key, comment);
    // The new child is missing from the parent index, so groupForFile would not find its group
    // until the index is rebuilt.
    p->parentsValid_ = false;
    // Reads the new object back by its isa, so an exchanged builder must set "PBXFileReference";
    // with another isa the object is added but null is returned.
    return p->fileWithKey(key);
}

// ---- Source file ----

std::optional<std::string> XCSourceFile::name() const {
    if (auto name = stringValue("name")) return name;
    if (auto path = stringValue("path")) return lastComponent(*path);
    return std::nullopt;
}

int XCSourceFile::type() const {
    // lastKnownFileType wins when both entries are present. Nil here means neither entry exists or
    // the type is "file", while a type string outside the table gives Other.
    if (auto t = stringValue("lastKnownFileType")) return fileTypeFromName(*t);
    if (auto t = stringValue("explicitFileType")) return fileTypeFromName(*t);
    return FileType::Nil;
}

// Asks the default phase rule, not the one in place. Exchanging just the phase rule therefore
// leaves this answer unchanged, and addMember needs a yes from both.
bool XCSourceFile::defaultCanBecomeBuildFile(const XCSourceFile& file) { return defaultBuildPhase(file).has_value(); }

std::optional<std::string> XCSourceFile::defaultBuildPhase(const XCSourceFile& file) {
    switch (file.type()) {
    case FileType::SourceCodeSwift:
    case FileType::SourceCodeObjC:
    case FileType::SourceCodeObjCPlusPlus:
    case FileType::SourceCodeCPlusPlus: return "PBXSourcesBuildPhase";
    case FileType::Framework: return "PBXFrameworksBuildPhase";
    case FileType::XibFile:
    case FileType::Storyboard:
    case FileType::PropertyList:
    case FileType::AssetCatalog:
    case FileType::ImagePNG: return "PBXResourcesBuildPhase";
    // Headers, plain text, Nil and Other belong to no phase by default, so addMember leaves them
    // out of the target.
    default: return std::nullopt;
    }
}

bool XCSourceFile::canBecomeBuildFile() const { return current(buildFileHook())(*this); }
std::optional<std::string> XCSourceFile::buildPhase() const { return current(buildPhaseHook())(*this); }

XCSourceFile::BuildFileRule XCSourceFile::exchangeBuildFileRule(BuildFileRule replacement) {
    return exchange(buildFileHook(), std::move(replacement));
}
XCSourceFile::BuildPhaseRule XCSourceFile::exchangeBuildPhaseRule(BuildPhaseRule replacement) {
    return exchange(buildPhaseHook(), std::move(replacement));
}

// ---- Target ----

std::vector<std::string> XCTarget::buildPhaseFileKeys(const std::string& phaseIsa) const {
    std::vector<std::string> out;
    auto p = project();
    if (!p) return out;
    const auto& doc = p->document();
    NodeId phases = doc.lookup(node(), "buildPhases");
    if (phases == kNoNode || doc.kind(phases) != PbxDocument::Kind::Array) return out;
    for (std::size_t i = 0; i < doc.count(phases); ++i) {
        NodeId ref = doc.item(phases, i);
        if (doc.kind(ref) != PbxDocument::Kind::String) continue;
        NodeId phase = doc.object(doc.string(ref));
        // A phase without an isa compares as an empty optional and is skipped like one of another
        // kind.
        if (doc.stringFor(phase, "isa") != std::string_view(phaseIsa)) continue;
        NodeId files = doc.lookup(phase, "files");
        if (files == kNoNode || doc.kind(files) != PbxDocument::Kind::Array) continue;
        for (std::size_t f = 0; f < doc.count(files); ++f) {
            NodeId buildFile = doc.item(files, f);
            if (doc.kind(buildFile) != PbxDocument::Kind::String) continue;
            // Each step follows a key: target to phase, phase to build file, build file to
            // fileRef. The result thus holds keys of files, not of build files; entries without a
            // fileRef are skipped and duplicates are kept.
            if (auto fileRef = doc.stringFor(doc.object(doc.string(buildFile)), "fileRef")) out.emplace_back(*fileRef);
        }
    }
    return out;
}

std::optional<std::vector<XCSourceFilePtr>> XCTarget::resources() const {
    auto p = project();
    if (!p) return std::nullopt;
    const auto& doc = p->document();
    NodeId phases = doc.lookup(node(), "buildPhases");
    // Tells a target without a resources phase, which gives nothing, from one whose phase is
    // empty, which gives an empty list.
    bool hasPhase = false;
    if (phases != kNoNode && doc.kind(phases) == PbxDocument::Kind::Array)
        for (std::size_t i = 0; i < doc.count(phases); ++i) {
            NodeId ref = doc.item(phases, i);
            if (doc.kind(ref) == PbxDocument::Kind::String &&
                doc.stringFor(doc.object(doc.string(ref)), "isa") == std::string_view("PBXResourcesBuildPhase"))
                hasPhase = true;
        }
    if (!hasPhase) return std::nullopt;
    std::vector<XCSourceFilePtr> out;
    // A fileRef may name something other than a PBXFileReference, such as a PBXVariantGroup for
    // localised files. fileWithKey gives null for it, so it does not appear in the result.
    for (const auto& key : buildPhaseFileKeys("PBXResourcesBuildPhase"))
        if (auto f = p->fileWithKey(key)) out.push_back(f);
    return out;
}

void XCTarget::addMember(const XCSourceFile& file) {
    auto p = project();
    // The two rules can be exchanged separately, so both are asked before anything is touched. A
    // refusal is silent, and callers get no sign that the file was not added.
    if (!p || !file.canBecomeBuildFile()) return;
    auto phaseIsa = file.buildPhase();
    if (!phaseIsa) return;
    auto& doc = p->document();
    NodeId phases = doc.lookup(node(), "buildPhases");
    if (phases == kNoNode || doc.kind(phases) != PbxDocument::Kind::Array) return;
    for (std::size_t i = 0; i < doc.count(phases); ++i) {
        NodeId ref = doc.item(phases, i);
        if (doc.kind(ref) != PbxDocument::Kind::String) continue;
        NodeId phase = doc.object(doc.string(ref));
        if (doc.stringFor(phase, "isa") != std::string_view(*phaseIsa)) continue;
        NodeId files = doc.lookup(phase, "files");
        if (files == kNoNode || doc.kind(files) != PbxDocument::Kind::Array) return;
        // Looks through all phases of this isa, not just the one found, so a file held by a second
        // phase of the same kind is not added again.
        for (const auto& existing : buildPhaseFileKeys(*phaseIsa))
            if (existing == file.key()) return;
        std::string name = file.name().value_or(file.key());
        std::string comment = name + " in " + phaseTitle(doc, phase);
        std::string key = doc.newKey();
        // A phase lists build files, not file references, so a PBXBuildFile pointing at the file
        // is made first and its own key goes into the phase. The name goes along as the comment
        // for the fileRef value.
        doc.addObject(key, {{"isa", "PBXBuildFile"}, {"fileRef", file.key()}}, comment, {{"fileRef", name}});
        doc.appendToArray(files, key, comment);
        // Stops at the first phase of the kind, so a target with two of them gets the file once.
        return;
    }
}

std::optional<NodeId> XCTarget::configurationList() const {
    auto p = project();
    if (!p) return std::nullopt;
    // The target names its list by key. Nothing comes back if the entry is missing or the key
    // leads to no object, so callers can use the node without testing for kNoNode.
    auto listKey = stringValue("buildConfigurationList");
    if (!listKey) return std::nullopt;
    NodeId list = p->document().object(*listKey);
    if (list == kNoNode) return std::nullopt;
    return list;
}

std::vector<std::pair<std::string, XCBuildConfigurationPtr>> XCTarget::buildConfigurations() const {
    std::vector<std::pair<std::string, XCBuildConfigurationPtr>> out;
    auto list = configurationList();
    if (!list) return out;
    auto p = project();
    const auto& doc = p->document();
    NodeId configs = doc.lookup(*list, "buildConfigurations");
    if (configs == kNoNode || doc.kind(configs) != PbxDocument::Kind::Array) return out;
    for (std::size_t i = 0; i < doc.count(configs); ++i) {
        NodeId item = doc.item(configs, i);
        if (doc.kind(item) != PbxDocument::Kind::String) continue;
        // Entries that do not lead to an XCBuildConfiguration are skipped. A configuration without
        // a name stays in, under an empty string.
        if (auto c = p->buildConfigurationWithKey(std::string(doc.string(item)))) out.emplace_back(c->name(), c);
    }
    return out;
}

XCBuildConfigurationPtr XCTarget::buildConfigurationNamed(const std::string& name) const {
    // Compares names exactly, and the first one in list order wins if two are alike.
    for (auto& [n, c] : buildConfigurations())
        if (n == name) return c;
    return nullptr;
}

// Null in three cases: the target has no configuration list, the list names no default, or the
// name fits none of its configurations.
XCBuildConfigurationPtr XCTarget::defaultBuildConfiguration() const {
    auto list = configurationList();
    if (!list) return nullptr;
    auto name = project()->document().stringFor(*list, "defaultConfigurationName");
    return name ? buildConfigurationNamed(std::string(*name)) : nullptr;
}

bool XCTarget::isEqual(const Object& other) const {
    auto* t = dynamic_cast<const XCTarget*>(&other);
    // The project is not compared, so targets with the same key in two opened projects are equal.
    return t && t->key_ == key_;
}

// Must rest on the key alone, as isEqual does, so that equal targets have equal hashes.
std::size_t XCTarget::hash() const { return std::hash<std::string>()(key_); }

// ---- Build configuration ----

Dictionary XCBuildConfiguration::specifiedBuildSettings() const {
    auto p = project();
    if (!p) return {};
    NodeId settings = p->document().lookup(node(), "buildSettings");
    if (settings == kNoNode || p->document().kind(settings) != PbxDocument::Kind::Dictionary) return {};
    Value v = valueOfNode(p->document(), settings);
    // The kind test above ensures valueOfNode built a dictionary, so the pointer is not null here.
    // The caller gets a copy, and changing it does not edit the project.
    return *v.dictionary();
}

std::optional<std::string> XCBuildConfiguration::buildSetting(const std::string& name) const {
    auto p = project();
    if (!p) return std::nullopt;
    // Reads one setting straight from the document, without converting the whole dictionary as
    // specifiedBuildSettings does.
    auto v = p->document().stringFor(p->document().lookup(node(), "buildSettings"), name);
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

}  // namespace plat::xcode
