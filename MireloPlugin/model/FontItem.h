#pragma once
// One font of a design, a project or a brand book. The design and project decoders make it; the
// font outline, the library and the font import window share the same objects and write their
// per-font state (check box, enabled flag, status, local file) into it.
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace mirelo {

class Layer;
struct IndexedValue;

// The state the font import window shows for a font.
enum class FontStatus { downloading, downloaded, missing, system, imported, partlyImported };

std::string fontStatusText(FontStatus status);
// The case whose text equals `text` exactly; nothing for any other text.
std::optional<FontStatus> fontStatusFromText(std::string_view text);

// A row under a font header in the font outline.
class NodeChildren {
public:
    virtual ~NodeChildren() = default;
};
using NodeChildrenPtr = std::shared_ptr<NodeChildren>;

// A header row of the font outline.
class Node {
public:
    virtual ~Node() = default;
    virtual std::optional<std::string> nodeTitle() const = 0;
    virtual void setNodeTitle(std::optional<std::string> title) = 0;
    virtual const std::vector<NodeChildrenPtr>& nodeChildren() const = 0;
    virtual void setNodeChildren(std::vector<NodeChildrenPtr> children) = 0;
    virtual const std::vector<std::shared_ptr<Layer>>& nodeChildrenLayers() const = 0;
    virtual void setNodeChildrenLayers(std::vector<std::shared_ptr<Layer>> layers) = 0;
    // Read-only.
    virtual std::string nodeCount() const = 0;
};

class FontItem : public plat::Object, public Node {
public:
    static constexpr const char* kClassName = "FontItem";
    // Only the decoders make fonts; the constructor is public so that they (and tests building a
    // record field by field) can share it.
    FontItem();
    std::string className() const override { return kClassName; }

    // One element of a layer's or project's "fonts" list. Never fails.
    static std::shared_ptr<FontItem> initWithJSON(const boost::json::object& json);
    // The same of either source of a design's objects: `const boost::json::object*` or the
    // `const IndexedValue*` the design decoder made from simdjson's index (made for those two).
    template <class Source>
    static std::shared_ptr<FontItem> decode(Source json);
    // The same keys from a parsed dictionary (project data, realtime updates). Never fails.
    static std::shared_ptr<FontItem> initWithDictionary(const plat::Dictionary& dictionary);

    std::optional<std::string> title;
    std::vector<NodeChildrenPtr> children;
    std::vector<std::shared_ptr<Layer>> childrenLayers;
    std::optional<std::string> originalName;
    std::optional<std::string> originalStyle;
    std::optional<std::string> infoName;
    std::optional<std::string> family;
    std::optional<std::string> postScriptName;
    bool isBrandbook = false;
    std::optional<std::string> fontStyle;
    std::optional<std::string> fontPath;
    std::optional<std::uint32_t> checksum;
    std::optional<std::string> path;
    // Identifiers of the layers (in a design) or designs (in a project) that use the font.
    std::optional<std::vector<std::string>> usages;
    std::optional<std::vector<std::string>> notifications;
    std::optional<std::string> error;
    std::optional<std::string> fontName;
    // 1 on, 0 off, -1 mixed.
    std::int64_t isChecked = 1;
    FontStatus fontStatus = FontStatus::missing;
    bool isEnabled = false;
    std::optional<std::string> filePath;

    // Setters that tell observers: "status" for the status, the property's own name otherwise.
    void setFontStatus(FontStatus status);
    void setIsChecked(std::int64_t state);
    void setIsEnabled(bool enabled);

    // Number of children as decimal text, or "" without children.
    std::string count() const;
    std::string status() const { return fontStatusText(fontStatus); }
    // Last path component of filePath.
    std::optional<std::string> fileName() const;
    // fontName (or "unknown"), a blank, fontStyle (or nothing).
    std::string getFontWholeName() const;

    // Equal when fontStyle, postScriptName, fontName and family are equal.
    bool isEqual(const plat::Object& other) const override;
    std::size_t hash() const override;

    std::optional<std::string> nodeTitle() const override { return title; }
    void setNodeTitle(std::optional<std::string> t) override { title = std::move(t); }
    const std::vector<NodeChildrenPtr>& nodeChildren() const override { return children; }
    void setNodeChildren(std::vector<NodeChildrenPtr> c) override { children = std::move(c); }
    const std::vector<std::shared_ptr<Layer>>& nodeChildrenLayers() const override { return childrenLayers; }
    void setNodeChildrenLayers(std::vector<std::shared_ptr<Layer>> l) override { childrenLayers = std::move(l); }
    std::string nodeCount() const override { return count(); }

    // What both decoders read, already taken from their own value kinds.
    struct Info {
        std::optional<std::string> style, postScriptName, name, family;
    };
    struct Decoded {
        std::optional<std::string> name, style, error;
        std::optional<std::vector<std::string>> usages, notifications;
        std::optional<Info> info;
    };
    static std::shared_ptr<FontItem> fromDecoded(Decoded decoded);
};

using FontItemPtr = std::shared_ptr<FontItem>;

// Membership by FontItem equality.
bool containsFont(const std::vector<FontItemPtr>& fonts, const FontItem& font);

}  // namespace mirelo
