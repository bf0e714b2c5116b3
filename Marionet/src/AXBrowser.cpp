// Browser windows with tabs, and the page of the current tab as an overlay target.
#include "Marionet/AXBrowser.h"

#include <cmath>
#include <limits>

#include "PlatformAccess.h"
#include "Queries.h"
#include "dispatch/Dispatch.h"
#include "runtime/KeyValue.h"
#include "ui/WindowCapture.h"
#include "windowserver/WindowServer.h"

namespace Marionet {

namespace {

// Change notifications and key access share this one key, so an observer registered under it and a
// caller of valueForKey reach the same index.
constexpr const char* kActiveTabIndex = "activeTabIndex";
// The Chrome scan's grid and its per-probe time-out.
constexpr double kProbeStep = 10.0;
// In seconds, for each probe, because the scan can make thousands. A window of 1000 by 800 points
// takes up to 100 probes in each of 79 rows, so a slow reply to each one would add up quickly.
constexpr float kProbeTimeout = 0.1f;
// The frame comes from another program: not finite, wider or taller than this (no screen is near
// it) or this far from the origin (where a probe step no longer moves the point), the scan would
// run for hours or for ever, so there is no frame to scan.
constexpr double kLargestScannedSide = 100000.0;
constexpr double kFarthestScannedCoordinate = 1.0e7;
[[noreturn]] void invalidElement() { throw plat::ax::AXException(plat::ax::AXError::invalidUIElement); }

// A tab counts as selected when its AXValue is true, 1 or "1".
bool isSelectedTab(const plat::Value& v) {
    return detail::isTrueOrOne(v) || (v.string() && *v.string() == "1");
}

// The topmost element at a screen point, asked on the main thread; a failed probe is no element.
Element probe(plat::Point p) {
    // Exceptions are caught inside the lambda, so none has to cross from the main queue to the
    // waiting thread. The point is captured by value.
    auto hitTest = [p]() -> Element {
        try {
            auto systemWide = plat::ax::AXUIElement::systemWide();
            systemWide->setMessagingTimeout(kProbeTimeout);
            return systemWide->elementAtPosition(p.x, p.y);
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    // A synchronous dispatch to the main queue from the main thread would wait for itself, so
    // there the test runs directly.
    if (plat::isMainThread()) return hitTest();
    return plat::DispatchQueue::main()->syncResult(hitTest);
}

// Decides whether the Chrome scan over this frame is sure to end in reasonable time. The finite
// check comes first because a NaN compares false with every limit and would slip through the range
// test below.
bool isScannable(const plat::Rect& frame) {
    for (double v : {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height}) {
        if (!std::isfinite(v)) return false;
    }
    // The edges are tested, not just the origin: a frame at x 9,999,990 with width 20 ends at
    // 10,000,010 and is refused.
    for (double v : {frame.minX(), frame.minY(), frame.maxX(), frame.maxY()}) {
        if (std::abs(v) > kFarthestScannedCoordinate) return false;
    }
    return std::abs(frame.width()) <= kLargestScannedSide && std::abs(frame.height()) <= kLargestScannedSide;
}

}  // namespace

// --- AXTabbedBrowserWindow ---------------------------------------------------------------------

AXTabbedBrowserWindow::AXTabbedBrowserWindow(std::shared_ptr<XCApplication> app, Element window)
    : AXWindow(std::move(app), std::move(window)) {}

long AXTabbedBrowserWindow::activeTabIndex() const {
    std::lock_guard lock(mutex());
    return activeTabIndex_;
}

// Storing the same index again notifies nobody. Both notifications go out with the mutex released,
// so an observer can read the index from its callback, and they must enclose the store for
// observers to see the old and the new value.
void AXTabbedBrowserWindow::setActiveTabIndex(long index) {
    {
        std::lock_guard lock(mutex());
        if (activeTabIndex_ == index) return;
    }
    plat::runtime::willChangeValueForKey(*this, kActiveTabIndex);
    {
        std::lock_guard lock(mutex());
        activeTabIndex_ = index;
    }
    plat::runtime::didChangeValueForKey(*this, kActiveTabIndex);
}

// Takes the position of the first selected tab in the window's first tab group: tabs with the
// values 0, "1" and 1 give index 1. No group, no tab list or no selected tab gives 0, so 0 does
// not prove that the first tab is selected. If the query throws, the setter is not reached and the
// old index stays.
void AXTabbedBrowserWindow::updateActiveTabIndex() {
    const long index = safely([](const Element& window) -> long {
        auto groups = window->children("AXTabGroup");
        if (!groups || groups->empty()) return 0;
        auto tabs = detail::optionalElements(groups->front()->attribute("AXTabs"));
        if (!tabs) return 0;
        for (std::size_t i = 0; i < tabs->size(); ++i) {
            if (isSelectedTab((*tabs)[i]->attribute("AXValue"))) return long(i);
        }
        return 0;
    });
    setActiveTabIndex(index);
}

// Fallback for a window kind that has no way of finding its page; a tab content over such a window
// gets this error when its element is looked up.
Element AXTabbedBrowserWindow::activeTabGroupElement() {
    throw AXElementError::notFound("activeTabGroupElement");
}

// Asking for visibility also refreshes the tab index, so observers of the index can be notified
// from within this call.
bool AXTabbedBrowserWindow::isVisible() {
    try {
        updateActiveTabIndex();
    } catch (const std::exception&) {
        // The index stays as it was; visibility does not depend on it.
    }
    return AXWindow::isVisible();
}

plat::Value AXTabbedBrowserWindow::valueForKey(const std::string& key) const {
    if (key == kActiveTabIndex) return plat::Value(std::int64_t(activeTabIndex()));
    return AXWindow::valueForKey(key);
}

void AXTabbedBrowserWindow::setValueForKey(const plat::Value& value, const std::string& key) {
    if (key == kActiveTabIndex) {
        // Goes through the setter so that observers are told. A value that is not an integer is
        // dropped here and is not passed on to the base class.
        if (auto n = value.integer()) setActiveTabIndex(long(*n));
        return;
    }
    AXWindow::setValueForKey(value, key);
}

// --- AXSafariWindow, AXChromeWindow -------------------------------------------------------------

Element AXSafariWindow::activeTabGroupElement() {
    return safely([](const Element& window) -> Element {
        auto found = window->elementsAlongPath({"AXSplitGroup", "AXTabGroup", "AXGroup", "AXGroup"});
        if (!found || found->empty()) throw AXElementError::notFound("activeTabGroupElement");
        return found->front();
    });
}

// Finds the page by hit testing, starting near the bottom right corner, going left along a row and
// then up to the next. For a frame at (0, 0) of 1000 by 800 the probes are (990, 790), (980, 790)
// and so on to (0, 790), then (990, 780). A frame 10 points high or less gets no probe and ends in
// notFound.
Element AXChromeWindow::activeTabGroupElement() {
    return safely([](const Element& window) -> Element {
        auto frame = plat::ax::rectValue(window->attribute("AXFrame"));
        if (!frame || !isScannable(*frame)) throw AXElementError::notFound("ChromeWindow frame");
        const double right = frame->maxX() - kProbeStep;
        plat::Point p{right, frame->maxY() - kProbeStep};
        while (p.y > frame->minY()) {
            if (Element hit = probe(p)) {
                auto role = hit->role();
                if (role && *role == "AXScrollArea") {
                    // Only a scroll area directly below the window is the page; one nested inside
                    // the page has another parent and is passed over. Unlike a failed probe, an
                    // error from these attribute reads ends the scan.
                    Element parent = detail::optionalElement(hit->attribute("AXParent"));
                    if (parent && plat::ax::AXUIElement::equal(parent, window)) return hit;
                }
            }
            p.x -= kProbeStep;
            if (p.x < frame->minX()) {
                p.x = right;
                p.y -= kProbeStep;
            }
        }
        throw AXElementError::notFound("ChromeWindow scrollArea");
    });
}

// --- AXBrowserTabContent -------------------------------------------------------------------------

AXBrowserTabContent::AXBrowserTabContent(const std::shared_ptr<AXTabbedBrowserWindow>& window)
    : AXInterfaceElement(Getter([weak = std::weak_ptr<AXTabbedBrowserWindow>(window)]() -> Element {
          // The getter holds the window weakly, so the tab content does not keep it alive. It
          // stays bound to the window given to the constructor: storeWindow changes window_ but
          // not this capture.
          auto w = weak.lock();
          if (!w) invalidElement();
          return w->activeTabGroupElement();
      })),
      window_(window) {}

// Returns a strong reference, so the window lives at least as long as the caller's use of it. A
// window that is gone gives the same invalidUIElement error as the element getter.
std::shared_ptr<AXTabbedBrowserWindow> AXBrowserTabContent::loadWindow() const {
    std::shared_ptr<AXTabbedBrowserWindow> window;
    {
        std::lock_guard lock(mutex());
        window = window_.lock();
    }
    if (!window) invalidElement();
    return window;
}

void AXBrowserTabContent::storeWindow(const std::shared_ptr<AXTabbedBrowserWindow>& window) {
    std::lock_guard lock(mutex());
    window_ = window;
}

// These calls answer for the window that holds the page, so each throws invalidUIElement once that
// window is gone.
plat::Rect AXBrowserTabContent::cgFrame() { return loadWindow()->cgFrame(); }
std::int64_t AXBrowserTabContent::level() { return loadWindow()->level(); }
bool AXBrowserTabContent::isMain() { return loadWindow()->isMain(); }
bool AXBrowserTabContent::isMinimized() { return loadWindow()->isMinimized(); }
bool AXBrowserTabContent::isFullScreen() { return loadWindow()->isFullScreen(); }
void AXBrowserTabContent::raise() { loadWindow()->raise(); }
std::int64_t AXBrowserTabContent::windowId() { return loadWindow()->windowId(); }
std::optional<std::int64_t> AXBrowserTabContent::knownWindowId() { return loadWindow()->knownWindowId(); }
std::shared_ptr<XCApplication> AXBrowserTabContent::app() const { return loadWindow()->app(); }

bool AXBrowserTabContent::isVisible() {
    auto window = loadWindow();
    try {
        window->updateActiveTabIndex();
    } catch (const std::exception&) {
        // As for the window's own visibility, a stale index does not matter here.
    }
    // The qualified call skips AXTabbedBrowserWindow's override, which would query the tabs a
    // second time.
    if (!window->AXWindow::isVisible()) return false;
    Element own = element();
    // With no element at hand, a query that returns its argument makes safely supply one.
    if (!own) own = safely([](const Element& e) { return e; });
    // Read directly: neither serialised nor retried.
    Element parent = detail::optionalElement(own->attribute("AXParent"));
    // What counts as lying in the window differs by browser, so the subclass decides.
    return liesIn(parent, window->element());
}

void AXBrowserTabContent::setScrollArea(std::shared_ptr<AXScrollArea> area) {
    std::lock_guard lock(mutex());
    scrollArea_ = std::move(area);
}

plat::Image AXBrowserTabContent::contentSnapshot() {
    auto window = loadWindow();
    const std::int64_t number = window->windowId();
    return detail::pictureBelowAndIncludingWindow(number, scrollArea()->visibleFrame());
}

// --- AXSafariTabGroup ----------------------------------------------------------------------------

std::shared_ptr<AXSafariWindow> AXSafariTabGroup::window() const {
    // Gives null when the window is gone, where loadWindow throws. The cast is unchecked, so
    // storeWindow must be given only Safari windows here.
    std::lock_guard lock(mutex());
    return std::static_pointer_cast<AXSafariWindow>(window_.lock());
}

std::shared_ptr<AXScrollArea> AXSafariTabGroup::scrollArea() {
    // Static, so the getter's lambda can use the text without capturing it, even long after this
    // call has returned.
    static const std::string kText = "SafariTabGroup: children(withRole: .scrollArea)";
    // shared_from_this needs the object to be owned by a shared_ptr already.
    auto self = std::static_pointer_cast<AXSafariTabGroup>(shared_from_this());
    return detail::lazy(mutex(), scrollArea_, [&] {
        return std::make_shared<AXScrollArea>(detail::childGetter(self, kText, [](const Element& group) {
            auto areas = group->children("AXScrollArea");
            if (!areas || areas->empty()) throw AXElementError::notFound(kText);
            return areas->front();
        }));
    });
}

ScrollableContent AXSafariTabGroup::content(const plat::Rect& r) {
    const plat::Rect f = frame();
    auto area = scrollArea();
    const plat::Rect v = area->visibleFrame();
    const plat::Rect c = area->contentFrame();
    const plat::Point p = area->scrollPosition();
    ScrollableContent out;
    out.size = {c.width(), c.height()};
    // The scroll position is a fraction of the hidden length, not of the whole. With content 3000
    // high, 800 visible and a position of 0.5, the offset is 0.5 * 2200 = 1100; content that just
    // fits gives 0.
    out.scrollOffset = {p.x * (c.width() - v.width()), p.y * (c.height() - v.height())};
    // The y difference is reversed because r counts y upwards while the accessibility frames count
    // it downwards. With r at (50, 900), f at (50, 100) and v at (60, 180), the result starts at
    // (60, 820).
    out.overlaidRect =
        plat::Rect(r.origin.x + v.x() - f.x(), r.origin.y + f.y() - v.y(), v.width(), v.height());
    return out;
}

// The page's group sits several levels below the window, so the parent's AXWindow is compared, not
// the parent itself. A failed read means not visible instead of an error.
bool AXSafariTabGroup::liesIn(const Element& parent, const Element& window) {
    Element parentWindow;
    if (parent) {
        try {
            parentWindow = detail::optionalElement(parent->attribute("AXWindow"));
        } catch (const std::exception&) {
            return false;
        }
    }
    return plat::ax::AXUIElement::equal(parentWindow, window);
}

// --- AXChromeTabContent --------------------------------------------------------------------------

std::shared_ptr<AXChromeWindow> AXChromeTabContent::window() const {
    std::lock_guard lock(mutex());
    return std::static_pointer_cast<AXChromeWindow>(window_.lock());
}

std::shared_ptr<AXScrollArea> AXChromeTabContent::scrollArea() {
    auto self = std::static_pointer_cast<AXChromeTabContent>(shared_from_this());
    return detail::lazy(mutex(), scrollArea_, [&] {
        // The element found by the window's scan is already the scroll area, so the getter hands
        // it back unchanged.
        return std::make_shared<AXScrollArea>(
            detail::childGetter(self, "scrollArea", [](const Element& own) { return own; }));
    });
}

ScrollableContent AXChromeTabContent::content(const plat::Rect& r) {
    auto window = loadWindow();
    const plat::Rect w = window->frame();
    const plat::Rect v = scrollArea()->visibleFrame();
    ScrollableContent out;
    // Only the visible part is reported as content, which is why the offset stays at zero however
    // far the page is scrolled.
    out.size = {v.width(), v.height()};
    out.scrollOffset = {0, 0};
    // Same reversal of y as for Safari, but measured from the window's frame.
    out.overlaidRect =
        plat::Rect(r.origin.x + v.x() - w.x(), r.origin.y + w.y() - v.y(), v.width(), v.height());
    return out;
}

// The parent must be the window itself, the same condition by which the scan accepted the scroll
// area.
bool AXChromeTabContent::liesIn(const Element& parent, const Element& window) {
    return plat::ax::AXUIElement::equal(parent, window);
}

}  // namespace Marionet
