#pragma once
// The project summary's font row: the font's name and the mark of a brand-book font. Made from
// the nib "LibraryFontCell" (registerLibraryFontCellNib), which connects both outlets; made
// otherwise it starts with both empty.
#include <memory>
#include <string>

#include "ui/Controls.h"
#include "ui/TableView.h"

namespace mirelo {

class LibraryFontCell : public plat::TableCellView {
public:
    static constexpr const char* kNibName = "LibraryFontCell";
    explicit LibraryFontCell(plat::Rect frame = plat::Rect()) : plat::TableCellView(frame) {}
    std::string className() const override { return "LibraryFontCell"; }

    std::weak_ptr<plat::TextField> fontLabel;
    std::weak_ptr<plat::View> brandView;
};

// Registers the nib once per process; its top object is a connected cell.
void registerLibraryFontCellNib();

}  // namespace mirelo
