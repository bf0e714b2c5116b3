#pragma once
// Interface Builder's Attributes inspector for the object selected in the storyboard's outline,
// as the attribute commands drive it. Pressing the "Attributes Inspector" tab (or refresh())
// fills the inspector's scroll area with the object's groups, replacing the groups of these
// titles and the Size tab's sections (other sections, "View Controller", "Accessibility", stay):
//   "Label"                      Label
//   "Button"                     Button, Control, View
//   "Text Field"                 Text Field, Control, View
//   "Text View"                  Text View, View
//   "Image View"                 Image View, View
//   "Switch", "Slider", "Segmented Control", "Stepper"   Control, View
//   any other view               View
// The layout follows the release's short version (its bundle's Info.plist): a "12.5" layout
// reporting "13.4" is laid out as 13 without 14's additions.
//
// A text's mode pop-up shows "Attributed" for the document's "YES", "Plain" for "NO" or nothing,
// any other text as written.
// Controls, in navigation order (pop-ups are counted by position, so their order is fixed):
//  Label: pop-ups "Uses Attributed Text" (Plain, Attributed), "Text Color", "Line Break Mode",
//    "Baseline"; the text fields "Text" (plain text only), "Font Description", "Number Of
//    Lines"; plain text: the radio group "Text Alignment Left|Center|Right|Justified|Natural";
//    attributed text: a scroll area holding the text area, and a group of alignment check boxes
//    "Align Left", "Align Center", "Align Right", "Justify", "Natural" (13 or later; before 13
//    "Align Left", "Align Right", "Align Center", "Justify", "Natural").
//  Text Field / Text View: as a label without the line controls and "Baseline"; "Border Style"
//    (a text field's) or "Data Detectors" (a text view's) third.
//  Button before 13: pop-ups "Button Type", "State Configuration", "Title Type" (Plain,
//    Attributed), "Title Shadow Color", "Text Color", "Line Break Mode"; fields "<state> Title"
//    (plain), "Font Description", "<state> Image", where <state> is "Normal" for "Default".
//  Button from 13, "Configuration Style" "Default": pop-ups "Button Type", "Configuration Style"
//    (Default, Plain, Gray, Tinted, Filled), "State Configuration", "Has Attributed Title",
//    "Title Shadow Color", "Text Color", "Line Break Mode", fields as before 13.
//  Button from 13, any other style: pop-ups "Button Type", "Configuration Style", "Button
//    Configuration Has Attributed Title", "Button Configuration Image Placement", "Button
//    Configuration Size", "Button Configuration Corner Style", "Button Configuration Base
//    Foreground Color", "Line Break Mode"; fields "Button Configuration Ib Inspected Title"
//    (plain), "Button Configuration Title Font Description", "Button Configuration Ib Inspected
//    Image".
//  Control: radio groups "Content Horizontal Alignment Left|Center|Right|Fill|Leading|Trailing"
//    and "Content Vertical Alignment Top|Center|Bottom|Fill"; check boxes "Selected", "Enabled",
//    "Highlighted".
//  View: pop-ups "Content Mode", "Semantic", "Background", "Tint"; fields "Tag", "Alpha"; check
//    boxes "Hidden", "Opaque".
//  Image View: fields "Image", "Highlighted Image".
// A colour pop-up's last item ("Custom…") opens the floating "Colors" panel; closing it writes
// the sliders' colour ("r g b a", %g) into the attribute the pop-up stands for and shows
// "Custom". The font field opens a popover with its top left corner area at (maxX − 12,
// maxY + 10) of the field: pop-ups font kind (System, Custom, Text Styles), then for "Custom"
// family and style, and the size field; closing it (AXCancel) writes "font" ("<family>
// <style> <size>", "System <style> <size>" for the system font).
// Edit › Paste (from 13 on its nested Paste) pastes the general pasteboard's rich text into the
// focused text area: the area shows the plain string and the document gets "attributedText".
//
// Every change writes the document, journalled "write <id> <key>=<value>" (the element's
// attribute of that name in an Interface Builder document); text fields journal "type <description>=<text>",
// check boxes "press <title>", the panel and popover "open Colors", "open font popover", "close font
// popover", a paste "paste text <characters>".
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "testing/desktop/InterfaceBuilderEditing.h"
#include "testing/desktop/InterfaceBuilderFixtures.h"

namespace orvtest::desktop {

class AttributesInspector : public std::enable_shared_from_this<AttributesInspector> {
public:
    // For the storyboard the editor shows (its Paste is shared with the scenes' paste): the kind is
    // the object's, attributes go to its `attributes`.
    static std::shared_ptr<AttributesInspector> attach(XcodeReleaseFixture& xcode,
                                                       InterfaceBuilderEditor& editor);
    // For a document open in Interface Builder: the kind follows the element's name ("label",
    // "button", "textField", "textView", "imageView", "switch", "slider", "stepper",
    // "segmentedControl"; any other a view), attributes are the element's own (a colour, a key
    // ending in "Color", is its `<color key="…">` element, written as a custom sRGB colour), and
    // every write leaves the document unsaved.
    static std::shared_ptr<AttributesInspector> attach(
        XcodeReleaseFixture& xcode, const std::shared_ptr<InterfaceBuilderDocument>& document);
    ~AttributesInspector();

    // The short version the layout follows.
    const std::string& version() const { return version_; }
    // Rebuilds the groups for the object selected now.
    void refresh();
    // A group shown now, by title; null when not shown.
    NodePtr group(const std::string& title) const;
    // The first control under the shown group whose AXDescription or AXTitle is the text.
    NodePtr control(const std::string& group, const std::string& name) const;
    // The Colors panel and the font popover while shown, else null.
    NodePtr colorPanel() const;
    NodePtr fontPopover() const;
    // The item that pastes into the text area: Edit › Paste › Paste from 13 on, else Edit › Paste.
    NodePtr pasteItem;
    // The rich text of every paste, in order.
    std::vector<plat::Data> pastedRTF() const;

    struct State;

private:
    static std::shared_ptr<AttributesInspector> make(XcodeReleaseFixture& xcode,
                                                     std::shared_ptr<State> state);
    NodePtr nestPaste(const NodePtr& editPaste);
    std::shared_ptr<State> state_;
    std::string version_;
};

}  // namespace orvtest::desktop
