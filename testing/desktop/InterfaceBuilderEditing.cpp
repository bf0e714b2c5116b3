/*
 * Plays the part of Xcode's storyboard editor for tests: menu items get press handlers that close,
 * open, copy, paste, delete and undo. The editor handles closing and opening of documents and the
 * file history, with refusals and delays that a test can set. The storyboard keeps the scenes, the
 * initial controller and a stack of snapshots behind a mutex, and redraws the outline and the
 * canvas from them after a change of scenes. What is selected is not stored here but read back
 * from the outline's rows. The editor has to be attached first, since opening a storyboard adds
 * handlers to its items.
 */
#include "testing/desktop/InterfaceBuilderEditing.h"

#include <algorithm>
#include <functional>

#include "clock/Clock.h"
#include "ui/Pasteboard.h"
#include "ui/Workspace.h"

namespace orvtest::desktop {

using plat::Value;
using plat::ax::Node;

namespace {

// Null when the menu bar has no such menu or the menu no such item. The title has to match
// exactly.
NodePtr menuItemOf(const XcodeReleaseFixture& xcode, const std::string& menu, const std::string& title) {
    auto bar = xcode.menuBar->find("AXMenuBarItem", "AXTitle", Value(menu));
    return bar ? bar->find("AXMenuItem", "AXTitle", Value(title)) : nullptr;
}

// Handlers ask this themselves, so pressing a disabled item has no effect.
bool enabled(const Node& item) { return item.get("AXEnabled") == Value(true); }

// Runs now, or after the delay on the current clock.
void afterDelay(double delay, std::function<void()> fn) {
    // With no delay the effect is complete when the press returns. With one, it waits until the
    // current clock reaches that time.
    if (delay <= 0) fn();
    else plat::clock().schedule(delay, std::move(fn));
}

// Copies an object and its descendants into row specs, depth first. A row is disclosed exactly
// when it has children, so the whole tree starts expanded.
XcodeReleaseFixture::OutlineRowSpec objectRow(const IBSceneObject& object) {
    XcodeReleaseFixture::OutlineRowSpec row;
    row.name = object.shownName();
    row.title = row.name;
    row.identifier = object.id;
    for (const auto& child : object.children) row.rows.push_back(objectRow(child));
    row.disclosing = !row.rows.empty();
    return row;
}

// Looks at the object itself before its children, depth first. The result points into the caller's
// tree, so it must not be kept past a change of the scenes or the release of the lock that guards
// them.
const IBSceneObject* findObject(const IBSceneObject& object, const std::string& id) {
    if (object.id == id) return &object;
    for (const auto& child : object.children)
        if (auto found = findObject(child, id)) return found;
    return nullptr;
}

IBSceneObject* findObject(IBSceneObject& object, const std::string& id) {
    // Casting const away is sound here because the argument was not const to begin with; it lets
    // both forms share one search.
    return const_cast<IBSceneObject*>(findObject(static_cast<const IBSceneObject&>(object), id));
}

// Nests the layout items as the objects are nested. Frames are taken as stored, without adding the
// parent's origin.
void addLayoutItems(const NodePtr& parent, const IBSceneObject& object) {
    for (const auto& child : object.children) {
        auto item = parent->addChild("AXLayoutItem",
                                     {{"AXIdentifier", child.id}, {"AXDescription", child.shownName()}});
        item->setFrame(child.frame);
        addLayoutItems(item, child);
    }
}

}  // namespace

std::shared_ptr<InterfaceBuilderEditor> InterfaceBuilderEditor::attach(XcodeReleaseFixture& xcode) {
    auto editor = std::make_shared<InterfaceBuilderEditor>();
    editor->xcode_ = xcode;
    editor->executable_ = xcode.executablePath;
    editor->documentAfterClose = "file://" + xcode.bundlePath + "/../ViewController.swift";
    // The handlers live in menu items and in the shared workspace, so they hold the editor weakly.
    // A strong reference would keep it alive with them, and the destructor that withdraws the
    // opener would not run.
    std::weak_ptr<InterfaceBuilderEditor> weak = editor;
    const JournalPtr journal = xcode.journal;
    std::weak_ptr<Node> window = xcode.window;

    // The fixture's File menu must already hold an item with exactly this title, curly quotes
    // included.
    editor->closeItem = menuItemOf(xcode, "File", "Close \u201CMain.storyboard\u201D");
    editor->closeItem->addAction("AXPress", [weak, journal, window](Node& item) {
        auto self = weak.lock();
        if (!self || !enabled(item)) return;
        // A refused press uses up one refusal and leaves no trace in the journal or in the count:
        // with closeRefusals at 2, the third press is the first to close.
        if (self->closeRefusals > 0) {
            --self->closeRefusals;
            return;
        }
        // Counted when the press is accepted. The journal entry and the new AXDocument follow
        // after closeDelay, so the count can run ahead of the window.
        ++self->closes;
        afterDelay(self->closeDelay, [weak, journal, window] {
            // Locked again because the editor or the window may be gone by the time the delay is
            // over. documentAfterClose is also read at that point, so a value set during the delay
            // still counts.
            auto s = weak.lock();
            auto w = window.lock();
            if (!s || !w) return;
            note(journal, "close " + w->get("AXDocument").stringValue().value_or(""));
            w->set("AXDocument", s->documentAfterClose);
        });
    });

    // Registered under the Xcode executable's path. The result tells whether the request was
    // taken, not whether the document is shown yet: with an openDelay it returns true before
    // anything has changed.
    plat::Workspace::shared().setOpener(editor->executable_, [weak, journal, window](const std::vector<std::string>& urls) {
        auto self = weak.lock();
        if (!self) return true;
        if (self->openRefusals > 0) {
            --self->openRefusals;
            return false;
        }
        for (const auto& url : urls) {
            afterDelay(self->openDelay, [weak, journal, window, url] {
                auto s = weak.lock();
                auto w = window.lock();
                if (!s || !w) return;
                note(journal, "open " + url);
                s->opened.push_back(url);
                // Xcode names the window's document once its editor shows it, outline rows and
                // all: whoever waits for the name then finds the reopened document's rows.
                if (s->onOpen) s->onOpen(url);
                w->set("AXDocument", url);
            });
        }
        return true;
    });

    // View › Standard Editor › Show Previous File History, and the history button of the jump bar.
    auto viewMenu = xcode.menuBar->find("AXMenuBarItem", "AXTitle", Value("View"))->find("AXMenu");
    auto standardEditor = viewMenu->addChild("AXMenuItem", {{"AXTitle", "Standard Editor"}, {"AXEnabled", true}});
    editor->showPreviousItem = menu(standardEditor, {"Show Previous File History"}, journal)
                                   ->find("AXMenuItem", "AXTitle", Value("Show Previous File History"));
    editor->historyButton = button(xcode.jumpBar, "Previous Files", {});
    // The press builds the history menu under the jump bar's button from the titles set at that
    // time. An earlier menu is removed first, so two presses leave one menu.
    editor->showPreviousItem->addAction("AXPress", [weak, journal](Node& item) {
        auto self = weak.lock();
        if (!self || !enabled(item)) return;
        note(journal, "history");
        if (auto old = self->historyButton->find("AXMenu")) old->removeFromParent();
        auto m = self->historyButton->addChild("AXMenu");
        for (const auto& title : self->history_) m->addChild("AXMenuItem", {{"AXTitle", title}, {"AXEnabled", true}});
    });
    // Cancelling is journalled even when no menu is open.
    editor->showPreviousItem->addAction("AXCancel", [weak, journal](Node&) {
        auto self = weak.lock();
        if (!self) return;
        note(journal, "cancel history");
        if (auto old = self->historyButton->find("AXMenu")) old->removeFromParent();
    });
    // Has to follow the creation of showPreviousItem, whose enabled state it sets. With no titles
    // the item starts disabled.
    editor->setHistory({});

    auto selection = xcode.editorGroup->addChild("AXGroup")->addChild("AXList");
    editor->selectionPopUp = selection->addChild("AXPopUpButton", {{"AXValue", "View Controller"}});

    editor->undoItem = menuItemOf(xcode, "Edit", "Undo");
    editor->copyItem = menuItemOf(xcode, "Edit", "Copy");
    editor->pasteItem = menuItemOf(xcode, "Edit", "Paste");
    editor->deleteItem = menuItemOf(xcode, "Edit", "Delete");
    return editor;
}

// The workspace is shared and outlives the editor, so the opener is replaced with an empty one.
InterfaceBuilderEditor::~InterfaceBuilderEditor() { plat::Workspace::shared().setOpener(executable_, {}); }

void InterfaceBuilderEditor::setHistory(const std::vector<std::string>& titles) {
    history_ = titles;
    // An empty history disables the item, and its press handler then ignores the press.
    showPreviousItem->set("AXEnabled", !titles.empty());
}

void InterfaceBuilderEditor::setSelectionPopUp(const std::string& value) { selectionPopUp->set("AXValue", value); }

// --- the storyboard ----------------------------------------------------------------------------

std::shared_ptr<SimulatedStoryboard> SimulatedStoryboard::open(InterfaceBuilderEditor& editor,
                                                               XcodeReleaseFixture& xcode, const std::string& url,
                                                               std::vector<IBScene> scenes,
                                                               const std::string& initialControllerID) {
    auto board = std::make_shared<SimulatedStoryboard>();
    board->xcode_ = xcode;
    // Requires an editor owned by a shared_ptr, as attach returns it. Otherwise this stays empty
    // and the paste handler could not ask beforePaste.
    board->editor_ = editor.weak_from_this();
    board->scenes_ = std::move(scenes);
    board->initial_ = initialControllerID;
    editor.storyboard = board;
    xcode.documentURL = url;
    xcode.window->set("AXDocument", url);
    std::weak_ptr<SimulatedStoryboard> weak = board;
    const JournalPtr journal = xcode.journal;

    // Copy works on whole scenes: a selected view stands for the scene around it. They are
    // gathered in storyboard order, not in the order of selection.
    editor.copyItem->addAction("AXPress", [weak, journal](Node& item) {
        auto self = weak.lock();
        if (!self || !enabled(item) || !self->copyContents) return;
        std::vector<IBScene> chosen;
        {
            std::lock_guard lock(self->mutex_);
            const auto ids = self->selectedSceneIDs();
            for (const auto& scene : self->scenes_)
                if (std::find(ids.begin(), ids.end(), scene.controller.id) != ids.end()) chosen.push_back(scene);
        }
        if (chosen.empty()) return;
        // Called after the lock is released, on copies of the scenes, so the hook may itself call
        // scenes() or object(), which take the lock.
        auto contents = self->copyContents(chosen);
        // Empty contents leave the pasteboard as it was, and nothing is journalled or counted.
        if (contents.empty()) return;
        note(journal, "copy " + std::to_string(chosen.size()) + " scenes");
        auto pasteboard = plat::Pasteboard::general();
        std::vector<std::string> types;
        for (const auto& [type, data] : contents) types.push_back(type);
        // The types are declared before their data is set, in the order copyContents gave them.
        pasteboard->declareTypes(types);
        for (const auto& [type, data] : contents) pasteboard->setData(data, type);
        ++self->copies;
    });
    editor.deleteItem->addAction("AXPress", [weak, journal](Node& item) {
        auto self = weak.lock();
        if (!self || !enabled(item)) return;
        std::size_t removed = 0;
        {
            std::lock_guard lock(self->mutex_);
            const auto ids = self->selectedSceneIDs();
            // Leaving before push() keeps a press without a selection from adding an undo step
            // that would change nothing.
            if (ids.empty()) return;
            self->push();
            removed = std::erase_if(self->scenes_, [&](const IBScene& s) {
                return std::find(ids.begin(), ids.end(), s.controller.id) != ids.end();
            });
            // The entry point goes with its scene; a pasted copy does not bring it back.
            if (std::find(ids.begin(), ids.end(), self->initial_) != ids.end()) self->initial_.clear();
        }
        note(journal, "delete " + std::to_string(removed) + " scenes");
        // Outside the lock, because refresh() takes it again. afterDelete comes last and so finds
        // the outline and the canvas already rebuilt.
        self->refresh();
        if (self->afterDelete) self->afterDelete();
    });
    editor.pasteItem->addAction("AXPress", [weak, journal](Node& item) {
        auto self = weak.lock();
        if (!self || !enabled(item)) return;
        auto editor = self->editor_.lock();
        // beforePaste can claim the press by returning true; the scenes and the undo stack then
        // stay as they are.
        if (editor && editor->beforePaste && editor->beforePaste()) return;
        if (!self->pasteScenes) return;
        auto pasteboard = plat::Pasteboard::general();
        auto added = self->pasteScenes(*pasteboard);
        // No result means the pasteboard held nothing to paste. Neither an undo step nor a journal
        // entry is made.
        if (!added) return;
        // Keeps what the pasteboard held at this paste, for tests to look at later. Types without
        // data are left out.
        Contents read;
        for (const auto& type : pasteboard->types())
            if (auto data = pasteboard->dataForType(type)) read.emplace_back(type, *data);
        {
            std::lock_guard lock(self->mutex_);
            self->push();
            self->pasted.push_back(std::move(read));
            // Pasted scenes go to the end, and the initial controller stays as it is.
            for (auto& scene : *added) self->scenes_.push_back(std::move(scene));
        }
        // The scenes were moved out one by one but the vector keeps its length, so the count is
        // still right.
        note(journal, "paste " + std::to_string(added->size()) + " scenes");
        self->refresh();
    });
    // Restores the scenes and the initial controller together: undoing the deletion of the initial
    // scene brings its entry point back too. The snapshot is dropped afterwards, so there is no
    // redo.
    editor.undoItem->addAction("AXPress", [weak, journal](Node& item) {
        auto self = weak.lock();
        if (!self || !enabled(item)) return;
        {
            std::lock_guard lock(self->mutex_);
            if (self->undo_.empty()) return;
            self->scenes_ = std::move(self->undo_.back().scenes);
            self->initial_ = std::move(self->undo_.back().initial);
            self->undo_.pop_back();
        }
        note(journal, "undo");
        self->refresh();
    });

    // The Attributes inspector's section of a view controller.
    auto area = xcode.inspector->find("AXScrollArea");
    auto section = area->addChild("AXGroup", {{"AXTitle", "View Controller"}});
    board->initialCheckbox = checkbox(section, "Is Initial View Controller", false);
    section->set("AXChildrenInNavigationOrder", plat::Array{board->initialCheckbox});
    board->initialCheckbox->addAction("AXPress", [weak, journal](Node&) {
        auto self = weak.lock();
        if (!self) return;
        std::string made;
        {
            std::lock_guard lock(self->mutex_);
            const auto ids = self->selectedSceneIDs();
            // Selected rows are counted by scene, so two views of one scene are fine, while a
            // selection across two scenes, or none, does nothing.
            if (ids.size() != 1) return;
            self->push();
            self->initial_ = made = ids.front();
        }
        note(journal, "initial " + made);
        // Needs no lock, as it works on the outline's rows and a copy of the identifier.
        self->moveEntryPointRow(made);
    });
    board->refresh();
    return board;
}

std::vector<IBScene> SimulatedStoryboard::scenes() const {
    std::lock_guard lock(mutex_);
    return scenes_;
}

std::string SimulatedStoryboard::initialControllerID() const {
    std::lock_guard lock(mutex_);
    return initial_;
}

std::size_t SimulatedStoryboard::undoSteps() const {
    std::lock_guard lock(mutex_);
    return undo_.size();
}

// Returns a copy, so the caller can read it after the lock is gone and will not see later changes.
std::optional<IBSceneObject> SimulatedStoryboard::object(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& scene : scenes_)
        if (auto found = findObject(scene.controller, id)) return *found;
    return std::nullopt;
}

