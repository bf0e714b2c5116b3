#pragma once
// What the toolbar strip (ControlPanelController) drives of the window it heads: the pages and
// lists it shows, the open project and design, the sign-in pages. The window's content controller
// is one; the strip holds it only through this, so it never reaches up into the controller.
#include <memory>
#include <optional>
#include <string>

#include "browser/BrowserHost.h"
#include "ui/ViewController.h"

namespace mirelo {

class BundleManagerController;
class MireloPlugin;
class ProjectsListController;
class TagsViewController;

// What the sign-in page says when the service ended the session.
inline constexpr const char* kSessionExpiredMessage = "Sorry, your session is expired";

class ControlPanelContent : public BrowserContentController {
public:
    virtual std::shared_ptr<MireloPlugin> plugin() const = 0;
    // The window's lists and popovers, made when its view loads.
    virtual const std::shared_ptr<ProjectsListController>& projectsListController() const = 0;
    virtual const std::shared_ptr<BundleManagerController>& bundleManagerController() const = 0;
    virtual const std::shared_ptr<TagsViewController>& tagsViewController() const = 0;
    virtual const std::shared_ptr<plat::ViewController>& versionViewController() const = 0;
    // The open design's canvas and preview panel (cache/ContentPages.h), null while none is open.
    virtual const std::shared_ptr<plat::ViewController>& mireloCanvasController() const = 0;
    virtual const std::shared_ptr<plat::ViewController>& previewPanelController() const = 0;
    virtual const BrowserHost& browserHost() const = 0;
    virtual const std::shared_ptr<BrowserPlugin>& browserPlugin() const = 0;
    virtual const MireloProjectItemPtr& mireloProjectItem() const = 0;
    virtual void setMireloProjectItem(const MireloProjectItemPtr& project) = 0;
    // The open design (bundleItem()); the strip forgets it when the window leaves the design.
    virtual void setBundleItem(const MireloBundleItemPtr& design) = 0;
    virtual void embedChild(const std::shared_ptr<plat::ViewController>& child) = 0;
    virtual void showSignInScreen() = 0;
    virtual void showLogin(const std::optional<std::string>& status) = 0;
};

}  // namespace mirelo
