#include "assets/library/LibraryLists.h"
#include "assets/library/LibraryViews.h"

namespace mirelo {

std::shared_ptr<plat::ViewController> makeLibraryFontList(const std::shared_ptr<plat::Bundle>&) {
    // Until the font list is built into the program, a controller registered under the nib's name
    // as an interface file stands in.
    auto board = plat::Storyboard::named(kLibraryFontListNib);
    return board ? std::dynamic_pointer_cast<plat::ViewController>(board->instantiateInitialController())
                 : nullptr;
}

LibraryListBindings bindLibraryLists(const std::shared_ptr<plat::ViewController>& assets,
                                     const std::shared_ptr<plat::ViewController>& colors,
                                     const std::shared_ptr<plat::ViewController>& fonts) {
    LibraryListBindings bound;
    bound.assets = std::dynamic_pointer_cast<LibraryAssetsList>(assets);
    bound.colors = std::dynamic_pointer_cast<LibraryColorsList>(colors);
    bound.fonts = std::dynamic_pointer_cast<LibraryFontList>(fonts);
    return bound;
}

}  // namespace mirelo
