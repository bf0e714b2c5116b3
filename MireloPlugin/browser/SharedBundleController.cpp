/*
 * Takes an invitation link from a small modal window, has the service accept it and leads the user
 * to the new project or design. Control runs from addLink, which tests the text and has the
 * account checked, to applyLink, which tells the kind of link and sends the request, and on to a
 * reply handler for that kind, which queues the page change. Callbacks hold the controller weakly
 * and carry a RequestScope, so a late answer changes no page of another session. The pasted text
 * lives only in the link field, which applyLink reads again after the window has been hidden.
 */
#include "browser/SharedBundleController.h"

#include <boost/json.hpp>

#include "browser/TokenCheck.h"
#include "dispatch/Dispatch.h"
#include "foundation/Json.h"
#include "foundation/JsonParser.h"
#include "service/MireloBundlesService.h"
#include "service/ServiceConfiguration.h"
#include "ui/Application.h"
#include "utilities/AppIdentity.h"
#include "utilities/FilesystemUtils.h"
#include "utilities/Serializable.h"

namespace mirelo {

namespace {

// The last path component of the whole link; a trailing "/" is ignored.
std::string lastLinkComponent(std::string_view link) {
    while (!link.empty() && link.back() == '/') link.remove_suffix(1);
    // With the trailing slashes gone, ".../p/abc/" and ".../p/abc" both give "abc"; text without
    // any slash is returned whole.
    auto slash = link.rfind('/');
    return std::string(slash == std::string_view::npos ? link : link.substr(slash + 1));
}

// The reply's object under "data", when there is one.
std::optional<boost::json::object> replyData(const std::optional<plat::Data>& data) {
    // No body, malformed JSON, a reply that is not an object and a "data" that is absent or not an
    // object all end in the same empty result, so callers have one case to test.
    if (!data) return std::nullopt;
    boost::system::error_code ec;
    auto text = std::string_view(reinterpret_cast<const char*>(data->data()), data->size());
    // The error code overload reports bad JSON through ec instead of throwing into the network
    // callback.
    auto parsed = plat::json::parse(text, ec);
    const auto* reply = !ec ? parsed.if_object() : nullptr;
    const auto* inner = reply ? reply->if_contains("data") : nullptr;
    if (!inner || !inner->is_object()) return std::nullopt;
    // This returns a copy, since the parsed value that owns the object goes away with this
    // function.
    return inner->get_object();
}

}  // namespace

// Both apply addresses are worked out once, here, and are const from then on; applyLink tests the
// one it needs before it sends anything.
SharedBundleController::SharedBundleController()
    : projectsService(std::make_shared<ProjectsService>()),
      BUNDLE_APPLY_URL(ServiceAddress::restAddress("/invites/bundle/apply")),
      PROJECT_APPLY_URL(ServiceAddress::restAddress("/invites/project/apply")) {}

// The observer is registered with the shared notification centre, which would otherwise keep the
// entry after the controller is gone.
SharedBundleController::~SharedBundleController() { removeWindowObserver(); }

// Works only while a shared_ptr owns the controller, so it must not be called from the constructor
// or destructor.
std::shared_ptr<SharedBundleController> SharedBundleController::self() {
    return std::static_pointer_cast<SharedBundleController>(shared_from_this());
}

std::string SharedBundleController::windowIdentifier() {
    return std::string(kReverseDomainPrefix) + ".SharedBundleController";
}

std::shared_ptr<SharedBundleController> SharedBundleController::inSession(const std::weak_ptr<SharedBundleController>& weak,
                                                                          const RequestScope& scope) {
    // The lock comes first and its result is handed back, so the controller stays alive for as
    // long as the caller uses the returned pointer.
    auto me = weak.lock();
    return me && scope.admits() ? me : nullptr;
}

// May be called repeatedly: the token is reset after the removal, so a second call finds nothing
// to remove. The destructor, each new modal run and the window's closing all rely on that.
void SharedBundleController::removeWindowObserver() {
    if (windowObserver) plat::NotificationCenter::defaultCenter().removeObserver(*windowObserver);
    windowObserver.reset();
}

void SharedBundleController::loadWindow() {
    // A second call keeps the window that is there, along with its field and buttons.
    if (isWindowLoaded()) return;
    auto made = std::make_shared<plat::Window>(plat::Rect(0, 0, 420, 120));
    made->setTitle("Add project by link");
    // The controller goes on using the window after it has been closed, so closing must not
    // release it.
    made->setReleasedWhenClosed(false);
    auto content = std::make_shared<plat::View>(plat::Rect(0, 0, 420, 120));
    // The field at the top, with the keys as the window opens; the buttons along the bottom, Add
    // (the default button, Return) rightmost, Cancel (Escape) before it.
    bundleLink = std::make_shared<plat::TextField>(plat::Rect(20, 76, 380, 24));
    bundleLink->setPlaceholderString("Paste the link here");
    // The row is measured to match the field's margins: Cancel ends at 220 + 80 = 300, Add starts
    // 10 further on and ends at 310 + 90 = 400, the field's right edge, 20 short of the window's
    // 420.
    cancelButton = std::make_shared<plat::Button>(plat::Rect(220, 20, 80, 24), "Cancel");
    cancelButton->setKeyEquivalent("\x1b");
    addButton = std::make_shared<plat::Button>(plat::Rect(310, 20, 90, 24), "Add");
    addButton->setKeyEquivalent("\r");
    // The controller owns the buttons and the buttons own their actions, so a strong pointer in an
    // action would form a cycle and neither would be freed.
    std::weak_ptr<plat::Object> weak = weak_from_this();
    cancelButton->setAction([weak](const plat::ObjectPtr& sender) {
        if (auto me = std::dynamic_pointer_cast<SharedBundleController>(weak.lock())) me->cancelAction(sender);
    });
    addButton->setAction([weak](const plat::ObjectPtr& sender) {
        if (auto me = std::dynamic_pointer_cast<SharedBundleController>(weak.lock())) me->addAction(sender);
    });
    for (const plat::ViewPtr& v : {plat::ViewPtr(bundleLink), plat::ViewPtr(cancelButton), plat::ViewPtr(addButton)})
        content->addSubview(v);
    made->setContentView(content);
    made->setInitialFirstResponder(bundleLink);
    setWindow(made);
}

void SharedBundleController::runModal() {
    loadWindow();
    auto shown = window();
    shown->setIdentifier(windowIdentifier());
    // A run that ended through close() leaves its observer registered, so it is dropped here
    // before another is added; otherwise one closing would be handled twice.
    removeWindowObserver();
    std::weak_ptr<SharedBundleController> weak = self();
    // Registered before the modal run starts, because runModalForWindow does not return until the
    // run is stopped.
    windowObserver = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowWillCloseNotification, shown.get(), plat::DispatchQueue::main(), [weak](const plat::Notification&) {
            // Stops the run even when the controller is already gone; without it the application
            // would stay modal for a window that has closed.
            plat::Application::shared().stopModal();
            if (auto me = weak.lock()) me->removeWindowObserver();
        });
    plat::Application::shared().runModalForWindow(shown);
}

