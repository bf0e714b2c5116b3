#pragma once
// The outline selection as the routes keep it while Interface Builder's document is closed or
// replaced: the identifiers and texts from the last selected row up through its ancestors, and
// each row's position among the rows its parent discloses.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Marionet {
class XCIBOutline;
}

namespace mirelo {

struct OutlineRowPath {
    // (identifier, the row's text) per level, the selected row first.
    std::vector<std::pair<std::string, std::optional<std::string>>> rows;
    // Per level, the row's position among its parent's disclosed rows, the selected row first.
    std::vector<std::size_t> positions;

    std::vector<std::string> identifiers() const;
};

// Nothing when no row is selected or the selection cannot be read. Never throws.
std::optional<OutlineRowPath> selectedRowPath(Marionet::XCIBOutline& outline);

}  // namespace mirelo
