#pragma once
// One layer of an opened design: the root stands for the design, below it pages, artboards,
// groups, shapes, texts and assets. Layers are shared by reference; a layer owns its children and
// records, and refers to its parent weakly.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "graphics/Geometry.h"
#include "graphics/Image.h"
#include "graphics/Path.h"
#include "model/Bounds.h"
#include "model/ColorItem.h"
#include "model/DesignText.h"
#include "model/FontItem.h"
#include "model/MarkerType.h"
#include "model/MireloTextModel.h"
#include "model/ShapeModel.h"
#include "model/Sparse.h"
#include "model/StyleModel.h"
#include "model/TextRecords.h"
#include "utilities/Serializable.h"
#include "utilities/WindowingExtensions.h"

namespace mirelo {

class Layer;
// A decoded design's layers, with their records and texts, are made in one arena of the design's
// own (LayerSlab), which goes only with the last thing made in it: while any one layer or record of
// a design is held, the whole design stays in memory, and one leaf kept from a large design keeps
// all of it. A weak pointer holds it too (a layer's count lies in its memory): only the design's own
// layers may point at one another weakly. Hold a design's layers only while the design is open, and
// copy out what must outlive it (a copy of a layer's text owns its characters). LayerSlab::live()
// counts the arenas alive.
using LayerPtr = std::shared_ptr<Layer>;
// Search results: layers by object identity.
using LayerSet = std::unordered_set<LayerPtr>;

// Texts of the design data the model compares with.
namespace layerkeys {
inline constexpr std::string_view kLayerMode = "layer";
inline constexpr std::string_view kAssetMode = "asset";
inline constexpr std::string_view kAsset = "asset";
inline constexpr std::string_view kAdjustmentLayer = "adjustmentLayer";
inline constexpr std::string_view kLayerSection = "layerSection";
inline constexpr std::string_view kShapeLayer = "shapeLayer";
inline constexpr std::string_view kTextLayer = "textLayer";
inline constexpr std::string_view kPage = "page";
inline constexpr std::string_view kArtboard = "artboard";
inline constexpr std::string_view kIOS = "ios";
inline constexpr std::string_view kAndroid = "android";
inline constexpr std::string_view kAssetSource = "assetSource";
inline constexpr std::string_view kSketch = "sketch";
inline constexpr std::string_view kPhotoshop = "photoshop";
inline constexpr std::string_view kPhotoshopFlat = "photoshop-flat";
inline constexpr std::string_view kXD = "xd";
inline constexpr std::string_view kXDNative = "xd-native";
inline constexpr std::string_view kFigmaNative = "figma-native";
}  // namespace layerkeys

// Sources whose layers share one flattened document image.
bool isFlattenedSource(const DesignText& source);

// What most layers of a design lack, in one record a layer makes on the first write: a file of
// many small layers then costs memory in proportion to what they hold (a layer without any pays
// one pointer, a layer with any the whole record).
struct LayerExtras {
    // Provided, as Layer's is: made member by member rather than zeroed whole first.
    constexpr LayerExtras() {}

    // Layers of designs that give every layer an index or a visible rectangle have other extras too.
    std::optional<std::int64_t> index;
    BoundsPtr boundsActual;
    // "asset" or "assetSource" on the layers an asset was cut from and to.
    DesignText role;
    // Rarely present even among the extras: a pointer while absent.
    Sparse<std::vector<ShapeModelPtr>> psShapeModels;
    Sparse<plat::Path> bezierPath;
    std::shared_ptr<ORVShapeGroup> shapeGroup;
    std::shared_ptr<BlendOptions> blendOptions;
    std::shared_ptr<Constraints> constraints;
    std::shared_ptr<Shape> shape;
    std::optional<std::int64_t> protocolVersion;
    BoundsPtr selectionBounds;
    Sparse<plat::Image> image;
    Sparse<plat::Image> imageLayer;
    std::optional<double> imageWidth;
    std::optional<double> imageHeight;
    std::vector<std::shared_ptr<Fills>> fills;
    std::shared_ptr<LayerEffects> layerEffects;
    std::shared_ptr<TextItem> text;
    MireloTextModelPtr textModel;
    std::vector<ColorItemPtr> colors;
    std::vector<FontItemPtr> fonts;
    // A density factor given to the layer that no baseline gives (see Layer::setMultiplier).
    std::atomic<double> multiplier{0};
};

class Layer : public plat::Object, public Serializable, public OutlineChild {
public:
    // Provided, not defaulted: a layer made as `Layer()` (make_shared, allocate_shared) is then made
    // member by member, in a few stores, rather than first zeroed whole in one string instruction,
    // whose start-up and the read of the zeroed memory right after it cost more than the layer's
    // own stores.
    Layer() {}
    // Lets go of the layers below one at a time, so that no tree is too deep to free.
    ~Layer() override;
    // A layer as the decoder prepares it: no children, both bounds new and edgeless.
    static LayerPtr makePrepared(const LayerPtr& ancestor = nullptr);

