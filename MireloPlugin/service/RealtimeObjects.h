#pragma once
// The objects realtime events carry that the service's own types hold (a design, a project's
// tags), read from an event's JSON object, and the typed reads of an event's members. Kept below
// the realtime library, which acts on them, so that their reading can be exercised alone.
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/BundleCollection.h"
#include "service/BundleItem.h"

namespace mirelo::realtime_objects {

// The member's texts; none when absent, not a list, or any entry not a text.
std::optional<std::vector<std::string>> texts(const boost::json::object& object, const char* key);
// The member's whole number within the 64-bit signed range; none otherwise.
std::optional<std::int64_t> integer(const boost::json::object& object, const char* key);

// A design of a "bundle" event: version 1 when none is given, its project's id from "project" (a
// text, or an object's "id" or "_id"), not up to date. Never none.
MireloBundleItemPtr parseBundle(const boost::json::object& object);
// The tags of a "tags" event; none without "id", "projectId" and a list of texts "tags".
std::shared_ptr<MireloTagItem> parseTags(const boost::json::object& object);

}  // namespace mirelo::realtime_objects
