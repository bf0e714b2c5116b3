#pragma once
// Where Interface Builder shows each scene of a storyboard, read before the document is copied out,
// and the canvas positions written into archived top objects that carry none, so that pasting the
// changed copy back keeps the user's arrangement of scenes.
#include <map>
#include <optional>
#include <string>

#include "graphics/Geometry.h"

namespace Marionet {
class XCIBCanvasView;
}

namespace mirelo {

class IBObjectContainer;

struct CanvasSceneGeometry {
    // Scene frames by scene identifier (the object identifier of the scene's top object), moved so
    // that the leftmost scene starts at x 0 and the topmost at y 0, every value whole.
    std::map<std::string, plat::Rect> frames;
    // The canvas zoom as a factor (1.0 at 100 %).
    double zoomFactor = 1.0;
};

// The canvas zoom menu's title as a factor: "50%" 0.5, "100 %" 1.0; a title without a number 1.0.
double canvasZoomFactor(const std::string& title);

// Throws AXIBDocumentError.scrollAreaNotFound without a layout area, noItems when its children
// cannot be listed, and the accessibility error of any failed read. Blocks on Xcode; not on main.
CanvasSceneGeometry readCanvasSceneFrames(Marionet::XCIBCanvasView& canvas);

// Gives every scene's top object that has no remembered canvas position the position of its
// measured frame, scaled by the zoom and by what the already placed scenes show of the canvas's
// scale. Never throws; changes only remembered canvas positions.
void placeObjectsWithoutCanvasPosition(IBObjectContainer& container, const CanvasSceneGeometry& geometry);

}  // namespace mirelo
