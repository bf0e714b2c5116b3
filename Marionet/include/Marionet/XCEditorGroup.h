#pragma once
#include <memory>

#include "Marionet/AXPopover.h"
#include "Marionet/AXScrollArea.h"
#include "Marionet/BasicControls.h"

namespace Marionet {

// A window's tab bar.
class MARIONET_EXPORT XCTabBar : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "XCTabBar"; }
};

// Interface Builder's document outline.
class MARIONET_EXPORT XCIBOutline : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "XCIBOutline"; }
};

// One row of the document outline.
class MARIONET_EXPORT XCIBOutlineRow : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "XCIBOutlineRow"; }

protected:
    // Guarded by mutex(); each made on first read.
    std::shared_ptr<AXTextField> textField_;
    std::shared_ptr<AXStaticText> staticText_;
    std::shared_ptr<XCIBOutlineRow> disclosedBy_;
};

// The Interface Builder canvas.
class MARIONET_EXPORT XCIBCanvasView : public AXScrollArea {
public:
    using AXScrollArea::AXScrollArea;
    std::string className() const override { return "XCIBCanvasView"; }

protected:
    // Guarded by mutex(); each made on first read.
    std::shared_ptr<AXButton> outlineToggleButton_;
    std::shared_ptr<AXMenuButton> scaleMenuButton_;
};

// One editor group of an Xcode window.
class MARIONET_EXPORT XCEditorGroup : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "XCEditorGroup"; }

protected:
    // Guarded by mutex(); each made on first read.
    std::shared_ptr<AXInterfaceElement> jumpBar_;
    std::shared_ptr<AXButton> closeEditorButton_;
    std::shared_ptr<XCIBCanvasView> canvas_;
    std::shared_ptr<XCIBOutline> outline_;
};

}  // namespace Marionet
