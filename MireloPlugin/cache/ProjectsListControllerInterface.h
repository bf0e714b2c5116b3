#pragma once
// What the local database asks of the browser's projects list when it has brought its records in
// line with a projects collection. The projects list implements it.
#include "service/ProjectItem.h"

namespace mirelo {

class ProjectsListControllerInterface {
public:
    virtual ~ProjectsListControllerInterface() = default;
    // Later, on the main queue: reloads the projects table, marking new projects while it does.
    virtual void reloadTable() = 0;
    // Later, on the main queue: reloads the projects, hands the account and the data session to the
    // synced-projects manager and re-applies the list's state. The argument is not used.
    virtual void reloadProjects(const MireloProjectsCollectionPtr& projects) = 0;
};

}  // namespace mirelo
