/*
 * Manages the lifetime of a design's layer tree and derives display values from its layers.
 * Parents own children and children point back weakly, so freeing runs down the tree, while
 * lookups of the root and the baseline climb it. Fields few layers have live in a side record that
 * reads never create. The baseline yields a density factor, cached per layer in one atomic byte,
 * and sizes in points divide by it. The bounds methods choose one of up to three rectangles, then
 * map it into a new object. Record creation and the cached factor use atomics because several
 * threads may reach them at once.
 */
#include "model/Layer.h"

#include <array>
#include <cmath>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "model/LayerSlab.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

// A value outside the enumerators also reads as "UIView".
std::string markerTypeName(MarkerType type) {
    switch (type) {
        case MarkerType::UILabel:
            return "UILabel";
        case MarkerType::UIButton:
            return "UIButton";
        case MarkerType::UITextField:
            return "UITextField";
        case MarkerType::UIImageView:
            return "UIImageView";
        case MarkerType::UITextView:
            return "UITextView";
        case MarkerType::UIView:
            return "UIView";
    }
    return "UIView";
}

namespace {

bool isFlattenedSourceText(std::string_view source) {
    return source == layerkeys::kPhotoshopFlat || source == layerkeys::kXD || source == layerkeys::kXDNative ||
           source == layerkeys::kFigmaNative;
}

}  // namespace

// An absent source is not flattened, and neither is plain "photoshop": the whole text must match.
bool isFlattenedSource(const DesignText& source) { return source && isFlattenedSourceText(*source); }

Layer::~Layer() {
    // Children whose last owner is this tree hand their own children to the loop before they go,
    // so freeing never recurses however deep the design nests (and most layers, which have none,
    // go without the loop).
    if (!layers.empty()) {
        std::vector<LayerPtr> pending = std::move(layers);
        while (!pending.empty()) {
            // The pointer is taken out before the pop and released at the end of the pass. By then
            // its children are in the list, so its destructor finds none and does not nest. A
            // layer with another owner keeps its children.
            LayerPtr layer = std::move(pending.back());
            pending.pop_back();
            if (layer && layer.use_count() == 1)
                for (auto& child : layer->layers) pending.push_back(std::move(child));
        }
    }
    // The lowest bit says who made the record and must be masked off before the address is used.
    const std::uintptr_t record = extras_.load(std::memory_order_acquire);
    LayerSlab::destroy(reinterpret_cast<LayerExtras*>(record & ~kRecordInSlab), (record & kRecordInSlab) != 0);
}

// Initialised at compile time, so it is ready even for layers read while other statics are still
// being built.
constinit const LayerExtras Layer::kNoExtras;

// The returned reference holds for the layer's whole life, since a stored record is never
// replaced. Only making the record is synchronised: its plain fields are not, so two threads must
// not write the same one at once.
LayerExtras& Layer::extras() {
    if (std::uintptr_t record = extras_.load(std::memory_order_acquire))
        return *reinterpret_cast<LayerExtras*>(record & ~kRecordInSlab);
    // Two threads may write a layer's extras at once (a picture's size is noted by whoever loads
    // it): the first record stored is kept. The decoder's go to the tree's slab.
    bool inSlab = false;
    LayerExtras* made = LayerSlab::make<LayerExtras>(inSlab);
    std::uintptr_t none = 0;
    if (extras_.compare_exchange_strong(none, reinterpret_cast<std::uintptr_t>(made) | (inSlab ? kRecordInSlab : 0),
                                        std::memory_order_acq_rel))
        return *made;
    // A failed exchange has written the winner's value, tag bit included, into `none`; this
    // thread's record was never visible to others.
    LayerSlab::destroy(made, inSlab);
    return *reinterpret_cast<LayerExtras*>(none & ~kRecordInSlab);
}

const LayerEffects& Layer::effects() const {
    static const LayerEffects none;
    const auto& own = layerEffects();
    return own ? *own : none;
}

// Such a layer has the extras record from the start, because `boundsActual` lives there.
LayerPtr Layer::makePrepared(const LayerPtr& ancestor) {
    auto layer = std::make_shared<Layer>();
    layer->bounds = std::make_shared<Bounds>();
    layer->extras().boundsActual = std::make_shared<Bounds>();
    layer->ancestor = ancestor;
    return layer;
}

// Needs a layer already held by a shared pointer, so it cannot be called from a constructor. A
// layer whose parent is gone counts as a root.
LayerPtr Layer::root() {
    LayerPtr current = std::static_pointer_cast<Layer>(shared_from_this());
    while (auto parent = current->ancestor.lock()) current = std::move(parent);
    return current;
}

