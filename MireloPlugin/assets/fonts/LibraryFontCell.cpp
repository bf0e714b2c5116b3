/*
 * Builds the font row's view tree in code inside a factory registered under a nib name, with fixed
 * frames.
 */
#include "assets/fonts/LibraryFontCell.h"

#include "dispatch/Dispatch.h"
#include "ui/ViewController.h"

namespace mirelo {

void registerLibraryFontCellNib() {
    static plat::OnceFlag flag;
    plat::once(flag, [] {
        plat::Nib::registerNib(LibraryFontCell::kNibName, [](const plat::ObjectPtr&) {
            auto cell = std::make_shared<LibraryFontCell>(plat::Rect(0, 0, 240, 24));
            auto label = plat::TextField::label("", plat::Rect(4, 4, 200, 16));
            // Centred in the 24-high row (6 + 12 + 6), 12 right of the label's end at 204.
            auto brand = std::make_shared<plat::View>(plat::Rect(216, 6, 12, 12));
            cell->addSubview(label);
            cell->addSubview(brand);
            cell->textField = label;
            // This outlet and brandView are weak, so adding the views as subviews first must keep
            // them alive.
            cell->fontLabel = label;
            cell->brandView = brand;
            return std::vector<plat::ObjectPtr>{cell};
        });
    });
}

}  // namespace mirelo
