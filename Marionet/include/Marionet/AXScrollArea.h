#pragma once
#include <vector>

#include "Marionet/AXInterfaceElement.h"

namespace Marionet {

// Where an overlaid window's content lies: the size of the whole content, how far it is scrolled,
// and the rectangle (in the coordinates of the rectangle the producer was given) to overlay.
struct ScrollableContent {
    plat::Size size;
    plat::Point scrollOffset;
    plat::Rect overlaidRect;
    friend bool operator==(const ScrollableContent&, const ScrollableContent&) = default;
};

// A scroll area of another application, read through its scroll bars and contents.
class MARIONET_EXPORT AXScrollArea : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;

    // The horizontal and vertical bars' AXValue; 0 for a missing bar or a value that is no number.
    virtual plat::Point scrollPosition();
    // AXFrame, less the room legacy scroll bars take; notFound "scrollArea: frame" without a frame.
    virtual plat::Rect visibleFrame();
    // AXContents; notFound "scrollArea: contents" when absent or not a list of elements.
    virtual std::vector<Element> contents();
    // The union of the contents' frames; notFound "contents frame" when none has one.
    virtual plat::Rect contentFrame();
    // The content's size estimated from each bar and its knob (B × B ÷ (K + 1.5), rounded), the
    // content frame for a bar shorter than 21, the visible frame when a bar or knob is missing.
    virtual plat::Size approximatedContentSize();
    // Writes x to the horizontal bar, then y to the vertical one; notFound
    // "scroll(to point): scrollBars" unless both bars are there.
    virtual void scroll(plat::Point to);

    std::string className() const override { return "AXScrollArea"; }
};

}  // namespace Marionet
