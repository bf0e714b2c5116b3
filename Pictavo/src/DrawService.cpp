#include "Pictavo/DrawService.h"

#include <cmath>

#include "graphics/BitmapContext.h"

namespace Pictavo {

using plat::AffineTransform;

RenderingContext::RenderingContext(plat::GraphicsContext& context, plat::Rect outputRect,
                                   plat::CompositeOp blendMode, ZoomLevel zoomLevel,
                                   plat::ColorSpace colorSpace, plat::Color backgroundColor)
    : context(context),
      outputRect(outputRect),
      blendMode(blendMode),
      zoomLevel(zoomLevel),
      colorSpace(colorSpace),
      backgroundColor(std::move(backgroundColor)),
      zoomTransform(AffineTransform::scale(zoomLevel.x, zoomLevel.y)),
      flipTransform{1, 0, 0, -1, 0, outputRect.size.height},
      translateTransform(AffineTransform::translation(-outputRect.origin.x * zoomLevel.x,
                                                      -outputRect.origin.y * zoomLevel.y)) {}

namespace {

bool hasFiniteArea(const plat::Rect& r) {
    return !r.isNull() && std::isfinite(r.origin.x) && std::isfinite(r.origin.y) &&
           std::isfinite(r.size.width) && std::isfinite(r.size.height) && r.size.width > 0 &&
           r.size.height > 0;
}

bool isPositive(plat::Size s) {
    return std::isfinite(s.width) && std::isfinite(s.height) && s.width > 0 && s.height > 0;
}

}  // namespace

plat::Rect DrawServiceImp::frame(const plat::Path& path, const Style& style, bool isDrawingShadows) const {
    return frameCalculator.frame(path, style, isDrawingShadows);
}

std::optional<plat::Bytes> DrawServiceImp::draw(const std::vector<DrawItem>& items,
                                                std::optional<plat::Size> size,
                                                const plat::Color& backgroundColor, bool isDrawingShadows) {
    plat::Rect bounds = plat::Rect::null();
    for (const auto& item : items)
        if (item.style()) bounds = bounds.unionWith(frame(item.path(), *item.style(), isDrawingShadows));
    // No finite page transform follows from bounds without area: no document rather than NaN in one.
    if (!hasFiniteArea(bounds)) return std::nullopt;
    plat::Size page = size.value_or(bounds.size);
    if (!isPositive(page)) return std::nullopt;
    const auto within = [](double v) { return std::fabs(v) <= maxCoordinate; };
    if (!within(bounds.minX()) || !within(bounds.maxX()) || !within(bounds.minY()) || !within(bounds.maxY()) ||
        !within(page.width) || !within(page.height))
        return std::nullopt;
    ZoomLevel zoom;
    if (size) zoom = {page.width / bounds.size.width, page.height / bounds.size.height};
    if (!std::isfinite(zoom.x) || !std::isfinite(zoom.y) || zoom.x <= 0 || zoom.y <= 0) return std::nullopt;

    plat::PDFContext pdf(page, shadowPixelsPerPoint);
    RenderingContext rendering(pdf.context(), plat::Rect(bounds.origin, page), plat::CompositeOp::SourceOver,
                               zoom, plat::ColorSpace::DeviceRGB, backgroundColor);
    drawPage(rendering, items, isDrawingShadows);
    plat::Bytes bytes = pdf.finish();
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

void DrawServiceImp::drawPage(const RenderingContext& rendering, const std::vector<DrawItem>& items,
                              bool isDrawingShadows) const {
    plat::GraphicsContext& context = rendering.context;
    plat::Size page = rendering.outputRect.size;
    context.setFillColor(rendering.backgroundColor);
    context.fillRect(plat::Rect(0, 0, page.width, page.height));
    context.saveGState();
    context.concat(rendering.flipTransform);
    context.concat(rendering.translateTransform);
    context.concat(rendering.zoomTransform);
    for (const auto& item : items) drawItem(item, rendering.zoomLevel, context, isDrawingShadows);
    context.restoreGState();
}

void DrawServiceImp::drawItem(const DrawItem& item, ZoomLevel zoom, plat::GraphicsContext& context,
                              bool isDrawingShadows) const {
    // An empty path draws nothing, and its box has no corner to measure gradients from.
    if (!item.style() || item.path().isEmpty()) return;
    const Style& style = *item.style();
    auto options = style.borderOptions();
    auto fills = style.fills();
    auto borders = style.borders();
    plat::Point origin = item.path().boundingBox().origin;
    if (isDrawingShadows && options)
        for (const auto& shadow : style.shadows())
            if (shadow)
                shadowRenderer.render(*shadow, *options, !fills.empty(), !borders.empty(), item.path(), zoom,
                                      context);
    for (const auto& fill : fills)
        if (fill) fillRenderer.render(*fill, item.path(), origin, context);
    if (isDrawingShadows) innerShadowRenderer.render(style.innerShadows(), item.path(), zoom, context);
    if (options)
        for (const auto& border : borders)
            if (border) borderRenderer.render(*border, *options, item.path(), origin, context);
}

}  // namespace Pictavo
