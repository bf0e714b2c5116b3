#pragma once
// Web browsers' windows and the page of their current tab, as overlay targets.
#include <memory>
#include <string>

#include "Marionet/AXScrollArea.h"
#include "Marionet/AXWindow.h"
#include "foundation/Value.h"
#include "graphics/Image.h"

namespace Marionet {

// A browser window with tabs. Its active tab index is observable by key-value observation under
// "activeTabIndex" (runtime/KeyValue.h); the notices go out on the writing thread.
class MARIONET_EXPORT AXTabbedBrowserWindow : public AXWindow {
public:
    // The index starts at 0.
    AXTabbedBrowserWindow(std::shared_ptr<XCApplication> app, Element window);
    std::string className() const override { return "AXTabbedBrowserWindow"; }

    // The selected tab's position among the tabs of the window's first tab group.
    long activeTabIndex() const;
    // Notices (will change, did change) only when the value changes.
    void setActiveTabIndex(long index);
    // Reads the tabs again: the first whose AXValue is true, 1 or "1"; 0 without a tab group, a
    // tab list or a selected tab. A failing read throws and leaves the index as it was.
    void updateActiveTabIndex();
    // The element that holds the current tab's page. Each browser has its own; this base finds
    // none (notFound "activeTabGroupElement").
    virtual Element activeTabGroupElement();
    // Refreshes the active tab index (ignoring its errors), then answers as AXWindow does.
    bool isVisible() override;

    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;

protected:
    long activeTabIndex_ = 0;  // guarded by mutex()
};

class MARIONET_EXPORT AXSafariWindow : public AXTabbedBrowserWindow {
public:
    using AXTabbedBrowserWindow::AXTabbedBrowserWindow;
    std::string className() const override { return "AXSafariWindow"; }
    // The first element along AXSplitGroup, AXTabGroup, AXGroup, AXGroup; notFound
    // "activeTabGroupElement" when there is none.
    Element activeTabGroupElement() override;
};

class MARIONET_EXPORT AXChromeWindow : public AXTabbedBrowserWindow {
public:
    using AXTabbedBrowserWindow::AXTabbedBrowserWindow;
    std::string className() const override { return "AXChromeWindow"; }
    // The page's scroll area: the first AXScrollArea whose parent is the window itself, probing
    // the window's frame every 10 points from its bottom right corner leftwards, row by row
    // upwards. Every probe runs on the main thread with a 0.1 s time-out; a caller on another
    // thread waits for the main queue at each one, so the main thread must not be waiting for
    // the caller. notFound "ChromeWindow frame" without a frame, "ChromeWindow scrollArea" when
    // no probe finds the page.
    Element activeTabGroupElement() override;
};

// The page of a browser window's current tab. Questions about the window as a whole go to the
// browser window, which is held weakly: once it is gone they fail at once with the wrapper's
// invalid-element error, without any platform call. Questions about the page are answered from
// this object's own element.
class MARIONET_EXPORT AXBrowserTabContent : public AXInterfaceElement, public AXDesignOverlaidWindow {
public:
    // The window's.
    plat::Rect cgFrame() override;
    std::int64_t level() override;
    bool isMain() override;
    bool isMinimized() override;
    bool isFullScreen() override;
    void raise() override;
    std::int64_t windowId() override;
    std::optional<std::int64_t> knownWindowId() override;
    std::shared_ptr<XCApplication> app() const override;
    // The window is visible (its tab index refreshed first) and this element still lies in it.
    bool isVisible() override;

    // This element's.
    Element element() const override { return SafeAXElement::element(); }
    pid_t pid() override { return AXInterfaceElement::pid(); }
    bool hasChild(std::string_view role) override { return AXInterfaceElement::hasChild(role); }
    std::optional<plat::RunningApplication> runningApplication() override {
        return AXInterfaceElement::runningApplication();
    }

    // The page's scroll area; made on first read.
    virtual std::shared_ptr<AXScrollArea> scrollArea() = 0;
    virtual void setScrollArea(std::shared_ptr<AXScrollArea> area);
    // The visible part of the page with the window and what lies below it on screen; notFound
    // "CGWindowListCreateImage" without an image.
    plat::Image contentSnapshot() override;

    std::string className() const override { return "AXBrowserTabContent"; }

protected:
    using AXInterfaceElement::AXInterfaceElement;
    // Finds its element through the window's activeTabGroupElement.
    explicit AXBrowserTabContent(const std::shared_ptr<AXTabbedBrowserWindow>& window);

    // The window, or the invalid-element error.
    std::shared_ptr<AXTabbedBrowserWindow> loadWindow() const;
    void storeWindow(const std::shared_ptr<AXTabbedBrowserWindow>& window);
    // Whether this element's parent (read directly) places it in the window's element.
    virtual bool liesIn(const Element& parent, const Element& window) = 0;

    // Guarded by mutex().
    std::weak_ptr<AXTabbedBrowserWindow> window_;
    std::shared_ptr<AXScrollArea> scrollArea_;
};

// The content of a Safari window's current tab: the tab's group, which holds the page's scroll
// area.
class MARIONET_EXPORT AXSafariTabGroup : public AXBrowserTabContent {
public:
    // Without a window until one is set.
    explicit AXSafariTabGroup(Getter getter) : AXBrowserTabContent(std::move(getter)) {}
    explicit AXSafariTabGroup(const std::shared_ptr<AXSafariWindow>& window) : AXBrowserTabContent(window) {}
    std::string className() const override { return "AXSafariTabGroup"; }

    std::shared_ptr<AXSafariWindow> window() const;
    void setWindow(const std::shared_ptr<AXSafariWindow>& window) { storeWindow(window); }

    // The group's first AXScrollArea child (notFound, or parentGone once this object is gone,
    // "SafariTabGroup: children(withRole: .scrollArea)").
    std::shared_ptr<AXScrollArea> scrollArea() override;
    // The whole page: its size, its scroll offset, and where its visible part lies relative to
    // the rectangle's origin. Needs no window.
    ScrollableContent content(const plat::Rect& cgRect) override;

protected:
    // The parent's AXWindow is the window's element.
    bool liesIn(const Element& parent, const Element& window) override;
};

// The content of a Chrome window's current tab: the page's scroll area itself.
class MARIONET_EXPORT AXChromeTabContent : public AXBrowserTabContent {
public:
    explicit AXChromeTabContent(Getter getter) : AXBrowserTabContent(std::move(getter)) {}
    explicit AXChromeTabContent(const std::shared_ptr<AXChromeWindow>& window)
        : AXBrowserTabContent(window) {}
    std::string className() const override { return "AXChromeTabContent"; }

    std::shared_ptr<AXChromeWindow> window() const;
    void setWindow(const std::shared_ptr<AXChromeWindow>& window) { storeWindow(window); }

    // This element (parentGone "scrollArea" once this object is gone).
    std::shared_ptr<AXScrollArea> scrollArea() override;
    // The visible part of the page only, never scrolled, relative to the rectangle's origin.
    ScrollableContent content(const plat::Rect& cgRect) override;

protected:
    // The parent is the window's element.
    bool liesIn(const Element& parent, const Element& window) override;
};

}  // namespace Marionet