// Adds the attribute or replaces its value; an unknown id gives false and no journal entry. No
// undo step is taken, yet undoing an earlier step also drops the attribute, since a snapshot
// replaces the scenes whole.
bool SimulatedStoryboard::setAttribute(const std::string& id, const std::string& key, const std::string& value) {
    {
        std::lock_guard lock(mutex_);
        IBSceneObject* found = nullptr;
        for (auto& scene : scenes_)
            if ((found = findObject(scene.controller, id))) break;
        if (!found) return false;
        found->attributes[key] = value;
    }
    note(xcode_.journal, "write " + id + " " + key + "=" + value);
    return true;
}

// As Interface Builder does, only the entry point row changes: the other rows stay the same elements.
void SimulatedStoryboard::moveEntryPointRow(const std::string& controllerID) {
    // Works in three steps: take the old entry point row out, find the controller's row and its
    // scene, then insert a new row there. The flat AXRows list is edited as a copy and written
    // back at the end.
    auto outline = xcode_.outline();
    if (!outline) return;
    const Value listed = outline->get("AXRows");
    if (!listed.array()) return;
    plat::Array rows = *listed.array();
    const auto fieldOf = [](const NodePtr& row) { return row ? row->find("AXTextField") : nullptr; };
    std::erase_if(rows, [&](const Value& item) {
        auto row = item.objectAs<Node>();
        auto field = fieldOf(row);
        if (!field || field->get("AXTitle") != Value("UIStoryboardEntryPointIndicator")) return false;
        // The old row is also listed by its scene row. Left in that list, it would still count as
        // disclosed after it is gone from the outline.
        if (auto parent = row->get("AXDisclosedByRow").objectAs<Node>()) {
            const Value disclosed = parent->get("AXDisclosedRows");
            plat::Array siblings = disclosed.array() ? *disclosed.array() : plat::Array{};
            std::erase_if(siblings, [&](const Value& v) { return v.objectAs<Node>() == row; });
            parent->set("AXDisclosedRows", siblings);
        }
        row->removeFromParent();
        return true;
    });
    // The scene row is the last level-0 row before the controller's row; the entry point goes
    // last in the scene's block.
    std::optional<std::size_t> scene;
    // Take the levels 0 1 2 0 1 2, two scenes with a controller and a view each. For the first
    // controller scene is 0 and i is 1; end moves from 2 to 3, the next level-0 row, and the entry
    // point goes in at index 3. For the second, scene is 3, i is 4, and end runs to 6, the end of
    // the list.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto row = rows[i].objectAs<Node>();
        if (row->get("AXDisclosureLevel") == Value(0)) scene = i;
        auto field = fieldOf(row);
        if (!scene || !field || field->get("AXIdentifier") != Value(controllerID)) continue;
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end].objectAs<Node>()->get("AXDisclosureLevel") != Value(0)) ++end;
        const auto sceneRow = rows[*scene].objectAs<Node>();
        // Level 1 makes it a sibling of the controller's row. Its title is the one the removal
        // above looks for, so the next move finds this row again.
        auto entry = outline->addChild("AXRow", {{"AXDisclosureLevel", 1}});
        textField(entry->addChild("AXGroup"), std::nullopt, std::string("UIStoryboardEntryPointIndicator"),
                  "Storyboard Entry Point", {});
        entry->set("AXDisclosedByRow", sceneRow)->set("AXDisclosedRows", plat::Array{});
        entry->set("AXDisclosing", false, true);
        const Value disclosed = sceneRow->get("AXDisclosedRows");
        plat::Array siblings = disclosed.array() ? *disclosed.array() : plat::Array{};
        siblings.emplace_back(entry);
        // The link is kept from both sides: the entry names its scene row, and the scene row lists
        // the entry last.
        sceneRow->set("AXDisclosedRows", siblings);
        rows.insert(rows.begin() + std::ptrdiff_t(end), Value(entry));
        break;
    }
    // addChild put the entry at the end of the children. Writing the same list to both attributes
    // brings them back into one order.
    outline->set("AXRows", rows)->set("AXChildren", rows);
}