// With no baseline of its own, a layer in a "2x" group under a "3x" root gets "3x". It locks
// parents only, so this layer itself needs no shared owner.
std::optional<std::string> Layer::effectiveBaseline() const {
    if (baseline) return baseline;
    auto parent = ancestor.lock();
    if (!parent) return std::nullopt;
    while (auto next = parent->ancestor.lock()) parent = std::move(next);
    return parent->baseline;
}

namespace {

// Matching is exact and case-sensitive; unknown text counts as 1, as "1x" does.
double densityFactor(const std::optional<std::string>& baseline) {
    if (!baseline) return 1;
    const std::string& b = *baseline;
    if (b == "@2x" || b == "2x") return 2;
    if (b == "@3x" || b == "3x") return 3;
    if (b == "ldpi") return 0.75;
    if (b == "mdpi") return 1;
    if (b == "hdpi") return 1.5;
    if (b == "xhdpi") return 2;
    if (b == "xxhdpi") return 3;
    if (b == "xxxhdpi") return 4;
    return 1;
}

std::string resolutionText(const std::optional<std::string>& baseline) {
    if (!baseline) return "1x";
    const std::string& b = *baseline;
    if (b == "@1x" || b == "1x") return "1x";
    if (b == "@2x" || b == "2x") return "2x";
    if (b == "@3x" || b == "3x") return "3x";
    if (b == "ldpi" || b == "mdpi" || b == "hdpi" || b == "xhdpi" || b == "xxhdpi" || b == "xxxhdpi")
        return b;
    return "1x";
}

// Scales first, then shifts: an edge at 10 with scale 2 and offset 5 lands at 25. An absent edge
// stays absent.
BoundsPtr mapped(const Bounds& source, double scale, double offsetX, double offsetY) {
    auto map = [](const std::optional<double>& edge, double s, double o) -> std::optional<double> {
        if (!edge) return std::nullopt;
        return *edge * s + o;
    };
    auto result = std::make_shared<Bounds>();
    result->left = map(source.left, scale, offsetX);
    result->right = map(source.right, scale, offsetX);
    result->top = map(source.top, scale, offsetY);
    result->bottom = map(source.bottom, scale, offsetY);
    return result;
}

}  // namespace

namespace {

// The factors a baseline gives, by the kind a layer keeps (kind 0: not read yet; the last kind: the
// record's own factor).
constexpr std::array<double, 7> kKeptFactors{0, 0.75, 1, 1.5, 2, 3, 4};
constexpr std::uint8_t kOwnFactor = kKeptFactors.size();

// Exact comparison works because every factor listed is exact in binary. 1.5 gives kind 3; 2.5 is
// not listed and gives 7, the record's own. The search skips 0, which means "not read yet".
std::uint8_t factorKind(double factor) {
    for (std::uint8_t kind = 1; kind < kKeptFactors.size(); ++kind)
        if (kKeptFactors[kind] == factor) return kind;
    return kOwnFactor;
}

}  // namespace

double Layer::multiplier() const {
    // Readers on other threads may ask first; the first factor stored is kept.
    std::uint8_t kind = multiplierKind_.load(std::memory_order_acquire);
    if (kind == 0) {
        const std::uint8_t computed = factorKind(densityFactor(effectiveBaseline()));
        // If another thread stored first, the failed exchange loads its kind into `kind`. Once
        // kept, the factor no longer follows changes to the baseline or the ancestors.
        if (multiplierKind_.compare_exchange_strong(kind, computed, std::memory_order_acq_rel)) kind = computed;
    }
    return kind == kOwnFactor ? extrasOrNone().multiplier.load(std::memory_order_acquire) : kKeptFactors[kind];
}

void Layer::setMultiplier(double factor) {
    // Written as a negated test so that NaN, which fails every comparison, is refused too.
    if (!(factor > 0 && std::isfinite(factor))) return;
    const std::uint8_t kind = factorKind(factor);
    // The factor must be stored before the kind: a reader that sees the own-factor kind then also
    // sees its number, not the record's initial 0.
    if (kind == kOwnFactor) extras().multiplier.store(factor, std::memory_order_release);
    multiplierKind_.store(kind, std::memory_order_release);
}

// Returns the layer's own object, not a copy, so changing it changes the layer.
BoundsPtr Layer::actualBounds() const {
    const BoundsPtr& actual = boundsActual();
    if (actual && actual->isComplete()) return actual;
    return bounds;
}

// A selection rectangle wins even when incomplete; `projectedDisplayBounds` then gives null rather
// than falling back.
BoundsPtr Layer::displayBounds() const {
    if (const auto& selection = selectionBounds()) return selection;
    return actualBounds();
}

// At "@3x", 300 by 150 becomes 100 by 50. The divisor is never 0, as `setMultiplier` refuses it
// and no baseline gives it.
std::optional<plat::Size> Layer::sizeInPoints() const {
    if (!bounds) return std::nullopt;
    double m = multiplier();
    return plat::Size{bounds->width() / m, bounds->height() / m};
}

