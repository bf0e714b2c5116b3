// An editor group of an Xcode window and the Interface Builder canvas shown in it.
#include "Marionet/XCEditorGroup.h"

#include "Queries.h"
#include "XcodeRelease.h"
#include "clock/Clock.h"

namespace Marionet {

namespace {

using detail::firstAlong;
using detail::kGroup;
using detail::kSplit;
using detail::readableText;
using detail::RolePath;
const std::string kScrollArea = "AXScrollArea";

// Accepts an element whose text attribute passes the test.
template <class Test>
auto withText(std::string attribute, Test test) {
    // The returned test owns its copy of the attribute name, so it can outlive this call. An
    // element whose text cannot be had is refused without running the test.
    return [attribute = std::move(attribute), test](const Element& e) {
        auto text = readableText(e, attribute);
        return text && test(*text);
    };
}

bool is(const std::string& text, const char* expected) { return text == expected; }

// Gives null, not an exception, when the path leads nowhere or no button is described exactly as
// "Close Editor". That lets closeEditorButton try a second starting point.
Element closeButtonUnder(const Element& e) {
    auto buttons = e->elementsAlongPath({kGroup, "AXButton"});
    if (!buttons) return nullptr;
    for (const auto& button : *buttons) {
        if (readableText(button, "AXDescription") == "Close Editor") return button;
    }
    return nullptr;
}

Element canvasSearch(XCEditorGroup& group, const Element& e) {
    // Only the 11 releases nest the canvas one split deeper: 11.3 passes "at least 11.0" and fails
    // "at least 12.0", so it takes the three-step path, while 10.3 and 12.0 both take the two-step
    // one.
    const RolePath path = !detail::applicationVersionIsAtLeast(group, "12.0") &&
                                  detail::applicationVersionIsAtLeast(group, "11.0")
                              ? RolePath{kSplit, kSplit, kScrollArea}
                              : RolePath{kSplit, kScrollArea};
    return firstAlong(e, path, "canvas",
                      withText("AXTitle", [](const std::string& t) { return is(t, "canvas"); }));
}

Element outlineSearch(XCEditorGroup& group, const Element& e) {
    // Unlike the canvas path, this one stays at three steps from 11.0 onwards, so from 12.0 the
    // two searches walk different paths. Keep the conditions apart when changing either.
    const RolePath path = detail::applicationVersionIsAtLeast(group, "11.0")
                              ? RolePath{kSplit, kSplit, kScrollArea}
                              : RolePath{kSplit, kScrollArea};
    auto areas = e->elementsAlongPath(path);
    if (!areas) throw AXElementError::notFound("outline");
    for (const auto& area : *areas) {
        plat::Value title;
        try {
            title = area->attribute("AXTitle");
        } catch (const plat::ax::AXException&) {
            continue;  // an area whose title cannot be read may be the canvas
        }
        // Canvas and outline can both sit in scroll areas on this path, so the title is what rules
        // the canvas out. An area that answers with no string title remains a candidate.
        if (title.string() && *title.string() == "canvas") continue;
        auto outlines = area->children("AXOutline");
        // The first area that is not the canvas decides the search. If it holds no outline, later
        // areas are not tried and the search ends in notFound.
        if (!outlines || outlines->empty()) break;
        return outlines->front();
    }
    throw AXElementError::notFound("outline");
}

const char* const kShowOutline[] = {"Show Document Outline", "Document Outline"};
const char* const kHideOutline[] = {"Hide Document Outline",
                                    "Xcode.InterfaceBuilderKit.CmdDefinition.ToggleStructureArea.Hide"};

// The array length is deduced, so a text can be added to either list above without touching a
// count. The comparison is exact and case-sensitive.
template <std::size_t N>
bool oneOf(const std::string& text, const char* const (&texts)[N]) {
    for (const char* t : texts) {
        if (text == t) return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<AXInterfaceElement> XCEditorGroup::jumpBar() {
    auto self = std::static_pointer_cast<XCEditorGroup>(shared_from_this());
    // Only the wrapper is made here. The lookup sits in the getter, so a missing jump bar shows up
    // when the wrapper is used and not when this method is called.
    return detail::lazy(mutex(), jumpBar_, [&] {
        return std::make_shared<AXInterfaceElement>(
            detail::partGetter(self, "jumpBar", [](XCEditorGroup&, const Element& e) {
                auto groups = e->elementsAlongPath({kGroup});
                if (!groups) throw AXElementError::notFound("jumpBar");
                // Several editors' jump bars may be listed; this editor's comes last.
                Element last;
                for (const auto& group : *groups) {
                    if (readableText(group, "AXIdentifier") == "jump bar") last = group;
                }
                if (!last) throw AXElementError::notFound("jumpBar");
                return last;
            }));
    });
}

std::shared_ptr<AXButton> XCEditorGroup::closeEditorButton() {
    auto self = std::static_pointer_cast<XCEditorGroup>(shared_from_this());
    return detail::lazy(mutex(), closeEditorButton_, [&] {
        return std::make_shared<AXButton>(
            detail::partGetter(self, "closeEditorButton", [](XCEditorGroup&, const Element& e) -> Element {
                // The button is looked for beside the group first, under its parent, and only then
                // inside the group. If both places have one, the parent's wins.
                if (Element parent = e->parent()) {
                    if (Element button = closeButtonUnder(parent)) return button;
                }
                if (Element button = closeButtonUnder(e)) return button;
                throw AXElementError::notFound("closeEditorButton");
            }));
    });
}

std::shared_ptr<XCIBCanvasView> XCEditorGroup::canvas() {
    auto self = std::static_pointer_cast<XCEditorGroup>(shared_from_this());
    return detail::lazy(mutex(), canvas_, [&] {
        // The group itself is handed to the search along with its element, because canvasSearch
        // needs it to ask for the Xcode version.
        return std::make_shared<XCIBCanvasView>(detail::partGetter(
            self, "canvas", [](auto& parent, const Element& e) { return canvasSearch(parent, e); }));
    });
}

std::shared_ptr<XCIBOutline> XCEditorGroup::outline() {
    auto self = std::static_pointer_cast<XCEditorGroup>(shared_from_this());
    return detail::lazy(mutex(), outline_, [&] {
        return std::make_shared<XCIBOutline>(detail::partGetter(
            self, "outline", [](auto& parent, const Element& e) { return outlineSearch(parent, e); }));
    });
}

// True means the toggle was pressed, not that the outline was seen to appear. False covers two
// cases: the outline already answers, or the toggle's title does not offer to show it.
bool XCEditorGroup::openOutlineIfNeeded() {
    try {
        // The role is thrown away; the call is made because it throws when the outline cannot be
        // resolved.
        outline()->role();
        return false;
    } catch (const std::exception&) {
        // Not shown, or not found: the toggle decides.
    }
    auto toggle = canvas()->outlineToggleButton();
    // The button is found by its description, but its state is read from its title. Pressing
    // without this check could hide an outline that is shown yet failed to answer above.
    if (!oneOf(toggle->title(), kShowOutline)) return false;
    toggle->press();
    // Gives the outline a moment to open before the caller goes looking for it.
    plat::clock().sleep(0.1);
    return true;
}

void XCEditorGroup::closeOutline() {
    auto toggle = canvas()->outlineToggleButton();
    // One button both shows and hides the outline, so it is pressed only when its title offers
    // hiding. With any other title the call does nothing, since a press could open a closed
    // outline. There is no pause afterwards, unlike when opening.
    if (oneOf(toggle->title(), kHideOutline)) toggle->press();
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<AXButton> XCIBCanvasView::outlineToggleButton() {
    auto self = std::static_pointer_cast<XCIBCanvasView>(shared_from_this());
    return detail::lazy(mutex(), outlineToggleButton_, [&] {
        return std::make_shared<AXButton>(
            detail::partGetter(self, "outline toggle button", [](XCIBCanvasView&, const Element& e) {
                return firstAlong(e, {kGroup, kGroup, "AXButton"}, "outline toggle button",
                                  withText("AXDescription", [](const std::string& d) {
                                      // A substring match finds the button in either state: "Show
                                      // Document Outline" and "Hide Document Outline" both contain
                                      // the text.
                                      return d.find("Document Outline") != std::string::npos;
                                  }));
            }));
    });
}

std::shared_ptr<AXMenuButton> XCIBCanvasView::scaleMenuButton() {
    auto self = std::static_pointer_cast<XCIBCanvasView>(shared_from_this());
    return detail::lazy(mutex(), scaleMenuButton_, [&] {
        return std::make_shared<AXMenuButton>(
            detail::partGetter(self, "scale menuButton", [](XCIBCanvasView&, const Element& e) {
                // The zoom button is recognised by its help text, which must equal "Current zoom"
                // in full.
                return firstAlong(
                    e, {kGroup, kGroup, "AXMenuButton"}, "scale menuButton",
                    withText("AXHelp", [](const std::string& help) { return is(help, "Current zoom"); }));
            }));
    });
}

Element XCIBCanvasView::layoutArea() {
    return safely([](const Element& e) -> Element {
        auto areas = e->children("AXLayoutArea");
        // Having no layout area is an ordinary result here and gives null, so callers must test
        // the element before using it.
        return areas && !areas->empty() ? areas->front() : nullptr;
    });
}

}  // namespace Marionet
