/*
 * Walks layer trees to answer text searches, to list the layers a mode shows, and to find and read
 * the pictures of an unpacked design. A search leaves its result in two places: the returned set,
 * and the searchMatch and wordDistance fields of the layers themselves. outlineChildren reads both
 * the set and wordDistance, so it needs the set of the latest search, as a later one overwrites
 * the fields. Asset listing is a mutual recursion of collectAssets and appendChildAssets. The
 * picture functions don't depend on search: assetImagePath builds a path without touching the
 * disk, while documentImage reads files and may write the size back into the layer.
 */
#include "model/LayerQueries.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "utilities/RuntimeMessages.h"

namespace mirelo {

std::string joinPathComponent(const std::string& folder, const std::string& component) {
    return joinedPath(folder, {component});
}

std::string joinedPath(std::string_view folder, std::initializer_list<std::string_view> components,
                       std::string_view suffix) {
    // An upper bound, counting one "/" per component, so the appends below never reallocate. It is
    // one too many when the folder is empty or already ends in "/".
    std::size_t size = folder.size() + suffix.size();
    for (std::string_view component : components) size += component.size() + 1;
    std::string path;
    path.reserve(size);
    path.append(folder);
    for (std::string_view component : components) {
        // No slash is added to an empty path or after an existing one: "" with "a" gives "a", and
        // "d/" with "a", "b" and ".png" gives "d/a/b.png".
        if (!path.empty() && path.back() != '/') path += '/';
        path.append(component);
    }
    path.append(suffix);
    return path;
}

// --- search --------------------------------------------------------------------------------------

namespace {

// Every mode string other than kLayerMode counts as an asset mode.
bool isAssetMode(std::string_view mode) { return mode != layerkeys::kLayerMode; }

bool isEligible(const Layer& layer, std::string_view mode) { return Layer::isListed(mode, layer); }

bool isASCII(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The first occurrence of `needle` in `haystack`, composed and decomposed forms of a character
// matching, as the number of user-perceived characters before it. A match must begin and end
// between whole characters of the normalised text.
std::optional<std::size_t> canonicalFind(const std::string& haystack, const std::string& needle) {
    if (needle.empty()) return std::nullopt;
    // Normalising leaves ASCII unchanged, so a plain find does, and its byte offset serves as the
    // character count. This spares most plain names the ICU work below.
    if (isASCII(haystack) && isASCII(needle)) {
        auto at = haystack.find(needle);
        if (at == std::string::npos) return std::nullopt;
        return at;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(haystack);
    icu::UnicodeString pattern = nfd->normalize(icu::UnicodeString::fromUTF8(needle), status);
    if (U_FAILURE(status) || pattern.isEmpty()) return std::nullopt;

    // Normalise segment by segment, remembering where each segment started in the source.
    icu::UnicodeString normalised;
    // With "café" written with one composed é, the normalised text is c, a, f, e, accent: origin
    // is 0, 1, 2, 3, 3 and boundary is true, true, true, true, false, then true for the end.
    std::vector<int32_t> origin;  // per normalised unit: source offset of its segment
    std::vector<bool> boundary;   // per normalised offset: a segment starts (or the text ends) here
    int32_t start = 0;
    auto flush = [&](int32_t end) {
        if (end <= start) return;
        // A failed status stays set and makes later ICU calls return at once, so the single check
        // after the loop covers every segment.
        icu::UnicodeString segment = nfd->normalize(source.tempSubStringBetween(start, end), status);
        for (int32_t i = 0; i < segment.length(); ++i) {
            origin.push_back(start);
            boundary.push_back(i == 0);
        }
        normalised.append(segment);
        start = end;
    };
    for (int32_t i = 0; i < source.length();) {
        UChar32 c = source.char32At(i);
        // A segment is cut only where normalising can't join or reorder characters across the cut.
        // That is why the segments can be normalised apart and appended. Stepping by whole code
        // points keeps surrogate pairs together.
        if (i > 0 && nfd->hasBoundaryBefore(c)) flush(i);
        i = source.moveIndex32(i, 1);
    }
    flush(source.length());
    if (U_FAILURE(status)) return std::nullopt;
    // The entry for the end of the text lets a match that reaches the last unit look up boundary
    // at its own end.
    boundary.push_back(true);

    for (int32_t from = 0;;) {
        int32_t at = normalised.indexOf(pattern, from);
        if (at < 0) return std::nullopt;
        // In the "café" example, "e" is found at 3 but boundary at 4 is false, so it is refused.
        // "é" covers 3 to 5 and passes, and the prefix "caf" gives 3.
        if (boundary[static_cast<std::size_t>(at)] &&
            boundary[static_cast<std::size_t>(at + pattern.length())]) {
            std::string prefix;
            source.tempSubStringBetween(0, origin[static_cast<std::size_t>(at)]).toUTF8String(prefix);
            return plat::text::characterCount(prefix);
        }
        // A refused match may overlap a good one, so the search moves on by one unit, not by the
        // pattern's length.
        from = at + 1;
    }
}

void markSearchMatch(Layer* layer, std::int64_t distance, LayerSet& result) {
    // Every ancestor up to the root carries the smallest distance found below it.
    while (layer) {
        layer->searchMatch = true;
        // The field holds one byte, and searchTree sets it to 255 first, so a match at character
        // 300 is noted as 255. Taking the minimum before the cast keeps larger distances from
        // wrapping round.
        layer->wordDistance = static_cast<std::uint8_t>(std::min<std::int64_t>(layer->wordDistance, distance));
        // Passes the smaller value upward: a match at 7 below a parent already at 3 leaves the
        // parent at 3, and 3 is what the grandparent is compared with.
        distance = layer->wordDistance;
        result.insert(std::static_pointer_cast<Layer>(layer->shared_from_this()));
        auto parent = layer->ancestor.lock();
        layer = parent.get();
    }
}

void searchTree(std::string_view mode, const LayerPtr& layer, const std::string& text, LayerSet& result) {
    if (!layer) return;
    // The layer's fields are reset before its children are visited. Resetting after the recursion
    // would wipe out the marks that matches further down have put on this layer.
    layer->wordDistance = 255;
    if (isEligible(*layer, mode) && layer->name) {
        auto at = canonicalFind(plat::text::lowercased(*layer->name), text);
        if (at)
            markSearchMatch(layer.get(), static_cast<std::int64_t>(*at), result);
        else
            layer->searchMatch = false;
    } else {
        layer->searchMatch = false;
    }
    // Children are searched even when this layer doesn't match or isn't listed in the mode, so a
    // hit can bring in ancestors that don't match themselves.
    for (const auto& child : layer->layers) searchTree(mode, child, text, result);
}

}  // namespace

bool Layer::isListed(std::string_view mode, const Layer& layer) {
    if (!isAssetMode(mode)) return !layer.isAsset();
    return layer.isAsset() || layer.mixedAssetType;
}

LayerSet Layer::search(std::string_view mode, const std::vector<LayerPtr>& layers, std::string_view text) {
    LayerSet result;
    // Both the query and each name are lowercased, which makes the search ignore case. An empty
    // query matches nothing and gives an empty set.
    const std::string lowered = plat::text::lowercased(text);
    for (const auto& layer : layers) searchTree(mode, layer, lowered, result);
    return result;
}

// The layer itself counts, not just its ancestors.
bool Layer::isInsideAsset(const Layer& layer) {
    if (layer.isAsset()) return true;
    for (auto parent = layer.ancestor.lock(); parent; parent = parent->ancestor.lock())
        if (parent->isAsset()) return true;
    return false;
}

bool Layer::isInsideAsset(const LayerPtr& layer) { return layer && isInsideAsset(*layer); }

namespace {

// What the layer's children give a list of assets: a child that is an asset, itself; any other,
// what collecting assets from it gives.
void appendChildAssets(std::string_view mode, const Layer& layer, std::vector<LayerPtr>& list) {
    // An asset child is added without looking below it: a group holding asset A, which holds asset
    // B, gives just A. collectAssets called on A itself gives A and then B.
    for (const auto& child : layer.layers) {
        if (child->isAsset()) {
            list.push_back(child);
        } else {
            auto below = Layer::collectAssets(mode, child, false);
            list.insert(list.end(), below.begin(), below.end());
        }
    }
}

}  // namespace

std::vector<LayerPtr> Layer::collectAssets(std::string_view mode, const LayerPtr& layer, bool directOnly) {
    // Outside asset modes, or with directOnly, the layer stands for itself whatever its kind. Past
    // this line the layer is dereferenced, so it must not be null.
    if (!isAssetMode(mode) || directOnly) return {layer};
    std::vector<LayerPtr> list;
    if (layer->isAsset()) list.push_back(layer);
    appendChildAssets(mode, *layer, list);
    return list;
}

std::vector<LayerPtr> Layer::assetLayers(std::string_view mode, const LayerPtr& layer) {
    std::vector<LayerPtr> list;
    if (layer) appendChildAssets(mode, *layer, list);
    return list;
}

std::vector<LayerPtr> Layer::outlineChildren(std::string_view mode, const LayerSet* searchResults,
                                             const LayerPtr& layer, bool showAll, bool directOnly) {
    std::vector<LayerPtr> list;
    if (!layer) return list;
    // An empty set is treated like no set at all, and the unfiltered list below is returned.
    if (searchResults && !searchResults->empty()) {
        const std::vector<LayerPtr> candidates =
            isAssetMode(mode) && !directOnly ? assetLayers(mode, layer) : layer->layers;
        for (const auto& candidate : candidates) {
            if (!isEligible(*candidate, mode)) continue;
            if (showAll) {
                list.push_back(candidate);
                continue;
            }
            if (!searchResults->count(candidate)) continue;
            // Inserting before the first larger distance sorts nearest match first and keeps tree
            // order among equals: distances 4, 0, 4 come out as second, first, third. With showAll
            // the list stays in tree order.
            auto larger = std::find_if(list.begin(), list.end(), [&](const LayerPtr& shown) {
                return shown->wordDistance > candidate->wordDistance;
            });
            list.insert(larger, candidate);
        }
        return list;
    }
    list.reserve(layer->layers.size());
    for (const auto& child : layer->layers) {
        // In an asset mode, a child that is neither an asset nor marked mixedAssetType is dropped
        // here together with everything below it.
        if (!isEligible(*child, mode)) continue;
        // The hit test lists the direct children at every pointer move: no list per child then.
        if (!isAssetMode(mode) || directOnly) {
            list.push_back(child);
            continue;
        }
        auto below = collectAssets(mode, child, directOnly);
        list.insert(list.end(), below.begin(), below.end());
    }
    return list;
}

// --- pictures ------------------------------------------------------------------------------------

std::optional<plat::Image> documentImage(const LayerPtr& layer, bool asDocument, plat::PictureKind kind) {
    if (!layer) return std::nullopt;
    std::optional<std::string> path = layer->imagePath;
    if (!path) {
        if (!asDocument) return std::nullopt;
        // A design whose own layer has no path borrows that of its first direct child with one;
        // deeper layers aren't looked at.
        for (const auto& child : layer->layers) {
            if (child->imagePath) {
                path = child->imagePath;
                break;
            }
        }
        if (!path) return std::nullopt;
    }
    auto slash = path->find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : path->substr(0, slash);
    std::string last = slash == std::string::npos ? *path : path->substr(slash + 1);
    // The named file is tried first, and the fixed document names only for a whole design. The
    // first file that exists decides: if it can't be decoded, the later names aren't tried.
    std::vector<std::string> candidates{last};
    if (asDocument)
        candidates.insert(candidates.end(), {"document@2x.png", "document@@2x.png", "document.png"});
    for (const auto& candidate : candidates) {
        std::string file = folder + "/" + candidate;
        if (!plat::fs::exists(file)) continue;
        plat::Image image = plat::decodePNGFile(file, kind).image;
        if (!image) return std::nullopt;
        {
            // Threads loading one layer's picture at once note its size in turn, so the pair
            // noted is one picture's and no one reads it half written.
            static std::mutex noting;
            // The lock is static, so it is shared by all layers. It is taken after decoding, so
            // slow decodes don't wait for each other.
            std::lock_guard lock(noting);
            if (!layer->imageWidth() || !layer->imageHeight()) {
                auto& extras = layer->extras();
                extras.imageHeight = image.pixelHeight();
                extras.imageWidth = image.pixelWidth();
            }
        }
        return image;
    }
    return std::nullopt;
}

CIImage scaledCIImage(const plat::Image& image, double factor) {
    if (!image) return {image};
    // Both sides are multiplied by the factor: 200 by 100 pixels at 0.5 asks for 100 by 50.
    plat::Image scaled =
        dyn_vImageScaledImage(image, {image.pixelWidth() * factor, image.pixelHeight() * factor});
    return {scaled ? scaled : image};
}

std::optional<std::string> assetImagePath(const LayerPtr& root, const Layer& layer,
                                          const std::string& folder) {
    using plat::fs::isSafePathComponent;
    if (!root || !root->type) return std::nullopt;
    if (isFlattenedSource(root->source)) return std::nullopt;
    if (layer.isAsset()) {
        if (!layer.name || !isSafePathComponent(*layer.name)) return std::nullopt;
        const std::optional<std::string>& baseline = root->baseline;
        if (*root->type == layerkeys::kAndroid) {
            if (!baseline) return std::nullopt;
            // Baseline "xhdpi" and name "icon" in folder "d" give
            // "d/android/drawable-xhdpi/icon.png".
            std::string drawable = "drawable-" + *baseline;
            if (!isSafePathComponent(drawable)) return std::nullopt;
            return joinedPath(folder, {"android", drawable, *layer.name}, ".png");
        }
        if (*root->type == layerkeys::kIOS) {
            if (!baseline) return std::nullopt;
            std::string withBaseline;
            std::string_view file = *layer.name;
            if (*baseline != "@1x") {
                withBaseline.reserve(layer.name->size() + baseline->size());
                withBaseline.append(*layer.name).append(*baseline);
                file = withBaseline;
            }
            // Checked again because the name now has the baseline attached, and the joined text
            // must still be a single component.
            if (!isSafePathComponent(file)) return std::nullopt;
            return joinedPath(folder, {"ios", file}, ".png");
        }
        return std::nullopt;
    }
    // A layer that isn't an asset is found by its id directly in the folder, whatever the root's
    // type, and needs neither name nor baseline.
    if (!layer.id()) return std::nullopt;
    // A 64-bit integer takes at most 20 characters with its sign. to_chars writes no terminating
    // zero, so the length comes from the end pointer.
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, *layer.id()).ptr;
    return joinedPath(folder, {std::string_view(digits, static_cast<std::size_t>(end - digits))}, ".png");
}

}  // namespace mirelo
