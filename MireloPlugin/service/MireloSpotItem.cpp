/*
 * Turns a spot's JSON into an item and gives back, key by key, the values for writing one. Reading
 * goes through initWithJSON, which starts from a default item and fills in what it can use. For
 * writing, jsonProperties names the keys and valueForKey looks each one up, with position()
 * building the nested object from the centre. The two directions differ: coordinates are read as
 * numbers but handed out as whole-number texts, and "message" is only written.
 */
#include "service/MireloSpotItem.h"

#include <cmath>

#include "foundation/Json.h"

namespace mirelo {

namespace {

// Accepts the three number kinds a JSON value can hold. A number given as text, the form
// SpotPosition holds, yields nothing.
std::optional<double> spotJSONNumber(const boost::json::object& json, const char* key) {
    const auto* v = json.if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return double(v->get_int64());
    if (v->is_uint64()) return double(v->get_uint64());
    if (v->is_double()) return v->get_double();
    return std::nullopt;
}

// Toward zero, as decimal text; nothing outside the 64-bit whole numbers (NaN and infinity too).
std::optional<std::string> wholeNumberText(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // The upper bound is exclusive because 2^63 itself does not fit in 64 bits and the cast would
    // be undefined, while -2^63 does fit. For example, -12.7 becomes "-12".
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return std::nullopt;
    return std::to_string(static_cast<std::int64_t>(whole));
}

plat::Value spotText(const std::optional<std::string>& value) { return value ? plat::Value(*value) : plat::Value(); }

}  // namespace

plat::Value SpotPosition::valueForKey(const std::string& key) const {
    if (key == "top") return top;
    if (key == "left") return left;
    return {};
}

MireloSpotItem::MireloSpotItem(std::string id, std::optional<std::string> title, std::optional<std::int64_t> number,
                               std::optional<std::string> bundle, std::optional<std::string> user,
                               std::optional<std::string> color, std::optional<double> top,
                               std::optional<double> left, std::optional<std::string> createdAt,
                               std::optional<std::string> updatedAt, std::optional<std::string> message)
    : message(std::move(message)),
      id(std::move(id)),
      title(title.value_or("")),
      bundle(std::move(bundle)),
      user(std::move(user)),
      color(std::move(color)),
      createdAt(std::move(createdAt)),
      updatedAt(std::move(updatedAt)),
      spotNumber(number) {
    // No range check here, unlike initWithJSON; position() still drops what cannot be written.
    if (top && left) center = plat::Point{*left, *top};
}

std::shared_ptr<MireloSpotItem> MireloSpotItem::initWithJSON(const boost::json::object& json) {
    auto spot = std::make_shared<MireloSpotItem>();
    spot->id = plat::json::textAt(json, "id").value_or("");
    spot->title = plat::json::textAt(json, "title").value_or("");
    if (const auto* n = json.if_contains("number")) {
        // A number stored as a double, even 3.0, leaves spotNumber empty, as does one above
        // INT64_MAX, which would not fit the signed field.
        if (n->is_int64())
            spot->spotNumber = n->get_int64();
        else if (n->is_uint64() && n->get_uint64() <= std::uint64_t(INT64_MAX))
            spot->spotNumber = std::int64_t(n->get_uint64());
    }
    spot->bundle = plat::json::textAt(json, "bundle");
    // The bundle may also arrive as an embedded object, whose "id" then replaces the text reading:
    // {"bundle": {"id": "b1"}} gives "b1".
    if (const auto* b = json.if_contains("bundle"); b && b->is_object())
        spot->bundle = plat::json::textAt(b->get_object(), "id");
    spot->user = plat::json::textAt(json, "user");
    spot->color = plat::json::textAt(json, "hex");
    if (const auto* p = json.if_contains("position"); p && p->is_object()) {
        auto left = spotJSONNumber(p->get_object(), "left");
        auto top = spotJSONNumber(p->get_object(), "top");
        // Events come from other people's programs: a coordinate beyond any design (±1e300) is
        // no position, as the canvas could neither draw nor move such a spot.
        const auto onDesign = [](const std::optional<double>& v) {
            return v && std::isfinite(*v) && std::abs(*v) <= kMaxSpotCoordinate;
        };
        if (onDesign(left) && onDesign(top)) spot->center = plat::Point{*left, *top};
    }
    spot->createdAt = plat::json::textAt(json, "createdAt");
    spot->updatedAt = plat::json::textAt(json, "updatedAt");
    return spot;
}

// A centre of x 12.9, y -3.2 gives left "12" and top "-3". One unusable coordinate discards both.
std::shared_ptr<SpotPosition> MireloSpotItem::position() const {
    if (!center) return nullptr;
    auto top = wholeNumberText(center->y);
    auto left = wholeNumberText(center->x);
    if (!top || !left) return nullptr;
    return std::make_shared<SpotPosition>(*top, *left);
}

// Each key here needs its branch in valueForKey, which answers an unknown key with an empty value.
std::vector<std::string> MireloSpotItem::jsonProperties() const {
    return {"id", "bundle", "title", "hex", "position", "message"};
}

plat::Value MireloSpotItem::valueForKey(const std::string& key) const {
    if (key == "id") return id;
    if (key == "bundle") return spotText(bundle);
    if (key == "title") return title;
    if (key == "hex") return spotText(color);
    if (key == "position") {
        if (auto p = position()) return plat::Value(p);
        return {};
    }
    if (key == "message") return spotText(message);
    return {};
}

}  // namespace mirelo
