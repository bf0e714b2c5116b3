#include "viewer/AssetSource.h"

#include <cctype>

namespace mirelo {

namespace {

const Layer* topmostOf(const Layer& layer) {
    const Layer* top = &layer;
    // Bounded by the tree's depth; a parent chain cannot loop through weak references to freed layers.
    for (std::size_t depth = 0; depth < 100000; ++depth) {
        auto parent = top->ancestor.lock();
        if (!parent) break;
        top = parent.get();
    }
    return top;
}

// The path of "asset:<path>:<digits>", when the identifier has that form.
std::optional<std::string> assetPath(const std::string& id) {
    const std::string prefix = "asset:";
    if (id.rfind(prefix, 0) != 0) return std::nullopt;
    std::size_t end = id.size();
    std::size_t digits = end;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(id[digits - 1]))) --digits;
    if (digits == end || digits == 0 || id[digits - 1] != ':') return std::nullopt;
    std::size_t suffixStart = digits - 1;
    // A suffix that starts inside the prefix leaves no path.
    if (suffixStart < prefix.size()) return std::nullopt;
    return id.substr(prefix.size(), suffixStart - prefix.size());
}

}  // namespace

bool isAssetSourceOf(const Layer& source, const Layer& asset) {
    if (!source.role || *source.role != "assetSource" || !asset.role || *asset.role != "asset") return false;
    const Layer* top = topmostOf(source);
    if (!top->source || !source.identifier || !asset.identifier) return false;
    if (*top->source == "sketch") return *asset.identifier == *source.identifier + "-asset";
    auto path = assetPath(*asset.identifier);
    if (!path) return false;
    auto slash = path->find_last_of('/');
    std::string last = slash == std::string::npos ? *path : path->substr(slash + 1);
    return last == *source.identifier;
}

}  // namespace mirelo
