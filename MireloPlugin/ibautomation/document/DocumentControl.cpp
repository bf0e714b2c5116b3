// The document's operations that drive Xcode's own interface: the canvas, Edit > Undo, the
// initial view controller, outline rows, the previous-files history and opening a text file.
#include <algorithm>
#include <cctype>

#include "Marionet/XCApplication.h"
#include "Marionet/XCEditorGroup.h"
#include "Marionet/XCIDEWindow.h"
#include "Marionet/XCInspector.h"
#include "Marionet/XCMenu.h"
#include "clock/Clock.h"
#include "foundation/Log.h"
#include "ibarchive/xcodeproject/XcodeProjectExtensions.h"
#include "ibautomation/AXIBDocument.h"
#include "ibautomation/AXIDEService.h"
#include "ibautomation/RetryLoop.h"
#include "ibautomation/document/XcodeSteps.h"
#include "xcodeproj/PbxDocument.h"

namespace mirelo {

namespace {

// The attribute that carries a canvas layout item's label.
constexpr const char* kLayoutItemLabelAttribute = "AXDescription";

// The project reader's types that hold text.
constexpr int kTextFileTypes = plat::xcode::FileType::SourceCodeSwift | plat::xcode::FileType::SourceCodeObjC |
                               plat::xcode::FileType::SourceCodeHeader |
                               plat::xcode::FileType::SourceCodeObjCPlusPlus |
                               plat::xcode::FileType::SourceCodeCPlusPlus | plat::xcode::FileType::Text;

// The title a row's text field carries (the object's label or kind); empty when it cannot be read.
std::string outlineRowTitle(Marionet::XCIBOutlineRow& row) {
    // A row whose text cannot be read must not end a search over the whole outline; it just fails
    // to match the title looked for.
    try {
        return row.textField()->title();
    } catch (const std::exception&) {
        return {};
    }
}

// Used to put a row's own text back over a temporary label. The steps around it matter more than
// the text, so a failure here does not reach the caller.
void setRowTextIgnoringFailure(Marionet::XCIBOutlineRow& row, const std::string& text) {
    try {
        row.textField()->setValue(text, false);
    } catch (const std::exception&) {
    }
}

// The first text file of the project, in the order its file references are written.
std::optional<std::string> firstTextFileOfProject(const std::string& projectPath) {
    plat::xcode::XCProjectPtr project;
    try {
        // Any failure to open the project is reported as projectNotFound, whereas a project that
        // opens but holds no suitable file gives nullopt.
        project = plat::xcode::XCProject::open(projectPath);
    } catch (const std::exception&) {
        throw AXIBDocumentError(AXIBDocumentError::Case::projectNotFound);
    }
    const auto& doc = project->document();
    const auto objects = doc.objects();
    for (std::size_t i = 0; i < doc.count(objects); ++i) {
        const auto isa = doc.stringFor(doc.item(objects, i), "isa");
        if (!isa || *isa != "PBXFileReference") continue;
        auto file = project->fileWithKey(std::string(doc.string(doc.keyAt(objects, i))));
        // The types are bit flags, so one mask test covers all the accepted kinds.
        if (!file || !(file->type() & kTextFileTypes)) continue;
        // A reference whose full path cannot be worked out is passed over and the search goes on
        // with the next one.
        if (auto path = fullPath(*file)) return path;
    }
    return std::nullopt;
}

// Accepts a title that ends in one of the two extensions or has the extension followed by a space,
// as in "Main.storyboard (Base)". The trailing space keeps a longer extension that merely starts
// the same way from matching.
bool namesAnInterfaceBuilderFile(const std::string& title) {
    auto endsWith = [&](const std::string& end) {
        return title.size() >= end.size() && title.compare(title.size() - end.size(), end.size(), end) == 0;
    };
    std::string lower = title;
    // The parameter is an unsigned char because tolower is undefined for negative values, which
    // the bytes of non-ASCII titles can be.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return endsWith(".xib") || endsWith(".storyboard") || lower.find(".xib ") != std::string::npos ||
           lower.find(".storyboard ") != std::string::npos;
}

}  // namespace

// Walks the layout area's descendants with an explicit stack instead of recursion. The layout area
// itself is not compared, only what lies below it. A false result means that no match was seen,
// which includes the case where a read threw halfway, so it does not prove that the item is
// absent.
bool AXIBDocument::canvasHasItem(const std::string& label) {
    try {
        const auto canvas = ideService->hostWindow->editorGroup()->canvas();
        const Marionet::Element layoutArea = canvas->layoutArea();
        if (!layoutArea) return false;
        std::vector<Marionet::Element> pending{layoutArea};
        // Bounded by the elements the canvas has; each is visited once, as a tree.
        while (!pending.empty()) {
            const Marionet::Element element = pending.back();
            pending.pop_back();
            const auto children = element->children();
            if (!children) continue;
            for (const auto& child : *children) {
                if (!child) continue;
                // The label counts only on an element with the layout item role; other elements
                // are still searched for items nested inside them.
                if (child->role() == std::optional<std::string>("AXLayoutItem") &&
                    child->attribute(kLayoutItemLabelAttribute).stringValue() == std::optional<std::string>(label))
                    return true;
                pending.push_back(child);
            }
        }
    } catch (const std::exception& e) {
        plat::log("canvasHasItem: " + describeError(e));
    }
    return false;
}

// Presses Undo once and does not tell the caller whether that worked. Callers that have to know
// the outcome need a press that lets the error through, as the pasteboard route's pressUndo does.
void AXIBDocument::undo() {
    auto& window = *ideService->hostWindow;
    activateXcode(window);
    try {
        window.app()->menu()->menuItem(Marionet::MenuName::edit)->menu()->menuItem(Marionet::MenuStartingWith::undo)->press();
    } catch (const std::exception&) {
    }
}

// Finds a scene by the title of one of its level 1 rows, selects that scene, and presses the
// inspector's checkbox. The title is expected to be a temporary unique label, and the label
// argument is the text written back over it at the end. Throws noItems when no row matches; errors
// from the inspector steps pass through to the caller.
void AXIBDocument::markInitialViewController(const std::string& title, const std::string& label) {
    auto& window = *ideService->hostWindow;
    auto outline = window.editorGroup()->outline();
    auto inspector = window.inspector();
    plat::log("Getting rows");
    const auto rows = outline->rows();
    std::shared_ptr<Marionet::XCIBOutlineRow> scene, matched;
    for (const auto& row : rows) {
        const auto level = row->disclosureLevel();
        if (level == 0) {
            // The outline lists a scene's row before the rows inside it, so the last level 0 row
            // seen is the parent of any level 1 row that follows.
            scene = row;
        } else if (level == 1 && outlineRowTitle(*row) == title) {
            if (!scene) throw AXIBDocumentError(AXIBDocumentError::Case::noItems);
            matched = row;
            break;
        }
    }
    if (!matched) throw AXIBDocumentError(AXIBDocumentError::Case::noItems);
    plat::log("Select Scene");
    // The scene's row is selected, not the matched row inside it, which served only to identify
    // the scene.
    outline->selectRows(std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>>{scene});
    raiseXcodeWindow(window);
    plat::log("Get \"Initial View Controller\" checkbox");
    raiseXcodeWindow(window);
    // The checkbox is in the attributes inspector, so that tab is opened first; otherwise the
    // button looked up next might not be showing.
    inspector->radioGroup()->item(Marionet::XCInspectorRadioButton::attributes)->press();
    auto checkbox = inspector->group(Marionet::InspectorGroupEqualTo::viewController)->button("Is Initial View Controller");
    plat::log("Waiting Initial Checkbox to appear");
    // The inspector fills in after the selection and tab change, so the press has to wait for the
    // checkbox.
    checkbox->waitToAppear(2.0);
    plat::log("Checkbox Press");
    raiseXcodeWindow(window);
    checkbox->press();
    // Set only after the press has returned, so that a caller rolling back can tell whether this
    // method added a step to undo.
    initialCheckboxPressed_ = true;
    // Comes last, once the scene is marked; a failure to restore the text does not count as a
    // failure to mark it.
    setRowTextIgnoringFailure(*matched, label);
}

// Finds the row carrying the temporary title at level 0 or 1, writes its own text back, then walks
// down by position to the row that was selected. Positions are used for the descent because only
// one row on the path carries the label.
void AXIBDocument::selectRow(const std::string& title, const std::string& label,
                             const std::vector<std::size_t>& indexPath) {
    auto outline = ideService->hostWindow->editorGroup()->outline();
    plat::log("Getting rows");
    const auto rows = outline->rows();
    std::shared_ptr<Marionet::XCIBOutlineRow> row;
    std::int64_t level = 0;
    for (const auto& candidate : rows) {
        // Kept after the loop, since the matched row's level decides how many entries of the path
        // are still to be walked.
        level = candidate->disclosureLevel();
        if ((level == 0 || level == 1) && outlineRowTitle(*candidate) == title) {
            row = candidate;
            break;
        }
    }
    if (!row) throw AXIBDocumentError(AXIBDocumentError::Case::noItems);
    // Done before the descent, so the temporary label is replaced even if a position further down
    // no longer exists.
    setRowTextIgnoringFailure(*row, label);
    // The path runs from the selected row up; the entries below the matched row's level lead down.
    const std::int64_t below = std::max<std::int64_t>(0, std::int64_t(indexPath.size()) - level);
    for (std::int64_t n = below; n >= 1; --n) {
        // A collapsed row is opened before its children are read, as the next position is an index
        // into the disclosed rows.
        if (!row->isDisclosing()) row->setDisclosing(true);
        const auto disclosed = row->disclosedRows();
        const std::size_t position = indexPath[std::size_t(n - 1)];
        if (position >= disclosed.size()) throw AXIBDocumentError(AXIBDocumentError::Case::selectedRowNotFound);
        row = disclosed[position];
    }
    plat::log("Select Row");
    outline->selectRows(std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>>{row});
}

// Opens the previous-files menu, reads the title of its first entry, and closes the menu again. A
// disabled menu item, a menu that does not show up and an entry without a title all give false.
// Errors from finding, checking or pressing the menu item are passed on.
bool AXIBDocument::previousFileIsIBDocument() {
    auto& window = *ideService->hostWindow;
    auto item = window.app()
                    ->menu()
                    ->menuItem(Marionet::MenuName::view)
                    ->menu()
                    ->menuItem(Marionet::MenuName::standardEditor)
                    ->menu()
                    ->menuItem(Marionet::MenuStartingWith::showPrevious);
    raiseXcodeWindow(window);
    plat::log("Getting Previous Files History menu item");
    if (!item->isEnabled()) {
        plat::log("Menu disabled");
        return false;
    }
    plat::log("Menu enabled: opening");
    item->press();
    // From the press on a menu may be open in Xcode, so each return below calls this first. Its
    // own failure is ignored because the answer no longer depends on it.
    auto cancelItem = [&] {
        try {
            item->cancel();
        } catch (const std::exception&) {
        }
    };
    plat::clock().sleep(0.1);
    plat::log("Looking for the menu");
    Marionet::Element menu;
    try {
        auto editor = window.editorGroup();
        menu = loop(2.0, [&]() -> std::optional<Marionet::Element> {
            // The menu appears inside the editor area some time after the press, so an empty
            // result means look again until the loop gives up.
            return editor->safely([](const Marionet::Element& area) -> std::optional<Marionet::Element> {
                auto found = area->elementsAlongPath({"AXGroup", "AXButton", "AXMenu"});
                if (!found || found->empty()) return std::nullopt;
                return found->front();
            });
        });
    } catch (const std::exception&) {
    }
    // The menu may still be null here, because a loop that gave up was caught above.
    plat::log("Getting items history menu items from " + (menu ? menu->description() : std::string("nil")));
    std::optional<std::vector<Marionet::Element>> entries;
    try {
        if (menu) entries = menu->children();
    } catch (const std::exception&) {
    }
    if (!entries || entries->empty()) {
        plat::log("Couldn't get children");
        cancelItem();
        return false;
    }
    std::optional<std::string> title;
    try {
        // The title is copied out while the menu is still open; after the cancel only the string
        // is needed.
        title = entries->front()->attribute("AXTitle").stringValue();
    } catch (const std::exception&) {
    }
    if (!title) {
        plat::log("Couldn't last item title");
        cancelItem();
        return false;
    }
    plat::log("Last open file: " + *title);
    cancelItem();
    return namesAnInterfaceBuilderFile(*title);
}

// Opens the project's first text file in Xcode and returns once the window reports it as its
// document. The result is the window's own document text, not the path that was asked for. A
// missing project and a project without a text file both throw projectNotFound.
std::string AXIBDocument::openAnyTextFile() {
    auto& window = *ideService->hostWindow;
    const auto projectPath = ideService->projectPath();
    if (!projectPath) {
        plat::log("Project not found");
        throw AXIBDocumentError(AXIBDocumentError::Case::projectNotFound);
    }
    const auto path = firstTextFileOfProject(*projectPath);
    plat::log("anyTextFile: " + path.value_or("nil"));
    if (!path) throw AXIBDocumentError(AXIBDocumentError::Case::projectNotFound);
    openFileWithXcode(window, *path);
    const plat::URL wanted = fileURLForPath(*path);
    return loop(4.0, [&]() -> std::optional<std::string> {
        auto text = window.document();
        // The window's text is parsed and compared as a URL, since the path from the project is
        // not in URL form. Until the two agree the window may still show the earlier document.
        if (!text || plat::URL::fromString(*text) != std::optional<plat::URL>(wanted)) return std::nullopt;
        return *text;
    });
}

// Takes identifiers with the selected row first and its ancestors after it, and searches from the
// outermost inwards. When the selected row itself is gone, the deepest ancestor that could be
// found is selected instead.
void AXIBDocument::restoreSelection(const std::vector<std::string>& identifierPath) {
    std::string listed;
    for (const auto& id : identifierPath) listed += (listed.empty() ? "" : ", ") + id;
    plat::log("Restoring selection with path [" + listed + "]");
    auto outline = ideService->hostWindow->editorGroup()->outline();
    plat::log("Getting rows");
    auto rows = outline->rows();
    std::shared_ptr<Marionet::XCIBOutlineRow> found;
    for (auto id = identifierPath.rbegin(); id != identifierPath.rend(); ++id) {
        plat::log("Looking for id " + *id);
        auto match = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row->identifier() == *id; });
        // An identifier that is missing does not end the search; the next one is looked for among
        // the same rows. For the path {label, view, scene} with view gone, label is sought
        // directly under scene, and if that fails too, scene is selected.
        if (match == rows.end()) continue;
        plat::log(*id + " found!");
        found = *match;
        if (!found->isDisclosing()) {
            plat::log("Disclosing!");
            found->setDisclosing(true);
        }
        // Narrows the search to the children of the row just found, which is why that row had to
        // be opened first.
        rows = found->disclosedRows();
    }
    if (!found) {
        plat::log("Row not found");
        return;
    }
    plat::log("Select Row");
    outline->selectRows(std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>>{found});
}

}  // namespace mirelo
