#pragma once
// The right-hand panel of the design viewer: a Details tab with the inspector stack of the
// selection (one layer's sections, the distances between two, the list of several), a Messages
// tab, and the design library below them.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/ContentPages.h"
#include "foundation/Notification.h"
#include "inspector/InspectorChoosers.h"
#include "model/Brandbook.h"
#include "model/ColorItem.h"
#include "model/Layer.h"
#include "realtime/spots/PreviewPanelChat.h"
#include "service/BundleItem.h"
#include "service/ProjectItem.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"
#include "viewer/CanvasCollaborators.h"
#include "viewer/InspectorMakers.h"
#include "viewer/MeasurmentViewController.h"
#include "viewer/RulerService.h"

namespace mirelo {

enum class LayerType { unknown, label, imageView, view };

// The window's plugin as the panel uses it.
class PreviewPanelPlugin {
public:
    virtual ~PreviewPanelPlugin() = default;
    // Signed in: the plugin's sign-in controller has an account.
    virtual bool hasAccount() const = 0;
    virtual MireloColorMode colorMode() const = 0;
    // Stores the notation and hands it back to the panel's setColorMode (and to the library).
    virtual void setColorMode(MireloColorMode mode) = 0;
};

// The content controller as the panel uses it.
class PreviewPanelDelegate {
public:
    virtual ~PreviewPanelDelegate() = default;
    virtual std::shared_ptr<PreviewPanelPlugin> previewPanelPlugin() const = 0;
    virtual MireloBundleItemPtr mireloBundleItem() const = 0;
    virtual MireloProjectItemPtr mireloProjectItem() const = 0;
    // The root layer of the design on the canvas; none when the canvas has none.
    virtual LayerPtr canvasRootLayer() const = 0;
    // The canvas shows its ruler.
    virtual bool canvasShowsRuler() const = 0;
    // What the spot chat needs of the window; none: the chat opens nothing.
    virtual std::shared_ptr<SpotChatWindow> spotChatWindow() const { return nullptr; }
};

// The Details and Messages buttons of the inspector chooser, when the header has them.
class InspectorChooserButtons {
public:
    virtual ~InspectorChooserButtons() = default;
    virtual std::shared_ptr<plat::Button> detailsButton() const = 0;
    virtual std::shared_ptr<plat::Button> messagesButton() const = 0;
    // The panel whose state the buttons write.
    virtual void setPreviewPanel(const std::weak_ptr<class PreviewPanelController>& panel) = 0;
};

// The ruler's distances panel, shown first in a layer's stack while the canvas shows the ruler.
class RulerMeasurementPanel {
public:
    virtual ~RulerMeasurementPanel() = default;
    virtual std::shared_ptr<plat::ViewController> controller() = 0;
    virtual void updateMeasurement(const std::optional<RectMargins>& margins, const LayerPtr& rootLayer,
                                   double multiplier, double x, double y) = 0;
};

class PreviewPanelController : public plat::ViewController,
                               public plat::SplitViewDelegate,
                               public InspectorChooserDelegate,
                               public PreviewPanelPage,
                               public CanvasPreviewPanel,
                               public SpotChatPanel {
public:
    static constexpr const char* kOutlineSelectionDidChange = "NSOutlineViewSelectionDidChangeNotification";
    static constexpr const char* kMessagesSignedOut = "Please log in to use messages.";
    static constexpr const char* kMissingListPanel = "ERROR: MultipleLayerSelectionViewController is nil";

    PreviewPanelController();
    ~PreviewPanelController() override;
    std::string className() const override { return "PreviewPanelController"; }
    // Registers the panel under its interface file for the content controller.
    static void install();

    // Outlets, made by loadView.
    std::weak_ptr<plat::View> splitBottomView;
    std::weak_ptr<plat::ScrollView> detailsPaneScrollView;
    std::weak_ptr<plat::TextField> noSelectionLabel;
    // The placeholder areas of the Details and Messages tabs, under what each shows.
    std::weak_ptr<plat::View> replacementView, messagesReplacementView;
    std::weak_ptr<plat::TabView> inspectorTabView;
    std::weak_ptr<plat::View> inspectorChooserView;
    std::weak_ptr<plat::StackView> inspectorStackView;
    std::weak_ptr<plat::SplitView> splitView;
    std::weak_ptr<plat::SegmentedControl> colorModeSegmentedControl;

    // The chat of the spot whose popover is open (the chat code's objects).
    plat::ObjectPtr currentChat;
    plat::ObjectPtr chatViewController;
    std::shared_ptr<plat::ViewController> multipleLayerSelectionVC;
    std::weak_ptr<PreviewPanelDelegate> delegate;
    std::shared_ptr<plat::ViewController> headerViewController;
    LayerType layerType = LayerType::unknown;
    std::shared_ptr<InspectorChooserButtons> inspectorChooserViewController;
    std::shared_ptr<plat::ViewController> dimensionsSectionController;
    std::vector<std::shared_ptr<plat::ViewController>> inspectorViewControllers;
    plat::ObjectPtr currentSpot;
    std::weak_ptr<PreviewPanelPlugin> mireloPlugin;
    std::shared_ptr<plat::ViewController> layersTreeController;
    std::map<std::string, std::string> colors;
    MireloColorMode colorMode = MireloColorMode::rgba;
    std::shared_ptr<MeasurmentViewController> measurmentVC;
    // Makes the ruler panel on first use; a failed creation stays none.
    std::function<std::shared_ptr<RulerMeasurementPanel>()> makeRulerMeasurementPanel;

    PreviewPanelState previewPanelState() const override { return previewPanelState_; }
    void setPreviewPanelState(PreviewPanelState state) override;
    virtual void switchPanelState(PreviewPanelState previous);

    virtual void setColorMode(MireloColorMode mode);
    virtual void actionColorModeChanged(const plat::ObjectPtr& sender);
    virtual void setLibraryView(const std::shared_ptr<plat::ViewController>& library);
    virtual void setupHeader();
    virtual void setupDimensions();

    static void addColorNames(const std::vector<ColorItemPtr>& items, std::map<std::string, std::string>& table);
    static void addBrandbookColorNames(const MireloProjectBrandbook& brandbook,
                                       std::map<std::string, std::string>& table);

    // CanvasPreviewPanel.
    void showLayers(const std::vector<LayerPtr>& layers) override;
    void selectLayer(const LayerPtr& layer) override;
    LayerPtr selectedLayer() const override { return selectedLayer_; }
    void setSelectedLayer(const LayerPtr& layer) override { selectedLayer_ = layer; }
    std::vector<MireloSpotItemPtr> spots() const override;
    void setSpots(std::vector<MireloSpotItemPtr> spots) override;
    // The same list as the realtime code changes it in place (MireloSpotItem objects).
    std::vector<plat::ObjectPtr>& spotObjects() { return spots_; }
    // The spot's chat beside its marker on the view (the canvas's image view: the marker's square
    // there); a dragged spot closes it.
    void showSpotChat(const MireloSpotItemPtr& spot, const std::shared_ptr<plat::View>& view) override;
    void closeSpotChat() override;
    // The panel's chat, made on first use: socket client and delegate of the chat it shows, and
    // receiver of the window's chat events.
    std::shared_ptr<PreviewPanelChat> spotChat();

    // SpotChatPanel.
    std::vector<plat::ObjectPtr>& chatSpots() override { return spots_; }
    std::shared_ptr<plat::ViewController> chatPresenter() override { return selfPtr(); }
    void setCurrentChat(const plat::ObjectPtr& chat, const plat::ObjectPtr& controller) override {
        currentChat = chat;
        chatViewController = controller;
    }
    std::shared_ptr<SpotChatWindow> chatWindow() override;
    // A design opens: its outline, then no selection shown.
    void prepareForDesign(const std::shared_ptr<CanvasPluginHost>&, const std::shared_ptr<CanvasLayersOutline>& outline) override;
    // The project's colour names (its brand book's win), then the selected layer shown again.
    void updateProject(const MireloProjectItemPtr& project) override;

    virtual void showLayer(const LayerPtr& layer);
    virtual void clearInspector();
    virtual void showNoSelection();
    virtual void showMeasurement(const LayerPtr& first, const LayerPtr& second);
    virtual void showMultipleSelection(const std::vector<LayerPtr>& layers);
    void showRulerMeasurement(const std::optional<RulerResult>& result, double multiplier) override;
    virtual std::shared_ptr<RulerMeasurementPanel> rulerMeasurmentVC();
    std::shared_ptr<plat::ViewController> applyAllViewController();

    void loadView() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;
    virtual void viewBoundsDidChange(const plat::Notification& notification);

    double constrainMinCoordinate(plat::SplitView& split, double proposed, std::size_t) override;
    double constrainMaxCoordinate(plat::SplitView& split, double proposed, std::size_t) override;
    bool canCollapseSubview(plat::SplitView&, const plat::ViewPtr&) override { return false; }

    void clearSpots() override { spots_.clear(); }

    // The root layer of the design on the canvas, or a new empty layer.
    LayerPtr canvasRootLayer() const;

private:
    std::shared_ptr<PreviewPanelController> selfPtr();
    void emptyStack();
    void addSection(const std::shared_ptr<plat::ViewController>& section);
    std::shared_ptr<PreviewPanelPlugin> plugin() const;
    // Shows the selected layer again in the current notation and names, with one outline-selection
    // notification; nothing without a selected layer.
    void reshowSelectedLayer();

    PreviewPanelState previewPanelState_ = PreviewPanelState::preview;
    LayerPtr selectedLayer_;
    std::vector<plat::ObjectPtr> spots_;
    std::shared_ptr<PreviewPanelChat> spotChat_;
    bool rulerPanelMade_ = false;
    std::shared_ptr<RulerMeasurementPanel> rulerPanel_;
    std::shared_ptr<plat::ViewController> applyAll_;
    std::vector<plat::NotificationCenter::Token> observations_;
    // Views the panel owns whose outlets are weak.
    std::vector<plat::ViewPtr> ownedViews_;
};

}  // namespace mirelo
