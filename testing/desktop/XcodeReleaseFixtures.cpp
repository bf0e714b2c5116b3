/*
 * Builds a simulated Xcode of a chosen release: make() writes a bundle to a temporary folder, lays
 * out menus, toolbar, editor and inspector on that release's own paths, and wires the controls.
 * What changes afterwards (outline, inspector, assistant editor, full-screen toolbar) lives in one
 * State that copies of the fixture share. Handlers hold the State weakly and the State holds its
 * nodes weakly, so the fixture's lifetime decides the State's. For the outline, the inspector and
 * the assistant, the fixture's methods and the simulated controls end in the same State functions.
 */
#include "testing/desktop/XcodeReleaseFixtures.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "testing/desktop/SimulatorFixtures.h"

namespace orvtest::desktop {

using plat::Value;
using plat::ax::Node;

namespace {

const char* const kTitle = "App \u2014 Main.storyboard \u2014 Edited";

// How the releases differ.
struct Release {
    const char* version;
    const char* build;
    double appKit;
    const char* toggleShown;
    const char* toggleHidden;
    bool outlineShownAtStart = true;
};

// Oldest first, and the order counts: make() compares positions in this table, since compared as
// text "9.4.1" would come after "10.3". A new release has to go in at its place.
const Release kReleases[] = {
    {"8.2.1", "8C1002", 1504.82, "Hide Document Outline", "Show Document Outline"},
    {"9.4.1", "9F2000", 1561.6, "Hide Document Outline", "Show Document Outline"},
    {"10.3", "10G8", 1671.6, "Hide Document Outline", "Show Document Outline"},
    {"11.3", "11C29", 1894.3, "Hide Document Outline", "Show Document Outline"},
    {"12.5", "12E262", 2022.5, "Hide Document Outline", "Show Document Outline"},
    // Xcode 15 describes its shown toggle by the command's identifier. It restores the outline as
    // it was left, so it can start with it shown as well as hidden.
    {"15.0", "15A240d", 2487.0, "Xcode.InterfaceBuilderKit.CmdDefinition.ToggleStructureArea.Hide",
     "Document Outline", false},
};

// The document outline: name, identifier of the object, rows it discloses.
using RowSpec = XcodeReleaseFixture::OutlineRowSpec;

// A closed row without a title.
RowSpec rowSpec(std::string name, std::string identifier, std::vector<RowSpec> rows = {}) {
    return RowSpec{std::move(name), std::move(identifier), std::move(rows), false, std::nullopt};
}

const std::vector<RowSpec>& outlineSpec() {
    // Built once and shared by reference. The rows start closed, so a fresh outline lists just the
    // two scenes.
    static const std::vector<RowSpec> spec{
        rowSpec("View Controller Scene", "BYZ-38-t0r-scene",
            {rowSpec("View Controller", "BYZ-38-t0r",
                 {rowSpec("View", "8bC-Xf-vdC", {rowSpec("Title Label", "Lbl-tt-01a"), rowSpec("Safe Area", "6Tk-OE-BBY")})}),
             rowSpec("First Responder", "dkx-z0-nzr")}),
        rowSpec("Detail Scene", "Dtl-sc-001-scene",
            {rowSpec("Detail View Controller", "Dtl-vc-001", {rowSpec("View", "Dtl-vw-001")})}),
    };
    return spec;
}

bool truthy(const Value& v) { return v == Value(true) || v == Value(1); }

std::string written(const Value& v) {
    if (v.boolValue()) return *v.boolValue() ? "true" : "false";
    if (v.integer()) return std::to_string(*v.integer());
    return "?";
}

NodePtr splitGroup(const NodePtr& parent) { return parent->addChild("AXSplitGroup"); }
NodePtr plainGroup(const NodePtr& parent, const std::string& description = {}) {
    auto g = parent->addChild("AXGroup");
    if (!description.empty()) g->set("AXDescription", description);
    return g;
}

}  // namespace

// What the fixture's copies and the handlers work on together. The tree owns the nodes, so they
// are weak here; a lock that fails means the node is gone, and the step that needs it is skipped.
struct XcodeReleaseFixture::State {
    std::string folder;
    JournalPtr journal;
    std::string toggleShown, toggleHidden;
    bool before12 = true;
    std::weak_ptr<Node> outlineArea, outline, outlineToggle, outlineMenuItem, inspector, inspectorToggle,
        inspectorMenuItem;
    std::vector<std::weak_ptr<Node>> rows;  // every row of the outline shown last, top level first
    std::vector<std::weak_ptr<Node>> topRows;
    // While this is empty the built-in outline is used. It is asked at each build, so an outline
    // shown again has the source's current rows.
    std::function<std::vector<RowSpec>()> rowSource;
    std::function<void(const std::string&, const std::string&)> rowRenamed;
    bool outlineShown = true, inspectorShown = true;

