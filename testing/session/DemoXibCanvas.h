// How the run's simulated Interface Builder shows the demo XIB: the views drawn plainly on its
// canvas, and the same places told to Accessibility, so that a view is found where it is seen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "accessibility/Desktop.h"
#include "foundation/XMLDocument.h"
#include "graphics/GraphicsContext.h"

namespace orvtest::demo {

// Views drawn (and told) at most, whatever the XIB holds.
constexpr int kMostViewsDrawn = 500;

plat::Color xibColour(const plat::XMLNode& view);
std::optional<plat::Rect> xibFrame(const plat::XMLNode& view);
std::string xibText(const plat::XMLNode& view);

void drawXibView(plat::GraphicsContext& ctx, const plat::XMLNode& view, plat::Point origin, double scale, int& budget,
                 const std::string& chosen);

// A top-level view of the XIB (a storyboard's scene's view) where the canvas shows it: its
// subviews are placed from `origin` at `scale`.
struct PlacedView {
    plat::XMLNode view;
    plat::Rect frame;
    plat::Point origin;
    double scale;
};

std::vector<PlacedView> placeXib(const plat::XMLDocument& document, const plat::Rect& rect);
void drawXib(plat::GraphicsContext& ctx, const plat::XMLDocument& document, const plat::Rect& rect, const std::string& chosen);

// What Interface Builder's canvas tells Accessibility of the views it draws: one group per
// top-level view holding that view's layout item, each view's item holding its subviews', all
// at their places on the screen (as drawXib draws them).
struct CanvasItem {
    std::string id, name;
    plat::Rect frame;
    std::vector<CanvasItem> children;
    bool operator==(const CanvasItem&) const = default;
};

void canvasItems(const plat::XMLNode& view, plat::Point origin, double scale, int& budget, std::vector<CanvasItem>& out);
void addCanvasItems(const plat::ax::NodePtr& parent, const std::vector<CanvasItem>& items);

}  // namespace orvtest::demo
