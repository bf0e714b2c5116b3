/*
 * Joins the realtime service, the spot chat and the browser lists to one plugin window through
 * small adapters. The adapters keep no copies of window state: each call walks from the content
 * controller or plugin to the part it needs, and answers null, false or empty when a part is
 * missing. The plugin's connection object wraps the socket service, and the chat and tags popover
 * find their way back to that service through the plugin. installRealtimeWindows puts the
 * factories into the shell hooks, so it has to run before a window that relies on them is made.
 */
#include "shell/RealtimeWindow.h"

#include "browser/BundleManagerController.h"
#include "browser/ProjectsListController.h"
#include "browser/TagViews.h"
#include "cache/OrveltDatabaseService.h"
#include "cache/ProjectMembersRequest.h"
#include "common/ORVAlertService.h"
#include "common/ShellResources.h"
#include "realtime/socket/OrveltWSService.h"
#include "realtime/spots/PreviewPanelChat.h"
#include "realtime/tracking/TrackerService.h"
#include "service/MireloSpotsService.h"
#include "shell/ControlPanelController.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltViewController.h"
#include "shell/ProjectBrandbook.h"
#include "shell/ShellHooks.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/PreviewPanelController.h"

namespace mirelo {

namespace {

// Marks the canvas view as needing display, so the drawing itself comes later and several calls in
// a row can share one redraw. A missing canvas, projection or view ends it quietly.
void redrawWindowCanvas(OrveltViewController& content) {
    auto canvas = std::dynamic_pointer_cast<MireloCanvasController>(content.mireloCanvasController());
    auto projection = canvas ? canvas->projection : nullptr;
    if (auto view = projection ? projection->canvasView.lock() : nullptr) view->setNeedsDisplay(true);
}

// Reads the window's controllers each time; a controller or the plugin that is gone skips the step.
class ContentRealtimeContext final : public OrveltWSServiceContext {
public:
    explicit ContentRealtimeContext(const std::shared_ptr<OrveltViewController>& content) : content_(content) {}

    std::shared_ptr<Account> account() override {
        auto plugin = content_ ? content_->plugin() : nullptr;
        return plugin && plugin->auth() ? plugin->auth()->account() : nullptr;
    }
    // Empty both when nobody is signed in and when the user has no client id; the caller can't
    // tell the two apart.
    std::optional<std::string> userClientId() override {
        auto plugin = content_ ? content_->plugin() : nullptr;
        auto user = plugin && plugin->auth() ? plugin->auth()->user() : nullptr;
        return user ? user->clientId : std::nullopt;
    }

    MireloProjectsCollectionPtr projectsCollection() override {
        auto list = content_->projectsListController();
        return list ? list->mireloProjectsList : nullptr;
    }
    bool hasProjectsList() override { return content_->projectsListController() != nullptr; }
    void reloadProjectsTable() override {
        auto list = content_->projectsListController();
        if (!list) return;
        // The flag is up just for the reloadData call, so what the table asks during that call
        // sees it and later reloads don't. It is lowered again even when there is no table.
        list->isNewProjectAvailable = true;
        if (list->projectsTableView) list->projectsTableView->reloadData();
        list->isNewProjectAvailable = false;
    }
    void removeStaleProjects() override {
        if (auto list = content_->projectsListController())
            OrveltDatabaseService::removeStaleProjects(list->mireloProjectsList, *list);
    }