// Saves the scenes and the initial controller as they are. Call it with the mutex held and before
// the change, or undo would restore the changed state.
void SimulatedStoryboard::push() { undo_.push_back({scenes_, initial_}); }

// The controllers of the scenes that have a selected row.
std::vector<std::string> SimulatedStoryboard::selectedSceneIDs() const {
    std::vector<std::string> ids;
    auto outline = xcode_.outline();
    const Value selected = outline ? outline->get("AXSelectedRows") : Value();
    if (!selected.array()) return ids;
    for (const auto& item : *selected.array()) {
        auto row = item.objectAs<Node>();
        auto field = row ? row->find("AXTextField") : nullptr;
        auto id = field ? field->get("AXIdentifier").stringValue() : std::nullopt;
        // A scene row has no identifier of its own: it stands for the controller it discloses.
        if (!id && field) {
            // The first disclosed row is the controller's, because refresh() puts it ahead of the
            // entry point. An entry point row discloses nothing and so selects no scene.
            const Value disclosed = row->get("AXDisclosedRows");
            auto first = disclosed.array() && !disclosed.array()->empty()
                             ? disclosed.array()->front().objectAs<Node>()
                             : nullptr;
            auto firstField = first ? first->find("AXTextField") : nullptr;
            id = firstField ? firstField->get("AXIdentifier").stringValue() : std::nullopt;
        }
        if (!id) continue;
        for (const auto& scene : scenes_) {
            // The search covers the controller and everything below it, which is how a nested view
            // leads to its scene.
            if (!findObject(scene.controller, *id)) continue;
            if (std::find(ids.begin(), ids.end(), scene.controller.id) == ids.end()) ids.push_back(scene.controller.id);
        }
    }
    return ids;
}

