/*
 * Reads and changes a view's frame in the object container or the XML document, and its size also
 * through the Size inspector. The container and XML setters share one path: find the view or
 * report Failed, round the target to half points, compare it with the current frame, then report
 * AlreadyApplied or write and report Applied. Frames are stored in the superview's coordinates, so
 * the position setter first subtracts the summed origins of the ancestors from the requested
 * point. Each setter changes one half of the frame and keeps the other.
 */
#include "ibautomation/commands/PositionCommands.h"

#include "Marionet/BasicControls.h"
#include "foundation/Log.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/OutlineRows.h"
#include "ibautomation/commands/IBXMLCoding.h"
#include "model/RGBAColorModel.h"

namespace mirelo {
namespace {

// A frame that cannot be read counts as none.
std::optional<plat::Rect> currentFrame(const plat::XMLNode& element) {
    try {
        return rectForKey(element, "frame");
    } catch (const plat::XMLError&) {
        // A setter that gets no frame here goes on to write a new one, with zeros for the half it
        // was not asked to set.
        return std::nullopt;
    }
}

// The mirelo:: qualifier is needed: inside this function the unqualified name finds only this
// point overload, which hides the one for numbers.
plat::Point halfPointRounded(const plat::Point& p) { return {mirelo::halfPointRounded(p.x), mirelo::halfPointRounded(p.y)}; }

// Where the view's own origin is counted from: the superview chain up to the editor's root views.
plat::Point absolutePosition(std::shared_ptr<IBUIView> view) {
    plat::Point sum{0, 0};
    // The cap ends the walk even if the superview links form a cycle.
    for (int depth = 0; view && depth < 10000; ++depth) {
        const std::string name = view->className();
        // The test comes before the addition, so the origin of the view that stops the walk is not
        // counted. A superview at (20, 30) inside a view at (0, 64), itself directly in an editor
        // view, gives (20, 94).
        if (name == "IBUIViewControllerEditorView" || name == "IBUIEditorView" ||
            name == "IBUITableViewCellContentView" || name == "IBUITableView")
            break;
        const auto origin = view->frame().origin;
        sum = {sum.x + origin.x, sum.y + origin.y};
        view = view->superview();
    }
    return sum;
}

// The element of the superview: the parent of the "subviews" element holding this one.
std::optional<plat::XMLNode> superviewElement(const plat::XMLNode& element) {
    auto subviews = element.parent();
    // A view held in any other place than a "subviews" element has no superview here, which is
    // what ends the walk in absoluteElementPosition.
    if (!subviews || !subviews->isElement() || subviews->name() != "subviews") return std::nullopt;
    auto superview = subviews->parent();
    if (!superview || !superview->isElement()) return std::nullopt;
    return superview;
}

// Sums the element's own origin and those of its ancestors, so callers pass the superview, not the
// view being moved. The outermost element's origin is included.
plat::Point absoluteElementPosition(plat::XMLNode element) {
    plat::Point sum{0, 0};
    for (int depth = 0; depth < 10000; ++depth) {
        // An element without a frame adds nothing and the walk goes on; an XMLError leaves the
        // function and is handled by the caller.
        if (auto frame = rectForKey(element, "frame")) sum = {sum.x + frame->origin.x, sum.y + frame->origin.y};
        auto superview = superviewElement(element);
        if (!superview) break;
        element = *superview;
    }
    return sum;
}

std::string pointLogText(const plat::Point& p) { return shortestText(p.x) + " " + shortestText(p.y); }

}  // namespace

void writeFrameElement(plat::XMLNode& element, const plat::Rect& frame) {
    // Reusing the present element keeps a second frame rectangle from being added beside it.
    auto existing = firstElementOf(element, "rect[@key='frame']");
    auto rect = existing ? *existing : element.addChild("rect");
    // Clearing also removes "key", which must be set again below because the lookup above finds
    // the rectangle by it.
    for (const auto& attribute : rect.attributes()) rect.removeAttribute(attribute.first);
    rect.setAttribute("key", "frame");
    rect.setAttribute("x", xmlNumberText(frame.origin.x));
    rect.setAttribute("y", xmlNumberText(frame.origin.y));
    rect.setAttribute("width", xmlNumberText(frame.size.width));
    rect.setAttribute("height", xmlNumberText(frame.size.height));
}

void GetSizeAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + ": with object '" + viewID() + "'");
    auto view = viewObject(container);
    if (!view) return callback(std::nullopt);
    const plat::Size size = view->frame().size;
    plat::log("result: " + sizeText(size));
    callback(size);
}

