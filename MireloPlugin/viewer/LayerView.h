#pragma once
// The canvas of an opened design: the document view of the canvas scroll view, holding the image
// view of the design. Here: its fields, layout, zoom, ruler nudging, clearing the selection and
// drawing; presses, hover and the ruler's snapping are the layer view's input handling.
#include <memory>
#include <optional>
#include <variant>

#include "graphics/Geometry.h"
#include "service/BundleItem.h"
#include "service/MireloSpotItem.h"
#include "ui/Event.h"
#include "ui/View.h"
#include "viewer/LayerImageView.h"

namespace mirelo {

class MireloCanvasController;

// Which ruler lines a press grabbed.
struct RulerDragging {
    int rawValue = 0;
    static constexpr int x = 1, y = 2;
};

// What the scroll view hands its zoom to.
class MagnificationDelegate {
public:
    virtual ~MagnificationDelegate() = default;
    virtual void magnify(const plat::Event& event, double delta) = 0;
};

class LayerView : public plat::View, public MagnificationDelegate {
public:
    static constexpr double RULER_TAKE_ZONE = 30;

    // The only way to make one: with its image view and the image view's place in it.
    static std::shared_ptr<LayerView> init(const plat::Rect& frame, const std::shared_ptr<LayerImageView>& image,
                                           std::optional<plat::Point> offset);
    std::string className() const override { return "LayerView"; }
    bool isFlipped() const override { return true; }

    std::shared_ptr<LayerImageView> layerImage;
    bool addSpotMode = false;
    bool hasSpotsDisplayed = false;
    bool hasRulerDisplayed = false;
    std::variant<std::monostate, MireloSpotItemPtr, LayerPtr, MireloBundleItemPtr, RulerDragging> draggedObject;
    std::optional<plat::Point> offset;
    bool fixRuler = false;
    plat::Point rulerScenePoint;
    std::weak_ptr<MireloCanvasController> delegate;

    // The ruler's line moves only while a press drags it.
    bool isDraggingRuler() const { return std::holds_alternative<RulerDragging>(draggedObject); }

    // Sizes the canvas around the zoomed design and places the image view.
    void layoutCanvas();
    // Zoom anchored at the pointer; `delta` is added to the scale factor.
    void magnify(const plat::Event& event, double delta) override;
    void zoomIn();
    void zoomOut();
    void actualSize();
    // Empties the selection, drops the current layer, unpins the ruler.
    void clearSelection();
    // Moves a pinned ruler by whole scene units.
    void nudgeRuler(double dx, double dy);

    void setFrame(const plat::Rect& frame) override;
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    bool performKeyEquivalent(const plat::Event& event) override;
    // Marks the image view and the canvas for redisplay.
    void redraw();

private:
    LayerView() = default;
    void setScale(double scale);
    void writeZoomTitle();
};

}  // namespace mirelo
