#pragma once
// What the browser needs of the window and the services above it. The window's content
// controller, its control panel, usage tracking, analytics and the realtime connection belong to
// other parts of the application, which implement these interfaces; the browser only calls them.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "service/BundleCollection.h"
#include "service/BundleItem.h"
#include "service/ProjectItem.h"
#include "graphics/Image.h"
#include "dispatch/Operation.h"
#include "foundation/Error.h"
#include "model/Brandbook.h"
#include "service/AuthController.h"
#include "service/OrveltNetworking.h"
#include "ui/Alert.h"
#include "ui/Controls.h"

namespace mirelo {

enum class ControlPanelState { login, projects, designs, canvas };
class BrowserContentController;

class BrowserControlPanel {
public:
    virtual ~BrowserControlPanel() = default;
    virtual ControlPanelState state() const = 0;
    virtual void setState(ControlPanelState state) = 0;
    // Cancels running requests and forgets the loaded lists of the session.
    virtual void clearSessionData() = 0;
    // Reloads the page the panel shows.
    virtual void reloadProjects() = 0;
    virtual std::shared_ptr<plat::Button> searchButton() const = 0;
    virtual std::shared_ptr<plat::Button> refreshButton() const = 0;
    // Reloads the shown page; the follow-up runs once the projects have come.
    virtual void refreshAction(std::function<void()> followUp) {
        reloadProjects();
        if (followUp) followUp();
    }
    // Goes to the projects page.
    virtual void onNanvigationProjectAction() { setState(ControlPanelState::projects); }
    // Opens a project, or a design of a project, just added from a shared link.
    virtual void showSharedProject(const std::string&) {}
    virtual void showSharedBundle(const std::string&, const std::string&) {}
    // The panel forgets the session and shows the sign-in page; the content, when there is one,
    // asks for a new session.
    void endSession(const std::shared_ptr<BrowserContentController>& content);
};

// The design list of the window, as far as opening a project touches it.
class BrowserDesignList {
public:
    virtual ~BrowserDesignList() = default;
    // Empties its search field and forgets its designs, before another project is shown.
    virtual void resetForNewProject() = 0;
};

class BrowserContentController {
public:
    virtual ~BrowserContentController() = default;
    virtual std::shared_ptr<BrowserControlPanel> controlPanel() const = 0;
    virtual std::shared_ptr<BrowserDesignList> designList() const = 0;
    virtual void setProjectItem(const MireloProjectItemPtr& project) = 0;
    // Shows the design list as the window's page.
    virtual void embedDesignList() = 0;
    // Signs the user in again after the session ended.
    virtual void renewSession() = 0;
    // The open project and design, and the designs of the open project, when there are.
    virtual MireloProjectItemPtr projectItem() const { return nullptr; }
    virtual MireloBundleItemPtr bundleItem() const { return nullptr; }
    virtual MireloBundleCollectionPtr bundlesList() const { return nullptr; }
    // Applies the project's brand book, colours and fonts to the window's panels.
    virtual void updateProject(const MireloProjectItemPtr&) {}
    // Opens a downloaded design version in the viewer.
    virtual void openBundle(const MireloBundleItemPtr&) {}
    // Opens a page of the service in the default browser with the user signed in.
    virtual void openWebLink(const std::string&) {}
};

// The project summary of colours and fonts shown in place of the design grid.
class BrowserProjectSummary {
public:
    virtual ~BrowserProjectSummary() = default;
    virtual void update(const MireloProjectItemPtr& project) = 0;
    // The window's content controller, which the summary asks for the windows it opens.
    virtual void setDelegate(const std::weak_ptr<BrowserContentController>&) {}
};

// Usage events ("opened-project-xc", ...) of the service's own tracker.
class BrowserTracker {
public:
    virtual ~BrowserTracker() = default;
    virtual void track(const std::string& event, const std::optional<std::string>& projectId,
                       const std::optional<std::string>& bundleId) = 0;
};

// Product analytics events ("OpenProject", ...).
class BrowserAnalytics {
public:
    virtual ~BrowserAnalytics() = default;
    virtual void send(const std::string& event) = 0;
};

// The realtime connection of the signed-in user.
class BrowserRealtime {
public:
    virtual ~BrowserRealtime() = default;
    virtual bool isConnected() const = 0;
    virtual void emit(const std::string& event, const boost::json::object& payload) = 0;
    // The connection's own modal alert for a change that could not be sent.
    virtual void errorAlert() = 0;
};

// Application-wide alerts.
class BrowserAlerts {
public:
    virtual ~BrowserAlerts() = default;
    // A modal alert with the message.
    virtual void errorAlert(const std::string& message) = 0;
    // The application's alert: "Orvelt Plugin" over the text, one "OK" button; as a sheet on the
    // main window when one is asked for and a window exists, else modal.
    virtual void showAlert(const std::string& informativeText, plat::AlertStyle style, bool asSheet);
    // The same alert with the buttons given, as a sheet on the main window (modal without one);
    // the completion gets the answer (1000 for the first button).
    virtual void askAlert(const std::string& informativeText, plat::AlertStyle style,
                          const std::vector<std::string>& buttons, std::function<void(long)> completion);
};

// The colour-palette window controller ("ColorExtensionViewController").
class BrowserColorPalette : public plat::Object {
public:
    std::string className() const override { return "ColorExtensionViewController"; }
    // Opens the palette in a window of its own.
    virtual void showWindow() = 0;
};
// Makes a palette from a nib name and the project's colours; null when it cannot.
using ColorPaletteMaker =
    std::function<std::shared_ptr<BrowserColorPalette>(const std::string& nibName, const plat::Value& colors)>;

// What the window's plugin object lends the design list.
struct BrowserPlugin {
    std::shared_ptr<AuthController> auth;
    std::shared_ptr<plat::OperationQueue> networkQueue;  // "Network queue", three at a time
    std::shared_ptr<plat::OperationQueue> cacheLoadQueue;  // "Cache load queue", one at a time
    std::shared_ptr<OrveltNetworking> networking;  // the browser and data sessions
};

// A project's brand book answer: fonts, colours, the brand book and the artboards in design order.
struct BrowserBrandbookAnswer {
    std::vector<FontItemPtr> fonts;
    std::vector<ColorItemPtr> colors;
    std::shared_ptr<MireloProjectBrandbook> brandbook;
    std::optional<std::vector<std::string>> flatArtboards;
};
// A session the service no longer takes: the panel forgets it and shows the sign-in page, and the
// content asks for a new one. Nothing without the content or its panel.
void renewExpiredSession(const std::shared_ptr<BrowserContentController>& content);

using BrandbookHandler = std::function<void(const BrowserBrandbookAnswer&, const std::optional<plat::Error>&)>;

// What lies above the browser, handed to its controllers by the window that makes them. Each may
// be missing (tests, windows without a panel); the browser then leaves that part alone.
struct BrowserHost {
    std::weak_ptr<BrowserContentController> contentController;
    std::shared_ptr<BrowserTracker> tracker;
    std::shared_ptr<BrowserAnalytics> analytics;
    std::shared_ptr<BrowserRealtime> realtime;
    std::shared_ptr<BrowserAlerts> alerts;
    // The application's image resources by name; nothing for a missing one.
    std::function<std::optional<plat::Image>(const std::string&)> imageNamed;
    // The brand book service: the project's brand book from the service (the handler runs on the
    // session's queue), and its cached answer. Without them the list goes on without a brand book.
    std::function<void(const std::string& projectId, const std::shared_ptr<Account>&, BrandbookHandler)> loadBrandbook;
    std::function<std::optional<BrowserBrandbookAnswer>(const std::string& projectId)> loadCachedProject;
};

}  // namespace mirelo