    bool hasDesignsList() override { return content_->bundleManagerController() != nullptr; }
    std::optional<std::string> designsListProjectId() override {
        auto designs = content_->bundleManagerController();
        return designs ? designs->projectId : std::nullopt;
    }
    // Asks the list's own sign-in state, the one its requests use, and not the plugin's as
    // account() does.
    bool designsListHasAccount() override {
        auto designs = content_->bundleManagerController();
        return designs && designs->auth && designs->auth->account();
    }
    MireloBundleCollectionPtr designsCollection() override {
        auto designs = content_->bundleManagerController();
        return designs ? designs->mireloBundlesList : nullptr;
    }
    void reloadDesignsTable(bool browsing) override {
        auto designs = content_->bundleManagerController();
        if (!designs) return;
        // The page is switched to the browser state before the reload, so the table is filled in
        // the state it will be shown in. Without browsing the current state stays, whatever it is.
        if (browsing) designs->setUIState(BrowserUIState::of(BrowserUIState::Case::browser));
        designs->isNewProjectAvailable = true;
        if (auto table = designs->bundlesTableView()) table->reloadData();
        designs->isNewProjectAvailable = false;
    }
    // Replaces the list's whole set of tag views with new ones made from the current counts.
    // Copying the counts into a std::map puts the tags in key order, so chips don't change places
    // between rebuilds just because the source order did.
    void rebuildTagChips() override {
        auto designs = content_->bundleManagerController();
        if (!designs || !designs->tagsContentView || !designs->mireloBundlesList) return;
        auto counts = designs->mireloBundlesList->tagsCount();
        designs->tags() = FlowLayoutService::makeTagViews(std::map<std::string, long>(counts.begin(), counts.end()), designs);
    }
    void layoutTags() override {
        if (auto designs = content_->bundleManagerController()) designs->layoutTags();
    }
    // The designs list may be null here; reloadDesignsListBrandbook checks for it and for the
    // account.
    void reloadBrandbook(const std::string& projectId) override {
        reloadDesignsListBrandbook(content_->bundleManagerController(), projectId);
    }
    void showProjectsPage() override {
        if (auto panel = content_->controlPanelController()) panel->onNanvigationProjectAction();
    }
    // Asks again for the users of the project in the designs list and hands them to the list's
    // usual handler. Without a project or an account no request is made.
    void refreshMentionees() override {
        auto designs = content_->bundleManagerController();
        auto projectId = designs ? designs->projectId : std::nullopt;
        auto account = designs && designs->auth ? designs->auth->account() : nullptr;
        if (!projectId || !account) return;
        std::weak_ptr<BundleManagerController> weak = designs;
        receiveProjectUsers(*projectId, account, {},
                            [weak, id = *projectId](std::optional<std::vector<ProjectUserPtr>> users, std::optional<plat::Error> error) {
                                // The empty function is the step that would follow the handler: a
                                // refresh stores the users and starts nothing after it. The id is
                                // the one asked for, since the list may show another project by
                                // the time the reply comes.
                                if (auto list = weak.lock()) list->usersHandler(users, error, [] {}, id);
                            });
    }
    void refreshBundlesFromDatabase() override {
        if (auto designs = content_->bundleManagerController()) designs->refreshBundlesFromDatabase();
    }
    std::shared_ptr<plat::OperationQueue> networkQueue() override {
        auto plugin = content_->plugin();
        return plugin ? plugin->networkQueue() : nullptr;
    }
    plat::Image placeholderImage() override { return ShellResources::image("placeholder"); }

