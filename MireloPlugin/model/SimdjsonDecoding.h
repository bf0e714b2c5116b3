#pragma once
// The design data file's second parser: simdjson's document, read by the decoders that were
// written over Boost.JSON values. Only the design data file goes through it (see README); every
// other JSON the application reads stays with Boost.JSON.
#include <simdjson.h>

#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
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

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages when
// first touched. On these virtual machines a page fault costs as much as parsing some kilobytes, so
// the large buffers a design is parsed and decoded into, touched once from start to end, fault a
// 512th as often. Best effort: nothing happens where the kernel declines.
void adviseHugePages(void* data, std::size_t size);
inline constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Gives back to the kernel the pages of a parsed document that a reader going through it in
// document order has left behind, so that a design's layers take the place of the parsed text they
// are made from rather than adding to it. Pages given back read as zeros: neither the reader nor
// anyone else may read what lies before an element passed. Whole huge pages only, so a release
// costs one call per 2 MiB read.
class DocumentRelease {
public:
    explicit DocumentRelease(const simdjson::dom::document& document) : document_(document) {}
    // Nothing before `element` in the document (its place in the tape, its first text) is read again.
    void passedBefore(simdjson::dom::element element);

private:
    const simdjson::dom::document& document_;
    std::uintptr_t tapeReleased_ = 0, textsReleased_ = 0;
};

// decodeLayerTree over simdjson's document: the same layers, the same refusal beyond `maxLayers`.
// With `release`, the document before each layer object is given back once the object is reached.
std::optional<LayerPtr> decodeLayerTree(const std::string& designFolder, const LayerPtr& layer,
                                        simdjson::dom::object object, const LayerPtr& root, std::size_t maxLayers,
                                        DocumentRelease* release = nullptr);

}  // namespace mirelo
