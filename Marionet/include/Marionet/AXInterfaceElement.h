#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "Marionet/SafeAXElement.h"

namespace Marionet {

class XCMenu;

// Base of every control, group, pane and window element.
class MARIONET_EXPORT AXInterfaceElement : public SafeAXElement {
public:
    using SafeAXElement::SafeAXElement;

    // Which of several children of one role a finder means.
    struct ChildLocation {
        enum class Kind { index, first, last };
        Kind kind = Kind::first;
        long n = 0;
        static ChildLocation index(long n) { return {Kind::index, n}; }
        static ChildLocation first() { return {Kind::first, 0}; }
        static ChildLocation last() { return {Kind::last, 0}; }
        friend bool operator==(const ChildLocation&, const ChildLocation&) = default;
    };

    std::string className() const override { return "AXInterfaceElement"; }

protected:
    // Guarded by mutex(); all empty at construction.
    std::optional<pid_t> _pid;
    std::optional<std::int64_t> _windowId;
    std::shared_ptr<XCMenu> menu_;  // created on first read
};

}  // namespace Marionet
