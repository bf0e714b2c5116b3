/*
 * Turns the views of a XIB into a plain drawing and into accessibility items with matching places.
 * placeXib sets the top-level views in a row and gives each an origin and a scale. drawXibView and
 * canvasItems then walk down from an origin, adding each view's scaled frame to its parent's, so
 * both must keep the same arithmetic. A budget passed by reference is shared by a whole walk and
 * bounds it however large the document is.
 */
#include "testing/session/DemoXibCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/AttributedString.h"

namespace orvtest::demo {

// Colours come out opaque, since no alpha is read. Without a usable background the result is
// clear, which drawXibView does not fill.
plat::Color xibColour(const plat::XMLNode& view) {
    for (const auto& child : view.elements()) {
        if (child.name() != "color" || child.attribute("key") != std::optional<std::string>("backgroundColor")) continue;
        auto number = [&](const char* key, double fallback) {
            auto text = child.attribute(key);
            char* end = nullptr;
            double v = text ? std::strtod(text->c_str(), &end) : fallback;
            // NaN and infinity are caught before the clamp. A missing component takes the
            // fallback, while text that is not a number reads as 0.
            return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : fallback;
        };
        if (child.attribute("white")) {
            double w = number("white", 1);
            return plat::Color::deviceRGB(w, w, w, 1);
        }
        if (child.attribute("red")) return plat::Color::deviceRGB(number("red", 1), number("green", 1), number("blue", 1), 1);
    }
    return plat::Color::clear();
}

// A missing coordinate counts as 0, but a missing frame gives nothing, and the callers then skip
// the view with its subviews.
std::optional<plat::Rect> xibFrame(const plat::XMLNode& view) {
    for (const auto& child : view.elements()) {
        if (child.name() != "rect" || child.attribute("key") != std::optional<std::string>("frame")) continue;
        auto number = [&](const char* key) {
            auto text = child.attribute(key);
            double v = text ? std::strtod(text->c_str(), nullptr) : 0;
            return std::isfinite(v) ? std::clamp(v, -10000.0, 10000.0) : 0.0;
        };
        return plat::Rect(number("x"), number("y"), number("width"), number("height"));
    }
    return std::nullopt;
}

// The text a view shows: a label's text, a button's title, else its label in the document.
std::string xibText(const plat::XMLNode& view) {
    // An attribute that is present but empty still wins, and the view then shows no text.
    if (auto text = view.attribute("text")) return *text;
    for (const auto& child : view.elements())
        if (child.name() == "state")
            if (auto title = child.attribute("title")) return *title;
    return view.attribute("userLabel").value_or(view.name());
}

// Draws a view and its subviews, plainly: its background, its outline (blue when chosen) and its
// text, at `scale` from `origin` (y down).
void drawXibView(plat::GraphicsContext& ctx, const plat::XMLNode& view, plat::Point origin, double scale, int& budget,
                 const std::string& chosen) {
    if (--budget < 0) return;
    auto frame = xibFrame(view);
    if (!frame) return;
    // With origin (20, 20) and scale 0.5, a frame at (10, 40) sized 100 by 60 is drawn at (25,
    // 40), sized 50 by 30.
    plat::Rect r(origin.x + frame->minX() * scale, origin.y + frame->minY() * scale, frame->width() * scale,
                 frame->height() * scale);
    if (auto fill = xibColour(view); fill.alphaComponent() > 0) {
        ctx.setFillColor(fill);
        ctx.fillRect(r);
    }
    const bool isChosen = view.attribute("id") == std::optional<std::string>(chosen);
    ctx.setLineWidth(isChosen ? 2 : 1);
    ctx.setStrokeColor(isChosen ? plat::Color::deviceRGB(0.1, 0.4, 0.95, 1) : plat::Color::deviceRGB(0.6, 0.6, 0.6, 1));
    // The half-unit inset keeps a line of width 1 inside the frame.
    ctx.strokeRect(r.insetBy(0.5, 0.5));
    bool hasSubviews = false;
    for (const auto& child : view.elements())
        if (child.name() == "subviews") {
            hasSubviews = true;
            // Subview frames are relative to their parent, so the parent's drawn corner becomes
            // their origin.
            for (const auto& sub : child.elements()) drawXibView(ctx, sub, r.origin, scale, budget, chosen);
        }
    if (!hasSubviews) {
        ctx.saveGState();
        ctx.clipToRect(r);
        // At scale 0.5 the font would be 6.5, so the minimum of 9 applies.
        plat::AttributedString(xibText(view).substr(0, 100),
                               plat::TextAttributes::withFont(plat::Font::systemFont(std::max(9.0, 13 * scale)),
                                                              plat::Color::black()))
            .drawAtPoint(ctx, {r.minX() + 4, r.minY() + 3});
        ctx.restoreGState();
    }
}


// The top-level views side by side from the rectangle's top left, scaled to its height.
std::vector<PlacedView> placeXib(const plat::XMLDocument& document, const plat::Rect& rect) {
    std::vector<PlacedView> placed;
    double x = rect.minX() + 20;
    for (const auto& view : document.nodes("/document/objects/view | //viewController/view")) {
        auto frame = xibFrame(view);
        if (!frame || frame->height() <= 0) continue;
        // A view 800 high in a rectangle 440 high gets 400 / 800 = 0.5. Small views are not
        // enlarged, and below 0.1 the view runs past the rectangle instead of shrinking further.
        const double scale = std::min(1.0, std::max(0.1, (rect.height() - 40) / frame->height()));
        // The frame's own offset is taken off the origin because drawXibView adds it again: at x
        // 20, with minX 100 and scale 0.5, the origin is -30, and -30 + 50 gives 20.
        placed.push_back({view, plat::Rect(x, rect.minY() + 20, frame->width() * scale, frame->height() * scale),
                          plat::Point{x - frame->minX() * scale, rect.minY() + 20 - frame->minY() * scale}, scale});
        x += frame->width() * scale + 20;
    }
    return placed;
}

void drawXib(plat::GraphicsContext& ctx, const plat::XMLDocument& document, const plat::Rect& rect, const std::string& chosen) {
    ctx.setFillColor(plat::Color::deviceRGB(0.9, 0.9, 0.9, 1));
    ctx.fillRect(rect);
    int budget = kMostViewsDrawn;
    for (const auto& top : placeXib(document, rect)) {
        ctx.setFillColor(plat::Color::white());
        ctx.fillRect(top.frame);
        drawXibView(ctx, top.view, top.origin, top.scale, budget, chosen);
    }
}


// Follows drawXibView's placing, but a view without an id is left out together with its subviews.
void canvasItems(const plat::XMLNode& view, plat::Point origin, double scale, int& budget, std::vector<CanvasItem>& out) {
    if (--budget < 0) return;
    auto frame = xibFrame(view);
    auto id = view.attribute("id");
    if (!frame || !id) return;
    CanvasItem item{*id, view.attribute("userLabel").value_or(view.name()),
                    plat::Rect(origin.x + frame->minX() * scale, origin.y + frame->minY() * scale, frame->width() * scale,
                               frame->height() * scale),
                    {}};
    for (const auto& child : view.elements())
        if (child.name() == "subviews")
            for (const auto& sub : child.elements()) canvasItems(sub, item.frame.origin, scale, budget, item.children);
    out.push_back(std::move(item));
}

// Child frames are set as they are, not relative to the parent node, because canvasItems has
// already added up the offsets.
void addCanvasItems(const plat::ax::NodePtr& parent, const std::vector<CanvasItem>& items) {
    for (const auto& item : items) {
        auto node = parent->addChild("AXLayoutItem", {{"AXIdentifier", item.id}, {"AXDescription", item.name}});
        node->setFrame(item.frame);
        addCanvasItems(node, item.children);
    }
}

}  // namespace orvtest::demo
