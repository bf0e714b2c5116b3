#pragma once
// Styled paths drawn into a one-page PDF document: the page has the size asked for, the drawing
// stretched to fill it, or the drawing's own size.
#include <memory>
#include <optional>
#include <vector>

#include "Pictavo/Export.h"
#include "Pictavo/Renderers.h"
#include "Pictavo/Style.h"
#include "graphics/Image.h"

namespace Pictavo {

class PICTAVO_EXPORT DrawItem {
public:
    DrawItem(plat::Path path, std::shared_ptr<Style> style)
        : path_(std::move(path)), style_(std::move(style)) {}
    // In path units, y growing downwards.
    const plat::Path& path() const { return path_; }
    const std::shared_ptr<Style>& style() const { return style_; }

private:
    plat::Path path_;
    std::shared_ptr<Style> style_;
};

// The drawing state of one render: the page layout and the transforms from path units to the page.
class PICTAVO_EXPORT RenderingContext {
public:
    // `outputRect`: the origin of the drawing's bounds in path units and the page size.
    RenderingContext(plat::GraphicsContext& context, plat::Rect outputRect, plat::CompositeOp blendMode,
                     ZoomLevel zoomLevel, plat::ColorSpace colorSpace, plat::Color backgroundColor);

    plat::GraphicsContext& context;
    plat::Rect outputRect;
    plat::CompositeOp blendMode;
    ZoomLevel zoomLevel;
    plat::ColorSpace colorSpace;
    plat::Color backgroundColor;
    plat::AffineTransform zoomTransform;
    // Mirrors y so that it grows downwards from the page's top edge.
    plat::AffineTransform flipTransform;
    plat::AffineTransform translateTransform;
};

class PICTAVO_EXPORT DrawService {
public:
    virtual ~DrawService() = default;
    // The PDF bytes of the items drawn in order (later over earlier) over the background, with
    // drop and inner shadows when asked. Nothing when there is nothing with an area to lay out
    // (no items, bounds without width or height or not finite, a size that is not positive), when
    // the bounds or the page reach beyond maxCoordinate, or the PDF output cannot be made.
    virtual std::optional<plat::Bytes> draw(const std::vector<DrawItem>& items,
                                            std::optional<plat::Size> size,
                                            const plat::Color& backgroundColor, bool isDrawingShadows) = 0;
};

class PICTAVO_EXPORT DrawServiceImp : public DrawService {
public:
    // Shadows in the document are rasterised at this many pixels per point.
    static constexpr double shadowPixelsPerPoint = 2;
    // The drawing library keeps page coordinates in 24.8 fixed point (to 8,388,607): drawings and
    // pages beyond this many points either way would come out blank or cut, so they are refused.
    static constexpr double maxCoordinate = 1'000'000;

    std::optional<plat::Bytes> draw(const std::vector<DrawItem>& items, std::optional<plat::Size> size,
                                    const plat::Color& backgroundColor, bool isDrawingShadows) override;
    // The rectangle the styled path covers, in path units.
    plat::Rect frame(const plat::Path& path, const Style& style, bool isDrawingShadows) const;
    // Paints the background and the items onto the page of `rendering`.
    void drawPage(const RenderingContext& rendering, const std::vector<DrawItem>& items,
                  bool isDrawingShadows) const;

private:
    void drawItem(const DrawItem& item, ZoomLevel zoom, plat::GraphicsContext& context,
                  bool isDrawingShadows) const;

    StyleFillRenderer fillRenderer;
    StyleBorderRenderer borderRenderer;
    StyleShadowRenderer shadowRenderer;
    StyleInnerShadowRenderer innerShadowRenderer;
    StyleFrameCalculator frameCalculator;
};

}  // namespace Pictavo
