#pragma once
// The design data file's second parser: simdjson's document, read by the decoders that were
// written over Boost.JSON values. Only the design data file goes through it (see README); every
// other JSON the application reads stays with Boost.JSON.
#include <simdjson.h>

#include <boost/json.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/Layer.h"

namespace mirelo {

// The value as Boost.JSON's parser builds it from the same text: integers as signed, else
// unsigned, 64-bit numbers, and of an object's members of one key the first's place with the last's
// value. On a stack of its own, however deep the value nests.
boost::json::value boostValue(simdjson::dom::element element, boost::json::storage_ptr storage = {});
// The members of `object` whose key `keep` accepts, into `into`, as boostValue gives them.
void boostMembers(simdjson::dom::object object, boost::json::object& into,
                  bool (*keep)(std::string_view));
// The member of the key that Boost.JSON's parser would keep: the last one; absent when none.
std::optional<simdjson::dom::element> lastMember(simdjson::dom::object object, std::string_view key);

// decodeLayerTree over simdjson's document: the same layers, the same refusal beyond `maxLayers`.
std::optional<LayerPtr> decodeLayerTree(const std::string& designFolder, const LayerPtr& layer,
                                        simdjson::dom::object object, const LayerPtr& root, std::size_t maxLayers);

}  // namespace mirelo
