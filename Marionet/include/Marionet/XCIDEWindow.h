#pragma once
#include <memory>
#include <string_view>

#include "Marionet/AXColorPanel.h"
#include "Marionet/AXWindow.h"
#include "Marionet/XCEditorGroup.h"
#include "Marionet/XCInspector.h"
#include "Marionet/XCToolbar.h"

namespace Marionet {

// An Xcode workspace window. Its parts are made on first read without a request, hold the window
// weakly and find their elements along the paths of the Xcode release that owns the window.
class MARIONET_EXPORT XCIDEWindow : public AXWindow {
public:
    using AXWindow::AXWindow;

    // The first AXTabGroup child (notFound "tabBar").
    virtual std::shared_ptr<XCTabBar> tabBar();
    // The first AXToolbar child, else the first AXGroup > AXToolbar (notFound "toolbar").
    virtual std::shared_ptr<XCToolbar> toolbar();
    virtual bool hasToolbar();
    // The first editor group on the release's paths described like the window's title: its first
    // or last part around " — ", a last "Edited" left out (notFound "editorGroup groups" or
    // "editor group").
    virtual std::shared_ptr<XCEditorGroup> editorGroup();
    virtual bool hasAssistantEditor();
    // The last group on the release's first assistant path, else on its second; taken only with a
    // "Close Editor" button under one of its groups (notFound "assistantEditor" or
    // "assistantEditor.closeEditorButton").
    virtual std::shared_ptr<XCEditorGroup> assistantEditor();
    // From 12.0 on the inspector has children, before it the toolbar's third view button is
    // selected. Any error gives false.
    virtual bool hasInspector();
    // The first group described "inspector" on the release's path (notFound "inspector groups" or
    // "inspector").
    virtual std::shared_ptr<XCInspector> inspector();
    // Unless the inspector is shown, presses its toggle (before 12.0 the view group's third button,
    // after waiting up to 1 s for it to answer) and returns true.
    virtual bool openInspector();
    // When the inspector is shown, presses its toggle.
    virtual void closeInspector();

    // The owning application's CFBundleShortVersionString is the release's text or orders after
    // it numerically. False when the version cannot be had.
    bool applicationVersionIsGreaterThanOrEqualTo(std::string_view release);
    bool applicationVersionIsLessThan(std::string_view release);

    std::string className() const override { return "XCIDEWindow"; }

protected:
    // Guarded by mutex(); each made on first read.
    std::shared_ptr<XCTabBar> tabBar_;
    std::shared_ptr<XCToolbar> toolbar_;
    std::shared_ptr<XCEditorGroup> editorGroup_;
    std::shared_ptr<XCEditorGroup> assistantEditor_;
    std::shared_ptr<XCInspector> inspector_;
};

}  // namespace Marionet