    // The assistant editor: where it goes, what it is now, and the frames it keeps, from the
    // window's top left (it shows again where it was in the window, wherever that went).
    std::weak_ptr<Node> assistantParent, assistant, assistantJumpBar, editorModes, window, toolbar;
    std::optional<plat::Rect> assistantFrame, assistantJumpBarFrame;

    plat::Point windowOrigin() const {
        auto w = window.lock();
        auto f = w ? w->frame() : std::nullopt;
        return f ? f->origin : plat::Point{0, 0};
    }
    // Window-relative to screen and back.
    plat::Rect onScreen(const plat::Rect& r) const {
        // With the window at (0, 25), an editor kept at (540, 52) goes to (540, 77) on screen, the
        // lower edge of a toolbar that starts at 25 and is 52 high.
        const auto o = windowOrigin();
        return {r.x() + o.x, r.y() + o.y, r.width(), r.height()};
    }
    plat::Rect inWindow(const plat::Rect& r) const {
        const auto o = windowOrigin();
        return {r.x() - o.x, r.y() - o.y, r.width(), r.height()};
    }
    bool assistantShown = false;
    plat::ws::WindowID toolbarWindow = 0;

    ~State() {
        // The State owns the temporary folder, so the bundle stays on disk until the last copy of
        // the fixture is gone.
        if (!folder.empty()) plat::fs::removeItem(folder);
    }

    // AXRows (and the outline's children): the top-level rows and those of open rows, in order.
    void refreshRows() {
        auto o = outline.lock();
        if (!o) return;
        plat::Array visible;
        // Works depth first: a row, then, if it is open, the rows it discloses. With just "View
        // Controller Scene" open the list is that scene, "View Controller", "First Responder" and
        // "Detail Scene". Rows below a closed one keep their own open state for later.
        std::function<void(const NodePtr&)> add = [&](const NodePtr& row) {
            visible.emplace_back(row);
            if (!truthy(row->get("AXDisclosing"))) return;
            // buildRow() gives each row this array, empty for a leaf, and the dereference below
            // counts on it.
            const Value disclosed = row->get("AXDisclosedRows");
            for (const auto& child : *disclosed.array()) add(child.objectAs<Node>());
        };
        for (const auto& weak : topRows) {
            if (auto row = weak.lock()) add(row);
        }
        // The closed rows were added to the outline as well, so AXChildren is set too, to list
        // just the visible ones.
        o->set("AXRows", visible)->set("AXChildren", visible);
    }

    // Adds the row and, by recursion, the rows below it, all directly to the outline; the nesting
    // is told only by the level and the disclosure attributes. refreshRows() has to run afterwards
    // to list the visible ones.
    NodePtr buildRow(const std::shared_ptr<State>& self, const NodePtr& o, const RowSpec& spec,
                     std::int64_t level, const NodePtr& parentRow) {
        auto row = o->addChild("AXRow", {{"AXDisclosureLevel", level}});
        const std::optional<std::string> identifier =
            spec.identifier.empty() ? std::nullopt : std::optional<std::string>(spec.identifier);
        NodePtr field;
        // A top-level row holds its text field directly, a deeper one inside a cell with an image
        // and a static text. Code that needs the title asks the row with find("AXTextField"),
        // which serves both shapes.
        if (level == 0) {
            field = textField(row, identifier, spec.title, spec.name, {});
        } else {
            auto cell = row->addChild("AXGroup");
            cell->addChild("AXImage");
            field = textField(cell, identifier, spec.title, spec.name, {});
            cell->addChild("AXStaticText", {{"AXValue", spec.name}});
        }
        // Only a row with an identifier can report a rename, as that is what the callback is
        // given. The starting name is set before the handler exists and is not reported.
        if (rowRenamed && identifier) {
            field->onSet("AXValue", [renamed = rowRenamed, id = *identifier](Node& n, const Value& v) {
                n.set("AXValue", v);
                renamed(id, v.stringValue().value_or(""));
            });
        }
        if (parentRow) row->set("AXDisclosedByRow", parentRow);
        // Added before the recursion, so the list holds a row, then its descendants, then its next
        // sibling. This decides which of two rows with equal titles row() finds.
        rows.push_back(row);
        plat::Array children;
        for (const auto& child : spec.rows) children.emplace_back(buildRow(self, o, child, level + 1, row));
        row->set("AXDisclosedRows", children);
        std::weak_ptr<State> weak = self;
        const std::string name = spec.name;
        // The starting state is set before the handler is installed, so only a later write is
        // journalled and refreshes the outline. The handler stores a Boolean, whichever form was
        // written.
        row->set("AXDisclosing", spec.disclosing, true)->onSet("AXDisclosing", [weak, name](Node& n, const Value& v) {
            auto s = weak.lock();
            n.set("AXDisclosing", truthy(v));
            if (!s) return;
            note(s->journal, "disclose " + name + " " + written(v));
            s->refreshRows();
        });
        return row;
    }