void GetSizeAXIBCommand::run(plat::XMLDocument& xml) {
    const std::string id = viewID();
    plat::log("running readXML " + className() + " with object '" + id + "'");
    auto element = viewElement(xml);
    if (!element) return callback(std::nullopt);
    if (auto rect = firstElementOf(*element, "rect[@key='frame']")) {
        auto width = xmlNumber(*rect, "width"), height = xmlNumber(*rect, "height");
        // Both numbers are required; a rectangle with only one of them is treated like a missing
        // frame.
        if (width && height) {
            plat::log("result: " + shortestText(*width) + ", " + shortestText(*height));
            return callback(plat::Size{*width, *height});
        }
    }
    plat::log("couldn't get frame of '" + id + "'");
    callback(std::nullopt);
}

void SetSizeAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + ": " + sizeText(size) + " with object '" + viewID() + "'");
    auto view = viewObject(container);
    if (!view) return report(callback, BubbleState::Failed);
    // The comparison uses the rounded target, so a request that rounds to the present size counts
    // as already applied.
    const plat::Size target{halfPointRounded(size.width), halfPointRounded(size.height)};
    if (view->frame().size == target) {
        plat::log("already applied");
        return report(callback, BubbleState::AlreadyApplied);
    }
    view->setFrameSize(target);
    report(callback, BubbleState::Applied);
}

void SetSizeAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + ": " + sizeText(size) + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    const plat::Size target{halfPointRounded(size.width), halfPointRounded(size.height)};
    const auto frame = currentFrame(*element);
    if (frame && frame->size == target) {
        plat::log("already applied");
        return report(callback, BubbleState::AlreadyApplied);
    }
    // The origin is carried over because writeFrameElement rewrites the whole rectangle.
    writeFrameElement(*element, {frame ? frame->origin : plat::Point{0, 0}, target});
    report(callback, BubbleState::Applied);
}

void SetSizeAXIBCommand::run(Marionet::XCIDEWindow& window) {
    // The row is selected before the inspector is opened, so that the fields belong to this view.
    selectOutlineRow(viewID(), window);
    auto fields = openSizeInspector(window);
    auto width = inspectorNumber(*fields.width);
    auto height = inspectorNumber(*fields.height);
    // Rounding comes before the narrowing to float; halves such as 100.5 are exact in a float at
    // ordinary view sizes, so the equality test below is not upset by the conversion.
    const float targetWidth = float(halfPointRounded(size.width)), targetHeight = float(halfPointRounded(size.height));
    // A field that cannot be read as a number never counts as a match, so both values are then
    // typed.
    if (width && height && *width == targetWidth && *height == targetHeight)
        return report(callback, BubbleState::AlreadyApplied);
    typeInspectorPair(*fields.width, targetWidth, *fields.height, targetHeight);
    report(callback, BubbleState::Applied);
}

void SetRelativePositionAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + ": " + pointText(point) + " with object '" + viewID() + "'");
    auto view = viewObject(container);
    if (!view) return report(callback, BubbleState::Failed);
    const plat::Point offset = view->superview() ? absolutePosition(view->superview()) : plat::Point{0, 0};
    // With an offset of (20, 94), a requested point of (50, 100) becomes the frame origin (30, 6).
    const plat::Point target = halfPointRounded(plat::Point{point.x - offset.x, point.y - offset.y});
    plat::log("offset is " + pointText(offset) + ", abs point: " + pointText(target));
    if (view->frame().origin == target) {
        plat::log("already applied");
        return report(callback, BubbleState::AlreadyApplied);
    }
    view->setFrameOrigin(target);
    report(callback, BubbleState::Applied);
}

void SetRelativePositionAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + ": " + pointText(point) + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    plat::Point offset{0, 0};
    try {
        // The offset is assigned only after the whole chain has been summed. If reading an
        // ancestor throws, it is zero and the requested point is used as the frame origin, apart
        // from rounding.
        if (auto superview = superviewElement(*element)) offset = absoluteElementPosition(*superview);
    } catch (const plat::XMLError&) {
        offset = {0, 0};
    }
    const plat::Point target = halfPointRounded(plat::Point{point.x - offset.x, point.y - offset.y});
    plat::log("offset is " + pointText(offset) + ", abs point: " + pointLogText(target));
    const auto frame = currentFrame(*element);
    if (frame && frame->origin == target) {
        plat::log("already applied");
        return report(callback, BubbleState::AlreadyApplied);
    }
    // The size is carried over, or written as zero when no frame could be read.
    writeFrameElement(*element, {target, frame ? frame->size : plat::Size{0, 0}});
    report(callback, BubbleState::Applied);
}

}  // namespace mirelo
