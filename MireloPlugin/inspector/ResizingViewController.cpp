/*
 * Draws a springs-and-struts picture of a resizing behaviour and acts the behaviour out beside it
 * with two moving views. A nib builder is registered at load time; make() gives a controller to a
 * layer that has a behaviour, the nib supplies the diagram and the container, and setupViews()
 * adds the tracking area and the red child. After that a mouse move starts animateTarget(), and
 * the isAnimating flag keeps a second run from starting before the first has gone back. The view
 * has to be loaded before setupViews(), and the controller has to be owned by a shared_ptr.
 */
#include "inspector/ResizingViewController.h"

#include "ui/AnimationContext.h"
#include "ui/SystemColors.h"

namespace mirelo {

namespace {

constexpr double kResizingDiagramBand = 20.0;
constexpr double kResizingSpringOffset = 30.0;

void strokeDiagramLine(plat::GraphicsContext& ctx, plat::Point from, plat::Point to) {
    ctx.beginPath();
    ctx.moveTo(from);
    ctx.lineTo(to);
    ctx.strokePath();
}

// A line with a cross line of `serif` centred on each end, across the line's direction.
void strokeDiagramStrut(plat::GraphicsContext& ctx, plat::Point from, plat::Point to, double serif) {
    strokeDiagramLine(ctx, from, to);
    // The exact comparison works because the callers build both ends of an upright line from the
    // same x expression. Everything else is taken as horizontal, so a slanted line would get
    // upright cross lines.
    const bool vertical = from.x == to.x;
    for (const plat::Point& end : {from, to}) {
        if (vertical)
            strokeDiagramLine(ctx, {end.x - serif / 2, end.y}, {end.x + serif / 2, end.y});
        else
            strokeDiagramLine(ctx, {end.x, end.y - serif / 2}, {end.x, end.y + serif / 2});
    }
}

}  // namespace

ConstraintsView::ConstraintsView() : ConstraintsView(plat::Rect()) {}

ConstraintsView::ConstraintsView(plat::Rect frame) : plat::View(frame), kStrutColor(plat::systemRedColor()) {}

void ConstraintsView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    const plat::Rect b = bounds();
    const double x = b.minX(), y = b.minY(), w = b.width(), h = b.height();
    const double cx = x + w / 2, cy = y + h / 2;

    ctx.setFillColor(plat::Color::white());
    ctx.fillRect(b);
    ctx.setStrokeColor(plat::Color::calibratedWhite(0.7));
    ctx.setLineWidth(2.0);
    ctx.strokeRect(b);
    // The fill colour is still white here. A 100 by 100 view gives a 60 by 60 inner frame at (20,
    // 20); both sides must exceed 40 points for the frame to have a positive size.
    const plat::Rect inner(x + kResizingDiagramBand, y + kResizingDiagramBand, w - 2 * kResizingDiagramBand, h - 2 * kResizingDiagramBand);
    ctx.fillRect(inner);
    ctx.setStrokeColor(plat::Color::calibratedWhite(0.5));
    ctx.setLineWidth(1.0);
    ctx.strokeRect(inner);
    if (!resizingType) return;

    ctx.setStrokeColor(kStrutColor);
    ctx.setLineWidth(1.0);
    // Margin struts lie inside the 20-point band, from 3 to 17 points off the edge, so they touch
    // neither frame. In a 100 by 100 view the top one runs from (50, 3) to (50, 17), with cross
    // lines from x 46 to 54.
    const double near = kStrutIndent, far = kStrutLenght, serif = kStrutSerifLenght;
    auto top = [&] { strokeDiagramStrut(ctx, {cx, y + near}, {cx, y + far}, serif); };
    auto left = [&] { strokeDiagramStrut(ctx, {x + near, cy}, {x + far, cy}, serif); };
    auto right = [&] { strokeDiagramStrut(ctx, {x + w - far, cy}, {x + w - near, cy}, serif); };
    auto bottom = [&] { strokeDiagramStrut(ctx, {cx, y + h - far}, {cx, y + h - near}, serif); };
    // Springs span the inner frame and sit 30 points off centre, which keeps them apart from the
    // centre cross drawn with them for floatInPlace. At 100 by 100 this one runs from (20, 80) to
    // (80, 80).
    auto widthSpring = [&] {
        strokeDiagramStrut(ctx, {x + kResizingDiagramBand, cy + kResizingSpringOffset}, {x + w - kResizingDiagramBand, cy + kResizingSpringOffset}, serif);
    };
    auto heightSpring = [&] {
        strokeDiagramStrut(ctx, {cx + kResizingSpringOffset, y + kResizingDiagramBand}, {cx + kResizingSpringOffset, y + h - kResizingDiagramBand}, serif);
    };
    auto centreCross = [&] {
        strokeDiagramLine(ctx, {cx, y}, {cx, y + h});
        strokeDiagramLine(ctx, {x, cy}, {x + w, cy});
    };
    switch (*resizingType) {
        case ResizingType::stretch:
            top();
            left();
            right();
            bottom();
            break;
        case ResizingType::pinToCorner:
            top();
            left();
            widthSpring();
            heightSpring();
            break;
        case ResizingType::resizeObject:
            centreCross();
            break;
        case ResizingType::floatInPlace:
            centreCross();
            widthSpring();
            heightSpring();
            break;
    }
}