    void buildOutline(const std::shared_ptr<State>& self) {
        auto area = outlineArea.lock();
        if (!area) return;
        auto o = area->addChild("AXOutline", {{"AXDescription", "document outline"}});
        outline = o;
        // The old entries belong to an earlier outline. Left in, they could let row() return a
        // removed row that a test still holds.
        rows.clear();
        topRows.clear();
        for (const auto& spec : rowSource ? rowSource() : outlineSpec())
            topRows.push_back(buildRow(self, o, spec, 0, nullptr));
        std::weak_ptr<State> weak = self;
        o->set("AXSelectedRows", plat::Array{}, true)->set("AXFocused", false, true);
        o->onSet("AXSelectedRows", [weak](Node& n, const Value& v) {
            n.set("AXSelectedRows", v);
            auto s = weak.lock();
            if (!s) return;
            std::string names;
            // The value written must be an array of rows. Titles are joined with ", ", a row
            // without a readable title counts as "?", and an empty array is journalled with no
            // names.
            for (const auto& item : *v.array()) {
                auto row = item.objectAs<Node>();
                auto field = row ? row->find("AXTextField") : nullptr;
                names += (names.empty() ? "" : ", ") +
                         (field ? field->get("AXValue").stringValue().value_or("?") : "?");
            }
            note(s->journal, "select " + names);
        });
        refreshRows();
        // The document keeps its selection while the outline is hidden: the rows now shown of the
        // objects selected before come back selected.
        plat::Array selected;
        for (const auto& weakRow : rows) {
            auto row = weakRow.lock();
            auto field = row ? row->find("AXTextField") : nullptr;
            const auto id = field ? field->get("AXIdentifier").stringValue() : std::nullopt;
            // Matched by identifier, because the rebuilt rows are new nodes. The kept list stays
            // until the next hiding, so a rebuild through setOutlineRows() consults it too.
            if (!id || std::find(keptSelection.begin(), keptSelection.end(), *id) == keptSelection.end()) continue;
            const auto parentRow = row->get("AXDisclosedByRow").objectAs<Node>();
            // A row whose parent is closed isn't selected. The built-in outline is rebuilt closed,
            // so there just the scenes can come back.
            if (!parentRow || truthy(parentRow->get("AXDisclosing"))) selected.emplace_back(row);
        }
        o->set("AXSelectedRows", selected);
    }

    // The identifiers of the rows selected when the outline was last hidden.
    std::vector<std::string> keptSelection;

    void setOutlineShown(const std::shared_ptr<State>& self, bool shown) {
        if (shown == outlineShown) return;
        outlineShown = shown;
        if (shown) {
            buildOutline(self);
        } else if (auto o = outline.lock()) {
            // Collected before the outline is removed; the identifiers are what outlives its rows.
            keptSelection.clear();
            const Value selected = o->get("AXSelectedRows");
            if (const auto list = selected.array()) {
                for (const auto& item : *list) {
                    auto row = item.objectAs<Node>();
                    auto field = row ? row->find("AXTextField") : nullptr;
                    if (auto id = field ? field->get("AXIdentifier").stringValue() : std::nullopt)
                        keptSelection.push_back(*id);
                }
            }
            o->removeFromParent();
        }
        if (auto toggle = outlineToggle.lock())
            toggle->set("AXDescription", shown ? toggleShown : toggleHidden);
        if (auto item = outlineMenuItem.lock())
            item->set("AXTitle", shown ? "Hide Document Outline" : "Show Document Outline");
    }

