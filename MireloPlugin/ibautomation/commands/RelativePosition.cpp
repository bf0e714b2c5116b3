// The accessibility run of SetRelativePositionAXIBCommand. The Size inspector takes the origin in
// the superview's coordinates, while the command's point is measured from the outermost view; the
// superview chain is measured on Interface Builder's canvas, whose screen units are turned into
// points by the view's own size as the inspector shows it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Marionet/BasicControls.h"
#include "Marionet/XCEditorGroup.h"
#include "Marionet/XCIDEWindow.h"
#include "foundation/Log.h"
#include "ibautomation/AXIBDocumentError.h"
#include "ibautomation/OutlineRows.h"
#include "ibautomation/commands/PositionCommands.h"

namespace mirelo {
namespace {

// Outline rows are nested a few dozen deep at most; the walk stops long before any cycle matters.
constexpr int kMaxOutlineDepth = 1000;

[[noreturn]] void failRelativePosition(const std::string& message, AXIBDocumentError::Case c) {
    plat::log(message);
    throw AXIBDocumentError(c);
}

bool containsWithEdges(const plat::Rect& outer, const plat::Rect& inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY();
}

plat::Rect elementFrame(const Marionet::Element& element, const std::string& message) {
    auto frame = plat::ax::rectValue(element->attribute("AXFrame"));
    if (!frame) failRelativePosition(message, AXIBDocumentError::Case::noSize);
    return *frame;
}

struct OutlineChain {
    // The view's own first, then its identified ancestors.
    std::vector<std::string> identifiers;
    // The walk stopped at a titled row without identifier (a scene's).
    bool titleRow = false;
};

OutlineChain outlineChain(const std::string& viewID, Marionet::XCIDEWindow& window) {
    OutlineChain chain;
    auto row = selectOutlineRow(viewID, window);
    std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>> walked;
    for (int depth = 0; row && depth < kMaxOutlineDepth; ++depth) {
        if (auto identifier = row->identifier()) {
            chain.identifiers.push_back(*identifier);
        } else if (row->staticText()->isValid()) {
            chain.titleRow = true;
            break;
        }
        // A row finds its parent through itself: the walked rows stay alive until the end.
        walked.push_back(row);
        row = row->disclosedBy();
        if (!row->isValid()) break;
    }
    return chain;
}

struct CanvasChain {
    plat::Rect root;
    // Topmost first, the view's own last.
    std::vector<plat::Rect> frames;
};

CanvasChain canvasChain(Marionet::XCIDEWindow& window, const std::vector<std::string>& identifiers) {
    auto canvas = window.editorGroup()->canvas();
    const Marionet::Element layoutArea = canvas->layoutArea();
    if (!layoutArea) failRelativePosition("Couldn't get layoutArea", AXIBDocumentError::Case::scrollAreaNotFound);
    return canvas->safely([&](const Marionet::Element&) {
        CanvasChain chain;
        auto children = layoutArea->children();
        auto rootIndex = children ? indexOfElement(*children, identifiers.back()) : std::nullopt;
        if (!rootIndex) failRelativePosition("Couldn't get root group on the Canvas", AXIBDocumentError::Case::noItems);
        const Marionet::Element root = (*children)[*rootIndex];
        chain.root = elementFrame(root, "Couldn't get root group frame");
        Marionet::Element current = root;
        for (auto id = identifiers.rbegin(); id != identifiers.rend(); ++id) {
            auto below = current->children();
            if (!below) break;
            auto index = indexOfElement(*below, *id);
            if (!index)
                failRelativePosition("Couldn't get element with id " + *id + " on the Canvas",
                                     AXIBDocumentError::Case::noItems);
            current = (*below)[*index];
            chain.frames.push_back(elementFrame(current, "Couldn't get element frame"));
        }
        return chain;
    });
}

}  // namespace

void SetRelativePositionAXIBCommand::run(Marionet::XCIDEWindow& window) {
    const OutlineChain outline = outlineChain(viewID(), window);
    auto fields = openSizeInspector(window);
    const auto width = inspectorNumber(*fields.width);
    const auto height = inspectorNumber(*fields.height);
    if (!width || !height)
        failRelativePosition("Couldn't get widthTextField or heightTextField values",
                             AXIBDocumentError::Case::inspectorElementsNotFound);

    CanvasChain canvas = canvasChain(window, outline.identifiers);
    auto& frames = canvas.frames;
    if (outline.titleRow && !frames.empty()) frames.erase(frames.begin());

    plat::Point offset{0, 0};
    if (!frames.empty()) {
        const plat::Rect& own = frames.back();
        const double screenSide = std::max(own.width(), own.height());
        // A view of no size on the canvas gives no scale to convert with.
        if (!(screenSide > 0)) failRelativePosition("Couldn't get element frame", AXIBDocumentError::Case::noSize);
        const double s = std::max(double(*width), double(*height)) / screenSide;
        if (!(s > 0) || !std::isfinite(s)) failRelativePosition("Couldn't get element frame", AXIBDocumentError::Case::noSize);
        if (!containsWithEdges(canvas.root, frames.front()))
            frames.front().origin = {canvas.root.origin.x + 21 / s, canvas.root.origin.y + 19 / s};
        if (frames.size() >= 2) {
            const plat::Point& reference = frames.front().origin;
            const plat::Point& superview = frames[frames.size() - 2].origin;
            offset = {s * (superview.x - reference.x), s * (superview.y - reference.y)};
        }
    }
    const float targetX = float(halfPointRounded(point.x - offset.x));
    const float targetY = float(halfPointRounded(point.y - offset.y));
    const auto x = inspectorNumber(*fields.x);
    const auto y = inspectorNumber(*fields.y);
    if (x && y && *x == targetX && *y == targetY) return report(callback, BubbleState::AlreadyApplied);
    typeInspectorPair(*fields.x, targetX, *fields.y, targetY);
    report(callback, BubbleState::Applied);
}

}  // namespace mirelo
