/*
 * Builds colour items from the entries of a project's list, registers the item's fields under text
 * keys, and converts the colour mode to and from its text.
 */
#include "model/ColorItem.h"

#include "model/ModelRuntime.h"
#include "model/RGBAColorModel.h"
#include "model/ValueReadings.h"

namespace mirelo {

std::optional<MireloColorMode> colorModeFromText(std::string_view text) {
    if (text == "hex") return MireloColorMode::hex;
    if (text == "rgba") return MireloColorMode::rgba;
    return std::nullopt;
}

std::string colorModeText(MireloColorMode mode) { return mode == MireloColorMode::hex ? "hex" : "rgba"; }

ColorItem::ColorItem() {
    // The initialiser of a local static runs once, on the first construction, even with several
    // threads; later items skip it. Until an item has been made, this constructor has registered
    // none of the keys.
    static const bool registered = [] {
        using C = ColorItem;
        const std::string n = kClassName;
        kv::field(n, "isBrandbook", &C::isBrandbook);
        kv::field(n, "hex", &C::hex);
        kv::field(n, "name", &C::name);
        kv::field(n, "colorWithName", &C::colorWithName);
        kv::field(n, "rgbColor", &C::rgbColor);
        kv::field(n, "isSystemChessColor", &C::isSystemChessColor);
        // Goes through a function that returns a copy of the list, not through a member pointer as
        // above.
        kv::reader<C>(n, "usages", [](const C& c) { return c.usages; });
        return true;
    }();
    (void)registered;
}

std::shared_ptr<ColorItem> ColorItem::fromJSON(const boost::json::object& json) {
    auto item = std::make_shared<ColorItem>();
    item->name = readings::text(readings::member(json, "name"));
    item->hex = readings::text(readings::member(json, "hex"));
    item->usages = readings::textList(readings::member(json, "usages"));
    if (const auto* color = readings::object(readings::member(json, "color"))) {
        auto component = [color](const char* key) { return readings::number(readings::member(color, key)); };
        // A missing component is passed on as absent, not as 0. Without a "color" object this is
        // skipped and rgbColor stays null.
        item->rgbColor = RGBAColorModel::make(component("red"), component("green"), component("blue"), 1.0);
    }
    return item;
}

}  // namespace mirelo
