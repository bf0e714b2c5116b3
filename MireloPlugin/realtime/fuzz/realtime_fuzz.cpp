// One Engine.IO message's Socket.IO packet from anywhere: decoding it, and the decoders of the
// objects realtime events carry (projects, colours, fonts, spots, designs, tags) over each object
// or array of its data, never crash, and what they read is sound (a spot's position finite and on
// a design, a design's version a whole number).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/SocketIO.h"
#include "model/ColorItem.h"
#include "model/FontItem.h"
#include "service/ProjectsService.h"
#include "service/MireloSpotItem.h"
#include "service/RealtimeObjects.h"

using namespace mirelo;

namespace {

void decodeObject(const boost::json::object& object) {
    (void)ProjectsService::decodeProject(boost::json::value(object));
    (void)ColorItem::fromJSON(object);
    (void)FontItem::initWithJSON(object);
    auto spot = MireloSpotItem::initWithJSON(object);
    if (spot && spot->center) {
        const auto bound = MireloSpotItem::kMaxSpotCoordinate;
        if (!(std::fabs(spot->center->x) <= bound) || !(std::fabs(spot->center->y) <= bound)) std::abort();
        (void)spot->position();
    }
    const auto bundle = realtime_objects::parseBundle(object);
    const auto version = bundle ? bundle->printVersion.get() : std::nullopt;
    if (!version || version->empty() || version->find_first_not_of("-0123456789") != std::string::npos) std::abort();
    if (auto tags = realtime_objects::parseTags(object)) (void)tags;
    for (const auto& [key, value] : object) {
        if (value.is_array()) (void)ProjectsService::decodeProjects(value.get_array());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view packet(reinterpret_cast<const char*>(data), size);
    // An Engine.IO message ("4") carries the Socket.IO packet after its type.
    if (!packet.empty() && packet.front() == '4') packet.remove_prefix(1);
    const plat::SocketIOEvent event = plat::decodeSocketIOEvent(packet);
    for (const auto& item : event.data) {
        if (item.is_object()) decodeObject(item.get_object());
        if (item.is_array()) (void)ProjectsService::decodeProjects(item.get_array());
    }
    return 0;
}