    MireloBundleItemPtr canvasBundleItem() override {
        auto canvas = std::dynamic_pointer_cast<MireloCanvasController>(content_->mireloCanvasController());
        return canvas ? canvas->currentBundleItem() : nullptr;
    }
    // Goes by the control panel's state, not by whether a canvas controller exists, since that can
    // exist while another page is in front.
    bool showsCanvasPage() override {
        auto panel = content_->controlPanelController();
        return panel && panel->state() == ControlPanelState::canvas;
    }
    void showNewVersion(const MireloBundleItemPtr& item) override {
        if (auto canvas = std::dynamic_pointer_cast<MireloCanvasController>(content_->mireloCanvasController()))
            canvas->showNewVersion(item);
    }
    // The item held by the content controller itself; canvasBundleItem asks the canvas for its
    // current one, and the two are kept separately.
    MireloBundleItemPtr openBundleItem() override { return content_->mireloBundleItem; }
    // Points into the panel's own vector, so changes made through it reach the panel directly. Use
    // it at once and don't store it: it dangles when the panel goes.
    std::vector<plat::ObjectPtr>* panelSpots() override {
        auto panel = std::dynamic_pointer_cast<PreviewPanelController>(content_->previewPanelController());
        return panel ? &panel->spotObjects() : nullptr;
    }
    // A nonzero button state counts as shown. The canvas holds the button weakly, and when it is
    // gone the spots count as hidden.
    bool spotsShown() override {
        auto canvas = std::dynamic_pointer_cast<MireloCanvasController>(content_->mireloCanvasController());
        auto button = canvas ? canvas->showSpotsButton.lock() : nullptr;
        return button && button->state() != 0;
    }
    void redrawCanvas() override { redrawWindowCanvas(*content_); }
    std::shared_ptr<PreviewPanelChat> spotChat() override {
        auto panel = std::dynamic_pointer_cast<PreviewPanelController>(content_->previewPanelController());
        return panel ? panel->spotChat() : nullptr;
    }

private:
    // Held like the window's other parts: the plugin holds the service, the content controller
    // holds the plugin only weakly, so nothing keeps itself alive.
    std::shared_ptr<OrveltViewController> content_;
};

// What the plugin holds as its realtime connection. Its concrete type matters:
// pluginRealtimeService casts back to it to reach the service behind the plain connect and
// disconnect.
class WindowRealtimeConnection final : public RealtimeConnection {
public:
    WindowRealtimeConnection(std::shared_ptr<OrveltWSService> service, bool connects)
        : service_(std::move(service)), connects_(connects) {}
    // With connects_ false the service exists and can be reached by the chat and the popover, but
    // no socket is opened from here. disconnect() has no such condition.
    void connect() override {
        if (connects_) service_->connect();
    }
    void disconnect() override { service_->disconnect(); }
    const std::shared_ptr<OrveltWSService>& service() const { return service_; }

private:
    std::shared_ptr<OrveltWSService> service_;
    bool connects_;
};

// A connection of another type, such as one from a factory registered earlier, gives null here.
// Callers then act as if there were no realtime service.
std::shared_ptr<OrveltWSService> pluginRealtimeService(const std::shared_ptr<MireloPlugin>& plugin) {
    auto connection = plugin ? std::dynamic_pointer_cast<WindowRealtimeConnection>(plugin->realtime()) : nullptr;
    return connection ? connection->service() : nullptr;
}

// What the tags popover sends goes over the plugin's current connection; without plugin or
// service nothing happens, without a connected client the connection's alert shows.
class WindowBrowserRealtime final : public BrowserRealtime {
public:
    explicit WindowBrowserRealtime(const std::shared_ptr<MireloPlugin>& plugin) : plugin_(plugin) {}
    // True only when the plugin, its service and the client exist and the client reports
    // connected; a client still connecting counts as not connected.
    bool isConnected() const override {
        auto service = current();
        auto client = service ? service->socketClient() : nullptr;
        return client && client->status() == plat::SocketIOStatus::connected;
    }
    void emit(const std::string& event, const boost::json::object& payload) override {
        if (auto service = current()) service->emit(event, payload);
    }
    void errorAlert() override {
        if (!current()) return;
        ORVAlertService::showAlert("Orvelt Plugin", "Unable to perform your request.\nCheck your internet connection.",
                                   nullptr, plat::AlertStyle::Critical, {"OK"}, false, {});
    }

private:
    // Looked up at each call, so a connection the plugin has replaced since is not used by
    // mistake.
    std::shared_ptr<OrveltWSService> current() const { return pluginRealtimeService(plugin_.lock()); }
    std::weak_ptr<MireloPlugin> plugin_;
};

// The chat's window: the content controller's plugin, project and canvas, each read when needed.
class ContentSpotChatWindow final : public SpotChatWindow {
public:
    explicit ContentSpotChatWindow(const std::shared_ptr<OrveltViewController>& content) : content_(content) {}
    std::shared_ptr<Account> account() override {
        auto plugin = this->plugin();
        return plugin && plugin->auth() ? plugin->auth()->account() : nullptr;
    }
    std::optional<std::string> userName() override {
        auto plugin = this->plugin();
        auto user = plugin && plugin->auth() ? plugin->auth()->user() : nullptr;
        return user ? user->username : std::nullopt;
    }
    std::shared_ptr<plat::SocketIOClient> socketClient() override {
        auto service = pluginRealtimeService(plugin());
        return service ? service->socketClient() : nullptr;
    }
    // The plugin keeps the provider as a general object; the cast recovers the spot interface and
    // gives null for an object that doesn't implement it.
    std::shared_ptr<SpotAPIProtocol> spotAPIProvider() override {
        auto plugin = this->plugin();
        return plugin ? std::dynamic_pointer_cast<SpotAPIProtocol>(plugin->spotAPIProvider()) : nullptr;
    }
    // No window, no project and users not yet set all come back as an empty list, so the chat
    // needs no null check.
    std::vector<ProjectUserPtr> projectUsers() override {
        auto content = content_.lock();
        auto project = content ? content->mireloProjectItem() : nullptr;
        return project ? project->users.get().value_or(std::vector<ProjectUserPtr>{}) : std::vector<ProjectUserPtr>{};
    }
    MireloBundleItemPtr canvasBundleItem() override {
        auto content = content_.lock();
        auto canvas = content ? std::dynamic_pointer_cast<MireloCanvasController>(content->mireloCanvasController()) : nullptr;
        return canvas ? canvas->currentBundleItem() : nullptr;
    }
    void redrawCanvas() override {
        if (auto content = content_.lock()) redrawWindowCanvas(*content);
    }

private:
    std::shared_ptr<MireloPlugin> plugin() const {
        auto content = content_.lock();
        return content ? content->plugin() : nullptr;
    }
    // Weak, unlike the context's reference above: a chat window that is still around doesn't keep
    // the content controller alive, and its answers turn empty once that is gone.
    std::weak_ptr<OrveltViewController> content_;
};

// The lists' usage events go to the service's event endpoint.
class ServiceUsageTracker final : public BrowserTracker {
public:
    void track(const std::string& event, const std::optional<std::string>& projectId,
               const std::optional<std::string>& bundleId) override {
        // The service takes the bundle before the project, the reverse of this method. Both are
        // optional strings, so a swap would compile without a warning and record the ids under
        // each other's name.
        TrackerService::shared().track(event, std::nullopt, bundleId, projectId);
    }
};

}  // namespace

// Null is refused here because most of the context's methods use content_ without checking it.
std::shared_ptr<OrveltWSServiceContext> makeContentRealtimeContext(const std::shared_ptr<OrveltViewController>& content) {
    if (!content) return nullptr;
    return std::make_shared<ContentRealtimeContext>(content);
}

std::shared_ptr<SpotChatWindow> makeSpotChatWindow(const std::shared_ptr<OrveltViewController>& content) {
    if (!content) return nullptr;
    return std::make_shared<ContentSpotChatWindow>(content);
}

// Builds the chain from the outside in: the connection holds the service, which is made with a
// context that holds the content controller. A controller of another type gives null, so the
// caller must expect to have no connection.
std::shared_ptr<RealtimeConnection> makeWindowRealtimeConnection(const std::string& host,
                                                                 const std::shared_ptr<plat::ViewController>& controller,
                                                                 bool connects) {
    auto content = std::dynamic_pointer_cast<OrveltViewController>(controller);
    if (!content) return nullptr;
    return std::make_shared<WindowRealtimeConnection>(OrveltWSService::make(host, makeContentRealtimeContext(content)), connects);
}

std::shared_ptr<BrowserRealtime> makeWindowRealtime(const std::shared_ptr<MireloPlugin>& plugin) {
    return std::make_shared<WindowBrowserRealtime>(plugin);
}

// The tracker, its delegate, the spot provider and the connection factory are set only where the
// hook is still empty, so an earlier registration wins. The other three hooks are overwritten at
// each call. Calling this again therefore changes nothing that was put in place before by this
// function.
void installRealtimeWindows() {
    // A tracker registered before (a test's recorder) stays.
    if (!shellHooks().makeTracker)
        shellHooks().makeTracker = []() -> std::shared_ptr<BrowserTracker> { return std::make_shared<ServiceUsageTracker>(); };
    if (!shellHooks().setTrackerDelegate) shellHooks().setTrackerDelegate = [](const std::shared_ptr<MireloPlugin>& plugin) {
        // The tracker is shared by the whole application and can outlive a plugin; a strong
        // reference in its delegate would keep the plugin alive. Once the plugin is gone the
        // delegate answers null.
        std::weak_ptr<MireloPlugin> weak = plugin;
        TrackerService::shared().setDelegate([weak]() -> std::shared_ptr<AuthController> {
            auto alive = weak.lock();
            return alive ? alive->auth() : nullptr;
        });
    };
    // One spot provider for the application; its requests go to the address in use.
    if (!shellHooks().makeSpotAPIProvider)
        shellHooks().makeSpotAPIProvider = [](const std::string&) -> std::shared_ptr<plat::Object> {
            return std::make_shared<MireloSpotAPIProvider>();
        };
    shellHooks().makeWindowRealtime = makeWindowRealtime;
    shellHooks().makeSpotChatWindow = [](const std::shared_ptr<plat::ViewController>& controller) {
        return makeSpotChatWindow(std::dynamic_pointer_cast<OrveltViewController>(controller));
    };
    // The same type test that makeWindowRealtimeConnection applies, so a controller accepted here
    // is one it can build a connection for. Casting a pointer gives null on a mismatch, where
    // casting the reference would throw.
    shellHooks().isRealtimeContext = [](plat::ViewController& controller) {
        return dynamic_cast<OrveltViewController*>(&controller) != nullptr;
    };
    // A connection factory registered before (a test session's) stays.
    if (!shellHooks().makeRealtimeConnection) shellHooks().makeRealtimeConnection =
        [](const std::string& host, const std::shared_ptr<plat::ViewController>& controller) {
            // Passing true lets connect() open the socket; a caller that wants the service without
            // a live socket calls makeWindowRealtimeConnection itself with false.
            return makeWindowRealtimeConnection(host, controller, true);
        };
}

}  // namespace mirelo