// Ends the window in the way it was shown: a sheet is ended by its parent, with no modal run to
// stop, and otherwise the window is ordered out and the run stopped. Ordering out only hides it,
// so the link field keeps its text for applyLink.
void SharedBundleController::close(const plat::ObjectPtr&) {
    // Asks whether the window is loaded first, so that closing never makes a window just to hide
    // it.
    auto shown = isWindowLoaded() ? window() : nullptr;
    if (!shown) return;
    if (auto parent = shown->sheetParent()) return parent->endSheet(shown);
    shown->orderOut();
    plat::Application::shared().stopModal();
}

std::optional<SharedBundleController::Link> SharedBundleController::readLink(const std::string& link) {
    std::string token = lastLinkComponent(link);
    // The project forms are tested first, so a link that holds both kinds of component counts as a
    // project. For example ".../project/abc" gives the project token "abc" and ".../b/xyz" the
    // design token "xyz".
    if (containsPathComponent(link, "p") || containsPathComponent(link, "project")) return Link{LinkKind::project, token};
    if (containsPathComponent(link, "b") || containsPathComponent(link, "bundle")) return Link{LinkKind::design, token};
    return std::nullopt;
}

// Without an alert presenter in the host the message is dropped and the caller carries on.
void SharedBundleController::showAlert(const std::string& text, plat::AlertStyle style) {
    if (host.alerts) host.alerts->showAlert(text, style, false);
}

