#pragma once
// What an overlay needs of the window it follows, whatever kind of window that is, and the
// conversion between accessibility and window coordinates.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "Marionet/AXScrollArea.h"
#include "Marionet/SafeAXElement.h"
#include "foundation/Bundle.h"
#include "graphics/Geometry.h"
#include "graphics/Image.h"

namespace Marionet {

class XCApplication;

// A window an overlay lies over. Every operation may throw the errors of the accessibility
// queries behind it.
class MARIONET_EXPORT AXOverlaidWindow {
public:
    virtual ~AXOverlaidWindow() = default;
    // The cached accessibility element.
    virtual Element element() const = 0;
    // The window server's number of the window: the application's to say, asked once (a window
    // keeps its number for its life). A request like any other: a worker or an action asks it.
    virtual std::int64_t windowId() = 0;
    // The number when already known, without asking: what the main thread reads outside an
    // action (nothing yet: as if there were no such window for now).
    virtual std::optional<std::int64_t> knownWindowId() = 0;
    // The frame as the window server reports it (origin bottom left, y up).
    virtual plat::Rect cgFrame() = 0;
    virtual std::int64_t level() = 0;
    virtual pid_t pid() = 0;
    // The window is one of its application's windows.
    virtual bool isVisible() = 0;
    virtual bool isMinimized() = 0;
    virtual bool isFullScreen() = 0;
    virtual bool isMain() = 0;
    virtual bool hasChild(std::string_view role) = 0;
    virtual void raise() = 0;
    virtual std::optional<plat::RunningApplication> runningApplication() = 0;
    virtual std::shared_ptr<XCApplication> app() const = 0;
};

// A window a design can be laid over.
class MARIONET_EXPORT AXDesignOverlaidWindow : public virtual AXOverlaidWindow {
public:
    // Where the content lies; how the rectangle is read is the class's own.
    virtual ScrollableContent content(const plat::Rect& cgRect) = 0;
    // A picture of the content.
    virtual plat::Image contentSnapshot() = 0;
};

// Between accessibility coordinates (origin top left of the primary screen, y down) and window
// coordinates (origin bottom left, y up): y becomes H − y, for a rectangle H − y − height, where H
// is the primary screen's height, read on every call. Its own inverse.
MARIONET_EXPORT plat::Point flipped(plat::Point p);
MARIONET_EXPORT plat::Rect flipped(const plat::Rect& r);

}  // namespace Marionet
