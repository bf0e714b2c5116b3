#pragma once
#include <memory>

#include "Marionet/AXScrollArea.h"
#include "Marionet/AXWindow.h"

namespace Marionet {

// A browser window with tabs.
class MARIONET_EXPORT AXTabbedBrowserWindow : public AXWindow {
public:
    using AXWindow::AXWindow;
    std::string className() const override { return "AXTabbedBrowserWindow"; }

protected:
    long activeTabIndex_ = 0;  // guarded by mutex()
};

class MARIONET_EXPORT AXSafariWindow : public AXTabbedBrowserWindow {
public:
    using AXTabbedBrowserWindow::AXTabbedBrowserWindow;
    std::string className() const override { return "AXSafariWindow"; }
};

class MARIONET_EXPORT AXChromeWindow : public AXTabbedBrowserWindow {
public:
    using AXTabbedBrowserWindow::AXTabbedBrowserWindow;
    std::string className() const override { return "AXChromeWindow"; }
};

// The content of a Safari window's current tab.
class MARIONET_EXPORT AXSafariTabGroup : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "AXSafariTabGroup"; }

protected:
    // Guarded by mutex().
    std::weak_ptr<AXSafariWindow> window_;
    std::shared_ptr<AXScrollArea> scrollArea_;  // made on first read
};

// The content of a Chrome window's current tab.
class MARIONET_EXPORT AXChromeTabContent : public AXInterfaceElement {
public:
    using AXInterfaceElement::AXInterfaceElement;
    std::string className() const override { return "AXChromeTabContent"; }

protected:
    // Guarded by mutex().
    std::weak_ptr<AXChromeWindow> window_;
    std::shared_ptr<AXScrollArea> scrollArea_;  // made on first read
};

}  // namespace Marionet