void SharedBundleController::addLink() {
    std::string link = bundleLink ? bundleLink->stringValue() : std::string();
    if (link.empty()) return showAlert(kNoLink, plat::AlertStyle::Warning);
    auto address = ServiceAddress::inUse();
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the link begins with the service address. The window stays open after the alert, and the
    // text can be corrected.
    if (address && link.rfind(*address, 0) != 0) return showAlert(kIncorrectLink, plat::AlertStyle::Critical);
    auto plugin = mireloPlugin.lock();
    if (!plugin) return;
    std::weak_ptr<SharedBundleController> weak = self();
    // The check may answer after a log-out or another sign-in: the link was pasted for this one,
    // so it is then dropped, but the window still goes, or its modal run would outlive the session.
    const auto session = RequestScope::ofSession("the check of a pasted link");
    // Only the account is checked at this point; whether the link names a project or a design is
    // found out in applyLink. The account handed to the first callback is not used, as applyLink
    // asks the plugin for the current one.
    withCheckedAccount(
        plugin->auth,
        [weak, session](std::shared_ptr<Account>) {
            // Windows and alerts belong to the main queue. The session is tested inside the queued
            // block, since it could still end while the block waits its turn.
            plat::DispatchQueue::main()->async([weak, session] {
                auto me = weak.lock();
                if (!me) return;
                // Hidden before the link is applied, so that the modal run is told to stop before
                // any alert or request of applyLink.
                me->close(nullptr);
                if (session.admits()) me->applyLink();
            });
        },
        [weak, session] {
            plat::DispatchQueue::main()->async([weak, session] {
                auto me = weak.lock();
                if (!me) return;
                // The expired session is renewed only if it is still the one the link was pasted
                // in; a newer sign-in is left alone.
                if (session.admits())
                    me->signOut();
                else
                    me->close(nullptr);
            });
        });
}

void SharedBundleController::signOut() {
    // The modal run is told to stop before the renewal begins.
    close(nullptr);
    renewExpiredSession(orveltViewController.lock());
}

void SharedBundleController::applyLink() {
    auto link = readLink(bundleLink ? bundleLink->stringValue() : std::string());
    // The first point at which a link of neither kind is noticed: it passed the address test in
    // addLink but has no project or design component.
    if (!link) return showAlert(kExpiredLink, plat::AlertStyle::Critical);
    bool project = link->kind == LinkKind::project;
    auto plugin = mireloPlugin.lock();
    auto account = plugin && plugin->auth ? plugin->auth->account() : nullptr;
    const auto& address = project ? PROJECT_APPLY_URL : BUNDLE_APPLY_URL;
    // A missing account and a missing apply address end in the same alert, and nothing is sent.
    if (!account || !address)
        return showAlert(project ? "Unable to add shared project." : "Unable to add shared design.",
                         plat::AlertStyle::Critical);
    std::weak_ptr<SharedBundleController> weak = self();
    // A reply that lands after a log-out (or another sign-in) belongs to an ended session.
    auto session = RequestScope::ofSession(project ? "the shared project link" : "the shared design link");
    if (project) {
        // A project goes through the projects service with a request object, while a design below
        // is sent as JSON text made here; both replies come back through inSession.
        projectsService->applyInviteProject(
            *address, ApplyInviteProjectRequest(link->token), account,
            [weak, session](std::optional<plat::Data> data, std::optional<plat::Error> error) {
                if (auto me = inSession(weak, session)) me->handleApplyProjectReply(error, data, session);
            });
        return;
    }
    addSharedBundle(*address, account, jsonString(ApplyInviteBundleRequest(link->token)),
                    [weak, session](std::optional<plat::Data> data, std::optional<plat::Error> error) {
                        if (auto me = inSession(weak, session)) me->handleApplyBundleReply(error, data, session);
                    });
}

