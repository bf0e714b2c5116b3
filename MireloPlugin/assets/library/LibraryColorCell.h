#pragma once
// The colour row of the library's colours list and of the project summary, and the order both give
// their colours and fonts: brand-book items first.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/ColorItem.h"
#include "ui/Controls.h"
#include "ui/TableView.h"

namespace mirelo {

// A colour row: swatch, colour text, name, brand-book mark and copy button. Made from the nib
// "LibraryColorCell" (registerLibraryColorCellNib), which connects every outlet; its owner fills it.
class LibraryColorCell : public plat::TableCellView {
public:
    static constexpr const char* kNibName = "LibraryColorCell";
    explicit LibraryColorCell(plat::Rect frame = plat::Rect()) : plat::TableCellView(frame) {}
    std::string className() const override { return "LibraryColorCell"; }

    std::weak_ptr<plat::View> colorView;
    std::weak_ptr<plat::TextField> rgbaLabel;
    std::weak_ptr<plat::TextField> colorNameLabel;
    std::weak_ptr<plat::View> brandView;
    std::weak_ptr<plat::Button> copyButton;

    // Shows `item` with `colorText` as its colour text. Every part is set, so a reused cell keeps
    // nothing of the colour it showed before; the copy button is left to the owner.
    void presentColor(const ColorItem& item, const std::string& colorText);
};

// Registers the nib once per process; its one top object is a connected cell, 55 points high.
void registerLibraryColorCellNib();
// A new cell from the nib.
std::shared_ptr<LibraryColorCell> makeLibraryColorCell();

// Stable, in place: brand-book items (`isBrandbook`) before the others, each group in the order it
// had. Works on lists of colour and of font records; a null entry counts as no brand-book item.
template <class Item>
void brandbookFirst(std::vector<std::shared_ptr<Item>>& items) {
    auto isBrand = [](const std::shared_ptr<Item>& item) { return item && item->isBrandbook; };
    std::stable_sort(items.begin(), items.end(),
                     [&](const auto& a, const auto& b) { return isBrand(a) && !isBrand(b); });
}

}  // namespace mirelo
