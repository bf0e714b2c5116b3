// Differential check of the property-list admission against libplist: whatever
// plat::input::checkPropertyList lets through, binary or XML, is read by the library, and the tree
// it built is measured (objects, depth) without recursion. The target fails when that passes a
// cap the scan claims to keep: kMaxNesting levels below the top object, kMaxPropertyListNodes
// objects, and at most kPropertyListExpansion times the objects written (which are fewer than the
// bytes) or kMinPropertyListExpansionCap. A list admitted for a rewrite holds no shared container:
// its tree has no more objects than places that refer to one.
#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/InputLimits.h"

namespace {

struct Measure {
    std::size_t objects = 0;
    std::size_t depth = 0;
};

Measure measure(plist_t root) {
    Measure m;
    std::vector<std::pair<plist_t, std::size_t>> open{{root, 0}};
    while (!open.empty()) {
        auto [node, depth] = open.back();
        open.pop_back();
        ++m.objects;
        m.depth = std::max(m.depth, depth);
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY) {
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i) open.emplace_back(plist_array_get_item(node, i), depth + 1);
        } else if (type == PLIST_DICT) {
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                std::free(key);
                if (!item) break;
                // The key is an object of the list too.
                ++m.objects;
                open.emplace_back(item, depth + 1);
            }
            std::free(it);
        }
    }
    return m;
}

[[noreturn]] void failed(const char* what, std::size_t seen, std::size_t cap) {
    std::fprintf(stderr, "the library built %zu %s where the scan admits %zu\n", seen, what, cap);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (size == 0 || !plat::input::checkPropertyList(bytes, 1u << 20).empty()) return 0;
    const bool rewritable = plat::input::checkPropertyListForRewrite(bytes, 1u << 20).empty();
    plist_t root = nullptr;
    if (plist_is_binary(bytes.data(), uint32_t(size)))
        plist_from_bin(bytes.data(), uint32_t(size), &root);
    else
        plist_from_xml(bytes.data(), uint32_t(size), &root);
    if (!root) return 0;
    const Measure m = measure(root);
    plist_free(root);
    if (m.depth > plat::input::kMaxNesting) failed("levels below the top object", m.depth, plat::input::kMaxNesting);
    // Binary: what the scan counts, keys included. XML: an element per object, none shared.
    const bool binary = plist_is_binary(bytes.data(), uint32_t(size));
    const std::size_t cap = binary ? std::min(plat::input::kMaxPropertyListNodes,
                                              std::max(plat::input::kMinPropertyListExpansionCap,
                                                       plat::input::kPropertyListExpansion * (size + 1)))
                                   : std::min(2 * plat::input::kMaxPropertyListNodes, size);
    if (m.objects > cap) failed("objects (keys counted)", m.objects, cap);
    // Without shared containers, every object is written once: a key and a value per entry, one
    // reference each, at least one byte each.
    if (rewritable && m.objects > size + 1) failed("objects from a list without shared containers", m.objects, size + 1);
    return 0;
}
