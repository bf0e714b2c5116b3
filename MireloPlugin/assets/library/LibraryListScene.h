#pragma once
// The layout the Assets and Colors scenes share: a table of one column filling a scroll view that
// fills the scene's view.
#include <memory>
#include <string>

#include "assets/library/LibraryViews.h"
#include "ui/TableView.h"

namespace mirelo {

struct LibraryListScene {
    std::shared_ptr<plat::View> root;
    std::shared_ptr<ORVLibraryTableView> table;
    std::shared_ptr<plat::TableColumn> column;
};

inline constexpr double kLibraryListWidth = 260, kLibraryListHeight = 320;

LibraryListScene makeLibraryListScene(const std::string& columnIdentifier);

}  // namespace mirelo
