#pragma once
// The end of a drag this application started: where it ended on the screen and what the
// destination did with it, as the platform's dragging source hears of it. Main thread.
#include "graphics/Geometry.h"

namespace plat {

// The platform's drag operation bits; none is 0.
using DragOperation = unsigned;
namespace DragOperations {
constexpr DragOperation None = 0, Copy = 1, Link = 2, Generic = 4, Private = 8, Move = 16, Delete = 32;
}

class DraggingSource {
public:
    virtual ~DraggingSource() = default;
    // `screenPoint` in screen points from the primary screen's bottom left; `operation` what the
    // destination accepted (None when nothing took the drop).
    virtual void draggingSessionEnded(Point screenPoint, DragOperation operation) = 0;
};

}  // namespace plat
