#include "utilities/FilesystemUtils.h"

#include "ui/Pasteboard.h"

namespace mirelo {

void FilesystemUtils::copyToPasteboard(const std::string& text) {
    auto board = plat::Pasteboard::general();
    // Declaring the one type empties the pasteboard of everything else.
    board->declareTypes({plat::PasteboardType::String}, nullptr);
    board->setString(text, plat::PasteboardType::String);
}

}  // namespace mirelo
