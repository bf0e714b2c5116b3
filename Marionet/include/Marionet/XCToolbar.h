#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Marionet/AXRadioGroup.h"
#include "Marionet/TextEnum.h"

namespace Marionet {

// The editor-mode buttons of older toolbars, by their AXDescription.
class MARIONET_EXPORT ToolbarEditorRadioButton final : public TextEnum<ToolbarEditorRadioButton> {
public:
    static const ToolbarEditorRadioButton standard, assistant, version;
    static const std::vector<ToolbarEditorRadioButton>& allCases();
    std::string rawValue() const { return text(); }

private:
    friend class TextEnum<ToolbarEditorRadioButton>;
    using TextEnum::TextEnum;
};

// The toolbar's radio group of editor modes.
class MARIONET_EXPORT XCToolbarRadioGroup : public AXRadioGroup {
public:
    using AXRadioGroup::AXRadioGroup;
    using AXRadioGroup::item;
    // The mode's button, made without a request; the same object for every call.
    virtual std::shared_ptr<AXRadioButton> item(const ToolbarEditorRadioButton& mode);
    std::string className() const override { return "XCToolbarRadioGroup"; }
};

// The toolbar's group described "View": the buttons that show and hide the window's areas.
class MARIONET_EXPORT XCToolbarViewGroup : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;

    // The button at the position (from 0), made without a request; the same object for as long as
    // someone holds it. The button holds this group; the group does not hold it. Its element comes
    // from one read of the group's children, which serves every other position once.
    // notFound "toolbar viewGroup item at <n>" when the group has no child there.
    virtual std::shared_ptr<AXRadioButton> item(std::int64_t at);
    // The buttons handed out and still held, by position.
    std::map<std::int64_t, std::shared_ptr<AXRadioButton>> items() const;
    // The children read with another button and not yet taken; nothing before the first read.
    std::optional<std::map<std::int64_t, Element>> children() const;

    std::string className() const override { return "XCToolbarViewGroup"; }

protected:
    Element fetchItem(const Element& group, std::int64_t at);

    // Guarded by mutex().
    std::map<std::int64_t, std::weak_ptr<AXRadioButton>> items_;
    std::optional<std::map<std::int64_t, Element>> children_;
};

// An Xcode window's toolbar. Its parts are made on first read without a request and hold the
// toolbar weakly.
class MARIONET_EXPORT XCToolbar : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;

    // The first AXGroup > AXRadioGroup (notFound "toolbar radioGroup").
    virtual std::shared_ptr<XCToolbarRadioGroup> radioGroup();
    virtual void setRadioGroup(std::shared_ptr<XCToolbarRadioGroup> group);
    // The first AXButton child whose AXDescription contains "Inspector" (notFound
    // "toolbar.toggleInspectorButton").
    virtual std::shared_ptr<AXButton> toggleInspectorButton();
    virtual void setToggleInspectorButton(std::shared_ptr<AXButton> button);
    // The first AXGroup > AXGroup described exactly "View" (notFound "toolbar viewGroup").
    virtual std::shared_ptr<XCToolbarViewGroup> viewGroup();
    virtual void setViewGroup(std::shared_ptr<XCToolbarViewGroup> group);
    // Asked of the platform on every call; the number is not kept.
    std::int64_t windowId() override;

    std::string className() const override { return "XCToolbar"; }

protected:
    // Guarded by mutex(); each made on first read.
    std::shared_ptr<XCToolbarRadioGroup> radioGroup_;
    std::shared_ptr<AXButton> toggleInspectorButton_;
    std::shared_ptr<XCToolbarViewGroup> viewGroup_;
};

}  // namespace Marionet
