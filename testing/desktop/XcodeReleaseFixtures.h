#pragma once
// Xcode's workspace window as each release the models tell apart lays it out: "8.2.1" (before
// 9.0), "9.4.1", "10.3", "11.3", "12.5" (12.x to 14.x) and "15.0" (15.0 or later). Each runs from
// a bundle folder whose Info.plist holds its short version, shows "App — Main.storyboard — Edited"
// with a tab bar, a toolbar, an editor with its jump bar, "Close Editor" button, canvas and
// document outline, an inspector pane and an assistant editor, and has a menu bar.
//
// The toggles work: the inspector's (the toolbar's third "View" button before 12.0, its
// "Inspectors" button from 12.0 on) shows and hides the inspector's contents; the canvas's outline
// toggle and the Editor menu's item remove the outline or build it anew, collapsed, switching their
// texts between showing and hiding. "15.0" describes its toggle "Document Outline" while the outline
// is hidden and by a command identifier while it is shown, which no search for the toggle matches.
// Each release starts with the outline as it was left; by default shown, except in "15.0". The window's
// AXDocument is the storyboard's file URL and the window is published to the window server. Rows open and
// close through AXDisclosing, and AXSelectedRows is settable. The journal records "show|hide inspector",
// "show|hide outline", "disclose <row> <value as written>" and "select <row>, <row>".
//
// The assistant editor comes and goes as in Xcode: Editor › Assistant (when enabled) and File ›
// New › Editor show it, its "Close Editor" hides it, and before 11.0 the toolbar's editor-mode
// radio buttons switch it, the "Assistant editor" segment having the role "AXMenuButton" while it
// shows. In "8.2.1" it lies beside the main editor, where the window's assistant paths (which
// start at a split group of the window) never reach it. Its frames and its jump bar's are kept across showing and hiding.
// The journal adds "press <menu item>" and "press Close Editor". In full screen the toolbar lives
// in a window of its own.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/desktop/XcodeFixtures.h"

namespace orvtest::desktop {

struct XcodeReleaseFixture {
    static constexpr pid_t kPid = 4301;
    // The six version texts, oldest first.
    static const std::vector<std::string>& versions();

    std::string version;
    // The AppKit a test sets while it drives this release (NSAppKitVersionNumber of the macOS the
    // release ran on).
    double appKitVersion = 0;
    // <folder>/Xcode-<version>.app and its Contents/Info.plist; the folder goes with the fixture.
    // The running application's executableURL is the bundle's Contents/MacOS/Xcode.
    std::string bundlePath, infoPlistPath, executablePath;
    // The window's AXDocument: the file URL of the storyboard the editor shows.
    std::string documentURL;
    SimulatedApplication app;
    JournalPtr journal = std::make_shared<Journal>();

    NodePtr menuBar, window, tabBar, toolbar;
    // Before 11.0 the editor-mode radio group; before 12.0 the group described "View" with its
    // three buttons. Null where the release has none.
    NodePtr editorModes, viewGroup;
    // The view group's third button before 12.0, the toolbar's "Inspectors" button from 12.0 on.
    NodePtr inspectorToggle;
    NodePtr inspector, editorGroup, jumpBar, closeEditorButton, canvas, outlineToggle, scaleMenuButton,
        layoutArea, outlineArea;
    // The split group that spans the workspace (the window's own, or before 9.0 its first group's),
    // whose AXFilename is the path of the open workspace or project; none until a test sets it.
    NodePtr workspaceSplitGroup;
    // As shown at the start and found on the window's assistant paths; null when started without
    // it, and in "8.2.1", where those paths do not reach it (assistant() has it).
    NodePtr assistantEditor, assistantCloseButton;
    // Editor › Assistant and File › New › Editor.
    NodePtr assistantMenuItem, newEditorMenuItem;
    // The texts of the outline toggle while the outline is shown and while it is hidden.
    std::string toggleWhenShown, toggleWhenHidden;

    // The outline's rows as a document lists them: the shown name (the text field's AXValue), the
    // object identifier (the field's AXIdentifier; none when empty) and the rows below.
    struct OutlineRowSpec {
        std::string name, identifier;
        std::vector<OutlineRowSpec> rows;
        // Shown open, its rows listed below it.
        bool disclosing = false;
        // The text field's AXTitle (the object's label or kind); none when not given.
        std::optional<std::string> title;
    };
    // Where the rows come from from now on: read whenever the outline is built (at once when it is
    // shown). A name field written calls `renamed` with the row's identifier and the new text.
    // Without a source the outline lists a fixed two-scene storyboard.
    void setOutlineRows(std::function<std::vector<OutlineRowSpec>()> source,
                        std::function<void(const std::string& identifier, const std::string& name)> renamed = {}) const;

    // The outline (null while hidden) and its row whose text field shows the name, shown or not.
    NodePtr outline() const;
    NodePtr row(const std::string& name) const;
    bool outlineShown() const;
    bool inspectorShown() const;
    // As the user would, without a journal line.
    void setOutlineShown(bool shown) const;
    void setInspectorShown(bool shown) const;

    // The assistant editor and its jump bar as now shown; null while hidden.
    NodePtr assistant() const;
    NodePtr assistantJumpBar() const;
    bool assistantShown() const;
    // As the user would, without a journal line; the editor-mode segments follow before 11.0.
    void setAssistantShown(bool shown) const;
    // Of the assistant editor and its jump bar (screen points), now and whenever it shows again
    // at the same place in the window. At the start: 900 by 600 at the window's right, below the
    // toolbar.
    void setAssistantFrames(const plat::Rect& editor, const plat::Rect& jumpBar) const;
    // AXFullScreen; in full screen the toolbar has a window-server window of its own at its frame.
    void setFullScreen(bool fullScreen) const;
    // The toolbar's window number: the window's, or that of its own window in full screen.
    std::int64_t toolbarWindowNumber() const;

    struct Options {
        pid_t pid = kPid;
        // As the release's default when not given.
        std::optional<bool> outlineShown;
        bool assistantShown = true;
        // The bundle's CFBundleShortVersionString when not the release's own (a text within the
        // release's range, such as "10.1" on "10.3"); noShortVersion leaves the key out.
        std::optional<std::string> shortVersion;
        bool noShortVersion = false;
    };

    // Also makes the application the workspace's only running one, in the background, with the
    // outline shown or hidden as asked (else as the release's default). Throws
    // std::invalid_argument for any other version text.
    static XcodeReleaseFixture make(const std::string& version, pid_t pid = kPid,
                                    std::optional<bool> outlineShown = std::nullopt);
    static XcodeReleaseFixture make(const std::string& version, const Options& options);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace orvtest::desktop
