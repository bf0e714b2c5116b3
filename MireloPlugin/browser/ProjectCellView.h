#pragma once
// One project of the projects grid: its name, details, role, sync switch and progress.
#include <memory>

#include "service/ProjectItem.h"
#include "ui/Controls.h"
#include "ui/View.h"

namespace mirelo {

class ProjectCellView : public plat::View {
public:
    ProjectCellView();
    std::string className() const override { return "ProjectCellView"; }

    const MireloProjectItemPtr& objectValue() const { return project_; }
    void setObjectValue(MireloProjectItemPtr project);

    std::shared_ptr<plat::Button> syncButton;

private:
    MireloProjectItemPtr project_;
};

}  // namespace mirelo
