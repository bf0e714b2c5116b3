/*
 * Builds the view tree root, scroll view, table with a single column, and returns the root along
 * with the table and column so the caller can set them up further.
 */
#include "assets/library/LibraryListScene.h"

namespace mirelo {

LibraryListScene makeLibraryListScene(const std::string& columnIdentifier) {
    LibraryListScene scene;
    const plat::Rect frame(0, 0, kLibraryListWidth, kLibraryListHeight);
    scene.root = std::make_shared<plat::View>(frame);
    auto scroll = std::make_shared<ORVLibraryScrollView>(frame);
    // Both masks let the scroll view follow the root when it leaves its initial 260 by 320 size.
    scroll->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    scene.table = std::make_shared<ORVLibraryTableView>(frame);
    scene.column = std::make_shared<plat::TableColumn>(columnIdentifier);
    scene.column->setWidth(kLibraryListWidth);
    scene.table->addTableColumn(scene.column);
    scroll->setDocumentView(scene.table);
    scene.root->addSubview(scroll);
    return scene;
}

}  // namespace mirelo
