#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Marionet/AXPopUpButton.h"
#include "Marionet/AXRadioGroup.h"
#include "Marionet/TextEnum.h"

namespace Marionet {

// The title text by which an inspector section is asked for; its kind decides how it matches.
class MARIONET_EXPORT InspectorGroupProtocol {
public:
    virtual ~InspectorGroupProtocol() = default;
    virtual std::string rawValue() const = 0;
};

// A section whose title is exactly the text.
class MARIONET_EXPORT InspectorGroupEqualTo final : public InspectorGroupProtocol,
                                                    public TextEnum<InspectorGroupEqualTo> {
public:
    static const InspectorGroupEqualTo viewController, view, label, button, textField, textView, imageView,
        control, accessibility;
    static const std::vector<InspectorGroupEqualTo>& allCases();
    std::string rawValue() const override { return text(); }

private:
    friend class TextEnum<InspectorGroupEqualTo>;
    using TextEnum::TextEnum;
};

// A section whose title ends with the text.
class MARIONET_EXPORT InspectorGroupEndingWith final : public InspectorGroupProtocol,
                                                       public TextEnum<InspectorGroupEndingWith> {
public:
    static const InspectorGroupEndingWith constraint;
    static const std::vector<InspectorGroupEndingWith>& allCases();
    std::string rawValue() const override { return text(); }

private:
    friend class TextEnum<InspectorGroupEndingWith>;
    using TextEnum::TextEnum;
};

// The inspector's tabs, by their buttons' AXDescription.
class MARIONET_EXPORT XCInspectorRadioButton final : public TextEnum<XCInspectorRadioButton> {
public:
    static const XCInspectorRadioButton file, quickHelp, identity, attributes, size, connections;
    static const std::vector<XCInspectorRadioButton>& allCases();
    std::string rawValue() const { return text(); }

private:
    friend class TextEnum<XCInspectorRadioButton>;
    using TextEnum::TextEnum;
};

// The inspector's tab group.
class MARIONET_EXPORT XCInspectorRadioGroup : public AXRadioGroup {
public:
    using AXRadioGroup::AXRadioGroup;
    using AXRadioGroup::item;
    virtual std::shared_ptr<AXRadioButton> item(const XCInspectorRadioButton& tab);
    std::string className() const override { return "XCInspectorRadioGroup"; }
};

// One section of the inspector: check boxes (by title), text fields, pop-up buttons and combo
// boxes (by identifier or description) and radio groups ("RadioGroup_<n>"). One read of the
// children serves every control asked for; each entry read is handed out once.
class MARIONET_EXPORT XCInspectorGroup : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    using AXInterfaceElement::button;
    using AXInterfaceElement::popUpButton;
    using AXInterfaceElement::textField;
    // The control of that name, made without a request; the object handed out before under the
    // name when it is of the class asked for (or derived from it).
    virtual std::shared_ptr<AXButton> button(const std::string& named);
    virtual std::shared_ptr<AXPopUpButton> popUpButton(const std::string& named);
    virtual std::shared_ptr<AXTextField> textField(const std::string& named);
    std::string className() const override { return "XCInspectorGroup"; }

protected:
    template <class C>
    std::shared_ptr<C> control(const std::string& name);
    Element findControl(const Element& group, const std::string& name);

    // Guarded by mutex(). Controls handed out so far, by the name asked for; the keyed children
    // not yet taken, as last read (absent until read).
    std::map<std::string, std::shared_ptr<AXInterfaceElement>> items_;
    std::optional<std::map<std::string, Element>> children_;
};

// The inspector pane of an Xcode window: its tabs and its titled sections.
class MARIONET_EXPORT XCInspector : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    using AXInterfaceElement::group;
    using AXInterfaceElement::radioGroup;
    using AXInterfaceElement::scrollArea;

    // Made on first read, the same object afterwards.
    virtual std::shared_ptr<XCInspectorRadioGroup> radioGroup();
    virtual std::shared_ptr<AXInterfaceElement> scrollArea();
    // A new button on every call, looked up among the inspector's children each time.
    virtual std::shared_ptr<AXRadioButton> radioButton(const XCInspectorRadioButton& tab);
    // The section for the name, made without a request; the same object for every name of that
    // text.
    virtual std::shared_ptr<XCInspectorGroup> group(const InspectorGroupEqualTo& name);
    virtual std::shared_ptr<XCInspectorGroup> group(const InspectorGroupEndingWith& endingWith);
    // The inspector has at least one child; any error gives false.
    bool isValid() final;

    std::string className() const override { return "XCInspector"; }

protected:
    using AnyName = std::variant<InspectorGroupEqualTo, InspectorGroupEndingWith>;
    std::shared_ptr<XCInspectorGroup> section(AnyName name);
    Element findSection(const AnyName& name);

    // Guarded by mutex().
    std::shared_ptr<XCInspectorRadioGroup> radioGroup_;  // made on first read
    std::shared_ptr<AXInterfaceElement> scrollArea_;     // made on first read
    std::map<std::string, std::shared_ptr<XCInspectorGroup>> items_;
    // The scroll area's titled children not yet taken, in child order (absent until read).
    std::optional<std::vector<std::pair<std::string, Element>>> children_;
};

}  // namespace Marionet
