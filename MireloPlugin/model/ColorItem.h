#pragma once
// Colours as the library lists them, and the application-wide choice of colour text.
#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Object.h"

namespace mirelo {

class RGBAColorModel;

enum class MireloColorMode { hex, rgba };

std::optional<MireloColorMode> colorModeFromText(std::string_view text);
std::string colorModeText(MireloColorMode mode);

class ColorItem : public plat::Object {
public:
    static constexpr const char* kClassName = "ColorItem";
    ColorItem();
    std::string className() const override { return kClassName; }

    // One entry of a project's "colors" list. Red, green and blue count only as JSON numbers; the
    // entry's alpha is never read. Never fails.
    static std::shared_ptr<ColorItem> fromJSON(const boost::json::object& json);

    bool isBrandbook = false;
    std::optional<std::string> hex;
    std::optional<std::string> name;
    std::optional<std::string> colorWithName;
    std::shared_ptr<RGBAColorModel> rgbColor;
    std::optional<bool> isSystemChessColor;
    std::optional<std::vector<std::string>> usages;
};

using ColorItemPtr = std::shared_ptr<ColorItem>;

}  // namespace mirelo
