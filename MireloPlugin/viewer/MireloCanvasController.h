#pragma once
// The canvas area of a plugin window: the toolbar above the design (zoom, background, layout grid,
// ruler, spots, previous and next design, import, conflicts) and the state those switches put the
// canvas in. The design itself is drawn by the projection's layer view; the controller holds the
// projection, tells it how to scale, and keeps the flags the layer view and the projection read.
// Main thread only, except where a completion says otherwise.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/ContentPages.h"
#include "foundation/Error.h"
#include "foundation/Notification.h"
#include "graphics/Color.h"
#include "ibautomation/conflicts/ORVConflictList.h"
#include "model/DesignFile.h"
#include "model/FontInspectorDelegate.h"
#include "model/Layer.h"
#include "net/URLSession.h"
#include "service/RequestScope.h"
#include "realtime/spots/SpotViews.h"
#include "service/Account.h"
#include "service/BundleItem.h"
#include "service/MireloSpotItem.h"
#include "service/ProjectItem.h"
#include "ui/Alert.h"
#include "ui/Controls.h"
#include "ui/Event.h"
#include "ui/Menu.h"
#include "ui/Popover.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "viewer/CanvasCollaborators.h"
#include "viewer/LayerProjection.h"

namespace mirelo {

enum class MireloCanvasState : std::uint8_t { none, ruler, spot, addSpot };

// What the canvas needs of the window's content controller.
class CanvasContentController {
public:
    virtual ~CanvasContentController() = default;
    virtual std::shared_ptr<CanvasPreviewPanel> canvasPreviewPanel() const = 0;
    virtual MireloBundleItemPtr openDesign() const = 0;
    virtual MireloProjectItemPtr openProject() const = 0;
    // The designs as the browser shows them (after search and sort); null without its list.
    virtual std::optional<std::vector<MireloBundleItemPtr>> browserDesigns() const = 0;
    virtual void openBundle(const MireloBundleItemPtr& bundle) = 0;
    virtual void importAssets() = 0;
    virtual void importFonts() = 0;
    // A usage event of the service's tracker ("downloaded-bundle-xc", ...).
    virtual void trackUsage(const std::string& event, const MireloBundleItemPtr& bundle) = 0;
    // Whether a spot's chat is open in a visible window.
    virtual bool isSpotChatVisible() const = 0;
    // The control panel's version button title.
    virtual void setVersionButtonTitle(const std::string& title) = 0;
    // An expired account: the session data cleared, the sign-in page, the session renewed.
    virtual void endSessionForAccountError() = 0;
    // The fonts of the open design, as the drag onto Xcode hands them on; none without a window.
    virtual std::shared_ptr<FontInspectorDelegate> fontProvider() const { return nullptr; }
};

inline constexpr const char* kHideBubbleNotification = "HideBubbleNotification";
inline constexpr const char* kCanvasOfflineMessage = "Hey, it seems like you're offline. Please check your internet connection.";
inline constexpr const char* kDesignLoadFailedMessage = "Failed to load design, please try again.";

class MireloCanvasController : public plat::ViewController, public CanvasPage, public plat::WindowDelegate {
public:
    static std::shared_ptr<MireloCanvasController> make();
    // Registers the canvas under its interface file's name (done at load; again at no cost).
    static void install();
    ~MireloCanvasController() override;
    std::string className() const override { return "MireloCanvasController"; }
    std::shared_ptr<MireloCanvasController> self() {
        return std::static_pointer_cast<MireloCanvasController>(shared_from_this());
    }

