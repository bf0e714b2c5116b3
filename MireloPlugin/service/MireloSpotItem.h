#pragma once
// The spots (annotations) of a bundle as the spots reply gives them. The realtime code owns and
// grows these records; the bundle service only makes them from the reply, one per spot object.
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "graphics/Geometry.h"

namespace mirelo {

class MireloSpotItem : public plat::Object {
public:
    std::string className() const override { return "MireloSpotItem"; }

    // Never fails: members that are missing or of another kind stay absent.
    static std::shared_ptr<MireloSpotItem> initWithJSON(const boost::json::object& json) {
        auto spot = std::make_shared<MireloSpotItem>();
        auto text = [&](const char* key) -> std::optional<std::string> {
            const auto* v = json.if_contains(key);
            if (v && v->is_string()) return std::string(v->get_string());
            return std::nullopt;
        };
        spot->id = text("id");
        spot->title = text("title");
        spot->bundle = text("bundle");
        spot->updatedAt = text("updatedAt");
        if (const auto* n = json.if_contains("number")) {
            if (n->is_int64())
                spot->number = n->get_int64();
            else if (n->is_uint64() && n->get_uint64() <= std::uint64_t(INT64_MAX))
                spot->number = std::int64_t(n->get_uint64());
        }
        spot->json = json;
        return spot;
    }

    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::int64_t> number;
    std::optional<std::string> bundle;
    std::optional<std::string> updatedAt;
    // The whole spot object, for the members read elsewhere.
    boost::json::object json;
    // Where the marker sits (design pixels, y down), its colour as hex text and its number.
    std::optional<plat::Point> center;
    std::optional<std::string> color;
    std::optional<std::int64_t> spotNumber;
    bool isDraft = false;
    bool isSelected = false;
};

using MireloSpotItemPtr = std::shared_ptr<MireloSpotItem>;

class MireloSpotsCollection : public plat::Object {
public:
    std::string className() const override { return "MireloSpotsCollection"; }
    std::vector<MireloSpotItemPtr> array;
};

using MireloSpotsCollectionPtr = std::shared_ptr<MireloSpotsCollection>;

}  // namespace mirelo
