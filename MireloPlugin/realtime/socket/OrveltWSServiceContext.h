#pragma once
// What the realtime connection needs of its plugin window. The window's content controller
// implements it; every read happens when needed and is never cached, and each step that finds a
// part missing is skipped. Calls come on the main thread (the client's handlers run there).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "graphics/Image.h"
#include "service/Account.h"
#include "service/BundleCollection.h"
#include "service/BundleItem.h"
#include "service/ProjectItem.h"

namespace plat {
class OperationQueue;
}

namespace mirelo {

class PreviewPanelChat;

class OrveltWSServiceContext {
public:
    virtual ~OrveltWSServiceContext() = default;

    // The signed-in account (the plugin's auth controller may refresh it first); nothing when the
    // plugin is gone or nobody is signed in.
    virtual std::shared_ptr<Account> account() = 0;
    // The signed-in user's record id, compared with a project's owner.
    virtual std::optional<std::string> userClientId() { return std::nullopt; }

    // The projects list: its collection (null without list or collection) and its table reload
    // with the new-project flag raised around it.
    virtual MireloProjectsCollectionPtr projectsCollection() { return nullptr; }
    virtual bool hasProjectsList() { return false; }
    virtual void reloadProjectsTable() {}
    // The local database brought in line with the projects list, which then reloads.
    virtual void removeStaleProjects() {}

    // The designs list of the project shown: whether there is one, its project and collection,
    // the table reload (optionally switching to browsing first) and the brand book reload.
    virtual bool hasDesignsList() { return false; }
    virtual std::optional<std::string> designsListProjectId() { return std::nullopt; }
    virtual bool designsListHasAccount() { return false; }
    virtual MireloBundleCollectionPtr designsCollection() { return nullptr; }
    virtual void reloadDesignsTable(bool browsing) { (void)browsing; }
    // The designs list's tag chips made again from its designs' tag counts (with the list's tags
    // bar and collection), and laid out.
    virtual void rebuildTagChips() {}
    virtual void layoutTags() {}
    virtual void reloadBrandbook(const std::string& projectId) { (void)projectId; }
    virtual void showProjectsPage() {}
    // The members of the shown project asked for again (designs list with project and account).
    virtual void refreshMentionees() {}
    // The designs list's rows refreshed from the local database (unread counts).
    virtual void refreshBundlesFromDatabase() {}
    // The plugin's network operation queue and the thumbnail placeholder.
    virtual std::shared_ptr<plat::OperationQueue> networkQueue() { return nullptr; }
    virtual plat::Image placeholderImage() { return {}; }

    // The canvas: the design on it, whether the window shows the canvas page, the banner.
    virtual MireloBundleItemPtr canvasBundleItem() { return nullptr; }
    virtual bool showsCanvasPage() { return false; }
    virtual void showNewVersion(const MireloBundleItemPtr& item) { (void)item; }

    // The design open in the window.
    virtual MireloBundleItemPtr openBundleItem() { return nullptr; }

    // The spots of the open design as the preview panel lists them (MireloSpotItem objects);
    // null without a preview panel. Whether the canvas's spots switch exists and is on, and the
    // canvas redrawn.
    virtual std::vector<plat::ObjectPtr>* panelSpots() { return nullptr; }
    virtual bool spotsShown() { return false; }
    virtual void redrawCanvas() {}
    // The preview panel's chat, which receives the chat events; null without a preview panel.
    virtual std::shared_ptr<PreviewPanelChat> spotChat() { return nullptr; }
};

}  // namespace mirelo
