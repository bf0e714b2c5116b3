#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "Marionet/AXRadioGroup.h"

namespace Marionet {

// The toolbar's radio group of editor modes.
class MARIONET_EXPORT XCToolbarRadioGroup : public AXRadioGroup {
public:
    using AXRadioGroup::AXRadioGroup;
    std::string className() const override { return "XCToolbarRadioGroup"; }
};

class MARIONET_EXPORT XCToolbarViewGroup : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "XCToolbarViewGroup"; }

protected:
    // Guarded by mutex(). Buttons handed out so far, and the group's children as last read, by
    // index.
    std::map<std::int64_t, std::shared_ptr<AXRadioButton>> items_;
    std::optional<std::map<std::int64_t, Element>> children_;
};

// An Xcode window's toolbar.
class MARIONET_EXPORT XCToolbar : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "XCToolbar"; }

protected:
    // Guarded by mutex(); each made on first read.
    std::shared_ptr<XCToolbarRadioGroup> radioGroup_;
    std::shared_ptr<AXButton> toggleInspectorButton_;
    std::shared_ptr<XCToolbarViewGroup> viewGroup_;
};

}  // namespace Marionet
