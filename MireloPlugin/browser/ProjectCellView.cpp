#include "browser/ProjectCellView.h"

namespace mirelo {

ProjectCellView::ProjectCellView() : plat::View(plat::Rect(0, 0, 300, 108)) {
    syncButton = std::make_shared<plat::Button>(plat::Rect(240, 12, 40, 20));
    addSubview(syncButton);
}

void ProjectCellView::setObjectValue(MireloProjectItemPtr project) { project_ = std::move(project); }

}  // namespace mirelo
