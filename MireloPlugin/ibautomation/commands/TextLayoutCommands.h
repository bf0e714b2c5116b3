/*
 * Declares one command that reads a label's alignment and three that change alignment, line-break
 * mode and line count, plus the translations of the enum values into XML and inspector names. A
 * command is built with its view, its callback and, for the setters, the wanted value; callback
 * and value are const from then on. It is then run against an object container, an XML document
 * or, for the setters, an Xcode window. The outcome comes back through the callback, as run itself
 * returns nothing.
 */
#pragma once
// The commands that read and write how a label lays out its text: alignment, line-break mode
// and number of lines.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "graphics/AttributedString.h"
#include "ibautomation/AXIBCommand.h"
#include "ibautomation/commands/TextControlSteps.h"
#include "model/TextRecords.h"

namespace mirelo {

// "left", "right", "center", "justified".
std::string xmlTextAlignment(ParagraphStyleAlign alignment);
// "wordWrap" ... "middleTruncation", by the mode's raw value.
std::string xmlLineBreakMode(plat::LineBreakMode mode);
// "Word Wrap" ... "Truncate Middle": the inspector's menu items.
std::string lineBreakModeMenuItem(plat::LineBreakMode mode);

// Reading has no inspector route, so only a container or an XML document can answer. The callback
// gets an empty value when the view is missing or has no alignment that can be read.
class GetAlignmentAXIBCommand final : public AXIBViewCommand, public XMLDocumentCommand {
public:
    using Callback = std::function<void(std::optional<ParagraphStyleAlign>)>;
    GetAlignmentAXIBCommand(std::shared_ptr<AXIBViewProxy> view, Callback callback)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)) {}
    std::string className() const override { return "GetAlignmentAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(plat::XMLDocument& xml) override;
    const Callback callback;
};

// The inspector route covers text fields, text views and controls as well, while the container
// route takes labels only.
class SetAlignmentAXIBCommand final : public AXIBViewCommand,
                                      public AXIBAccessibilityCommand,
                                      public XMLDocumentCommand {
public:
    SetAlignmentAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback,
                            ParagraphStyleAlign alignment)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), alignment(alignment) {}
    std::string className() const override { return "SetAlignmentAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    // A text mode other than "Plain" or "Attributed" throws inspectorElementsNotFound.
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    // Its raw value indexes the table of names, so it must be one of the four alignments.
    const ParagraphStyleAlign alignment;
};

// Works on labels and buttons in the container and the inspector; the XML route writes to the
// view's element whatever its name.
class SetLineBreakModeAXIBCommand final : public AXIBViewCommand,
                                          public AXIBAccessibilityCommand,
                                          public XMLDocumentCommand {
public:
    SetLineBreakModeAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback,
                                plat::LineBreakMode lineBreakMode)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), lineBreakMode(lineBreakMode) {}
    std::string className() const override { return "SetLineBreakModeAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const plat::LineBreakMode lineBreakMode;
};

// Works on labels only, over all three routes.
class SetNumberOfLinesAXIBCommand final : public AXIBViewCommand,
                                          public AXIBAccessibilityCommand,
                                          public XMLDocumentCommand {
public:
    SetNumberOfLinesAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback,
                                std::int64_t numberOfLines)
        : AXIBViewCommand(std::move(view)), callback(std::move(callback)), numberOfLines(numberOfLines) {}
    std::string className() const override { return "SetNumberOfLinesAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    // Passed on without a range check; 0 means no limit for a UILabel.
    const std::int64_t numberOfLines;
};

}  // namespace mirelo
