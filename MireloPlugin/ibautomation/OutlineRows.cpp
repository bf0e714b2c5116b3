/*
 * Finds outline rows by object identifier and makes the wanted one the sole selection. The
 * selection is looked at first; only when that fails are the rows read and searched from the top.
 * A missing row is an exception in the functions that return a row and an empty result in the
 * index searches.
 */
#include "ibautomation/OutlineRows.h"

#include "Marionet/XCEditorGroup.h"
#include "Marionet/XCIDEWindow.h"
#include "ibautomation/AXIBDocumentError.h"

namespace mirelo {

std::shared_ptr<Marionet::XCIBOutlineRow> outlineRowOfView(const std::string& viewID, Marionet::XCIDEWindow& window,
                                                           bool* aloneSelected) {
    auto outline = window.editorGroup()->outline();
    auto selected = outline->selectedRows();
    // The size test guards front(). With two rows selected, one of them the view's, this is false
    // and selectOutlineRow selects again.
    const bool alone = selected.size() == 1 && selected.front()->identifier() == viewID;
    if (aloneSelected) *aloneSelected = alone;
    if (alone) return selected.front();
    auto rows = outline->rows();
    auto index = indexOfRow(rows, viewID);
    if (!index) throw AXIBDocumentError::viewNotFound();
    return rows[*index];
}

std::shared_ptr<Marionet::XCIBOutlineRow> selectOutlineRow(const std::string& viewID, Marionet::XCIDEWindow& window) {
    bool alone = false;
    auto row = outlineRowOfView(viewID, window, &alone);
    if (!alone) window.editorGroup()->outline()->selectRows(std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>>{row});
    return row;
}

std::optional<std::size_t> indexOfRow(const std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>>& rows,
                                      const std::string& identifier) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->identifier() == identifier) return i;
    return std::nullopt;
}

std::optional<std::size_t> indexOfElement(const std::vector<Marionet::Element>& elements, const std::string& identifier) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // A null entry is passed over but still counts in the index, so the result fits the
        // caller's vector.
        if (!elements[i]) continue;
        auto value = elements[i]->attribute("AXIdentifier");  // throws when the read fails
        if (auto* text = value.string(); text && *text == identifier) return i;
    }
    return std::nullopt;
}

}  // namespace mirelo
