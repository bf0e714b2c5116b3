/*
 * Parses an Interface Builder file into an XML tree and ties it to a simulated Xcode window, so
 * that writes to accessibility elements become edits of that tree. Opening wires up callbacks for
 * saving, renaming and setting an identifier; each holds the document weakly and leaves the tree
 * alone once the document is gone. Edits touch only the tree and raise the unsaved flag, and
 * pressing Save is what writes the file. The outline is fed by a callback that reads whichever
 * tree is current.
 */
#include "testing/desktop/InterfaceBuilderFixtures.h"

#include <functional>

#include "testing/desktop/SizeInspector.h"

namespace orvtest::desktop {

using plat::Value;
using plat::ax::Node;

namespace {

// Elements carrying an "id" below `element`, nearest first: the objects the outline shows there.
void collectIdentifiedElements(const plat::XMLNode& element, std::vector<plat::XMLNode>& out) {
    // Descent stops at an element with an id, so what lies deeper is left to the caller's next
    // level. With a controller "a" holding a view "b", the search from their scene yields only
    // "a"; "b" turns up when the search starts from "a".
    for (const auto& child : element.elements()) {
        if (child.attribute("id")) out.push_back(child);
        else collectIdentifiedElements(child, out);
    }
}

}  // namespace

// Recurses once per identified descendant level, so elements without an id vanish from the outline
// while their identified children move up to the nearest identified ancestor. A leaf has no rows
// and so is not disclosing.
XcodeReleaseFixture::OutlineRowSpec InterfaceBuilderDocument::rowsBelow(const plat::XMLNode& element) const {
    XcodeReleaseFixture::OutlineRowSpec spec;
    spec.identifier = element.attribute("id").value_or("");
    spec.name = element.attribute("userLabel").value_or(element.name());
    std::vector<plat::XMLNode> children;
    collectIdentifiedElements(element, children);
    for (const auto& child : children) spec.rows.push_back(rowsBelow(child));
    spec.disclosing = !spec.rows.empty();
    return spec;
}

std::shared_ptr<InterfaceBuilderDocument> InterfaceBuilderDocument::open(XcodeReleaseFixture& xcode,
                                                                         const std::string& path) {
    auto doc = std::make_shared<InterfaceBuilderDocument>();
    doc->path_ = path;
    doc->url_ = "file://" + path;
    doc->document_ = plat::XMLDocument::read(path);
    xcode.documentURL = doc->url_;
    xcode.window->set("AXDocument", doc->url_);
    // The handlers below are stored in nodes that the document itself holds; capturing a shared
    // pointer in them would form a cycle and keep the document alive for good.
    std::weak_ptr<InterfaceBuilderDocument> weak = doc;
    const JournalPtr journal = xcode.journal;

    // Copied after documentURL is set, so the copy carries the URL, and before showRows, which
    // works through this copy.
    doc->xcode_ = xcode;
    doc->showRows();

    auto fileMenu = xcode.menuBar->find("AXMenuBarItem", "AXTitle", Value("File"))->find("AXMenu");
    doc->saveItem = fileMenu->find("AXMenuItem", "AXTitle", Value("Save"));
    // The press is journalled even when there is nothing to save. The flag is cleared after the
    // write, so a write that throws leaves the document unsaved and the count unchanged.
    doc->saveItem->addAction("AXPress", [weak, journal](Node&) {
        note(journal, "press Save");
        auto self = weak.lock();
        if (!self || !self->unsaved_) return;
        self->document_->writeAtomically(self->path_);
        ++self->saves_;
        self->setUnsaved(false);
    });
    doc->revertItem = fileMenu->addChild("AXMenuItem", {{"AXTitle", "Revert\u2026"}, {"AXEnabled", false}});
    doc->revertItem->addAction("AXPress", [journal](Node&) { note(journal, "press Revert\u2026"); });
    doc->revertItem->addAction("AXCancel");

    // The Identity inspector's accessibility section, in the inspector's scroll area.
    auto area = xcode.inspector->find("AXScrollArea");
    doc->accessibilitySection = area->addChild("AXGroup", {{"AXTitle", "Accessibility"}});
    doc->accessibilityIdentifierField =
        doc->accessibilitySection->addChild("AXTextField", {{"AXDescription", "Accessibility Identifier"},
                                                            {"AXEnabled", true}});
    doc->accessibilityIdentifierField->set("AXValue", "", true)->set("AXFocused", false, true)->addAction("AXConfirm");
    doc->accessibilitySection->set("AXChildrenInNavigationOrder", plat::Array{doc->accessibilityIdentifierField});
    std::weak_ptr<Node> outlineArea = xcode.outlineArea;
    // The field keeps the new value in every case, but the tree changes only when exactly one row
    // is selected and its text field has an identifier.
    doc->accessibilityIdentifierField->onSet("AXValue", [weak, journal, outlineArea](Node& n, const Value& v) {
        n.set("AXValue", v);
        auto self = weak.lock();
        auto area = outlineArea.lock();
        auto outline = area ? area->find("AXOutline") : nullptr;
        if (!self || !outline) return;
        const Value selected = outline->get("AXSelectedRows");
        if (!selected.array() || selected.array()->size() != 1) return;
        auto row = selected.array()->front().objectAs<Node>();
        auto field = row ? row->find("AXTextField") : nullptr;
        auto id = field ? field->get("AXIdentifier").stringValue() : std::nullopt;
        if (!id) return;
        const std::string identifier = v.stringValue().value_or("");
        note(journal, "accessibility identifier " + *id + " " + identifier);
        auto found = self->document_->nodes("//*[@id=" + plat::xpathLiteral(*id) + "]");
        if (found.empty()) return;
        // An existing configuration element is reused, so writing the identifier twice changes one
        // element instead of adding a second.
        auto existing = found.front().nodes("accessibility[@key='accessibilityConfiguration']");
        auto element = existing.empty() ? found.front().addChild("accessibility") : existing.front();
        element.setAttribute("key", "accessibilityConfiguration");
        element.setAttribute("identifier", identifier);
        self->setUnsaved(true);
    });

    doc->horizontalScrollBar = scrollBar(xcode.canvas, Orientation::horizontal, {300, 760, 700, 15}, 350.0, 0.25);
    doc->verticalScrollBar = scrollBar(xcode.canvas, Orientation::vertical, {985, 100, 15, 650}, 325.0, 0.5);
    // Must follow the creation of both menu items, since setUnsaved writes their enabled state.
    doc->setUnsaved(false);
    doc->sizeInspector = SizeInspector::attach(xcode, doc);
    return doc;
}

void InterfaceBuilderDocument::touch() { setUnsaved(true); }

// Reading comes first: if parsing throws, the old tree, flag and rows stay as they were. Success
// installs a new tree, so a pointer obtained earlier from document() still refers to the old one.
void InterfaceBuilderDocument::reload() {
    document_ = plat::XMLDocument::read(path_);
    setUnsaved(false);
    showRows();
}

// Uses shared_from_this, so the document must already be owned by a shared pointer.
void InterfaceBuilderDocument::showRows() {
    std::weak_ptr<InterfaceBuilderDocument> weak = shared_from_this();
    const JournalPtr journal = xcode_.journal;
    xcode_.setOutlineRows(
        [weak] {
            std::vector<XcodeReleaseFixture::OutlineRowSpec> rows;
            auto self = weak.lock();
            if (!self) return rows;
            std::vector<plat::XMLNode> top;
            // The search starts below the root element, which therefore never gets a row of its
            // own.
            collectIdentifiedElements(self->document_->rootElement(), top);
            for (const auto& element : top) rows.push_back(self->rowsBelow(element));
            return rows;
        },
        [weak, journal](const std::string& id, const std::string& name) {
            auto self = weak.lock();
            if (!self) return;
            note(journal, "rename " + id + " " + name);
            auto found = self->document_->nodes("//*[@id=" + plat::xpathLiteral(id) + "]");
            if (found.empty()) return;
            found.front().setAttribute("userLabel", name);
            self->setUnsaved(true);
        });
}

void InterfaceBuilderDocument::setUnsaved(bool unsaved) {
    unsaved_ = unsaved;
    saveItem->set("AXEnabled", unsaved);
    revertItem->set("AXEnabled", unsaved);
}

}  // namespace orvtest::desktop
