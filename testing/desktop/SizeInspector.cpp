/*
 * Plays the part of Xcode's Size tab on a simulated inspector. attach() hooks the tab buttons, a
 * press of the size tab builds a section for the selected outline object from the document's XML,
 * and a press of another hooked tab takes it away. Text written to a field runs the other way,
 * through a number parser into an attribute of that XML element. The button and field handlers
 * hold the inspector weakly, so it works only while the caller keeps the pointer that attach()
 * returns.
 */
#include "testing/desktop/SizeInspector.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/XMLDocument.h"

namespace orvtest::desktop {

using plat::Value;
using plat::ax::Node;

namespace {

// The object identifier of the one row selected in the outline, else nothing.
std::optional<std::string> selectedObjectID(const XcodeReleaseFixture& xcode) {
    auto outline = xcode.outline();
    if (!outline) return std::nullopt;
    const Value selected = outline->get("AXSelectedRows");
    if (!selected.array() || selected.array()->size() != 1) return std::nullopt;
    auto row = selected.array()->front().objectAs<Node>();
    auto field = row ? row->find("AXTextField") : nullptr;
    return field ? field->get("AXIdentifier").stringValue() : std::nullopt;
}

std::optional<plat::XMLNode> elementWithID(const plat::XMLDocument& document, const std::string& id) {
    auto found = document.nodes("//*[@id=" + plat::xpathLiteral(id) + "]");
    if (found.empty()) return std::nullopt;
    return found.front();
}

// As the inspector shows numbers: no fraction digits for whole values.
std::string shownNumber(const std::optional<std::string>& attribute) {
    if (!attribute) return "";
    char* end = nullptr;
    const double v = std::strtod(attribute->c_str(), &end);
    if (end == attribute->c_str()) return "";
    char buffer[64];
    // %g drops trailing zeros and keeps six significant digits: "20.0" shows as 20 and "12.50" as
    // 12.5. Text that doesn't start with a number has already given an empty string.
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// What the inspector reads from a typed text: either separator, grouping left out.
std::optional<double> typedNumber(const std::string& text) {
    std::string kept;
    for (char c : text) {
        if (c == ',') c = '.';
        // Characters other than digits, the separator and the minus sign are dropped, so "12 pt"
        // is read as 12 and "12,5" as 12.5.
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') kept += c;
    }
    // "1.024" typed as a grouped "1,024" reads back as a fraction, as the field would take it.
    char* end = nullptr;
    const double v = std::strtod(kept.c_str(), &end);
    // The whole kept text must be one number. "1,024.5" becomes "1.024.5", where strtod stops at
    // the second point, so it gives nothing, as does a lone minus sign.
    if (kept.empty() || end != kept.c_str() + kept.size()) return std::nullopt;
    return v;
}

std::string capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

std::shared_ptr<SizeInspector> SizeInspector::attach(XcodeReleaseFixture& xcode,
                                                     const std::shared_ptr<InterfaceBuilderDocument>& document) {
    auto inspector = std::make_shared<SizeInspector>();
    inspector->xcode_ = xcode;
    inspector->document_ = document;
    std::weak_ptr<SizeInspector> weak = inspector;
    auto tabs = xcode.inspector->find("AXRadioGroup");
    std::weak_ptr<Node> weakTabs = tabs;
    const JournalPtr journal = xcode.journal;
    for (const auto& tab : tabs->children()) {
        const std::string description = tab->get("AXDescription").stringValue().value_or("");
        // The Attributes inspector's own press lays out its tab, removing these sections.
        if (description == "Attributes Inspector") continue;
        // The group owns the buttons that own these handlers, so a strong pointer to it would form
        // a cycle. Selection and journal entry still happen when the inspector is gone.
        tab->addAction("AXPress", [weak, weakTabs, journal, description](Node& pressed) {
            if (auto group = weakTabs.lock())
                for (const auto& b : group->children()) b->set("AXValue", b.get() == &pressed ? 1 : 0);
            note(journal, "select " + description);
            auto self = weak.lock();
            if (!self) return;
            if (description == "Size Inspector") self->show();
            else self->hide();
        });
    }
    return inspector;
}

NodePtr SizeInspector::field(const NodePtr& section, const std::string& name, const std::string& text) {
    auto made = section->addChild("AXTextField", {{"AXDescription", name}, {"AXEnabled", true}});
    made->set("AXValue", text, true)->set("AXFocused", false, true)->addAction("AXConfirm");
    // Taken once, when the field is made: later writes go to the object shown then, even if the
    // outline's selection has moved on.
    const auto id = selectedObjectID(xcode_).value_or("");
    std::weak_ptr<SizeInspector> weak = shared_from_this();
    const JournalPtr journal = xcode_.journal;
    // Installed after the starting value is set, so showing the tab journals nothing. The text is
    // stored and journalled before write() parses it, and so is kept even when it is no number.
    made->onSet("AXValue", [weak, journal, id, name](Node& n, const Value& v) {
        n.set("AXValue", v);
        const std::string typed = v.stringValue().value_or("");
        note(journal, "type " + name + " " + typed);
        if (auto self = weak.lock()) self->write(id, name, typed);
    });
    return made;
}

void SizeInspector::write(const std::string& id, const std::string& name, const std::string& text) {
    auto document = document_.lock();
    auto number = typedNumber(text);
    // Text that is no number, or an object no longer in the document, leaves the document
    // untouched.
    if (!document || !number) return;
    auto element = elementWithID(*document->document(), id);
    if (!element) return;
    char buffer[64];
    // One fraction digit is stored: 20 becomes "20.0" and 12.34 becomes "12.3".
    std::snprintf(buffer, sizeof buffer, "%.1f", *number);
    if (name == "Constant") {
        element->setAttribute("constant", buffer);
    } else {
        // A view without a frame gets a new rect here; the key is what the next write finds it by.
        auto frames = element->nodes("rect[@key='frame']");
        auto rect = frames.empty() ? element->addChild("rect") : frames.front();
        rect.setAttribute("key", "frame");
        const std::string attribute = name == "X" ? "x" : name == "Y" ? "y" : name == "Width" ? "width" : "height";
        rect.setAttribute(attribute, buffer);
    }
    document->touch();
}

void SizeInspector::show() {
    hide();
    auto document = document_.lock();
    auto id = selectedObjectID(xcode_);
    auto area = xcode_.inspector->find("AXScrollArea");
    std::optional<plat::XMLNode> element;
    if (document && id) element = elementWithID(*document->document(), *id);
    // Set even when nothing is found to show: shown() tells that the tab is active, and hide()
    // does nothing while this is false.
    shown_ = true;
    // Listed first, so that a section of another tab with the same title comes after this tab's.
    if (element && element->name() == "constraint") {
        const std::string attribute = capitalized(element->attribute("firstAttribute").value_or("Size"));
        constraintSection = area->insertChild(0, Node::make("AXGroup", {{"AXTitle", attribute + " Constraint"}}));
        constant = field(constraintSection, "Constant", shownNumber(element->attribute("constant")));
        constraintSection->set("AXChildrenInNavigationOrder", plat::Array{constant});
    } else if (element) {
        std::optional<plat::XMLNode> frame;
        if (auto frames = element->nodes("rect[@key='frame']"); !frames.empty()) frame = frames.front();
        const auto shown = [&](const char* attribute) {
            return shownNumber(frame ? frame->attribute(attribute) : std::nullopt);
        };
        viewSection = area->insertChild(0, Node::make("AXGroup", {{"AXTitle", "View"}}));
        x = field(viewSection, "X", shown("x"));
        y = field(viewSection, "Y", shown("y"));
        width = field(viewSection, "Width", shown("width"));
        height = field(viewSection, "Height", shown("height"));
        viewSection->set("AXChildrenInNavigationOrder", plat::Array{x, y, width, height});
    }
}

void SizeInspector::hide() {
    if (!shown_) return;
    shown_ = false;
    for (auto* section : {&viewSection, &constraintSection}) {
        // Another tab's press may have removed the section already, so it is detached only while
        // alive; the pointer is cleared either way.
        if (*section && (*section)->isAlive()) (*section)->removeFromParent();
        section->reset();
    }
    x = y = width = height = constant = nullptr;
}

}  // namespace orvtest::desktop