// Hands the outline one function that lists the rows and one that takes a renaming, then rebuilds
// the canvas. Call it without holding the mutex, since both functions and rebuildCanvas() lock it.
// The board must be owned by a shared_ptr.
void SimulatedStoryboard::refresh() {
    std::weak_ptr<SimulatedStoryboard> weak = shared_from_this();
    xcode_.setOutlineRows(
        [weak] {
            std::vector<XcodeReleaseFixture::OutlineRowSpec> rows;
            auto self = weak.lock();
            if (!self) return rows;
            std::lock_guard lock(self->mutex_);
            for (const auto& scene : self->scenes_) {
                XcodeReleaseFixture::OutlineRowSpec sceneRow;
                // A controller shown as "Login" gives the row "Login Scene". The row gets no
                // identifier, which is why selectedSceneIDs() goes by the controller's row below
                // it.
                sceneRow.name = scene.controller.shownName() + " Scene";
                sceneRow.title = sceneRow.name;
                sceneRow.rows.push_back(objectRow(scene.controller));
                if (scene.controller.id == self->initial_) {
                    XcodeReleaseFixture::OutlineRowSpec entry;
                    entry.name = "Storyboard Entry Point";
                    entry.title = "UIStoryboardEntryPointIndicator";
                    sceneRow.rows.push_back(entry);
                }
                sceneRow.disclosing = true;
                rows.push_back(std::move(sceneRow));
            }
            return rows;
        },
        [weak](const std::string& id, const std::string& name) {
            // A renaming in the outline becomes the object's label. Like setAttribute(), it takes
            // no undo step of its own.
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex_);
            for (auto& scene : self->scenes_)
                if (auto found = findObject(scene.controller, id)) found->label = name;
        });
    rebuildCanvas();
}

void SimulatedStoryboard::rebuildCanvas() {
    // The canvas is emptied and built anew, so layout items kept from before a refresh are no
    // longer part of it.
    for (const auto& child : xcode_.layoutArea->children()) child->removeFromParent();
    std::lock_guard lock(mutex_);
    for (const auto& scene : scenes_) {
        // The group stands for the controller and carries its id and frame; the objects below the
        // controller follow as nested items.
        auto group = xcode_.layoutArea->addChild("AXGroup", {{"AXIdentifier", scene.controller.id}});
        group->setFrame(scene.controller.frame);
        addLayoutItems(group, scene.controller);
    }
}

}  // namespace orvtest::desktop
