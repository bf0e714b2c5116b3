#pragma once
// One font of a design or brand book. The assets library owns the full record; the design model
// holds the fields it decodes and reads.
#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"

namespace mirelo {

class FontItem : public plat::Object {
public:
    std::string className() const override { return "FontItem"; }

    // One element of a layer's "fonts" list; defined with the layer decoder. Never fails.
    static std::shared_ptr<FontItem> initWithJSON(const boost::json::object& json);

    std::optional<std::string> title;
    std::optional<std::string> originalName;
    std::optional<std::string> originalStyle;
    std::optional<std::string> family;
    std::optional<std::string> postScriptName;
    bool isBrandbook = false;
    std::optional<std::string> fontStyle;
    // Identifiers of the layers (in a design) or bundles (in a project) that use the font.
    std::optional<std::vector<std::string>> usages;
    std::optional<std::vector<std::string>> notifications;
    std::optional<std::string> error;
    std::optional<std::string> fontName;
    std::optional<std::string> filePath;
};

using FontItemPtr = std::shared_ptr<FontItem>;

}  // namespace mirelo
