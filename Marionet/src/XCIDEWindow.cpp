// The Xcode workspace window: its parts along each release's paths, the inspector toggle and the
// version gates.
#include "Marionet/XCIDEWindow.h"

#include "Queries.h"
#include "XcodeRelease.h"
#include "clock/Clock.h"

namespace Marionet {

namespace {

using detail::kGroup;
using detail::kSplit;
using detail::RolePath;
// The spaces belong to the separator, so a dash without them does not split a title. The search
// moves on by size(), which counts bytes and therefore steps over the whole multi-byte dash.
const std::string kEmDashSeparator = " \u2014 ";

// Whether a description names the window: the title's first or last part around " — ", after a
// last "Edited" is left out.
bool describesTitle(const std::string& description, const std::string& title) {
    // For "App — Main.swift — Edited" the parts are "App", "Main.swift" and "Edited". The last is
    // dropped, so "App" and "Main.swift" both match. With four or more parts, those in the middle
    // never match.
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t at = title.find(kEmDashSeparator, start);
        parts.push_back(title.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + kEmDashSeparator.size();
    }
    if (parts.back() == "Edited") parts.pop_back();
    // Reached with no parts only when the whole title was "Edited"; front() and back() on an empty
    // vector would be undefined.
    if (parts.empty()) return false;
    return description == parts.front() || description == parts.back();
}

Element editorGroupSearch(XCIDEWindow& window, const Element& e) {
    // Paths are tried from the deepest to the shallowest, so a more nested layout is preferred
    // when several paths exist.
    const std::vector<RolePath> paths =
        window.applicationVersionIsGreaterThanOrEqualTo("9.0")
            ? std::vector<RolePath>{{kSplit, kGroup, kSplit, kSplit, kSplit, kGroup},
                                    {kSplit, kGroup, kSplit, kSplit, kGroup},
                                    {kSplit, kGroup, kSplit, kGroup}}
            : std::vector<RolePath>{{kGroup, kSplit, kGroup, kSplit, kSplit, kGroup},
                                    {kGroup, kSplit, kGroup, kSplit, kGroup}};
    std::optional<std::vector<Element>> candidates;
    for (const auto& path : paths) {
        // The assignment is intended. The first path that yields a list is final, even if the list
        // is empty or none of its groups match; shallower paths are then not tried.
        if ((candidates = e->elementsAlongPath(path))) break;
    }
    if (!candidates) throw AXElementError::notFound("editorGroup groups");
    for (const auto& candidate : *candidates) {
        auto description = detail::readableText(candidate, "AXDescription");
        // Several groups may lie on the path, so the one whose description fits the window title
        // is chosen. Groups without a readable description are passed over.
        if (description && describesTitle(*description, window.title())) return candidate;
    }
    throw AXElementError::notFound("editor group");
}

// An accessibility error while looking counts as having no such button. Other exceptions pass
// through to the caller.
bool hasCloseEditorButton(const Element& editor) {
    try {
        auto buttons = editor->elementsAlongPath({kGroup, "AXButton"});
        if (!buttons) return false;
        for (const auto& button : *buttons) {
            if (detail::readableText(button, "AXDescription") == "Close Editor") return true;
        }
    } catch (const plat::ax::AXException&) {
    }
    return false;
}

Element assistantEditorSearch(XCIDEWindow& window, const Element& e) {
    // From 15.0 both paths have one more group after the third split. Each pair must be kept in
    // step with the release test.
    const bool from15 = window.applicationVersionIsGreaterThanOrEqualTo("15.0");
    const RolePath first = from15 ? RolePath{kSplit, kGroup, kSplit, kSplit, kGroup, kSplit, kSplit, kGroup}
                                  : RolePath{kSplit, kGroup, kSplit, kSplit, kSplit, kSplit, kGroup};
    const RolePath second = from15 ? RolePath{kSplit, kGroup, kSplit, kSplit, kGroup, kGroup}
                                   : RolePath{kSplit, kGroup, kSplit, kSplit, kGroup};
    auto found = e->elementsAlongPath(first);
    // Here an empty list also leads to the second path, unlike in editorGroupSearch, where an
    // empty list ends the search. The last element is used below, so the list must not be empty.
    if (!found || found->empty()) found = e->elementsAlongPath(second);
    if (!found || found->empty()) throw AXElementError::notFound("assistantEditor");
    // A refused candidate does not send the search on to the second path.
    if (!hasCloseEditorButton(found->back()))
        throw AXElementError::notFound("assistantEditor.closeEditorButton");
    // The last group on the path is taken as the assistant, and only after its close button has
    // been confirmed.
    return found->back();
}

Element inspectorSearch(XCIDEWindow& window, const Element& e) {
    // The newest release is tested first, and that order matters: 10.1 is also at least 9.0, so
    // with the tests swapped it would get the 9.0 path.
    const RolePath path = window.applicationVersionIsGreaterThanOrEqualTo("10.0") ? RolePath{kSplit, kGroup}
                          : window.applicationVersionIsGreaterThanOrEqualTo("9.0")
                              ? RolePath{kSplit, kSplit, kGroup}
                              : RolePath{kGroup, kSplit, kSplit, kGroup};
    auto groups = e->elementsAlongPath(path);
    if (!groups) throw AXElementError::notFound("inspector groups");
    for (const auto& group : *groups) {
        // Other groups can lie on the same path, so position is not enough and the description
        // must be exactly "inspector".
        if (detail::readableText(group, "AXDescription") == "inspector") return group;
    }
    throw AXElementError::notFound("inspector");
}

}  // namespace

std::shared_ptr<XCTabBar> XCIDEWindow::tabBar() {
    auto self = std::static_pointer_cast<XCIDEWindow>(shared_from_this());
    return detail::lazy(mutex(), tabBar_, [&] {
        return std::make_shared<XCTabBar>(
            detail::partGetter(self, "tabBar", [](XCIDEWindow&, const Element& e) {
                // Only direct children of the window are considered, and the first tab group is
                // used.
                auto tabs = e->children("AXTabGroup");
                if (!tabs || tabs->empty()) throw AXElementError::notFound("tabBar");
                return tabs->front();
            }));
    });
}

std::shared_ptr<XCToolbar> XCIDEWindow::toolbar() {
    auto self = std::static_pointer_cast<XCIDEWindow>(shared_from_this());
    return detail::lazy(mutex(), toolbar_, [&] {
        return std::make_shared<XCToolbar>(
            detail::partGetter(self, "toolbar", [](XCIDEWindow&, const Element& e) {
                auto toolbars = e->children("AXToolbar");
                // A toolbar directly under the window is preferred; one that sits inside a group
                // is looked for only when there is none.
                if (toolbars && !toolbars->empty()) return toolbars->front();
                toolbars = e->elementsAlongPath({kGroup, "AXToolbar"});
                if (toolbars && !toolbars->empty()) return toolbars->front();
                throw AXElementError::notFound("toolbar");
            }));
    });
}

std::shared_ptr<XCEditorGroup> XCIDEWindow::editorGroup() {
    auto self = std::static_pointer_cast<XCIDEWindow>(shared_from_this());
    return detail::lazy(mutex(), editorGroup_, [&] {
        return std::make_shared<XCEditorGroup>(
            detail::partGetter(self, "editorGroup",
                               [](auto& parent, const Element& e) { return editorGroupSearch(parent, e); }));
    });
}

std::shared_ptr<XCEditorGroup> XCIDEWindow::assistantEditor() {
    auto self = std::static_pointer_cast<XCIDEWindow>(shared_from_this());
    return detail::lazy(mutex(), assistantEditor_, [&] {
        return std::make_shared<XCEditorGroup>(detail::partGetter(
            self, "assistantEditor",
            [](auto& parent, const Element& e) { return assistantEditorSearch(parent, e); }));
    });
}

std::shared_ptr<XCInspector> XCIDEWindow::inspector() {
    auto self = std::static_pointer_cast<XCIDEWindow>(shared_from_this());
    return detail::lazy(mutex(), inspector_, [&] {
        return std::make_shared<XCInspector>(detail::partGetter(
            self, "inspector", [](auto& parent, const Element& e) { return inspectorSearch(parent, e); }));
    });
}

namespace {

// Asks for the role merely to force the part to be resolved. The wrapper exists whether or not the
// part is on screen, so testing the pointer would tell nothing.
bool answers(SafeAXElement& part) {
    try {
        part.role();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool XCIDEWindow::hasToolbar() { return answers(*toolbar()); }

bool XCIDEWindow::hasAssistantEditor() { return answers(*assistantEditor()); }

bool XCIDEWindow::hasInspector() {
    try {
        // From 12.0 the inspector counts as open when its element has children. Before that the
        // state is read from the selected toolbar item. Any failed lookup is reported as closed.
        if (applicationVersionIsGreaterThanOrEqualTo("12.0")) return inspector()->isValid();
        return toolbar()->viewGroup()->item(2)->isSelected();
    } catch (const std::exception&) {
        return false;
    }
}

bool XCIDEWindow::openInspector() {
    // The control pressed below is a toggle, so pressing it with the inspector open would close
    // it. The result is true when a press was made; nothing waits for the inspector to appear.
    if (hasInspector()) return false;
    if (applicationVersionIsGreaterThanOrEqualTo("12.0")) {
        toolbar()->toggleInspectorButton()->press();
        return true;
    }
    auto toggle = toolbar()->viewGroup()->item(2);
    // The button may take a moment to appear; a read that keeps failing is left to the press.
    constexpr int kReads = 6;
    // Makes up to 6 reads with a 0.2 second pause between them, so at most 5 pauses, or 1 second
    // of sleeping. The first read that succeeds ends the loop.
    for (int read = 1; read <= kReads; ++read) {
        try {
            toggle->role();
            break;
        } catch (const std::exception&) {
            // No pause follows the last read, as nothing would be read after it.
            if (read < kReads) plat::clock().sleep(0.2);
        }
    }
    // Pressed even when every read failed, so that the caller gets the exception of the press
    // itself rather than a silent false.
    toggle->press();
    return true;
}

void XCIDEWindow::closeInspector() {
    // hasInspector() also answers false when its lookup fails, so in that case nothing is pressed
    // and no error is raised.
    if (!hasInspector()) return;
    if (applicationVersionIsGreaterThanOrEqualTo("12.0"))
        toolbar()->toggleInspectorButton()->press();
    else
        toolbar()->viewGroup()->item(2)->press();
}

bool XCIDEWindow::applicationVersionIsGreaterThanOrEqualTo(std::string_view release) {
    return detail::applicationVersionIsAtLeast(*this, release);
}

bool XCIDEWindow::applicationVersionIsLessThan(std::string_view release) {
    // Defined as the plain opposite of the other test, so for a given version exactly one of the
    // two holds.
    return !applicationVersionIsGreaterThanOrEqualTo(release);
}

}  // namespace Marionet
