/*
 * Keeps a process-wide registry of named pasteboards, each holding values by type in memory. A
 * writer first empties one with clearContents or declareTypes, which raise the change count, and
 * then stores values; the setters all end in setPropertyList, which decides whether a type may be
 * set. Readers look a type up and convert between text and bytes where needed. The methods lock a
 * mutex that is not recursive, so one that builds on others, such as writeObjects, must call them
 * without holding it.
 */
#include "ui/Pasteboard.h"

#include "foundation/PropertyList.h"
#include "graphics/RTFWriter.h"

#include <algorithm>
#include <map>

namespace plat {

namespace {
// Guards only the registry in withName; each pasteboard's contents have their own mutex_.
std::mutex gBoardsMutex;
}

std::shared_ptr<Pasteboard> Pasteboard::general() { return withName("Apple CFPasteboard general"); }

std::shared_ptr<Pasteboard> Pasteboard::withName(const std::string& name) {
    std::lock_guard lock(gBoardsMutex);
    static std::map<std::string, std::shared_ptr<Pasteboard>> boards;
    // A new name gets a null entry here, filled on the next line. Entries are never removed, so a
    // name keeps giving the same object.
    auto& b = boards[name];
    if (!b) b = std::make_shared<Pasteboard>(name);
    return b;
}

long Pasteboard::clearContents() {
    std::lock_guard lock(mutex_);
    types_.clear();
    contents_.clear();
    // Lets setPropertyList accept undeclared types until declareTypes closes the board again.
    open_ = true;
    return ++changeCount_;
}

long Pasteboard::declareTypes(const std::vector<std::string>& types, const ObjectPtr&) {
    std::lock_guard lock(mutex_);
    types_.clear();
    contents_.clear();
    open_ = false;
    for (auto& t : types)
        if (std::find(types_.begin(), types_.end(), t) == types_.end()) types_.push_back(t);
    return ++changeCount_;
}

long Pasteboard::addTypes(const std::vector<std::string>& types, const ObjectPtr&) {
    std::lock_guard lock(mutex_);
    for (auto& t : types)
        if (std::find(types_.begin(), types_.end(), t) == types_.end()) types_.push_back(t);
    // Adding types keeps the contents and leaves the change count as it was.
    return changeCount_;
}

bool Pasteboard::writeObjects(const std::vector<AttributedString>& objects) {
    if (objects.empty()) return false;
    AttributedString all = objects.front();
    for (std::size_t i = 1; i < objects.size(); ++i) {
        // Three texts "a", "b" and "c" become "a\nb\nc", with no break at the end.
        all.append(AttributedString("\n"));
        all.append(objects[i]);
    }
    addTypes({PasteboardType::RTF, PasteboardType::String});
    return setData(rtfData(all), PasteboardType::RTF) && setString(all.string(), PasteboardType::String);
}

bool Pasteboard::setPropertyList(const Value& v, const std::string& type) {
    std::lock_guard lock(mutex_);
    bool declared = std::find(types_.begin(), types_.end(), type) != types_.end();
    if (!declared && !open_) return false;
    // On an open board, setting a value declares its type, so types() lists it in the order of
    // first setting.
    if (!declared) types_.push_back(type);
    contents_[type] = v;
    return true;
}

bool Pasteboard::setData(const Data& data, const std::string& type) { return setPropertyList(Value(data), type); }
bool Pasteboard::setString(const std::string& s, const std::string& type) { return setPropertyList(Value(s), type); }

std::optional<Data> Pasteboard::dataForType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    auto it = contents_.find(type);
    if (it == contents_.end()) return std::nullopt;
    if (auto d = it->second.data()) return *d;
    // Text comes out as its own bytes: "hi" gives two, with no terminator.
    if (auto s = it->second.string()) return Data(s->begin(), s->end());
    // Other property lists come out in the XML form, as the platform serialises them.
    if (auto xml = plist::xml(it->second)) return Data(xml->begin(), xml->end());
    return std::nullopt;
}

std::optional<std::string> Pasteboard::stringForType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    auto it = contents_.find(type);
    if (it == contents_.end()) return std::nullopt;
    if (auto s = it->second.string()) return *s;
    if (auto d = it->second.data()) return std::string(d->begin(), d->end());
    return std::nullopt;
}

Value Pasteboard::propertyListForType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    auto it = contents_.find(type);
    return it == contents_.end() ? Value() : it->second;
}

std::vector<std::string> Pasteboard::types() const {
    std::lock_guard lock(mutex_);
    return types_;
}

std::optional<std::string> Pasteboard::availableTypeFromArray(const std::vector<std::string>& types) const {
    std::lock_guard lock(mutex_);
    // The caller's order decides, not the board's: list the preferred type first. A declared type
    // matches even before it has a value.
    for (auto& t : types)
        if (std::find(types_.begin(), types_.end(), t) != types_.end()) return t;
    return std::nullopt;
}

long Pasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

}  // namespace plat