    std::string className() const override { return "Layer"; }

    // First and side by side: what walks over a whole tree read of every layer (the marker save
    // reads the marker, identifier and children alone), so that such a walk fetches at most two
    // cache lines of each layer rather than one per field. The flags fill the marker's padding.
    std::optional<MarkerType> marker;
    bool isPsArtboard = false;
    bool isSmartObject = false;
    bool isInstalled = false;
    bool isModified = false;
    bool visible = true;
    bool searchMatch = false;
    bool mixedAssetType = false;
    std::optional<bool> selected;
    std::optional<ResizingType> resizingType;

private:
    // Which density factor the layer keeps (see multiplier()): 0 until the first read, else one of
    // the factors a baseline gives, or the record's own factor for any other. One byte in the
    // flags' word rather than a number of its own in every layer.
    mutable std::atomic<std::uint8_t> multiplierKind_{0};
    bool hasId_ = false;

public:
    // 255 for "no match" and at most that: a search sets 255 and only lowers it (to a match's
    // position).
    std::uint8_t wordDistance = 255;
    DesignText identifier;
    std::vector<LayerPtr> layers;

    // Texts are one pointer each; what most layers lack is in one record, read and written below.
    DesignText originalName;
    DesignText name;

private:
    std::int64_t id_ = 0;  // see id()

public:
    DesignText source;
    DesignText type;
    DesignText baseline;
    std::weak_ptr<Layer> ancestor;
    BoundsPtr bounds;
    // Every layer of a Sketch or flattened design has one: not among the extras.
    Sparse<std::string> imagePath;

    // The design data's integer id, if any; its flag is in the flags' word.
    std::optional<std::int64_t> id() const { return hasId_ ? std::optional<std::int64_t>(id_) : std::nullopt; }
    void setId(std::optional<std::int64_t> value) {
        hasId_ = value.has_value();
        id_ = value.value_or(0);
    }

    // Reads of what most layers lack: the layer's own when it has the record, else absent or
    // empty. They never make the record; `extras()` does, for writing.
    const std::optional<std::int64_t>& index() const { return extrasOrNone().index; }
    const BoundsPtr& boundsActual() const { return extrasOrNone().boundsActual; }
    const DesignText& role() const { return extrasOrNone().role; }
    const Sparse<std::vector<ShapeModelPtr>>& psShapeModels() const { return extrasOrNone().psShapeModels; }
    const Sparse<plat::Path>& bezierPath() const { return extrasOrNone().bezierPath; }
    const std::shared_ptr<ORVShapeGroup>& shapeGroup() const { return extrasOrNone().shapeGroup; }
    const std::shared_ptr<BlendOptions>& blendOptions() const { return extrasOrNone().blendOptions; }
    const std::shared_ptr<Constraints>& constraints() const { return extrasOrNone().constraints; }
    const std::shared_ptr<Shape>& shape() const { return extrasOrNone().shape; }
    const std::optional<std::int64_t>& protocolVersion() const { return extrasOrNone().protocolVersion; }
    const BoundsPtr& selectionBounds() const { return extrasOrNone().selectionBounds; }
    const Sparse<plat::Image>& image() const { return extrasOrNone().image; }
    // An offscreen drawing of the layer; nothing here fills it.
    const Sparse<plat::Image>& imageLayer() const { return extrasOrNone().imageLayer; }
    const std::optional<double>& imageWidth() const { return extrasOrNone().imageWidth; }
    const std::optional<double>& imageHeight() const { return extrasOrNone().imageHeight; }
    const std::vector<std::shared_ptr<Fills>>& fills() const { return extrasOrNone().fills; }
    // Null when the layer has none, see effects().
    const std::shared_ptr<LayerEffects>& layerEffects() const { return extrasOrNone().layerEffects; }
    const std::shared_ptr<TextItem>& text() const { return extrasOrNone().text; }
    const MireloTextModelPtr& textModel() const { return extrasOrNone().textModel; }
    // The design's colours and fonts: the root's alone.
    const std::vector<ColorItemPtr>& colors() const { return extrasOrNone().colors; }
    const std::vector<FontItemPtr>& fonts() const { return extrasOrNone().fonts; }
    // The record, made on the first call; for writing. Safe to call while other threads read.
    LayerExtras& extras();
    bool hasExtras() const { return extras_.load(std::memory_order_acquire) != 0; }