    // Outlets (made by the controller's own layout in loadView).
    std::shared_ptr<plat::View> newVersionNotificationView;
    std::weak_ptr<plat::TextField> mainInfoLabel;
    std::weak_ptr<plat::Button> showGridButton;
    bool showLayoutGrid = true;
    std::optional<MireloLayoutGrid> layoutGrid;
    MireloBundleItemPtr currentBundleItemValue;
    std::shared_ptr<plat::Alert> errorAlert;
    std::shared_ptr<plat::URLSession> spotsUrlSession;
    std::shared_ptr<plat::Popover> conflictPopover;
    std::weak_ptr<plat::View> conflictView;
    std::weak_ptr<plat::Button> conflictButton;
    // The toolbar's switch that checks the design against the document open in Xcode.
    std::weak_ptr<plat::Button> findConflictsButton;
    std::weak_ptr<plat::ProgressIndicator> progressIndicator;
    std::weak_ptr<plat::Button> showSpotsButton;
    std::weak_ptr<plat::Button> addSpotButton;
    std::weak_ptr<plat::View> canvasView;
    std::weak_ptr<plat::Button> rulerButton;
    std::shared_ptr<plat::ColorWell> colorWell;
    std::shared_ptr<plat::Button> percentSizeMenu;
    std::shared_ptr<plat::View> canvasMenuView;
    std::shared_ptr<plat::View> colorChoiceView;
    std::shared_ptr<plat::Button> importButton;
    std::weak_ptr<plat::Button> goLeftButton, goRightButton;
    std::shared_ptr<LayerProjection> projection;
    std::weak_ptr<plat::View> layersView;
    std::weak_ptr<CanvasPluginHost> mireloPlugin;
    bool isShowRuler = false;
    std::shared_ptr<SpotBubbleView> spotBubbleView;
    std::weak_ptr<CanvasContentController> delegate;
    MireloBundleItemPtr updatedBundle;
    // The conflicts popover's content, made once by showConflicts.
    std::shared_ptr<plat::ViewController> conflictViewController;

    MireloCanvasState state() const { return state_; }
    // Every assignment runs the state transition.
    void setState(MireloCanvasState state);

    // MireloCanvasControllerInterface / CanvasPage.
    MireloBundleItemPtr currentBundleItem() const override { return currentBundleItemValue; }
    void startMonitors() override {}
    void stopMonitors() override {}

    // Prepares the canvas for a newly opened design.
    void configure(const std::shared_ptr<LayerProjection>& projection, const std::shared_ptr<plat::View>& layersView,
                   const std::shared_ptr<CanvasPluginHost>& plugin, const std::optional<MireloLayoutGrid>& grid,
                   const LayerPtr& rootLayer);
    void fitSizeCanvas() { scaleToFit(CanvasFitMode::whole); }
    void scaleViewsFitWidth() { scaleToFit(CanvasFitMode::width); }
    void scaleViewsFitHeight() { scaleToFit(CanvasFitMode::height); }
    void scaleToFit(CanvasFitMode mode);

    // The info label (and the grid switch's title) in the colour.
    void updateInfoLabel(const std::string& text, const plat::Color& color);
    void refreshInfoColors();
    static plat::Color contrastColor(const plat::Color& background);
    // The background a preset swatch of that identifier applies (a plain default colour for an
    // unknown one).
    static plat::Color presetBackground(const std::string& identifier);
    // "<percent>%" into the zoom button.
    void setZoomTitle(int percent);