void SharedBundleController::handleApplyProjectReply(const std::optional<plat::Error>& error,
                                                     const std::optional<plat::Data>& data,
                                                     const RequestScope& session) {
    if (error) return showAlert("Unable to add shared project.", plat::AlertStyle::Critical);
    auto reply = replyData(data);
    if (!reply) return;
    auto projectId = plat::json::textAt(*reply, "project");
    // A reply without a resource type also differs from "ios", so it takes this branch; the web
    // page is offered only when there is an id to build its address from.
    if (plat::json::textAt(*reply, "resourceType") != "ios") {
        if (projectId) showProjectPlatformAlert(*projectId);
        return;
    }
    showAlert("Project has been added to your projects list!", plat::AlertStyle::Informational);
    std::weak_ptr<BrowserContentController> content = orveltViewController;
    std::weak_ptr<SharedBundleController> weak = self();
    plat::DispatchQueue::main()->async([weak, session, content, projectId] {
        if (!inSession(weak, session)) return;
        auto owner = content.lock();
        auto panel = owner ? owner->controlPanel() : nullptr;
        if (!panel) return;
        // Without an id there is nothing to point to, so the list is only refreshed.
        if (!projectId) return panel->refreshAction(nullptr);
        // The order matters: the projects page comes up first, then the list is reloaded, and only
        // the end of the reload shows the project, which an older list would not yet hold.
        panel->onNanvigationProjectAction();
        std::weak_ptr<BrowserControlPanel> weakPanel = panel;
        // The list's reload may end after a log-out: the project then stays where it is.
        panel->refreshAction([weak, session, weakPanel, projectId] {
            if (!inSession(weak, session)) return;
            if (auto p = weakPanel.lock()) p->showSharedProject(*projectId);
        });
    });
}

// Follows the same course as the project reply, but needs two ids: the design's own for the web
// offer, and both the project's and the design's to show it in the list.
void SharedBundleController::handleApplyBundleReply(const std::optional<plat::Error>& error,
                                                    const std::optional<plat::Data>& data,
                                                    const RequestScope& session) {
    if (error) return showAlert("Unable to add shared design.", plat::AlertStyle::Critical);
    auto reply = replyData(data);
    if (!reply) return;
    auto projectId = plat::json::textAt(*reply, "project");
    auto bundleId = plat::json::textAt(*reply, "bundle");
    if (plat::json::textAt(*reply, "resourceType") != "ios") {
        if (bundleId) showDesignPlatformAlert(*bundleId);
        return;
    }
    showAlert("Shared design added successfully!", plat::AlertStyle::Informational);
    std::weak_ptr<BrowserContentController> content = orveltViewController;
    std::weak_ptr<SharedBundleController> weak = self();
    plat::DispatchQueue::main()->async([weak, session, content, projectId, bundleId] {
        if (!inSession(weak, session)) return;
        auto owner = content.lock();
        auto panel = owner ? owner->controlPanel() : nullptr;
        if (!panel) return;
        // A design is shown within its project, so one id without the other only allows a refresh.
        if (!projectId || !bundleId) return panel->refreshAction(nullptr);
        panel->onNanvigationProjectAction();
        std::weak_ptr<BrowserControlPanel> weakPanel = panel;
        panel->refreshAction([weak, session, weakPanel, projectId, bundleId] {
            if (!inSession(weak, session)) return;
            if (auto p = weakPanel.lock()) p->showSharedBundle(*projectId, *bundleId);
        });
    });
}

namespace {

// Asks whether to open the item on the web; "Sure" opens the service's page of it.
void askToOpenOnWeb(const BrowserHost& host, const std::weak_ptr<BrowserContentController>& content,
                    const std::string& question, const std::string& page, const std::string& id) {
    if (!host.alerts) return;
    // The address is put together before the question is asked, so the answer opens the page the
    // question was about even if the setting changes meanwhile.
    std::string link = ServiceAddress::inUse().value_or("") + page + percentEncodedIdentifier(id);
    bool hasAddress = ServiceAddress::inUse().has_value();
    host.alerts->askAlert(question, plat::AlertStyle::Informational, {"Sure", "No"},
                          [content, link, hasAddress](long response) {
                              auto owner = content.lock();
                              // 1000 is the response for "Sure"; any other answer opens nothing,
                              // as does a content controller that has gone by then.
                              if (response == 1000 && owner && hasAddress) owner->openWebLink(link);
                          });
}

}  // namespace

void SharedBundleController::showProjectPlatformAlert(const std::string& projectId) {
    askToOpenOnWeb(host, orveltViewController,
                   "The shared project is not meant for the iOS platform. Open it in web browser?", "/app#!/projects/",
                   projectId);
}

void SharedBundleController::showDesignPlatformAlert(const std::string& bundleId) {
    askToOpenOnWeb(host, orveltViewController,
                   "The shared design is not meant for the iOS platform. Open it in web browser?", "/app#!/designs/",
                   bundleId);
}

}  // namespace mirelo