    // The layer's borders and shadows: an empty set, shared by all, when it has none.
    const LayerEffects& effects() const;

    // Density factor of the baseline (own, else the root's), computed on the first read and kept.
    double multiplier() const;
    // Replaces the kept factor (the inspector gives a layer its design's factor); 0 or less, NaN
    // or infinity is refused.
    void setMultiplier(double factor);
    // The own baseline, else the root's; intermediate ancestors are not consulted.
    std::optional<std::string> effectiveBaseline() const;
    // The root of this layer's tree (itself when it has no ancestor).
    LayerPtr root();

    // `boundsActual` when complete, else `bounds`.
    BoundsPtr actualBounds() const;
    // `selectionBounds` when present, else `actualBounds`.
    BoundsPtr displayBounds() const;
    // Width and height of `bounds` divided by `multiplier`.
    std::optional<plat::Size> sizeInPoints() const;
    // New bounds from `actualBounds`; only present edges are mapped (none without bounds).
    BoundsPtr scaledBounds(double factor) const;
    BoundsPtr projectedBounds(double scale, double offsetX, double offsetY) const;
    // Absent when `displayBounds` is absent or incomplete.
    BoundsPtr projectedDisplayBounds(double scale, double offsetX, double offsetY) const;
    double area() const;
    // "iOS@3x", "Android@xxhdpi", "@1x".
    std::string platformInfo() const;
    std::optional<std::string> variableName() const;
    // Path of the shape drawing in the bundle's "shapes" folder: the identifier, then with ":"
    // as "-", then as "_"; absent unless a shape layer with an identifier, and unless the bundle id
    // and the candidate are each one safe path component.
    std::optional<std::string> svgURL(const std::string& bundleId) const;

    // Equal identifiers, or both absent. An object given by reference is still compared as any
    // object is, by identity.
    using plat::Object::isEqual;
    bool isEqual(const plat::Object* other) const;
    bool isEqual(const plat::ObjectPtr& other) const { return isEqual(other.get()); }

    std::vector<std::string> jsonProperties() const override;
    plat::Value valueForKey(const std::string& key) const override;
    plat::ObjectPtr outlineParent() const override;

    // Tree queries over the tree mode "layer" or "asset".
    static LayerSet search(std::string_view mode, const std::vector<LayerPtr>& layers, std::string_view text);
    static std::vector<LayerPtr> assetLayers(std::string_view mode, const LayerPtr& layer);
    static std::vector<LayerPtr> collectAssets(std::string_view mode, const LayerPtr& layer, bool directOnly);
    static std::vector<LayerPtr> outlineChildren(std::string_view mode, const LayerSet* searchResults,
                                                 const LayerPtr& layer, bool showAll, bool directOnly);
    // Whether the outline of the tree mode lists the layer among its parent's direct children.
    static bool isListed(std::string_view mode, const Layer& layer);
    static bool isInsideAsset(const LayerPtr& layer);
    static bool isInsideAsset(const Layer& layer);
    bool isAsset() const { return type && *type == layerkeys::kAsset; }
    // Whether this layer (role "assetSource") is the one the asset layer (role "asset") was cut
    // from: in a Sketch design "<id>-asset" belongs to "<id>"; elsewhere "asset:<path>:<n>" to the
    // layer named by the path's last component.
    bool isAssetSourceOf(const Layer& asset) const;

private:
    // Inline: the decoder and walks over a tree read a few of these of every layer.
    const LayerExtras& extrasOrNone() const {
        const std::uintptr_t record = extras_.load(std::memory_order_acquire);
        return record ? *reinterpret_cast<const LayerExtras*>(record & ~kRecordInSlab) : kNoExtras;
    }

    // What a layer without the record reads.
    static const LayerExtras kNoExtras;
    static constexpr std::uintptr_t kRecordInSlab = 1;

    // The record's address; its lowest bit set when the record was made in the tree's slab.
    std::atomic<std::uintptr_t> extras_{0};
};

}  // namespace mirelo
