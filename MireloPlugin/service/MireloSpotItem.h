#pragma once
// A spot (annotation) of a design: a numbered marker at a point of the artboard. Read from the
// service's replies and realtime events, placed on the canvas as drafts, written back as the JSON
// body of the spot requests.
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "utilities/Serializable.h"

namespace mirelo {

// The "position" member of a spot's JSON: whole-number texts, although replies give numbers.
class SpotPosition final : public plat::Object, public Serializable {
public:
    SpotPosition(std::string top, std::string left) : top(std::move(top)), left(std::move(left)) {}
    std::string className() const override { return "SpotPosition"; }
    std::vector<std::string> jsonProperties() const override { return {"top", "left"}; }
    plat::Value valueForKey(const std::string& key) const override;

    std::string top;
    std::string left;
};

class MireloSpotItem final : public plat::Object, public Serializable {
public:
    static constexpr const char* kDefaultHex = "#E42B27";

    MireloSpotItem() = default;
    // `center` is (left, top) only when both are given.
    MireloSpotItem(std::string id, std::optional<std::string> title, std::optional<std::int64_t> number,
                   std::optional<std::string> bundle, std::optional<std::string> user,
                   std::optional<std::string> color, std::optional<double> top, std::optional<double> left,
                   std::optional<std::string> createdAt, std::optional<std::string> updatedAt,
                   std::optional<std::string> message);

    // Never fails: a member that is missing or of another kind leaves its field at the fallback.
    // "message" is not read. A position is read only when both coordinates are finite and at most
    // kMaxSpotCoordinate either way.
    static constexpr double kMaxSpotCoordinate = 1e7;
    static std::shared_ptr<MireloSpotItem> initWithJSON(const boost::json::object& json);

    // Of `center`; nothing without one, or when a coordinate is not finite or not within the
    // 64-bit whole numbers (such a spot is written without a position).
    std::shared_ptr<SpotPosition> position() const;

    std::string className() const override { return "MireloSpotItem"; }
    std::vector<std::string> jsonProperties() const override;
    plat::Value valueForKey(const std::string& key) const override;

    bool isDraft = false;
    // The first message of a new spot, sent when the spot is created.
    std::optional<std::string> message;
    std::string defaultHex = kDefaultHex;
    // Design pixels: x the left offset, y the top offset.
    std::optional<plat::Point> center;
    std::string id;  // "" until the service has saved the spot
    std::string title;
    std::optional<std::string> bundle;
    std::optional<std::string> user;
    std::optional<std::string> color;  // "#RRGGBB"
    std::optional<plat::Color> strokeColor;
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;
    bool isSelected = false;
    bool isUpdated = false;
    std::int64_t messageCount = 0;
    std::optional<std::int64_t> spotNumber;
};

using MireloSpotItemPtr = std::shared_ptr<MireloSpotItem>;

class MireloSpotsCollection : public plat::Object {
public:
    std::string className() const override { return "MireloSpotsCollection"; }
    std::vector<MireloSpotItemPtr> array;
};

using MireloSpotsCollectionPtr = std::shared_ptr<MireloSpotsCollection>;

// The holder of the open design's spot list (the preview panel). Read and changed on the main queue.
class MireloSpotItemProvider {
public:
    virtual ~MireloSpotItemProvider() = default;
    virtual std::vector<MireloSpotItemPtr> spots() const = 0;
    virtual void setSpots(std::vector<MireloSpotItemPtr> spots) = 0;
};

}  // namespace mirelo
