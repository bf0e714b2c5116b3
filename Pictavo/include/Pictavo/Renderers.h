#pragma once
// The four passes of a styled path (drop shadows, fills, inner shadows, borders) and the
// rectangle it covers. Each renderer leaves the context's graphics state as it found it.
#include <memory>
#include <vector>

#include "Pictavo/Export.h"
#include "Pictavo/Style.h"
#include "graphics/GraphicsContext.h"

namespace Pictavo {

// Horizontal and vertical scale from path units to page units.
struct ZoomLevel {
    double x = 1;
    double y = 1;
    friend bool operator==(const ZoomLevel&, const ZoomLevel&) = default;
};

class PICTAVO_EXPORT StyleFillRenderer {
public:
    // Gradient points are measured from `boxOrigin`, the top-left of the path's control-point box.
    void render(const StyleFill& fill, const plat::Path& path, plat::Point boxOrigin,
                plat::GraphicsContext& context) const;
};

class PICTAVO_EXPORT StyleBorderRenderer {
public:
    void render(const StyleBorder& border, const StyleBorderOptions& options, const plat::Path& path,
                plat::Point boxOrigin, plat::GraphicsContext& context) const;
};

class PICTAVO_EXPORT StyleShadowRenderer {
public:
    // Offsets and blur are applied in the page's untransformed space, so they are zoomed here.
    void render(const StyleShadow& shadow, const StyleBorderOptions& options, bool hasFills, bool hasBorders,
                const plat::Path& path, ZoomLevel zoom, plat::GraphicsContext& context) const;
};

class PICTAVO_EXPORT StyleInnerShadowRenderer {
public:
    void render(const std::vector<std::shared_ptr<StyleShadow>>& shadows, const plat::Path& path,
                ZoomLevel zoom, plat::GraphicsContext& context) const;
};

class PICTAVO_EXPORT StyleFrameCalculator {
public:
    // The box of the path stroked with the options' line width (the control-point box when that
    // width is 0), grown by each drop shadow's offset and blur when shadows are drawn.
    plat::Rect frame(const plat::Path& path, const Style& style, bool isDrawingShadows) const;
};

}  // namespace Pictavo
