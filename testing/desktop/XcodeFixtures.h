#pragma once
// Pieces of Xcode's interface on the simulated desktop: a menu bar, an inspector pane with tabs
// and titled sections, radio groups, pop-up buttons with their menus, sliders, scroll bars and
// the floating "Colors" panel. What the pieces do is written to a journal that tests read.
#include <sys/types.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/desktop/SimulatedDesktop.h"

namespace orvtest::desktop {

// What the controls did, in order: "press <title>", "select <description>", "<slider>=<value>"
// (%g), "cancel <title>", "close <title>".
struct Journal {
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
};
using JournalPtr = std::shared_ptr<Journal>;
// A fixture without a journal records nothing.
inline void note(const JournalPtr& journal, std::string line) {
    if (journal) journal->add(std::move(line));
}

// Makes these the workspace's running applications; only `active` is active.
void setRunning(const std::vector<const SimulatedApplication*>& apps, pid_t active);

// A menu under the parent: one AXMenuItem per title (AXEnabled, AXPress, AXCancel); an empty
// title makes a separator, which has no AXTitle.
NodePtr menu(const NodePtr& parent, const std::vector<std::string>& titles, const JournalPtr& journal = {});
// The application's menu bar (AXMenuBar): one AXMenuBarItem per menu, each holding its menu.
using MenuSpec = std::pair<std::string, std::vector<std::string>>;
NodePtr menuBar(const SimulatedApplication& app, const std::vector<MenuSpec>& menus,
                const JournalPtr& journal = {});

// Radio buttons described as given, the one at `selected` with AXValue 1 and the others 0; a
// press selects.
NodePtr radioGroup(const NodePtr& parent, const std::vector<std::string>& descriptions, std::size_t selected,
                   const JournalPtr& journal = {});
// A pop-up button showing `value` with its menu of the items, which stays, as AppKit keeps it;
// pressing an item makes it the button's value.
NodePtr popUpButton(const NodePtr& parent, const std::optional<std::string>& identifier,
                    const std::string& description, const std::vector<std::string>& items,
                    const std::string& value, const JournalPtr& journal = {});
// A slider with a settable AXValue; every write is journalled as "<description>=<value>".
NodePtr slider(const NodePtr& parent, const std::string& description, double value,
               const JournalPtr& journal = {});
NodePtr checkbox(const NodePtr& parent, const std::string& title, bool on);

// A scroll bar of the area (AXVerticalScrollBar or AXHorizontalScrollBar): AXFrame, AXSize, a
// settable AXValue and, when knobLength is given, an AXValueIndicator of that length.
enum class Orientation { vertical, horizontal };
NodePtr scrollBar(const NodePtr& area, Orientation orientation, const plat::Rect& frame,
                  std::optional<double> knobLength, double value = 0);

// The floating "Colors" panel of the application: a toolbar with the buttons "Color Wheel" and
// "Color Sliders", a split group with the mode pop-up (showing "Gray Scale Slider") and the sliders
// Red, Green, Blue and Opacity (all 0, Opacity 1). Its close button removes it, journalled
// "close Colors", and then calls `closed`.
struct ColorsPanel {
    NodePtr window, toolbar, modePopUp;
    std::array<NodePtr, 4> sliders;
};
ColorsPanel colorsPanel(const SimulatedApplication& app, const plat::Rect& frame, const JournalPtr& journal,
                        std::function<void()> closed = {});

// An application like Xcode: a menu bar, a workspace window with an inspector pane and a
// floating "Colors" panel.
//
// Menus: File (New, Save, Close “Main.storyboard”, Revert to Saved), Edit (Undo Typing, Redo,
// Cut, Copy, Paste, Delete), View (Standard Editor, Utilities, Show Utilities).
// Inspector pane: the tab radio group (the six inspectors' descriptions, Attributes selected) and
// a scroll area with the sections "View" and "Leading Space to: Superview Constraint". The View
// section holds, in navigation order: a label, the check box "Hidden", the text field identified
// "alphaField" and described "Alpha", the pop-up "Content Mode", a radio group Left, Center,
// Right (Left selected), a push button "Background", a second radio group "On", "Off" and the
// slider "Shadow".
// Colors panel: a toolbar with the buttons "Color Wheel" and "Color Sliders", a split group with
// the mode pop-up (showing "Gray Scale Slider") and the sliders Red, Green, Blue and Opacity.
// It closes through its close button.
struct XcodeFixture {
    static constexpr pid_t kPid = 4201;

    SimulatedApplication app;
    JournalPtr journal = std::make_shared<Journal>();
    NodePtr menuBar, window, inspector, tabs, inspectorScrollArea, viewSection, constraintSection, hidden,
        alphaField, contentMode, alignment, onOff, shadow, colors, colorsToolbar, modePopUp;
    std::array<NodePtr, 4> colorSliders;

    // Also makes the application the workspace's only running one, in the background.
    static XcodeFixture make(pid_t pid = kPid);
};

}  // namespace orvtest::desktop