BoundsPtr Layer::scaledBounds(double factor) const {
    auto source = actualBounds();
    if (!source) return std::make_shared<Bounds>();
    return mapped(*source, factor, 0, 0);
}

BoundsPtr Layer::projectedBounds(double scale, double offsetX, double offsetY) const {
    auto source = actualBounds();
    if (!source) return std::make_shared<Bounds>();
    return mapped(*source, scale, offsetX, offsetY);
}

BoundsPtr Layer::projectedDisplayBounds(double scale, double offsetX, double offsetY) const {
    auto source = displayBounds();
    if (!source || !source->isComplete()) return nullptr;
    return mapped(*source, scale, offsetX, offsetY);
}

double Layer::area() const {
    auto source = actualBounds();
    return source ? source->area() : 0;
}

// Any other type leaves the platform blank, so an artboard at "2x" reads "@2x".
std::string Layer::platformInfo() const {
    std::string platform;
    if (type) {
        if (*type == "ios")
            platform = "iOS";
        else if (*type == "android")
            platform = "Android";
        else if (*type == "web")
            platform = "Web";
    }
    return platform + "@" + resolutionText(effectiveBaseline());
}

// "Icon 24/é" becomes "icon_24__": the two-byte "é" gives one underscore, and neighbouring
// underscores are not merged. A leading digit stays.
std::optional<std::string> Layer::variableName() const {
    if (!name) return std::nullopt;
    std::string lower = plat::text::lowercased(*name);
    std::string result;
    result.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        unsigned char c = static_cast<unsigned char>(lower[i]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            result.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // Every other code point separates; skip its continuation bytes.
        result.push_back('_');
        ++i;
        while (i < lower.size() && (static_cast<unsigned char>(lower[i]) & 0xC0) == 0x80) ++i;
    }
    return result;
}

std::optional<std::string> Layer::svgURL(const std::string& bundleId) const {
    if (!type || *type != layerkeys::kShapeLayer || !identifier) return std::nullopt;
    // Checked before the id becomes part of a path.
    if (!isSafeDesignId(bundleId)) return std::nullopt;
    const std::string folder = plat::fs::homeFolder() + "/.orvelt/xbundles/" + bundleId + "/bundle/shapes/";
    auto replaced = [this](char with) {
        std::string s = *identifier;
        for (char& c : s)
            if (c == ':') c = with;
        return s;
    };
    // For "12:7" the names tried are "12:7.svg", "12-7.svg" and "12_7.svg", and the first that
    // exists wins. An unsuitable candidate is skipped without ending the search.
    for (const std::string& candidate : {*identifier, replaced('-'), replaced('_')}) {
        if (!plat::fs::isSafePathComponent(candidate)) continue;
        std::string path = folder + candidate + ".svg";
        if (plat::fs::exists(path)) return path;
    }
    return std::nullopt;
}

// Null or an object of another class is unequal. `LayerSet` does not use this: it hashes and
// compares pointers.
bool Layer::isEqual(const plat::Object* other) const {
    auto layer = dynamic_cast<const Layer*>(other);
    if (!layer) return false;
    return identifier == layer->identifier;
}

// Each name here needs its branch in `valueForKey`, or it reads as an empty value.
std::vector<std::string> Layer::jsonProperties() const {
    return {"name", "id", "index", "role", "visible", "boundsActual", "type", "bounds", "layers"};
}

plat::Value Layer::valueForKey(const std::string& key) const {
    auto optionalText = [](const std::optional<std::string>& s) {
        return s ? plat::Value(*s) : plat::Value();
    };
    auto optionalInteger = [](const std::optional<std::int64_t>& i) {
        return i ? plat::Value(static_cast<long long>(*i)) : plat::Value();
    };
    auto bounds = [](const BoundsPtr& b) { return b ? plat::Value(b) : plat::Value(); };
    if (key == "name") return optionalText(name);
    if (key == "id") return optionalInteger(id());
    if (key == "index") return optionalInteger(index());
    if (key == "role") return optionalText(role());
    if (key == "visible") return plat::Value(visible);
    if (key == "boundsActual") return bounds(boundsActual());
    if (key == "type") return optionalText(type);
    if (key == "bounds") return bounds(this->bounds);
    if (key == "layers") {
        plat::Array children;
        children.reserve(layers.size());
        // Children go in as shared objects, so nothing recurses into the tree here.
        for (const auto& child : layers) children.emplace_back(child);
        return plat::Value(std::move(children));
    }
    return {};
}

// Null for a root, and for a layer whose parent has been freed.
plat::ObjectPtr Layer::outlineParent() const { return ancestor.lock(); }

}  // namespace mirelo