    void buildAssistant(const std::shared_ptr<State>& self) {
        auto parent = assistantParent.lock();
        if (!parent) return;
        auto editor = plainGroup(parent, "ViewController.swift");
        auto bar = plainGroup(editor)->set("AXIdentifier", "jump bar");
        std::weak_ptr<State> weak = self;
        // Closing goes through setAssistantShown() and not showAssistant(), so that the mode
        // segments, where there are any, return to the standard editor.
        button(bar, "Close Editor", {})->addAction("AXPress", [weak](Node&) {
            if (auto s = weak.lock()) {
                note(s->journal, "press Close Editor");
                s->setAssistantShown(s, false);
            }
        });
        editor->addChild("AXTextArea", {{"AXValue", "class ViewController {}"}});
        // Converted at each build, so an editor shown after the window moved appears at the same
        // place in the window.
        if (assistantFrame) editor->setFrame(onScreen(*assistantFrame));
        if (assistantJumpBarFrame) bar->setFrame(onScreen(*assistantJumpBarFrame));
        assistant = editor;
        assistantJumpBar = bar;
    }

    // The editor-mode segments before 11.0: the one at `index` selected.
    void selectMode(std::size_t index) {
        auto modes = editorModes.lock();
        if (!modes) return;
        auto buttons = modes->children();
        for (std::size_t i = 0; i < buttons.size(); ++i) buttons[i]->set("AXValue", i == index ? 1 : 0);
    }

    // The editor and, before 11.0, the assistant segment's role; not the segments' selection.
    void showAssistant(const std::shared_ptr<State>& self, bool shown) {
        if (!assistantParent.lock() || shown == assistantShown) return;
        assistantShown = shown;
        if (shown) buildAssistant(self);
        else if (auto editor = assistant.lock()) editor->removeFromParent();
        if (auto modes = editorModes.lock()) {
            // The segment is a radio button or a menu button depending on the last change, so both
            // roles are tried; its description stays the same.
            auto segment = modes->find("AXRadioButton", "AXDescription", Value("Assistant editor"));
            if (!segment) segment = modes->find("AXMenuButton", "AXDescription", Value("Assistant editor"));
            if (segment) segment->set("AXRole", shown ? "AXMenuButton" : "AXRadioButton");
        }
    }

    void setAssistantShown(const std::shared_ptr<State>& self, bool shown) {
        // The close button, the menu items and the fixture's method come this way. A pressed
        // segment calls showAssistant() itself: for "Version editor" this method would select
        // index 0, the standard editor, instead.
        showAssistant(self, shown);
        selectMode(shown ? 1 : 0);
    }

    void setInspectorShown(bool shown) {
        inspectorShown = shown;
        // Hiding puts an empty array in place of the child list and showing takes it away again;
        // the children themselves are not removed.
        if (auto pane = inspector.lock()) {
            // A hidden pane keeps its element but lists no children.
            if (shown)
                pane->remove("AXChildren");
            else
                pane->set("AXChildren", plat::Array{});
        }
        if (auto toggle = inspectorToggle.lock()) {
            if (before12)
                toggle->set("AXValue", shown ? 1 : 0);
            else
                toggle->set("AXDescription", shown ? "Hide the Inspectors" : "Show the Inspectors");
        }
        if (auto item = inspectorMenuItem.lock())
            item->set("AXTitle", shown ? "Hide Inspectors" : "Show Inspectors");
    }
};

const std::vector<std::string>& XcodeReleaseFixture::versions() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (const auto& r : kReleases) v.emplace_back(r.version);
        return v;
    }();
    return all;
}

NodePtr XcodeReleaseFixture::outline() const { return state_->outline.lock(); }

NodePtr XcodeReleaseFixture::row(const std::string& name) const {
    // Rows under closed parents are searched too. Of the two built-in rows titled "View", the one
    // under "View Controller" comes first and is returned.
    for (const auto& weak : state_->rows) {
        auto row = weak.lock();
        auto field = row ? row->find("AXTextField") : nullptr;
        if (field && field->get("AXValue") == Value(name)) return row;
    }
    return nullptr;
}

