#pragma once
// The command that gives a label, text field, text view or button an attributed text. On the
// accessibility route the text cannot be typed: it goes through the general pasteboard as rich
// text into the inspector's text area, and the user's pasteboard is put back afterwards.
#include <memory>
#include <string>

#include "graphics/AttributedString.h"
#include "ibautomation/AXIBCommand.h"
#include "ibautomation/commands/TextControlSteps.h"

namespace plat {
class Pasteboard;
}

namespace mirelo {

class SetAttributedTextAXIBCommand final : public AXIBViewCommand,
                                           public AXIBAccessibilityCommand,
                                           public XMLDocumentCommand {
public:
    SetAttributedTextAXIBCommand(std::shared_ptr<AXIBViewProxy> view, BubbleCallback callback,
                                 plat::AttributedString attributedText)
        : AXIBViewCommand(std::move(view)),
          callback(std::move(callback)),
          attributedText(std::move(attributedText)) {}
    std::string className() const override { return "SetAttributedTextAXIBCommand"; }
    void run(IBObjectContainer& container) override;
    // Uses the general pasteboard; its contents are back as they were when the run ends, also
    // when it fails.
    void run(Marionet::XCIDEWindow& window) override;
    void run(plat::XMLDocument& xml) override;
    const BubbleCallback callback;
    const plat::AttributedString attributedText;
};

// Saves the pasteboard's contents, puts the text on it as rich text, waits up to 2.0 s for the
// rich text to be there (AXIBDocumentError.timeout) and runs the work; then puts the saved
// contents back (cleared when there were none), whether the work succeeded or threw.
void withTextOnPasteboard(plat::Pasteboard& pasteboard, const plat::AttributedString& text,
                          const std::function<void()>& work);

}  // namespace mirelo
