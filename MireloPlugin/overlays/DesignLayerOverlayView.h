#pragma once
// What the overlay window paints: the chosen design cut, scaled and placed over the Simulator's
// content as the overlay model says, composited with the model's operation and opacity, over a
// picture of the app for the comparing operations. The button panel that brings the overlay up
// lives here too.
#include <memory>
#include <optional>

#include "graphics/Geometry.h"
#include "graphics/GraphicsContext.h"
#include "overlays/DesignOverlayModel.h"
#include "runtime/KeyValue.h"
#include "ui/Controls.h"
#include "ui/View.h"
#include "ui/ViewController.h"

namespace mirelo {

// What the drawing reads of the model, with the view's and the picture's sizes.
struct OverlayDrawInput {
    plat::Size bounds;  // Wb × Hb
    plat::Size image;   // Wi × Hi, image units
    plat::Size content;  // the full content when scrolling
    plat::Point scrollOffset;
    bool scrolling = false;
    OverlayStretchingMode stretching = OverlayStretchingMode::fitWidth;
    OverlayAlignmentMode align = OverlayAlignmentMode::center;
    OverlayVerticalAlignmentMode valign = OverlayVerticalAlignmentMode::top;
    double zoom = 1, xAdjustment = 0, yAdjustment = 0, portion = 0;
};

struct OverlayDrawRects {
    plat::Rect source;       // image units, origin at the picture's bottom left
    plat::Rect destination;  // view points
};

// The source and destination of the design; nothing when there is nothing to draw: an empty view
// or picture, a content side of 0, or a rectangle that comes out not finite.
std::optional<OverlayDrawRects> designOverlayRects(const OverlayDrawInput& input);

// The picture with every pixel's (unpremultiplied) colour inverted and its alpha kept.
plat::Image colorInverted(const plat::Image& image);

// Paints the model into the context over (0, 0, bounds): clears, then the snapshot underlay and
// the design.
void drawDesignOverlay(plat::GraphicsContext& ctx, plat::Size bounds, const DesignOverlayModelProtocol& model);

class DesignLayerOverlayView : public plat::View, public plat::runtime::KeyValueObserver {
public:
    using plat::View::View;
    ~DesignLayerOverlayView() override;
    std::string className() const override { return "DesignLayerOverlayView"; }

    // Set by the controller only.
    std::shared_ptr<DesignOverlayModelProtocol> model;

    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirtyRect) override;
    // The thirteen drawn keys, each delivering its value at once. Needs a model.
    void startObservingModel();
    void stopObservingModel();
    void observeValueForKeyPath(const std::string& keyPath, plat::Object& object,
                                const plat::runtime::KeyValueChange& change, void* context) override;

    static constexpr const char* kObservedKeys[13] = {
        "alpha",     "portion",    "blendingMode", "invert",      "layerImage",  "originalContentSize",
        "scrollOffset", "stretchingMode", "alignMode", "valignMode", "zoomLevel", "xAdjustment", "yAdjustment"};

private:
    std::shared_ptr<DesignOverlayModelProtocol> observed_;
};

class DesignLayerOverlayViewController : public plat::ViewController {
public:
    std::string className() const override { return "DesignLayerOverlayViewController"; }
    void loadView() override;
    void setRepresentedObject(plat::Value object) override;
    void setView(const plat::ViewPtr& view) override;

private:
    void bind(const plat::ViewPtr& view);
};

class DesignOverlayButtonDelegate {
public:
    virtual ~DesignOverlayButtonDelegate() = default;
    virtual void designOverlayButtonClicked() = 0;
};

class DesignOverlayButtonViewController : public plat::ViewController {
public:
    std::string className() const override { return "DesignOverlayButtonViewController"; }
    std::weak_ptr<DesignOverlayButtonDelegate> delegate;
    std::shared_ptr<plat::Button> button;
    void loadView() override;
    void buttonClick(const plat::ObjectPtr& sender);
};

}  // namespace mirelo
