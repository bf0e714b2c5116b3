#pragma once
// The accessibility steps every command's accessibility run starts with: finding a view's row in
// Interface Builder's document outline by its object identifier and selecting it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Marionet/SafeAXElement.h"

namespace Marionet {
class XCIDEWindow;
class XCIBOutlineRow;
}  // namespace Marionet

namespace mirelo {

// The view's row, without changing the selection: the one selected row when it is the view's
// (the rows are then not read at all), else the first row carrying the identifier.
// `aloneSelected` tells which. Throws AXIBDocumentError.viewNotFound and the outline's errors.
std::shared_ptr<Marionet::XCIBOutlineRow> outlineRowOfView(const std::string& viewID, Marionet::XCIDEWindow& window,
                                                           bool* aloneSelected = nullptr);
// Selects the view's row, unless it is already the one selected row, and returns it. Throws
// AXIBDocumentError.viewNotFound when no row carries the identifier, and the outline's errors.
std::shared_ptr<Marionet::XCIBOutlineRow> selectOutlineRow(const std::string& viewID, Marionet::XCIDEWindow& window);
// The first row whose identifier is present and equal to the text.
std::optional<std::size_t> indexOfRow(const std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>>& rows,
                                      const std::string& identifier);
// The first element whose AXIdentifier is a text equal to the text; elements without one are
// passed over; a failed read throws.
std::optional<std::size_t> indexOfElement(const std::vector<Marionet::Element>& elements, const std::string& identifier);

}  // namespace mirelo
