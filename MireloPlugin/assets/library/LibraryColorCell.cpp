/*
 * Builds the colour row in code, registers it as a nib and fills it with a colour.
 * makeLibraryColorCell registers the nib before it instantiates it, so a caller needs no order of
 * its own. The cell's outlets declared in its class are weak: the view tree keeps the parts alive,
 * and presentColor locks each outlet and passes over one that is gone.
 */
#include "assets/library/LibraryColorCell.h"

#include "dispatch/Dispatch.h"
#include "model/RGBAColorModel.h"
#include "ui/ViewController.h"

namespace mirelo {

// The flag is static, so the first call registers the factory and later calls do nothing. The
// factory runs at each instantiation, giving every row its own views.
void registerLibraryColorCellNib() {
    static plat::OnceFlag flag;
    plat::once(flag, [] {
        plat::Nib::registerNib(LibraryColorCell::kNibName, [](const plat::ObjectPtr&) {
            const double width = 260;
            auto cell = std::make_shared<LibraryColorCell>(plat::Rect(0, 0, width, 55));
            cell->setFlipped(true);
            auto swatch = std::make_shared<plat::View>(plat::Rect(8, 8, 39, 39));
            auto text = plat::TextField::label("", plat::Rect(55, 8, width - 120, 18));
            auto name = plat::TextField::label("", plat::Rect(55, 30, width - 120, 16));
            // Placed from the right edge of the 260-point row: the mark starts at 184 and the
            // button spans 200 to 252, which leaves a margin of 8.
            auto brand = std::make_shared<plat::View>(plat::Rect(width - 76, 22, 10, 10));
            brand->setWantsLayer(true);
            brand->layer()->backgroundColor = plat::Color::calibratedRGB(0.098, 0.643, 0.727);
            // Half of the 10-point side, so the square shows as a round dot.
            brand->layer()->cornerRadius = 5;
            brand->setToolTip("Brand book");
            auto copy = std::make_shared<plat::Button>(plat::Rect(width - 60, 15, 52, 24), "Copy");
            // The texts take the row's width, the brand mark and the button keep to its right edge.
            for (const plat::ViewPtr& v : {plat::ViewPtr(text), plat::ViewPtr(name)})
                v->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
            for (const plat::ViewPtr& v : {plat::ViewPtr(brand), plat::ViewPtr(copy)})
                v->setAutoresizingMask(plat::AutoresizingMask::MinXMargin);
            // Adding the parts to the cell gives them an owner; the weak outlets set below would
            // otherwise be empty once the factory's local pointers are gone.
            for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{swatch, text, name, brand, copy})
                cell->addSubview(v);
            cell->textField = text;
            cell->colorView = swatch;
            cell->rgbaLabel = text;
            cell->colorNameLabel = name;
            cell->brandView = brand;
            cell->copyButton = copy;
            return std::vector<plat::ObjectPtr>{cell};
        });
    });
}

// An item without a name gets an empty name label, which clears the name of a reused row.
void LibraryColorCell::presentColor(const ColorItem& item, const std::string& colorText) {
    if (auto label = rgbaLabel.lock()) label->setStringValue(colorText);
    if (auto label = colorNameLabel.lock()) label->setStringValue(item.name.value_or(""));
    if (auto brand = brandView.lock()) brand->setHidden(!item.isBrandbook);
    if (auto swatch = colorView.lock()) {
        // A new layer: a colour the item lacks leaves no fill of the last one.
        swatch->setWantsLayer(false);
        swatch->setWantsLayer(true);
        auto& layer = *swatch->layer();
        if (item.rgbColor) layer.backgroundColor = item.rgbColor->nsColor();
        layer.cornerRadius = 4.0;
        layer.borderWidth = 0.5;
        layer.borderColor = plat::Color::calibratedWhite(0, 0.2);
        swatch->setNeedsDisplay(true);
    }
}

std::shared_ptr<LibraryColorCell> makeLibraryColorCell() {
    registerLibraryColorCellNib();
    auto objects = plat::Nib::instantiate(LibraryColorCell::kNibName, nullptr);
    if (!objects) return nullptr;
    // Takes the first top object that is a LibraryColorCell; with no such object the result is
    // null, as it is when instantiation fails.
    for (const auto& object : *objects)
        if (auto cell = std::dynamic_pointer_cast<LibraryColorCell>(object)) return cell;
    return nullptr;
}

}  // namespace mirelo
