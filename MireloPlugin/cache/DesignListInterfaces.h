#pragma once
// What the Simulator overlay's design chooser uses of the browser's projects list, design list and
// summary switch. The browser implements these; the chooser finds them in the storyboard registry
// ("DesignOverlay") under the identifiers below, each a plat::Object offering its interface, so the
// overlays need not link the browser.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/ProjectsListControllerInterface.h"
#include "foundation/Error.h"
#include "service/BundleCollection.h"
#include "service/BundleItem.h"
#include "service/MireloBundlesService.h"
#include "service/ProjectItem.h"

namespace plat {
class TextField;
class OperationQueue;
}  // namespace plat

namespace mirelo {

class AuthController;
class OrveltNetworking;

inline constexpr const char* kDesignChooserStoryboard = "DesignOverlay";
inline constexpr const char* kChooserProjectsListIdentifier = "SimulatorOverlayProjectsListController";
inline constexpr const char* kChooserSummaryChooserIdentifier = "SimulatorOverlaySummaryChooserController";
inline constexpr const char* kChooserBundleManagerIdentifier = "BundleManagerController";

// The user's projects list, as the chooser drives it.
class ProjectsListControllerChooserInterface : public ProjectsListControllerInterface {
public:
    virtual void setAuth(std::shared_ptr<AuthController> auth) = 0;
    virtual void setNetworking(std::shared_ptr<OrveltNetworking> networking) = 0;
    virtual std::shared_ptr<OrveltNetworking> networking() const = 0;

    // Kept weakly. The controller becomes the field's delegate: it filters while the user types and
    // then reloads the projects.
    virtual void setSearchField(const std::shared_ptr<plat::TextField>& field) = 0;
    virtual std::shared_ptr<plat::TextField> searchField() const = 0;

    virtual ProjectsSortType sortProjectsBy() const = 0;
    virtual bool sortDirectionAscending() const = 0;
    // May be absent.
    virtual MireloProjectsCollectionPtr mireloProjectsList() const = 0;
    // The filtered and sorted projects; may be absent.
    virtual std::optional<std::vector<MireloProjectItemPtr>> mireloProjectsSearchArray() const = 0;

    // Clears both lists and loads the projects. Without an account the completion runs at once;
    // otherwise once when the request has started and again when the reply has been applied.
    virtual void loadProjects(std::function<void()> completion) = 0;
    // Offline: the cached list into the collection.
    virtual void loadCachedProjects() = 0;
    virtual void filterProjects(const std::optional<std::string>& searchText, ProjectsSortType sortBy,
                                bool ascending) = 0;
    // Empties the search and reloads the projects.
    virtual void clearSearch() = 0;
    // On the main queue: reloads the projects table and applies the list state again; then runs the
    // hook given below.
    using ProjectsListControllerInterface::reloadProjects;
    virtual void reloadProjects() = 0;
    // Runs after every reloadProjects (the chooser rebuilds its rows there). One hook; a later one
    // replaces it.
    virtual void setReloadProjectsHook(std::function<void()> hook) = 0;
};

// The designs list of one project, made afresh for each project whose designs the chooser needs.
class BundleManagerControllerInterface {
public:
    virtual ~BundleManagerControllerInterface() = default;
    virtual void setProjectId(std::optional<std::string> projectId) = 0;
    virtual void setAuth(std::shared_ptr<AuthController> auth) = 0;
    virtual void setNetworking(std::shared_ptr<OrveltNetworking> networking) = 0;
    virtual void setNetworkQueue(std::shared_ptr<plat::OperationQueue> queue) = 0;
    virtual void setCacheLoadQueue(std::shared_ptr<plat::OperationQueue> queue) = 0;
    // May be absent.
    virtual MireloBundleCollectionPtr mireloBundlesList() const = 0;

    // Cancels the work of both queues and loads the project's designs: from the service when the
    // network is reachable, otherwise from the cache. The completion runs exactly once, on success
    // with no error, else with the error: a load dropped before its end (a log-out, another reload)
    // gives URLError cancelled, a cache without the project's list a urlError.
    virtual void reloadBundles(std::function<void(const std::optional<plat::Error>&)> completion) = 0;
    // Downloads and unpacks the design into the local cache; the completion gets the outcome (none
    // on success).
    virtual void downloadBundle(const MireloBundleItemPtr& bundle, const std::string& projectId,
                                std::function<void(DesignDownloadError)> completion) = 0;
};

// The designs/summary switch with its sort menu; the chooser keeps it and asks nothing of it.
class ORVSummaryChooserControllerInterface {
public:
    virtual ~ORVSummaryChooserControllerInterface() = default;
};

}  // namespace mirelo
