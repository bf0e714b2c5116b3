#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

class XCIBOutlineRow;

// Interface Builder's document outline.
class MARIONET_EXPORT XCIBOutline : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;

    // AXSelectedRows, AXRows: each element a new row bound to it for good. noItems when the
    // attribute is missing or not a list of elements.
    virtual std::vector<std::shared_ptr<XCIBOutlineRow>> selectedRows();
    // Sets AXSelectedRows to exactly these; an empty list clears the selection.
    virtual void selectRows(const std::vector<Element>& rows);
    // Each row's element first, in order; the first that cannot be had is thrown and nothing is
    // selected.
    virtual void selectRows(const std::vector<std::shared_ptr<XCIBOutlineRow>>& rows);
    virtual std::vector<std::shared_ptr<XCIBOutlineRow>> rows();
    // Focuses the outline, then opens every collapsed top-level row of the rows read at the start,
    // last first, logging "Expand rows" once. noItems, before anything is logged, when there are no
    // rows.
    virtual void expandRows();

    std::string className() const override { return "XCIBOutline"; }
};

// One row of the document outline. Its parts are made on first read without a request and hold
// the row weakly.
class MARIONET_EXPORT XCIBOutlineRow : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;

    // The row's first AXTextField or AXGroup child; of a group, its first text field. notFound
    // "row children", "row group children" or "row textField"; parentGone "row textField".
    virtual std::shared_ptr<AXTextField> textField();
    virtual void setTextField(std::shared_ptr<AXTextField> field);
    // The first AXStaticText of the row's first group (notFound "row staticText").
    virtual std::shared_ptr<AXStaticText> staticText();
    virtual void setStaticText(std::shared_ptr<AXStaticText> label);
    // The row's AXDisclosedByRow (notFound "row disclosedBy").
    virtual std::shared_ptr<XCIBOutlineRow> disclosedBy();
    virtual void setDisclosedBy(std::shared_ptr<XCIBOutlineRow> row);

    // AXDisclosedRows as rows; noItems when missing or not a list of elements.
    virtual std::vector<std::shared_ptr<XCIBOutlineRow>> disclosedRows();
    // AXDisclosing when a Boolean; otherwise read again and true only for the integer 1.
    virtual bool isDisclosing();
    // Writes AXDisclosing as the integer 1 or 0.
    virtual void setDisclosing(bool disclosing);
    // The text field's AXIdentifier; nothing when any step fails. Never throws.
    virtual std::optional<std::string> identifier();
    // AXDisclosureLevel; 0 when missing or not an integer.
    virtual std::int64_t disclosureLevel();

    std::string className() const override { return "XCIBOutlineRow"; }

protected:
    // Guarded by mutex(); each made on first read.
    std::shared_ptr<AXTextField> textField_;
    std::shared_ptr<AXStaticText> staticText_;
    std::shared_ptr<XCIBOutlineRow> disclosedBy_;
};

// The Interface Builder canvas. Its buttons are made on first read without a request and hold
// the canvas weakly.
class MARIONET_EXPORT XCIBCanvasView : public AXScrollArea {
public:
    using AXScrollArea::AXScrollArea;

    // The first AXGroup > AXGroup > AXButton whose AXDescription contains "Document Outline"
    // (notFound "outline toggle button").
    virtual std::shared_ptr<AXButton> outlineToggleButton();
    // The first AXGroup > AXGroup > AXMenuButton whose AXHelp is "Current zoom" (notFound
    // "scale menuButton").
    virtual std::shared_ptr<AXMenuButton> scaleMenuButton();
    // The first AXLayoutArea child; null when there is none.
    virtual Element layoutArea();

    std::string className() const override { return "XCIBCanvasView"; }

protected:
    // Guarded by mutex(); each made on first read.
    std::shared_ptr<AXButton> outlineToggleButton_;
    std::shared_ptr<AXMenuButton> scaleMenuButton_;
};

// One editor group of an Xcode window. Its parts are made on first read without a request and
// hold the group weakly; the searches take the paths of the Xcode release that owns the group.
class MARIONET_EXPORT XCEditorGroup : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;

    // The last AXGroup child identified "jump bar" (notFound "jumpBar").
    virtual std::shared_ptr<AXInterfaceElement> jumpBar();
    // The first AXGroup > AXButton described "Close Editor" under the group's parent, else under
    // the group itself (notFound "closeEditorButton").
    virtual std::shared_ptr<AXButton> closeEditorButton();
    // The scroll area titled "canvas" (notFound "canvas").
    virtual std::shared_ptr<XCIBCanvasView> canvas();
    // The outline of the first scroll area beside the canvas (notFound "outline").
    virtual std::shared_ptr<XCIBOutline> outline();
    // Unless the outline answers, presses the canvas's toggle when it offers to show the outline,
    // then waits 0.1 s. True when it pressed.
    virtual bool openOutlineIfNeeded();
    // Presses the canvas's toggle when it offers to hide the outline.
    virtual void closeOutline();

    std::string className() const override { return "XCEditorGroup"; }

protected:
    // Guarded by mutex(); each made on first read.
    std::shared_ptr<AXInterfaceElement> jumpBar_;
    std::shared_ptr<AXButton> closeEditorButton_;
    std::shared_ptr<XCIBCanvasView> canvas_;
    std::shared_ptr<XCIBOutline> outline_;
};

}  // namespace Marionet