    // Actions.
    void resizeCanvasAction(const plat::ObjectPtr& sender);
    void zoomInCanvas(const plat::ObjectPtr& sender);
    void zoomOutCanvas(const plat::ObjectPtr& sender);
    void asIsCanvas(const plat::ObjectPtr& sender);
    void fitSizeCanvasAction(const plat::ObjectPtr&) { fitSizeCanvas(); }
    void showColorChoiceAction(const plat::ObjectPtr& sender);
    void changeBgPresetColorAction(const plat::ObjectPtr& sender);
    void changeBackgroundColor();
    void changeBgColor(const plat::ObjectPtr& sender);
    void actionShowGrid(const plat::ObjectPtr& sender);
    void showRuler(const plat::ObjectPtr& sender);
    void showSpotsAction(const plat::ObjectPtr& sender);
    void addSpotAction(const plat::ObjectPtr& sender);
    void showConflictsAction(const plat::ObjectPtr& sender);
    // The conflicts switch: on runs the check and shows its count; off selects the root layer.
    void findConflictAction(const plat::ObjectPtr& sender);
    void actionHideNewVersionNotificationView(const plat::ObjectPtr& sender);
    void actionNewVersionNotificationOpen(const plat::ObjectPtr& sender);
    void actionGoLeft(const plat::ObjectPtr& sender);
    void actionGoRight(const plat::ObjectPtr& sender);
    void importFontsOrAssetAction(const plat::ObjectPtr& sender);
    void mergeAssets(const plat::ObjectPtr& sender);
    void mergeFonts(const plat::ObjectPtr& sender);
    bool performKeyEquivalent(const plat::Event& event);
    void hideBubble();

    // The colour panel's delegate.
    void windowWillClose(plat::Window& window) override;
    void windowDidResignMain();
    void windowDidResignKey(plat::Window& window) override;

    // Spots, versions and conflicts.
    void loadSpots();
    // Completion of the spot request; runs on the request's queue, in the scope of the request (the
    // design asked for): what it shows lands only while that design is on the canvas.
    static void spotsHandler(MireloSpotsCollectionPtr spots, std::optional<plat::Error> error,
                             std::weak_ptr<MireloCanvasController> weak, const std::string& designId,
                             std::optional<std::string> projectId);
    void showSpotsBubble();
    void showNewVersion(const MireloBundleItemPtr& bundle);
    void showNewVersionNotificationView();
    void downloadDesign(const MireloBundleItemPtr& bundle);
    void showConflicts();
    // The canvas as the conflict check and its list reach it, made on first use; the check's
    // manager and list controller are kept with this controller.
    std::shared_ptr<ConflictsCanvas> conflictsCanvas();
    // A design is configured: the last check's manager, list and count go, the switch is off.
    void forgetConflicts();

    // Previous and next design of the browser's list.
    void openDesign(bool forward);

    void loadView() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

    // The menu last shown as a context menu (for the user's choice).
    std::shared_ptr<plat::Menu> lastMenu;

private:
    MireloCanvasController();
    // The toolbar's on/off buttons, switched and read alike by the controller's files.
    static void setOnOff(const std::weak_ptr<plat::Button>& button, bool on);
    static bool isOn(const plat::ObjectPtr& sender);
    // The new-version banner's height.
    static constexpr double kBannerHeight = 30;
    std::shared_ptr<LayerView> layerView() const { return projection ? projection->canvasView.lock() : nullptr; }
    std::shared_ptr<LayerImageView> imageView() const { return projection ? projection->imageView() : nullptr; }
    std::shared_ptr<plat::ScrollView> canvasScrollView() const {
        return projection ? projection->scrollView.lock() : nullptr;
    }
    std::shared_ptr<CanvasPreviewPanel> previewPanel() const;
    bool isOnline() const;
    void showCanvasAlert(const std::string& message);
    void reshowSelectedLayer();
    void cancelSpotRequests();
    // The design the canvas shows, the subject of its spot requests (made on first use, on main).
    std::shared_ptr<SubjectSlot> shownDesign();
    void setBackground(const plat::Color& color);
    void showMenu(const std::shared_ptr<plat::Menu>& menu, const plat::ObjectPtr& sender);
    void zoomStep(double delta);
    void openDesignStep(const MireloBundleItemPtr& candidate, bool forward, int remaining);

    MireloCanvasState state_ = MireloCanvasState::none;
    std::optional<plat::NotificationCenter::Token> hideBubbleObserver_;
    std::shared_ptr<ConflictsCanvas> conflictsCanvas_;
    std::shared_ptr<SubjectSlot> shownDesign_;
};

}  // namespace mirelo
