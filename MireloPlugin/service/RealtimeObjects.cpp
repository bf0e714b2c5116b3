/*
 * Converts JSON objects into bundle and tag items. parseBundle is lenient and returns an item even
 * when members are missing, filling in defaults or leaving fields empty, whereas parseTags returns
 * null unless all its members are present. The two helpers report a value of the wrong type as
 * absent instead of converting it.
 */
#include "service/RealtimeObjects.h"

#include <cstdint>

#include "foundation/Json.h"
#include "foundation/Log.h"
#include "model/ORVPlatrofmType.h"
#include "service/PrettyDate.h"

namespace mirelo::realtime_objects {

// One item that is not text voids the whole list: ["a", 1] gives nothing, while [] gives an empty
// list.
std::optional<std::vector<std::string>> texts(const boost::json::object& object, const char* key) {
    auto* value = object.if_contains(key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (auto& item : value->get_array()) {
        if (!item.is_string()) return std::nullopt;
        list.emplace_back(item.get_string());
    }
    return list;
}

std::optional<std::int64_t> integer(const boost::json::object& object, const char* key) {
    auto* value = object.if_contains(key);
    if (!value) return std::nullopt;
    if (value->is_int64()) return value->get_int64();
    // An unsigned value above INT64_MAX is refused because the signed type cannot hold it.
    // Floating-point numbers, even 2.0, fall through to nothing.
    if (value->is_uint64() && value->get_uint64() <= std::uint64_t(INT64_MAX)) return std::int64_t(value->get_uint64());
    return std::nullopt;
}

MireloBundleItemPtr parseBundle(const boost::json::object& object) {
    auto id = plat::json::textAt(object, "id");
    auto version = integer(object, "version");
    // A missing or unreadable version counts as 1. The text serves as both the item's version and
    // its printVersion.
    std::string versionText = std::to_string(version.value_or(1));
    std::optional<ORVPlatrofmType> type;
    auto typeText = plat::json::textAt(object, "type");
    if (typeText) type = platformTypeFromRawValue(*typeText);
    auto updatedAt = plat::json::textAt(object, "updatedAt");
    auto item = std::make_shared<MireloBundleItem>(id, plat::json::textAt(object, "name"), id, plat::json::textAt(object, "token"),
                                                   plat::json::textAt(object, "fileName"), plat::json::textAt(object, "fileHash"), versionText,
                                                   updatedAt, plat::json::textAt(object, "createdAt"), plat::json::textAt(object, "blobUrlPrefix"),
                                                   plat::json::textAt(object, "status"), type);
    item->prettyDate = updatedAt ? std::optional<std::string>(prettyDate(updatedAt, true, false)) : std::nullopt;
    item->type = type;
    item->artboardId = plat::json::textAt(object, "artboardId").value_or("");
    item->printVersion = versionText;
    std::optional<std::string> projectId;
    auto* project = object.if_contains("project");
    // The project may be a plain id or an object, where "id" wins over "_id": {"_id": "p1"} gives
    // p1. An object with neither leaves projectId empty without the log line below.
    if (project && project->is_string()) {
        projectId = std::string(project->get_string());
    } else if (project && project->is_object()) {
        projectId = plat::json::textAt(project->get_object(), "id");
        if (!projectId) projectId = plat::json::textAt(project->get_object(), "_id");
    } else {
        plat::log("Project Id not found in bundle (" + id.value_or("") + ") data!");
    }
    item->projectId = projectId;
    item->isUpToDate = false;
    return item;
}

std::shared_ptr<MireloTagItem> parseTags(const boost::json::object& object) {
    auto id = plat::json::textAt(object, "id");
    auto projectId = plat::json::textAt(object, "projectId");
    auto tags = texts(object, "tags");
    // An empty tags array passes this test and yields an item with no tags.
    if (!id || !projectId || !tags) return nullptr;
    return std::make_shared<MireloTagItem>(*id, *projectId, *tags);
}

}  // namespace mirelo::realtime_objects
