#include "service/RealtimeObjects.h"

#include <cstdint>

#include "foundation/Log.h"
#include "model/ORVPlatrofmType.h"
#include "service/PrettyDate.h"

namespace mirelo::realtime_objects {

std::optional<std::string> text(const boost::json::object& object, const char* key) {
    auto* value = object.if_contains(key);
    if (value && value->is_string()) return std::string(value->get_string());
    return std::nullopt;
}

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
    if (value->is_uint64() && value->get_uint64() <= std::uint64_t(INT64_MAX)) return std::int64_t(value->get_uint64());
    return std::nullopt;
}

MireloBundleItemPtr parseBundle(const boost::json::object& object) {
    auto id = text(object, "id");
    auto version = integer(object, "version");
    std::string versionText = std::to_string(version.value_or(1));
    std::optional<ORVPlatrofmType> type;
    auto typeText = text(object, "type");
    if (typeText) type = platformTypeFromRawValue(*typeText);
    auto updatedAt = text(object, "updatedAt");
    auto item = std::make_shared<MireloBundleItem>(id, text(object, "name"), id, text(object, "token"),
                                                   text(object, "fileName"), text(object, "fileHash"), versionText,
                                                   updatedAt, text(object, "createdAt"), text(object, "blobUrlPrefix"),
                                                   text(object, "status"), type);
    item->prettyDate = updatedAt ? std::optional<std::string>(prettyDate(updatedAt, true, false)) : std::nullopt;
    item->type = type;
    item->artboardId = text(object, "artboardId").value_or("");
    item->printVersion = versionText;
    std::optional<std::string> projectId;
    auto* project = object.if_contains("project");
    if (project && project->is_string()) {
        projectId = std::string(project->get_string());
    } else if (project && project->is_object()) {
        projectId = text(project->get_object(), "id");
        if (!projectId) projectId = text(project->get_object(), "_id");
    } else {
        plat::log("Project Id not found in bundle (" + id.value_or("") + ") data!");
    }
    item->projectId = projectId;
    item->isUpToDate = false;
    return item;
}

std::shared_ptr<MireloTagItem> parseTags(const boost::json::object& object) {
    auto id = text(object, "id");
    auto projectId = text(object, "projectId");
    auto tags = texts(object, "tags");
    if (!id || !projectId || !tags) return nullptr;
    return std::make_shared<MireloTagItem>(*id, *projectId, *tags);
}

}  // namespace mirelo::realtime_objects
