#pragma once
// Interface Builder as the document engine drives it through Xcode's menus, in a release's
// window (XcodeReleaseFixture):
//  - File › "Close “<file>”" closes the shown document: AXDocument becomes `documentAfterClose`;
//    the workspace opens files with Xcode's executable: AXDocument becomes the file's URL. Both
//    may be refused or delayed (on the current clock);
//  - View › "Standard Editor" › "Show Previous File History" opens the history menu under the jump
//    bar (its entries titled as set), AXCancel closes it;
//  - a storyboard made of scenes (`SimulatedStoryboard`): outline rows (a scene row without an
//    identifier, its view controller with the views below it, the "UIStoryboardEntryPointIndicator" row in the initial
//    scene), Edit › "Copy", "Delete", "Paste" and "Undo…" on the selected scenes through the
//    general pasteboard, the Attributes inspector's "View Controller" section with its check box
//    "Is Initial View Controller", and the canvas: the layout area lists one group per scene
//    (AXIdentifier the view controller's id, AXFrame its place) with an "AXLayoutItem" per view
//    (AXIdentifier, AXFrame, AXDescription its shown name);
//  - the editor's selection pop-up (group › list › pop-up button) showing "No Selection" or a name.
// The pasteboard's archive is the test's: Copy writes what `copyContents` gives for the selected
// scenes, Paste adds the scenes `pasteScenes` reads from the pasteboard. Menu items act only while
// AXEnabled is true, which tests may change.
// The journal adds "close <url>", "open <url>", "copy <n> scenes", "delete <n> scenes",
// "paste <n> scenes", "undo", "drop <n> views", "initial <view controller id>", "history", "write <id> <key>=<value>".
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Value.h"
#include "testing/desktop/XcodeReleaseFixtures.h"

namespace plat {
class Pasteboard;
}

namespace orvtest::desktop {

// An Interface Builder object of a scene: a view controller or a view.
struct IBSceneObject {
    std::string id;
    // Shown while it has no label: "View Controller", "View", "Label"...
    std::string kind;
    std::string label;
    // On the canvas, in screen points.
    plat::Rect frame;
    std::vector<IBSceneObject> children;
    // The document's attributes of the object as the inspectors write them ("textAlignment",
    // "font", "backgroundColor"...).
    std::map<std::string, std::string> attributes;
    std::string shownName() const { return label.empty() ? kind : label; }
};

struct IBScene {
    // Its view controller; the scene's identifier on the canvas is the controller's id.
    IBSceneObject controller;
};

class SimulatedStoryboard;

class InterfaceBuilderEditor : public std::enable_shared_from_this<InterfaceBuilderEditor> {
public:
    // Adds the menus, the history button, the selection pop-up and the opener to the release.
    static std::shared_ptr<InterfaceBuilderEditor> attach(XcodeReleaseFixture& xcode);
    ~InterfaceBuilderEditor();

    // Closing and opening. Refusals count down, one press or open each.
    std::string documentAfterClose;
    int closeRefusals = 0, openRefusals = 0;
    double closeDelay = 0, openDelay = 0;
    // Called (on the opener's thread) when the URL opens, just before AXDocument shows it: what
    // it shows of the document (the outline's rows) is there once the window names the document.
    std::function<void(const std::string& url)> onOpen;
    std::vector<std::string> opened;
    int closes = 0;

    // The history menu's entries, newest first; the menu item is enabled only with entries.
    void setHistory(const std::vector<std::string>& titles);
    // The selection pop-up's value.
    void setSelectionPopUp(const std::string& value);

    // Asked first when Edit › Paste is pressed: true when it took the paste (an inspector's text
    // area), so that no scenes are pasted.
    std::function<bool()> beforePaste;

    NodePtr closeItem, undoItem, copyItem, pasteItem, deleteItem, showPreviousItem, historyButton,
        selectionPopUp;

    // The storyboard shown, when a test opened one.
    std::shared_ptr<SimulatedStoryboard> storyboard;

private:
    // The release's window, shared with whoever else holds it.
    XcodeReleaseFixture xcode_;
    std::vector<std::string> history_;
    std::string executable_;
    friend class SimulatedStoryboard;
};

class SimulatedStoryboard : public std::enable_shared_from_this<SimulatedStoryboard> {
public:
    using Contents = std::vector<std::pair<std::string, plat::Data>>;
    // Shows the scenes in the editor's window; the window's AXDocument becomes the URL.
    static std::shared_ptr<SimulatedStoryboard> open(InterfaceBuilderEditor& editor, XcodeReleaseFixture& xcode,
                                                     const std::string& url, std::vector<IBScene> scenes,
                                                     const std::string& initialControllerID);

    // The pasteboard types and data Copy writes for these scenes; nothing written when empty.
    std::function<Contents(const std::vector<IBScene>& scenes)> copyContents;
    // The scenes Paste adds, read from the pasteboard; nothing added when it gives none.
    std::function<std::optional<std::vector<IBScene>>(plat::Pasteboard& pasteboard)> pasteScenes;
    // Called once Delete has removed scenes (another application may write the pasteboard then).
    std::function<void()> afterDelete;

    std::vector<IBScene> scenes() const;
    std::string initialControllerID() const;
    std::size_t undoSteps() const;
    // The object of that id anywhere in the storyboard.
    std::optional<IBSceneObject> object(const std::string& id) const;
    // Writes an attribute of the object into the document, journalled "write <id> <key>=<value>";
    // false when no object has the id.
    bool setAttribute(const std::string& id, const std::string& key, const std::string& value);
    NodePtr initialCheckbox;
    // "Copy" presses that wrote the pasteboard, and what Paste read.
    int copies = 0;
    std::vector<Contents> pasted;

    // Rebuilds rows and canvas from the scenes.
    void refresh();

    // An artboard dropped from the viewer (ArtboardDrops.cpp): the views are added below the
    // object of that id as one undoable step, each on the canvas as a layout item showing its
    // label; journalled "drop <n> views". False, and nothing added, when no object has the id.
    bool dropViews(const std::string& parentID, std::vector<IBSceneObject> views);

private:
    struct Snapshot {
        std::vector<IBScene> scenes;
        std::string initial;
    };
    void push();
    void moveEntryPointRow(const std::string& controllerID);
    std::vector<std::string> selectedSceneIDs() const;
    void rebuildCanvas();

    mutable std::recursive_mutex mutex_;
    std::vector<IBScene> scenes_;
    std::string initial_;
    std::vector<Snapshot> undo_;
    XcodeReleaseFixture xcode_;
    // The editor holds the storyboard it shows, not the other way round.
    std::weak_ptr<InterfaceBuilderEditor> editor_;
};

}  // namespace orvtest::desktop
