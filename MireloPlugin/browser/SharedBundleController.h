#pragma once
// The small modal window in which the user pastes an invitation link to a project or design of
// the service: the link is checked against the service address, the access token is made fresh,
// the invitation is accepted, and the new item is shown, or offered on the web when it is not
// meant for iOS.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "browser/BrowserHost.h"
#include "foundation/Notification.h"
#include "service/ProjectsService.h"
#include "ui/Controls.h"
#include "ui/Window.h"
#include "service/RequestScope.h"

namespace mirelo {

class SharedBundleController : public plat::WindowController {
public:
    enum class LinkKind { project, design };
    struct Link {
        LinkKind kind;
        std::string token;
    };
    static constexpr const char* kIncorrectLink = "Can't add a project because the link is incorrect.";
    static constexpr const char* kExpiredLink = "Can't add a project because the link is incorrect or expired.";
    // Add with the field empty: the window stays open for the link.
    static constexpr const char* kNoLink = "Paste the link of a shared project or design first.";

    SharedBundleController();
    ~SharedBundleController() override;
    std::string className() const override { return "SharedBundleController"; }
    // The application's reverse-domain prefix followed by ".SharedBundleController".
    static std::string windowIdentifier();
    // The kind and token of a link on the service's address; nothing for an unrecognised one.
    static std::optional<Link> readLink(const std::string& link);

    const std::shared_ptr<ProjectsService> projectsService;
    std::shared_ptr<plat::TextField> bundleLink;
    // The service address and API base with "/invites/bundle/apply" and "/invites/project/apply";
    // nothing when a setting is missing.
    const std::optional<std::string> BUNDLE_APPLY_URL;
    const std::optional<std::string> PROJECT_APPLY_URL;
    std::weak_ptr<const BrowserPlugin> mireloPlugin;
    std::weak_ptr<BrowserContentController> orveltViewController;
    std::optional<plat::NotificationCenter::Token> windowObserver;
    // Alerts.
    BrowserHost host;

    // Makes the window with its link field and buttons when it has none.
    void loadWindow();
    // Shows the window application-modal; returns when the modal session ends.
    virtual void runModal();
    // The window controller's own close() stays in view beside the action.
    using plat::WindowController::close;
    virtual void close(const plat::ObjectPtr& sender);
    virtual void addLink();
    virtual void showDesignPlatformAlert(const std::string& bundleId);
    virtual void showProjectPlatformAlert(const std::string& projectId);
    virtual void applyLink();
    void cancelAction(const plat::ObjectPtr& sender) { close(sender); }
    void addAction(const plat::ObjectPtr&) { addLink(); }
    // A reply in the current session; the page changes it queues are made only while the scope's
    // session (the one the link was applied in) lasts.
    void handleApplyProjectReply(const std::optional<plat::Error>& error, const std::optional<plat::Data>& data) {
        handleApplyProjectReply(error, data, RequestScope::ofSession("the shared project link"));
    }
    void handleApplyBundleReply(const std::optional<plat::Error>& error, const std::optional<plat::Data>& data) {
        handleApplyBundleReply(error, data, RequestScope::ofSession("the shared design link"));
    }
    void handleApplyProjectReply(const std::optional<plat::Error>& error, const std::optional<plat::Data>& data,
                                 const RequestScope& scope);
    void handleApplyBundleReply(const std::optional<plat::Error>& error, const std::optional<plat::Data>& data,
                                const RequestScope& scope);

    std::shared_ptr<plat::Button> cancelButton, addButton;

private:
    std::shared_ptr<SharedBundleController> self();
    // The controller while it lives and the scope's session is still the current one; else nothing.
    static std::shared_ptr<SharedBundleController> inSession(const std::weak_ptr<SharedBundleController>& weak,
                                                             const RequestScope& scope);
    void signOut();
    void showAlert(const std::string& text, plat::AlertStyle style);
    void removeWindowObserver();
};

}  // namespace mirelo
