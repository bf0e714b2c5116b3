#pragma once
// The window's font provider: the content controller hands over the fonts of the design open in
// its window (its bundle item's `fonts`).
#include <vector>

#include "model/FontItem.h"

namespace mirelo {

class FontInspectorDelegate {
public:
    virtual ~FontInspectorDelegate() = default;
    // Empty when no design is open.
    virtual std::vector<FontItemPtr> openDesignFonts() const = 0;
};

}  // namespace mirelo