ResizingViewController::ResizingViewController(LayerPtr layer, ResizingType type)
    : ORVInspectorViewController(std::string(kNibName)), layer(std::move(layer)), resizingType(type) {}

namespace {
// The comma expression runs the registration during static initialization and leaves true as the
// value, so the nib is known before a controller asks for it.
const bool gResizingNibRegistered = (ResizingViewController::registerNib(), true);
}  // namespace

void ResizingViewController::registerNib() {
    plat::Nib::registerNib(kNibName, [](const plat::ObjectPtr& owner) {
        auto controller = std::dynamic_pointer_cast<ResizingViewController>(owner);
        // An owner of another class is left untouched and gets no top-level objects.
        if (!controller) return std::vector<plat::ObjectPtr>{};
        auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 220, 110));
        auto diagram = std::make_shared<ConstraintsView>(plat::Rect(5, 5, 100, 100));
        auto container = std::make_shared<plat::View>(controller->kFromFrame);
        view->addSubview(diagram);
        view->addSubview(container);
        controller->setView(view);
        // Both outlets are weak: the view tree keeps the diagram and the container alive, so later
        // code locks them before use.
        controller->leftView = diagram;
        controller->rightView = container;
        return std::vector<plat::ObjectPtr>{view};
    });
}

std::shared_ptr<ResizingViewController> ResizingViewController::make(const LayerPtr& layer) {
    if (!layer || !layer->resizingType) return nullptr;
    // The constructor is protected, which make_shared cannot call; this local subclass opens it.
    // The type is copied here, so a later change to the layer's own type does not reach the panel.
    struct Made : ResizingViewController {
        Made(LayerPtr layer, ResizingType type) : ResizingViewController(std::move(layer), type) {}
    };
    return std::make_shared<Made>(layer, *layer->resizingType);
}

void ResizingViewController::setupViews() {
    auto root = view();
    // The area takes the bounds the root has at this call. A second call would add another area
    // and another red child.
    trackingArea = std::make_shared<plat::TrackingArea>(
        root->bounds(), plat::TrackingOptions::MouseMoved | plat::TrackingOptions::ActiveAlways, weak_from_this());
    root->addTrackingArea(trackingArea);

    targetView = std::make_shared<plat::View>(kTargetFrame);
    targetView->setWantsLayer(true);
    targetView->layer()->backgroundColor = plat::Color::red();
    // The child is a sibling of the container, not its subview. Its frames are therefore in the
    // root's coordinates, growing the container does not move it, and being added last it lies on
    // top.
    root->addSubview(targetView);

    if (auto container = rightView.lock()) {
        container->setFrame(kFromFrame);
        container->setWantsLayer(true);
        container->layer()->backgroundColor = plat::Color::white();
        container->layer()->borderColor = plat::Color::gray();
        container->layer()->borderWidth = 1.0;
    }
    if (auto diagram = leftView.lock()) diagram->resizingType = resizingType;
}

// The container goes from (110, 50, 50, 40) to (110, 10, 100, 80), and these frames show what the
// child does meanwhile. Stretch keeps the 10-point left margin and grows the child to 60 by 60;
// pinToCorner leaves it in place, still 10 points from the left and from the edge at y = 90.
// ResizeObject doubles offsets and size along with the container, and floatInPlace keeps the size
// and the centre's relative place, 40 % across and half way up. A change to the container frames
// needs new numbers here.
plat::Rect ResizingViewController::targetEndFrame(ResizingType type) {
    switch (type) {
        case ResizingType::stretch: return {120, 20, 60, 60};
        case ResizingType::pinToCorner: return {120, 60, 20, 20};
        case ResizingType::resizeObject: return {130, 30, 40, 40};
        case ResizingType::floatInPlace: return {140, 40, 20, 20};
    }
    return {120, 60, 20, 20};
}

void ResizingViewController::mouseMoved(const plat::Event&) {
    if (isAnimating || !targetView) return;
    animateTarget(targetView, kTargetFrame, targetEndFrame(resizingType));
}

void ResizingViewController::animateTarget(const std::shared_ptr<plat::View>& target, const plat::Rect& start,
                                           const plat::Rect& end) {
    // Set before the first group starts and cleared when the second ends, about 1.5 s later, so
    // moves in between are dropped.
    isAnimating = true;
    // The completions hold weak pointers, so a running animation does not keep a closed panel
    // alive. If the panel is gone after the first group, the way back is not started.
    std::weak_ptr<ResizingViewController> weak =
        std::static_pointer_cast<ResizingViewController>(shared_from_this());
    std::weak_ptr<plat::View> weakTarget = target;
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext& context) {
            context.duration = kDuration;
            if (auto container = rightView.lock()) context.setFrame(container, kToFrame);
            context.setFrame(target, end);
        },
        // The group's completion runs on the main queue.
        [weak, weakTarget, start] {
            auto self = weak.lock();
            if (!self) return;
            // The changes block captures this completion's locals by reference, so it must run
            // before runAnimationGroup returns; the completion below outlives them and captures
            // its own weak pointer.
            plat::AnimationContext::runAnimationGroup(
                [&](plat::AnimationContext& context) {
                    context.duration = self->kDuration;
                    if (auto container = self->rightView.lock()) context.setFrame(container, self->kFromFrame);
                    if (auto child = weakTarget.lock()) context.setFrame(child, start);
                },
                [weak] {
                    if (auto again = weak.lock()) again->isAnimating = false;
                });
        });
}

}  // namespace mirelo
