/*
 * Measures and moves a scroll area through its accessibility scroll bars. Positions are the bars'
 * own values, while visibleFrame and contentFrame are built from AXFrame rectangles.
 * approximatedContentSize ties these together: it estimates each length from the proportion of
 * knob to bar, and falls back to the visible frame when there is nothing to measure or to the
 * united frame of the contents when the bar is too short. A missing bar is tolerated when reading
 * but is an error in scroll().
 */
#include "Marionet/AXScrollArea.h"

#include <cmath>
#include <optional>

#include "PlatformAccess.h"
#include "Queries.h"

namespace Marionet {

namespace {

constexpr const char* kHorizontal = "AXHorizontalScrollBar";
constexpr const char* kVertical = "AXVerticalScrollBar";
// A bar shorter than this has no room for a knob that tells anything.
constexpr double kShortestMeasuringBar = 21.0;
constexpr double kKnobAllowance = 1.5;

// The bar, or null when it is missing or cannot be read.
Element barOrNothing(const Element& area, const char* bar) {
    try {
        return detail::optionalElement(area->attribute(bar));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The bar's length and its knob's along the bar; nothing when either is missing or unusable.
std::optional<std::pair<double, double>> barAndKnob(const Element& area, const char* which, bool horizontal) {
    Element bar = barOrNothing(area, which);
    if (!bar) return std::nullopt;
    auto size = plat::ax::sizeValue(bar->attribute("AXSize"));
    if (!size) return std::nullopt;
    std::optional<std::vector<Element>> knobs;
    try {
        knobs = bar->children("AXValueIndicator");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!knobs || knobs->empty()) return std::nullopt;
    auto knob = plat::ax::sizeValue(knobs->front()->attribute("AXSize"));
    if (!knob) return std::nullopt;
    const auto measured =
        horizontal ? std::pair{size->width, knob->width} : std::pair{size->height, knob->height};
    // Lengths from another program: a knob of no length, a negative one or one that is not a
    // number would give an infinite or meaningless size, so they count as no knob.
    if (!std::isfinite(measured.first) || !std::isfinite(measured.second) || measured.second <= 0)
        return std::nullopt;
    return measured;
}

}  // namespace

plat::Point AXScrollArea::scrollPosition() {
    return safely([](const Element& e) {
        auto position = [&](const char* which) {
            Element bar = barOrNothing(e, which);
            // A missing or unreadable bar, or one without a number, counts as position 0, so an
            // area that cannot scroll reads as resting at its start.
            return bar ? detail::optionalNumber(bar->attribute("AXValue")).value_or(0.0) : 0.0;
        };
        const double x = position(kHorizontal);
        return plat::Point{x, position(kVertical)};
    });
}

plat::Rect AXScrollArea::visibleFrame() {
    return safely([](const Element& e) {
        auto frame = plat::ax::rectValue(e->attribute("AXFrame"));
        if (!frame) throw AXElementError::notFound("scrollArea: frame");
        // Legacy scrollers take room from the content, while overlay ones float above it. In the
        // legacy style a 500 wide area with a 15 wide vertical bar shows 485; the origin stays.
        if (!detail::legacyScrollerStyle()) return *frame;
        if (Element bar = barOrNothing(e, kVertical)) {
            if (auto f = plat::ax::rectValue(bar->attribute("AXFrame"))) frame->size.width -= f->width();
        }
        if (Element bar = barOrNothing(e, kHorizontal)) {
            if (auto f = plat::ax::rectValue(bar->attribute("AXFrame"))) frame->size.height -= f->height();
        }
        return *frame;
    });
}

std::vector<Element> AXScrollArea::contents() {
    return safely([](const Element& e) {
        auto list = detail::optionalElements(e->attribute("AXContents"));
        if (!list) throw AXElementError::notFound("scrollArea: contents");
        return std::move(*list);
    });
}

plat::Rect AXScrollArea::contentFrame() {
    std::optional<plat::Rect> united;
    for (const auto& element : contents()) {
        auto frame = plat::ax::rectValue(element->attribute("AXFrame"));
        // Elements without a frame are left out; the call fails only when none of them has one.
        if (!frame) continue;
        united = united ? united->unionWith(*frame) : *frame;
    }
    if (!united) throw AXElementError::notFound("contents frame");
    return *united;
}

plat::Size AXScrollArea::approximatedContentSize() {
    return safely([this](const Element& e) {
        std::optional<plat::Rect> visible, content;
        // Each frame is fetched on first need and kept for the second axis, so two measurable bars
        // cost neither query.
        auto visibleFrame = [&] { return visible ? *visible : *(visible = this->visibleFrame()); };
        auto contentFrame = [&] { return content ? *content : *(content = this->contentFrame()); };
        auto length = [&](const char* which, bool horizontal) {
            auto measured = barAndKnob(e, which, horizontal);
            if (!measured) return horizontal ? visibleFrame().width() : visibleFrame().height();
            const auto [bar, knob] = *measured;
            if (bar < kShortestMeasuringBar)
                return horizontal ? contentFrame().width() : contentFrame().height();
            // The knob is to the bar as the visible part is to the whole, and the bar is taken to
            // be as long as the visible part, so the content is about bar * bar / knob. A bar of
            // 600 with a knob of 298.5 gives 360000 / 300 = 1200.
            return std::round(bar * bar / (knob + kKnobAllowance));
        };
        const double width = length(kHorizontal, true);
        return plat::Size{width, length(kVertical, false)};
    });
}

void AXScrollArea::scroll(plat::Point to) {
    safely([to](const Element& e) {
        // Both bars are looked up before either is moved, so a missing vertical bar throws with
        // the horizontal position unchanged.
        Element horizontal = detail::optionalElement(e->attribute(kHorizontal));
        if (!horizontal) throw AXElementError::notFound("scroll(to point): scrollBars");
        Element vertical = detail::optionalElement(e->attribute(kVertical));
        if (!vertical) throw AXElementError::notFound("scroll(to point): scrollBars");
        horizontal->setAttribute("AXValue", to.x);
        vertical->setAttribute("AXValue", to.y);
    });
}

}  // namespace Marionet
