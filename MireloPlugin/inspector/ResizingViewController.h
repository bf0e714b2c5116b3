#pragma once
// The "Resizing" section of a layer that carries a resizing behaviour: a springs-and-struts
// diagram of the behaviour on the left, and on the right a white container with a red child that
// plays the behaviour (the container grows and shrinks back) when the mouse moves over the panel.
#include <memory>
#include <optional>

#include "inspector/ORVInspectorViewController.h"
#include "model/Layer.h"
#include "ui/Event.h"
#include "ui/View.h"

namespace mirelo {

// The diagram: the outer and inner frames, red struts for fixed margins and red springs for
// flexible sizes. Flipped (y grows downwards).
class ConstraintsView : public plat::View {
public:
    std::string className() const override { return "ConstraintsView"; }
    bool isFlipped() const override { return true; }

    const double kStrutSerifLenght = 8.0;
    const double kStrutLenght = 17.0;
    const double kStrutIndent = 3.0;
    const double kSizeStrutIndent = 23.0;
    const double kSizeStrutLenght = 37.0;
    const plat::Color kStrutColor;
    std::optional<ResizingType> resizingType;

    ConstraintsView();
    explicit ConstraintsView(plat::Rect frame);
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ResizingViewController : public ORVInspectorViewController {
public:
    static constexpr const char* kNibName = "ResizingViewController";
    std::string className() const override { return "ResizingViewController"; }

    const double kDuration = 0.75;
    const plat::Rect kFromFrame{110, 50, 50, 40};
    const plat::Rect kToFrame{110, 10, 100, 80};
    const plat::Rect kTargetFrame{120, 60, 20, 20};

    // None when the layer has no resizing type; else a controller whose view comes from the nib
    // "ResizingViewController".
    static std::shared_ptr<ResizingViewController> make(const LayerPtr& layer);

    LayerPtr layer;
    plat::TrackingAreaPtr trackingArea;
    bool isAnimating = false;
    std::weak_ptr<ConstraintsView> leftView;
    std::weak_ptr<plat::View> rightView;
    std::shared_ptr<plat::View> targetView;
    ResizingType resizingType;

    // Once, after the view has loaded: the tracking area, the red child, the container, the
    // diagram's type.
    void setupViews();
    // Plays the demonstration unless it is playing.
    void mouseMoved(const plat::Event& event);
    // The container grows and the child goes to `end` in one 0.75 s group, then both go back in a
    // second; moves meanwhile start nothing.
    virtual void animateTarget(const std::shared_ptr<plat::View>& target, const plat::Rect& start,
                               const plat::Rect& end);
    // Where the child ends for the type.
    static plat::Rect targetEndFrame(ResizingType type);

    // Registers the nib (done when the library loads).
    static void registerNib();

protected:
    ResizingViewController(LayerPtr layer, ResizingType type);
};

}  // namespace mirelo
