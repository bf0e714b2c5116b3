#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Marionet/AXRadioGroup.h"

namespace Marionet {

// The inspector's tab group.
class MARIONET_EXPORT XCInspectorRadioGroup : public AXRadioGroup {
public:
    using AXRadioGroup::AXRadioGroup;
    std::string className() const override { return "XCInspectorRadioGroup"; }
};

// One titled section of the inspector.
class MARIONET_EXPORT XCInspectorGroup : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "XCInspectorGroup"; }

protected:
    // Guarded by mutex(). Controls handed out so far, by the name asked for; the keyed children
    // not yet taken, as last read (absent until read).
    std::map<std::string, std::shared_ptr<AXInterfaceElement>> items_;
    std::optional<std::map<std::string, Element>> children_;
};

// The inspector pane of an Xcode window.
class MARIONET_EXPORT XCInspector : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "XCInspector"; }

protected:
    // Guarded by mutex().
    std::shared_ptr<XCInspectorRadioGroup> radioGroup_;  // made on first read
    std::shared_ptr<AXInterfaceElement> scrollArea_;     // made on first read
    std::map<std::string, std::shared_ptr<XCInspectorGroup>> items_;
    // The scroll area's titled children not yet taken, in child order (absent until read).
    std::optional<std::vector<std::pair<std::string, Element>>> children_;
};

}  // namespace Marionet
