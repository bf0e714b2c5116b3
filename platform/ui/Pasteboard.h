#pragma once
// Pasteboards: the general one and named ones, typed data and a change count. Safe from any
// thread.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "graphics/AttributedString.h"

namespace plat {

namespace PasteboardType {
inline constexpr const char* String = "public.utf8-plain-text";
inline constexpr const char* PNG = "public.png";
inline constexpr const char* TIFF = "public.tiff";
inline constexpr const char* PDF = "com.adobe.pdf";
inline constexpr const char* RTF = "public.rtf";
inline constexpr const char* URL = "public.url";
inline constexpr const char* FileURL = "public.file-url";
inline constexpr const char* Color = "com.apple.cocoa.pasteboard.color";
}  // namespace PasteboardType

class Pasteboard : public Object {
public:
    static std::shared_ptr<Pasteboard> general();
    static std::shared_ptr<Pasteboard> withName(const std::string& name);
    std::string className() const override { return "NSPasteboard"; }
    const std::string& name() const { return name_; }

    // Empties the pasteboard; returns the new change count.
    long clearContents();
    // Empties it and declares the types that will be set; returns the new change count.
    long declareTypes(const std::vector<std::string>& types, const ObjectPtr& owner = nullptr);
    long addTypes(const std::vector<std::string>& types, const ObjectPtr& owner = nullptr);
    // False when the type was not declared (after clearContents every type may be set).
    bool setData(const Data& data, const std::string& type);
    bool setString(const std::string& s, const std::string& type = PasteboardType::String);
    bool setPropertyList(const Value& plist, const std::string& type);
    // Adds the texts as rich text ("public.rtf") and as their plain string, several joined by
    // line breaks into one. False for no texts, and when the types could not be set.
    bool writeObjects(const std::vector<AttributedString>& objects);
    std::optional<Data> dataForType(const std::string& type) const;
    std::optional<std::string> stringForType(const std::string& type = PasteboardType::String) const;
    Value propertyListForType(const std::string& type) const;
    // Declared types in order.
    std::vector<std::string> types() const;
    std::optional<std::string> availableTypeFromArray(const std::vector<std::string>& types) const;
    long changeCount() const;

    explicit Pasteboard(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::vector<std::string> types_;
    bool open_ = false;  // cleared without declared types: any type may be added
    std::map<std::string, Value> contents_;
    long changeCount_ = 0;
};

}  // namespace plat
