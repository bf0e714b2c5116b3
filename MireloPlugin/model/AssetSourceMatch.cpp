#include "foundation/Text.h"
#include "model/Layer.h"
#include "utilities/MireloRegex.h"

namespace mirelo {

namespace {

const Layer* topmostLayerOf(const Layer& layer) {
    const Layer* top = &layer;
    // Bounded by the tree's depth cap; weak parents cannot form a loop of live layers anyway.
    for (std::size_t depth = 0; depth < 100000; ++depth) {
        auto parent = top->ancestor.lock();
        if (!parent) break;
        top = parent.get();
    }
    return top;
}

// The last component of a path, trailing slashes ignored.
std::string lastAssetPathComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    auto slash = path.find_last_of('/');
    return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

}  // namespace

bool Layer::isAssetSourceOf(const Layer& asset) const {
    if (!role() || *role() != "assetSource" || !asset.role() || *asset.role() != "asset") return false;
    const Layer* top = topmostLayerOf(*this);
    if (!top->source || !identifier || !asset.identifier) return false;
    if (*top->source == "sketch") return *asset.identifier == *identifier + "-asset";
    static const auto prefix = MireloRegex::create("^asset:", 0);
    static const auto suffix = MireloRegex::create(":\\d+$", 0);
    if (!prefix || !suffix) return false;
    auto head = prefix->internalExpression()->matchesInString(*asset.identifier);
    auto tail = suffix->internalExpression()->matchesInString(*asset.identifier);
    if (head.empty() || tail.empty()) return false;
    const std::size_t start = head.front().range.location + head.front().range.length;
    const std::size_t end = tail.back().range.location;
    // A suffix starting inside the prefix ("asset:5") leaves no path.
    if (end < start) return false;
    const std::u16string utf16 = plat::text::toUTF16(*asset.identifier);
    const std::string path = plat::text::fromUTF16(std::u16string_view(utf16).substr(start, end - start));
    return lastAssetPathComponent(path) == *identifier;
}

}  // namespace mirelo