bool XcodeReleaseFixture::outlineShown() const { return state_->outlineShown; }

void XcodeReleaseFixture::setOutlineRows(std::function<std::vector<OutlineRowSpec>()> source,
                                         std::function<void(const std::string&, const std::string&)> renamed) const {
    // Both are stored before the rebuild, since buildRow() installs the rename handlers only when
    // a callback is set. While the outline is hidden nothing is built, and the next showing asks
    // the new source.
    state_->rowSource = std::move(source);
    state_->rowRenamed = std::move(renamed);
    if (!state_->outlineShown) return;
    if (auto o = state_->outline.lock()) o->removeFromParent();
    state_->buildOutline(state_);
}
bool XcodeReleaseFixture::inspectorShown() const { return state_->inspectorShown; }
// These methods can be const because they change the shared State and not the fixture, so a call
// on one copy takes effect for the others.
void XcodeReleaseFixture::setOutlineShown(bool shown) const { state_->setOutlineShown(state_, shown); }
void XcodeReleaseFixture::setInspectorShown(bool shown) const { state_->setInspectorShown(shown); }
NodePtr XcodeReleaseFixture::assistant() const { return state_->assistant.lock(); }
NodePtr XcodeReleaseFixture::assistantJumpBar() const { return state_->assistantJumpBar.lock(); }
bool XcodeReleaseFixture::assistantShown() const { return state_->assistantShown; }
void XcodeReleaseFixture::setAssistantShown(bool shown) const { state_->setAssistantShown(state_, shown); }

void XcodeReleaseFixture::setAssistantFrames(const plat::Rect& editor, const plat::Rect& jumpBar) const {
    // Given on screen but kept relative to the window: with the window at (0, 25), (540, 77) is
    // kept as (540, 52). An editor shown now moves at once; otherwise the frames wait for
    // buildAssistant().
    state_->assistantFrame = state_->inWindow(editor);
    state_->assistantJumpBarFrame = state_->inWindow(jumpBar);
    if (auto node = assistant()) node->setFrame(editor);
    if (auto node = assistantJumpBar()) node->setFrame(jumpBar);
}

void XcodeReleaseFixture::setFullScreen(bool fullScreen) const {
    auto w = state_->window.lock();
    auto bar = state_->toolbar.lock();
    if (!w || !bar) return;
    w->set("AXFullScreen", fullScreen);
    auto server = plat::ws::Server::current();
    // The former toolbar window goes first and its number is cleared in the same step, so a
    // repeated call leaves no second one on the server.
    if (state_->toolbarWindow) server->removeWindow(std::exchange(state_->toolbarWindow, 0));
    if (fullScreen) {
        // Numbered by the server, whose numbers never meet the desktop's.
        plat::ws::WindowSpec spec;
        spec.ownerPid = bar->pid();
        spec.ownerName = "Xcode";
        spec.bounds = bar->frame().value_or(plat::Rect());
        std::weak_ptr<Node> weak = bar;
        // Through these two functions the server reads and writes the toolbar node's own frame
        // instead of a copy. The weak pointer lets the node go while the server still has the
        // window.
        spec.readBounds = [weak]() -> std::optional<plat::Rect> {
            auto node = weak.lock();
            return node ? node->frame() : std::nullopt;
        };
        spec.writeBounds = [weak](const plat::Rect& r) {
            if (auto node = weak.lock()) node->setFrame(r);
        };
        state_->toolbarWindow = server->addWindow(std::move(spec));
        bar->setWindowNumber(state_->toolbarWindow);
    } else if (auto number = w->windowNumber()) {
        bar->setWindowNumber(*number);
    }
}

std::int64_t XcodeReleaseFixture::toolbarWindowNumber() const {
    auto bar = state_->toolbar.lock();
    auto number = bar ? bar->windowNumber() : std::nullopt;
    return number.value_or(0);
}

XcodeReleaseFixture XcodeReleaseFixture::make(const std::string& version, pid_t pid,
                                              std::optional<bool> outlineShown) {
    Options options;
    options.pid = pid;
    options.outlineShown = outlineShown;
    return make(version, options);
}

XcodeReleaseFixture XcodeReleaseFixture::make(const std::string& version, const Options& options) {
    const pid_t pid = options.pid;
    const auto indexOf = [](const std::string& v) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < std::size(kReleases); ++i) {
            if (v == kReleases[i].version) return std::ptrdiff_t(i);
        }
        return -1;
    };
    const std::ptrdiff_t index = indexOf(version);
    if (index < 0) throw std::invalid_argument("no Xcode fixture for " + version);
    const Release* release = &kReleases[index];
    // Whether this is the fixture's release or a later one.
    const auto at = [&](const char* v) { return index >= indexOf(v); };

    XcodeReleaseFixture f;
    f.version = version;
    f.appKitVersion = release->appKit;
    auto state = std::make_shared<State>();
    f.state_ = state;
    state->journal = f.journal;
    state->toggleShown = f.toggleWhenShown = release->toggleShown;
    state->toggleHidden = f.toggleWhenHidden = release->toggleHidden;
    state->before12 = !at("12.5");

    // The bundle, read from its folder as the platform reads a running application's bundle.
    state->folder = plat::fs::makeTemporaryDirectory("xcode-release");
    f.bundlePath = state->folder + "/Xcode-" + version + ".app";
    f.infoPlistPath = f.bundlePath + "/Contents/Info.plist";
    plat::fs::createDirectory(f.bundlePath + "/Contents", true, 0755);
    plat::Dictionary infoDictionary{{"CFBundleIdentifier", "com.apple.dt.Xcode"},
                                    {"CFBundleName", "Xcode"},
                                    {"CFBundleVersion", release->build}};
    // The options can leave the short version out or give a different one, while the layout still
    // follows the version asked for.
    if (!options.noShortVersion)
        infoDictionary.emplace("CFBundleShortVersionString", options.shortVersion.value_or(version));
    auto info = plat::plist::xml(infoDictionary);
    if (!info || !plat::fs::writeAtomically(f.infoPlistPath, *info, 0644))
        throw std::runtime_error("cannot write " + f.infoPlistPath);
    f.app = launch({pid, "Xcode", "com.apple.dt.Xcode", version, release->build});
    f.app.bundle = plat::Bundle::open(f.bundlePath);
    f.app.running.bundle = nullptr;
    f.app.running.bundleURL = f.bundlePath;
    f.executablePath = f.bundlePath + "/Contents/MacOS/Xcode";
    f.app.running.executableURL = f.executablePath;
    // Comes after the bundle fields are set: setRunning() copies the running application, so later
    // changes would not reach the workspace.
    setRunning({&f.app}, 0);
    const auto& j = f.journal;
    std::weak_ptr<State> weak = state;

    // Some of these titles are looked up again near the end of this method to get their actions,
    // so the two places must agree.
    f.menuBar = desktop::menuBar(f.app,
                                 {{"File", {"New", "Save", "", "Close \u201CMain.storyboard\u201D"}},
                                  {"Edit", {"Undo", "Copy", "Paste", "Delete"}},
                                  {"Editor", {"Canvas", "Assistant", "Hide Document Outline"}},
                                  {"View", {"Navigators", "Hide Inspectors"}}},
                                 j);

    f.window = desktop::window(f.app, kTitle, {0, 25, 1440, 875});
    f.documentURL = "file://" + state->folder + "/App/App/Base.lproj/Main.storyboard";
    f.window->set("AXDocument", f.documentURL);
    f.tabBar = f.window->addChild("AXTabGroup", {{"AXDescription", "tab bar"}});

    // Toolbar: under a group of its own from 15.0 on.
    f.toolbar = desktop::toolbar(at("15.0") ? plainGroup(f.window) : f.window, {0, 25, 1440, 52});
    plainGroup(plainGroup(f.toolbar), "View Options");
    const auto toggleInspector = [weak, j](Node&) {
        if (auto s = weak.lock()) {
            note(j, s->inspectorShown ? "hide inspector" : "show inspector");
            s->setInspectorShown(!s->inspectorShown);
        }
    };
    state->window = f.window;
    state->toolbar = f.toolbar;
    if (!at("11.3")) {
        const std::vector<std::string> modes{"Standard editor", "Assistant editor", "Version editor"};
        f.editorModes = radioGroup(plainGroup(f.toolbar), modes, 0, j);
        state->editorModes = f.editorModes;
        // Each segment selects its mode; the assistant shows exactly in the assistant mode.
        const auto segments = f.editorModes->children();
        for (std::size_t i = 0; i < segments.size(); ++i) {
            segments[i]->addAction("AXPress", [weak, j, i, d = modes[i]](Node&) {
                auto s = weak.lock();
                if (!s) return;
                s->selectMode(i);
                note(j, "select " + d);
                s->showAssistant(s, i == 1);
            });
        }
    }
    if (state->before12) {
        f.viewGroup = plainGroup(plainGroup(f.toolbar), "View");
        for (const char* d :
             {"Hide or show the Navigator", "Hide or show the Debug area", "Hide or show the Utilities"}) {
            // Each turn overwrites inspectorToggle, which ends as the last box, the one for the
            // Utilities, and gets its handler after the branches. Another order would give the
            // handler to another box.
            f.inspectorToggle = f.viewGroup->addChild("AXCheckBox", {{"AXDescription", d}, {"AXValue", 1}});
            f.inspectorToggle->addAction("AXPress");
        }
    } else {
        button(f.toolbar, "Navigator", {});
        button(f.toolbar, "Library", {});
        f.inspectorToggle = button(f.toolbar, "Hide the Inspectors", {});
    }
    f.inspectorToggle->addAction("AXPress", toggleInspector);
    state->inspectorToggle = f.inspectorToggle;

    // The workspace: navigator, editor area and inspector pane, each release on its own paths.
    NodePtr mainParent, assistantParent, inspectorParent;
    // In the paths below G is an AXGroup and SG an AXSplitGroup, read from the window down. The
    // last G of a path is the editor, assistant or inspector group itself, which is added later
    // under the parent chosen here.
    if (!at("9.4.1")) {
        // [G, SG, G, SG, G] to the editor, [G, SG, SG, G] to the inspector.
        auto x2 = splitGroup(plainGroup(f.window));
        f.workspaceSplitGroup = x2;
        mainParent = splitGroup(plainGroup(x2));
        inspectorParent = splitGroup(x2);
        // The assistant editor beside the main one, [G, SG, G, SG, G]: none of the window's
        // assistant paths, which all start at a split group of the window, reaches it.
        assistantParent = mainParent;
    } else {
        auto w1 = splitGroup(f.window);
        f.workspaceSplitGroup = w1;
        plainGroup(w1, "navigator");
        auto a2 = splitGroup(plainGroup(w1));
        inspectorParent = at("10.3") ? w1 : splitGroup(w1);
        auto a3 = splitGroup(a2);
        // at() has no upper end, so the two middle branches exclude the later releases themselves.
        // The last branch serves both 9.4.1 and 12.5.
        if (at("15.0")) {
            // [SG, G, SG, SG, SG, G] to the editor, [SG, G, SG, SG, G, SG, SG, G] to the assistant.
            mainParent = splitGroup(a3);
            assistantParent = splitGroup(splitGroup(plainGroup(a3)));
        } else if (at("11.3") && !at("12.5")) {
            // [SG, G, SG, G] to the editor, [SG, G, SG, SG, SG, SG, G] to the assistant.
            mainParent = a2;
            assistantParent = splitGroup(splitGroup(a3));
        } else if (at("10.3") && !at("11.3")) {
            // [SG, G, SG, SG, SG, G] to the editor, [SG, G, SG, SG, G] to the assistant.
            mainParent = splitGroup(a3);
            assistantParent = a3;
        } else {
            // [SG, G, SG, SG, SG, G] to the editor, [SG, G, SG, SG, SG, SG, G] to the assistant.
            mainParent = splitGroup(a3);
            assistantParent = splitGroup(mainParent);
        }
    }

    f.inspector = plainGroup(inspectorParent, "inspector");
    radioGroup(f.inspector,
               {"File Inspector", "Quick Help Inspector", "Identity Inspector", "Attributes Inspector",
                "Size Inspector", "Connections Inspector"},
               3, j);
    // Starts empty; SizeInspector inserts its sections here.
    f.inspector->addChild("AXScrollArea");
    state->inspector = f.inspector;

    // The editor: its jump bar with the close button, then the canvas and the outline beside it.
    f.editorGroup = plainGroup(mainParent, "Main.storyboard");
    f.jumpBar = plainGroup(f.editorGroup)->set("AXIdentifier", "jump bar");
    f.closeEditorButton = button(f.jumpBar, "Close Editor", {});
    auto e1 = splitGroup(f.editorGroup);
    NodePtr canvasParent = e1, outlineParent = e1;
    // Before 11.3 the outline and the canvas share the outer split group, and in 11.3 they share
    // an inner one. From 12.5 on the outline is in the inner group and the canvas in the outer
    // one.
    if (at("11.3")) outlineParent = splitGroup(e1);
    if (at("11.3") && !at("12.5")) canvasParent = outlineParent;
    f.outlineArea = outlineParent->addChild("AXScrollArea");
    f.canvas = canvasParent->addChild("AXScrollArea", {{"AXTitle", "canvas"}});
    f.layoutArea = f.canvas->addChild("AXLayoutArea", {{"AXDescription", "Main.storyboard layout"}});
    auto bar = plainGroup(plainGroup(f.canvas));
    f.outlineToggle = button(bar, release->toggleShown, {});
    f.scaleMenuButton = bar->addChild("AXMenuButton", {{"AXHelp", "Current zoom"}, {"AXTitle", "100%"}});
    f.scaleMenuButton->addAction("AXShowMenu");
    const auto toggleOutline = [weak, j](Node&) {
        if (auto s = weak.lock()) {
            note(j, s->outlineShown ? "hide outline" : "show outline");
            s->setOutlineShown(s, !s->outlineShown);
        }
    };
    f.outlineToggle->addAction("AXPress", toggleOutline);
    state->outlineToggle = f.outlineToggle;
    state->outlineArea = f.outlineArea;
    // The State starts with the outline marked as shown, so it is built directly;
    // setOutlineShown() would see no change and build nothing. A release that starts without it is
    // then hidden through that function, which also changes the button's description.
    state->buildOutline(state);
    if (!options.outlineShown.value_or(release->outlineShownAtStart)) state->setOutlineShown(state, false);

    // The assistant editor: at the right of the window below the toolbar, its jump bar on top;
    // 900 by 600 points, the size of the plugin's main window that lies over it.
    state->assistantFrame = plat::Rect(540, 52, 900, 600);
    state->assistantJumpBarFrame = plat::Rect(540, 52, 900, 24);
    state->assistantParent = assistantParent;
    if (assistantParent && options.assistantShown) {
        state->setAssistantShown(state, true);
        // For 8.2.1 these two pointers stay empty even with the assistant shown; assistant() and
        // assistantJumpBar() still return its nodes.
        if (at("9.4.1")) {
            f.assistantEditor = f.assistant();
            f.assistantCloseButton = f.assistantJumpBar()->find("AXButton");
        }
    }

    auto menuItem = [&](const char* menu, const char* title) {
        auto item = f.menuBar->find("AXMenuBarItem", "AXTitle", Value(menu))
                        ->find("AXMenuItem", "AXTitle", Value(title));
        return item;
    };
    auto outlineItem = menuItem("Editor", "Hide Document Outline");
    outlineItem->addAction("AXPress", toggleOutline);
    state->outlineMenuItem = outlineItem;
    auto inspectorItem = menuItem("View", "Hide Inspectors");
    inspectorItem->addAction("AXPress", toggleInspector);
    state->inspectorMenuItem = inspectorItem;
    // Both show the assistant editor; a disabled item does nothing.
    const auto showAssistant = [weak, j](Node& item) {
        const std::string title = item.get("AXTitle").stringValue().value_or("?");
        note(j, "press " + title);
        auto s = weak.lock();
        // The press is journalled whether or not the item is enabled. With the assistant already
        // shown, no second editor is built.
        if (s && item.get("AXEnabled") == Value(true)) s->setAssistantShown(s, true);
    };
    f.assistantMenuItem = menuItem("Editor", "Assistant");
    f.assistantMenuItem->addAction("AXPress", showAssistant);
    auto newItem = menuItem("File", "New");
    // The "New" item gets a submenu, and the search starts there, so it finds this "Editor" and
    // not the one in the menu bar.
    f.newEditorMenuItem = menu(newItem, {"Editor", "File\u2026"}, j)->find("AXMenuItem", "AXTitle", Value("Editor"));
    f.newEditorMenuItem->addAction("AXPress", showAssistant);
    publishWindow(f.window);
    return f;
}

}  // namespace orvtest::desktop
