// Opening a design from the cache, a changed project, and the import commands.
#include <algorithm>
#include <cctype>

#include "browser/BundleManagerController.h"
#include "browser/VersionViewController.h"
#include "cache/ContentPages.h"
#include "cache/OrveltDatabaseService.h"
#include "common/ORVAlertService.h"
#include "dispatch/Dispatch.h"
#include "foundation/Notification.h"
#include "inspector/InspectorHost.h"
#include "model/DesignFile.h"
#include "model/Layer.h"
#include "overlays/XcodeOverlayWindowController.h"
#include "reporting/Reporting.h"
#include "service/AuthController.h"
#include "service/MireloBundlesService.h"
#include "service/OrveltNetworking.h"
#include "shell/ControlPanelController.h"
#include "shell/InspectorInstall.h"
#include "shell/MireloPlugin.h"
#include "shell/OrveltViewController.h"
#include "shell/ShellHooks.h"
#include "ui/Window.h"
#include "utilities/DateUtils.h"
#include "viewer/LayerProjection.h"
#include "viewer/LayersTreeController.h"
#include "viewer/MireloCanvasController.h"
#include "viewer/PreviewPanelController.h"
#include "viewer/RulerMeasurmentViewController.h"

namespace mirelo {

namespace {

// Builds the window's design page from a cached design file and links its canvas, outline, preview
// panel and library to one another. openBundle reads and checks the file before it touches the
// page shown, then replaces the page and keeps the new item, root layer and projection in the
// controller. The adapter classes above the controller's methods give those panes narrow views of
// the plugin and the content controller, reached through weak pointers. The panel's adapters come
// from installPreviewPanel, so that has to run before openBundle can pass the outline its
// delegate. The import commands then work on whichever design openBundle left open.
constexpr unsigned kDesignFillsSuperview = 63;
// The layers outline's width at the left of the design page.
constexpr double kLayersOutlineWidth = 200;

// Callers return straight after this, so no code here waits for the user's answer.
void showSheetAlert(const std::string& message) {
    ORVAlertService::showAlert(std::nullopt, message, nullptr, plat::AlertStyle::Informational, {"OK"}, true, nullptr);
}

// What the canvas needs of the window's plugin.
class PluginForCanvas final : public CanvasPluginHost {
public:
    explicit PluginForCanvas(const std::shared_ptr<MireloPlugin>& plugin) : plugin_(plugin) {}
    std::shared_ptr<AuthController> auth() const override {
        auto plugin = plugin_.lock();
        return plugin ? plugin->auth() : nullptr;
    }
    // False stands both for an unreachable service and for a plugin or networking object that is
    // not there; the canvas cannot tell these apart.
    bool isServiceReachable() const override {
        auto plugin = plugin_.lock();
        return plugin && plugin->networking() && plugin->networking()->isReachable();
    }
    std::shared_ptr<plat::Window> mainWindow() const override {
        auto plugin = plugin_.lock();
        auto controller = plugin ? plugin->existingWindowController() : nullptr;
        return controller ? controller->window() : nullptr;
    }
    // The plugin keeps its Xcode service as a plain object; this is it as the service it is.
    std::shared_ptr<ORVIDEService> ideService() const override {
        auto plugin = plugin_.lock();
        // The cast yields null when the stored object does not implement ORVIDEService, so a
        // caller has to expect null even while the plugin lives.
        return plugin ? std::dynamic_pointer_cast<ORVIDEService>(plugin->ideService()) : nullptr;
    }

private:
    // Weak, because the content controller owns this adapter and hands it to the canvas and the
    // panel: a strong pointer would let those keep the plugin alive.
    std::weak_ptr<MireloPlugin> plugin_;
};

// What the canvas needs of the content controller.
class ContentForCanvas final : public CanvasContentController {
public:
    explicit ContentForCanvas(const std::shared_ptr<OrveltViewController>& content) : content_(content) {}
    std::shared_ptr<CanvasPreviewPanel> canvasPreviewPanel() const override {
        auto c = content_.lock();
        return c ? std::dynamic_pointer_cast<CanvasPreviewPanel>(c->previewPanelController()) : nullptr;
    }
    MireloBundleItemPtr openDesign() const override {
        auto c = content_.lock();
        return c ? c->mireloBundleItem : nullptr;
    }
    MireloProjectItemPtr openProject() const override {
        auto c = content_.lock();
        return c ? c->mireloProjectItem() : nullptr;
    }
    // Nullopt means that the window is gone or has no designs list; otherwise the list's search
    // array is passed on as it stands.
    std::optional<std::vector<MireloBundleItemPtr>> browserDesigns() const override {
        auto c = content_.lock();
        auto list = c ? c->bundleManagerController() : nullptr;
        if (!list) return std::nullopt;
        return list->mireloBundlesSearchArray;
    }
    void openBundle(const MireloBundleItemPtr& bundle) override {
        if (auto c = content_.lock()) c->openBundle(bundle);
    }
    void importAssets() override {
        if (auto c = content_.lock()) c->importAssets();
    }
    void importFonts() override {
        if (auto c = content_.lock()) c->importFonts();
    }
    // Usage is dropped without notice when the window, the design or the tracker is missing, so
    // the canvas may call this at any time.
    void trackUsage(const std::string& event, const MireloBundleItemPtr& bundle) override {
        auto c = content_.lock();
        if (!c || !bundle || !c->browserHost().tracker) return;
        c->browserHost().tracker->track(event, bundle->projectId.get(), bundle->id.get());
    }
    bool isSpotChatVisible() const override {
        auto c = content_.lock();
        auto panel = c ? std::dynamic_pointer_cast<PreviewPanelController>(c->previewPanelController()) : nullptr;
        auto chat = panel ? std::dynamic_pointer_cast<plat::ViewController>(panel->chatViewController) : nullptr;
        // isViewLoaded is asked first because view() would load the chat's view, and a mere
        // question about visibility must not create it.
        auto window = chat && chat->isViewLoaded() ? chat->view()->window() : nullptr;
        return window && window->isVisible();
    }
    void setVersionButtonTitle(const std::string& title) override {
        auto c = content_.lock();
        auto panel = c ? c->controlPanelController() : nullptr;
        if (panel && panel->versionButton) panel->versionButton->setTitle(title);
    }
    std::shared_ptr<FontInspectorDelegate> fontProvider() const override { return content_.lock(); }
    void endSessionForAccountError() override { renewExpiredSession(content_.lock()); }

private:
    // The controller owns this adapter through canvasContent_, so a strong pointer back would form
    // a cycle and its destructor would never run.
    std::weak_ptr<OrveltViewController> content_;
};

// What the preview panel and the inspector's asset panel need of the content controller.
class ContentForPanel final : public PreviewPanelDelegate,
                              public ImageInspectorDelegate,
                              public LayersOutlineContent,
                              public RulerPanelDelegate {
public:
    ContentForPanel(const std::shared_ptr<OrveltViewController>& content, std::shared_ptr<PreviewPanelPlugin> plugin)
        : content_(content), plugin_(std::move(plugin)) {}
    std::shared_ptr<PreviewPanelPlugin> previewPanelPlugin() const override { return plugin_; }
    MireloBundleItemPtr mireloBundleItem() const override {
        auto c = content_.lock();
        return c ? c->mireloBundleItem : nullptr;
    }
    MireloProjectItemPtr mireloProjectItem() const override {
        auto c = content_.lock();
        return c ? c->mireloProjectItem() : nullptr;
    }
    LayerPtr canvasRootLayer() const override {
        auto c = content_.lock();
        // The root comes from the projection's image view, not from the controller's rootLayer, so
        // the answer is null while either the projection or its image view is missing.
        auto image = c && c->projection ? c->projection->imageView() : nullptr;
        return image ? image->rootLayer : nullptr;
    }
    bool canvasShowsRuler() const override {
        auto c = content_.lock();
        auto canvas = c ? std::dynamic_pointer_cast<MireloCanvasController>(c->mireloCanvasController()) : nullptr;
        return canvas && canvas->isShowRuler;
    }
    void importAssets() override {
        if (auto c = content_.lock()) c->importAssets();
    }
    std::shared_ptr<InspectorPlugin> inspectorPlugin() const override {
        // A cast from one interface to another: it succeeds only if the object behind plugin_
        // implements both PreviewPanelPlugin and InspectorPlugin, and gives null otherwise.
        return std::dynamic_pointer_cast<InspectorPlugin>(plugin_);
    }
    std::shared_ptr<CanvasLibrary> outlineLibrary() const override {
        auto c = content_.lock();
        return c ? std::dynamic_pointer_cast<CanvasLibrary>(c->libraryController()) : nullptr;
    }
    std::shared_ptr<MireloCanvasController> rulerCanvasController() const override {
        auto c = content_.lock();
        return c ? std::dynamic_pointer_cast<MireloCanvasController>(c->mireloCanvasController()) : nullptr;
    }
    std::shared_ptr<SpotChatWindow> spotChatWindow() const override {
        // The chat window comes from a hook that may not be set; the panel then gets null.
        auto& make = shellHooks().makeSpotChatWindow;
        return make ? make(content_.lock()) : nullptr;
    }

private:
    std::weak_ptr<OrveltViewController> content_;
    // Strong, unlike content_: this is the adapter that the controller also holds in panelPlugin_,
    // not the plugin itself.
    std::shared_ptr<PreviewPanelPlugin> plugin_;
};

// Why a decoded design cannot be shown: no record, a root without four edges, or a picture too
// large to draw.
bool isShowableDesign(const LoadedDesign& design) {
    if (!design.record || !design.root) return false;
    auto shown = design.root->actualBounds();
    // The edges are optional values, so completeness must be settled before the next line
    // dereferences them.
    if (!shown || !shown->isComplete()) return false;
    // The edges are positions, so the size is their difference: a root from left 10 to right 385
    // and from top 0 to bottom 667 is tested as 375 by 667.
    return isDrawableBitmapSize(*shown->right - *shown->left, *shown->bottom - *shown->top);
}

// The library's Fonts tab hangs the layers that use a font on the design's font items, which the
// open item shares: the design closed, they let go, so that the item, kept in the list, keeps no
// layer of it.
void releaseFontLayers(const LayerPtr& root) {
    // The root is null before the first design is opened, and in the destructor of a window that
    // never opened one.
    if (!root) return;
    for (const auto& font : root->fonts())
        if (font) {
            font->children.clear();
            font->childrenLayers.clear();
        }
}

}  // namespace

OrveltViewController::~OrveltViewController() {
    releaseFontLayers(rootLayer);
    // The open design's objects hold one another both ways, as opening a design wires them: the
    // projection and the layers outline, the outline and the preview panel. A design opened after
    // it rewires them; the window going unwires them, so that they, and the last design's layers
    // with them, go with the window rather than keep one another.
    if (projection) projection->layerTreeController = nullptr;
    if (auto outline = std::dynamic_pointer_cast<LayersTreeController>(layersTreeView_)) {
        outline->projection = nullptr;
        outline->previewPanel_ = nullptr;
    }
}

// Every early return stands before the first change to the page, so a refused design leaves the
// present page, item and projection intact. Keep new checks above the removal of the old page. The
// canvas can also call this, through its content adapter, to switch designs.
void OrveltViewController::openBundle(const MireloBundleItemPtr& item) {
    if (!item) return;
    // Sent before the file is read, so openings that end in a new download or an alert are counted
    // too.
    if (host_.tracker) host_.tracker->track("opened-bundle-xc", item->projectId.get(), item->id.get());
    if (host_.analytics) host_.analytics->send("OpenDesign");

    // Only a safe design id names a file of the cache; any other reads nothing.
    auto path = item->jsonPath();
    // Without a path the design stays empty: the date check is skipped and the code ends at the
    // alert for a damaged design.
    LoadedDesign design = path ? loadDesign(*path) : LoadedDesign{};
    std::optional<MireloLayoutGrid> grid;
    if (design.record) {
        grid = design.record->layoutGrid;
        auto itemDate = item->date.get();
        const auto& recordDate = design.record->date;
        // The strings are compared first, so equal dates need no parsing. If either date is
        // missing or cannot be parsed, the cached copy is used.
        if (itemDate && recordDate && *itemDate != *recordDate) {
            auto wanted = dateFromServerString(itemDate);
            auto downloaded = dateFromServerString(recordDate);
            // Only a strictly older copy is given up: a copy at 1000 s against an item at 1060 s
            // is downloaded again, while a copy at 1060 s against an item at 1000 s is shown.
            if (wanted && downloaded && downloaded->secondsSince1970 < wanted->secondsSince1970) {
                if (bundleManagerController_) bundleManagerController_->downloadDesign(item);
                return;
            }
        }
    }
    if (!isShowableDesign(design)) {
        // A design that is here but cannot be shown was damaged, not left out for lack of room:
        // that is told where the download failed.
        showSheetAlert(designDownloadFailureText(DesignDownloadError::bundleError));
        return;
    }

    auto canvas = std::dynamic_pointer_cast<MireloCanvasController>(mireloCanvasController_);
    // The previous page goes.
    if (canvas)
        if (auto old = canvas->layersView.lock()) old->removeFromSuperview();
    if (splitView) {
        // Loops over a copy of the list, because removing a pane changes the split view's own list
        // during the loop.
        for (const auto& pane : std::vector<plat::ViewPtr>(splitView->subviews())) pane->removeFromSuperview();
        splitView->removeFromSuperview();
        splitView = nullptr;
    }
    while (!children().empty()) removeChildAt(children().size() - 1);
    auto content = contentView();
    if (content)
        for (const auto& subview : std::vector<plat::ViewPtr>(content->subviews())) subview->removeFromSuperview();

    // A version of the same design keeps the tags the window shows.
    auto currentBundle = mireloBundleItem ? mireloBundleItem->bundle.get() : std::nullopt;
    // This must run before mireloBundleItem is replaced below, as the tags come from the design
    // still open. With no design open, currentBundle is empty and matches only an item that has no
    // bundle id; its tags then become null.
    if (currentBundle == item->bundle.get())
        item->tags.set(mireloBundleItem ? mireloBundleItem->tags.get() : nullptr);
    // Only an item whose id equals its bundle id goes to the database: id "a" in bundle "a" does,
    // while id "b" in bundle "a", another version, does not.
    if (item->id.get() == item->bundle.get()) OrveltDatabaseService::updateBundles(item, false);

    // Set before the canvas is touched and the notification is posted, because the adapters answer
    // openDesign and mireloBundleItem from this field.
    mireloBundleItem = item;
    if (canvas) {
        // Called for its effect: it makes sure the view is loaded before canvasView is read
        // further down for the pane's frame.
        canvas->view();
        canvas->currentBundleItemValue = item;
    }
    auto p = plugin();
    // An observer that runs during this post finds the new item but still the previous rootLayer
    // and projection, which are replaced only further down.
    plat::NotificationCenter::defaultCenter().post(kCurrentBundleDidChangeNotification, p);

    auto area = view();
    const plat::Rect frame = area->frame();
    splitView = std::make_shared<NoDividerSplitView>(frame);
    splitView->setVertical(true);
    splitView->setDividerStyle(plat::SplitView::DividerStyle::Thin);
    splitView->setWantsLayer(true);
    splitView->layer()->backgroundColor = plat::Color::calibratedRGB(0.95, 0.95, 0.95, 1);
    auto pane = std::make_shared<plat::View>(plat::Rect(0, 0, frame.width() / 2, frame.height()));

    // Has to come before the assignment below, after which the previous root can no longer be
    // reached from here.
    releaseFontLayers(rootLayer);
    rootLayer = design.root;
    // The design's own fonts, as its data lists them, are the open item's.
    item->fonts.set(rootLayer ? rootLayer->fonts() : std::vector<FontItemPtr>{});
    if (projection)
        if (auto scroll = projection->scrollView.lock()) scroll->removeFromSuperview();
    // A new projection for each opening also serves as its identity: the delayed block at the end
    // compares it to learn whether its design is still the current one.
    projection = LayerProjection::make();

    pane->setAutoresizesSubviews(true);
    pane->setAutoresizingMask(kDesignFillsSuperview);
    if (canvas)
        if (auto canvasPane = canvas->canvasView.lock()) pane->setFrame(canvasPane->frame());

    // Made once and used again for later designs, since it refers to the plugin and not to a
    // particular design. The same holds for the content adapter below.
    if (!canvasPlugin_ && p) canvasPlugin_ = std::make_shared<PluginForCanvas>(p);
    if (!canvasContent_) canvasContent_ = std::make_shared<ContentForCanvas>(self());
    auto panel = std::dynamic_pointer_cast<CanvasPreviewPanel>(previewPanelController_);
    auto outline = std::dynamic_pointer_cast<CanvasLayersOutline>(layersTreeView_);
    // The layers outline at the left of the canvas.
    if (layersTreeView_) {
        auto outlineView = layersTreeView_->view();
        outlineView->removeFromSuperview();
        // The order of adding fixes the order of the panes: outline, canvas, preview panel. The
        // divider numbers used below depend on it.
        splitView->addSubview(outlineView);
    }
    if (canvas) {
        canvas->delegate = canvasContent_;
        // The grid is empty when the design's record has none; the canvas gets it in that form.
        canvas->configure(projection, pane, canvasPlugin_, grid, rootLayer);
        splitView->addSubview(canvas->view());
    }
    if (outline) outline->setup(rootLayer, projection, panel);
    if (auto tree = std::dynamic_pointer_cast<LayersTreeController>(layersTreeView_))
        tree->delegate = std::dynamic_pointer_cast<LayersOutlineContent>(panelContent_);
    if (panel) panel->prepareForDesign(canvasPlugin_, outline);
    // The outline received the projection in setup, and this is the link back. The two now refer
    // to each other, which is why the destructor has to clear both sides.
    projection->setLayerTreeController(outline);
    if (previewPanelController_) {
        auto panelView = previewPanelController_->view();
        panelView->removeFromSuperview();
        splitView->addSubview(panelView);
    }
    splitView->setAutoresizesSubviews(true);
    splitView->setAutoresizingMask(kDesignFillsSuperview);
    if (content) {
        // The split view needs its real size before adjustSubviews and the divider positions,
        // which are worked out against it.
        splitView->setFrame(content->bounds());
        content->addSubview(splitView);
    }
    splitView->adjustSubviews();
    // The preview panel keeps the right half; the outline takes the canvas's left.
    if (layersTreeView_ && splitView->subviews().size() == 3) {
        // With a frame 1200 wide, divider 1 goes to 600 and divider 0 to 200, which leaves 200 for
        // the outline, 400 for the canvas and the rest for the panel. With fewer than three panes
        // these numbers would mean other dividers, hence the test on the count.
        splitView->setPosition(frame.width() / 2, 1);
        splitView->setPosition(kLayersOutlineWidth, 0);
    }
    if (controlPanelController_) controlPanelController_->setState(ControlPanelState::canvas);
    if (auto library = std::dynamic_pointer_cast<CanvasLibrary>(libraryController_))
        library->reload(rootLayer, projection, panel);

    // The block captures weak pointers only, so a window closed within the delay is not kept alive
    // by it.
    std::weak_ptr<OrveltViewController> weak = self();
    std::weak_ptr<LayerProjection> weakProjection = projection;
    std::weak_ptr<plat::View> weakPane = pane;
    plat::DispatchQueue::main()->after(0.001, [weak, weakProjection, weakPane] {
        auto controller = weak.lock();
        auto projection = weakProjection.lock();
        auto pane = weakPane.lock();
        // A design opened meanwhile owns the window now.
        if (!controller || !projection || !pane || controller->projection != projection) return;
        // Reading rootLayer only now is right because the projection was just found unchanged. If
        // design B opens before A's block runs, A's block sees B's projection and returns, and B's
        // own block adds the scroll view.
        pane->addSubview(projection->makeScrollView(controller->rootLayer, pane->frame()));
        auto canvas = std::dynamic_pointer_cast<MireloCanvasController>(controller->mireloCanvasController_);
        // Fitting comes after the scroll view is in the pane, so that there is content to fit.
        if (canvas) canvas->fitSizeCanvas();
        auto layerView = projection->canvasView.lock();
        // Focus can be given only once the layer view sits in a window; until then its window is
        // null and the step is left out.
        if (auto window = layerView ? layerView->window() : nullptr) window->makeFirstResponder(layerView);
    });
    if (auto versions = std::dynamic_pointer_cast<VersionViewController>(versionViewController_))
        versions->selectVersion(item);
}

void OrveltViewController::installPreviewPanel() {
    auto panel = std::dynamic_pointer_cast<PreviewPanelController>(previewPanelController_);
    if (!panel) return;
    auto p = plugin();
    if (!panelPlugin_ && p) panelPlugin_ = std::make_shared<WindowInspectorPlugin>(p);
    // The plugin adapter has to exist by now, because ContentForPanel takes it at construction and
    // has no setter for it.
    if (!panelContent_) panelContent_ = std::make_shared<ContentForPanel>(self(), panelPlugin_);
    panel->delegate = panelContent_;
    panel->mireloPlugin = panelPlugin_;
    // Loads the panel's view, with the delegate and plugin already set, before the setup calls
    // below work on it.
    panel->view();
    panel->setupDimensions();
    panel->setupHeader();
    panel->setLibraryView(libraryController_);
}

// The hooks are shared by the whole program and capture nothing: each call names its window as an
// argument, so one installation serves all windows. A content controller of another type fails the
// cast and is passed over.
void OrveltViewController::installDesignPageHooks() {
    installInspector();
    LayersTreeController::install();
    InspectorHost::shared().recordUsageEvent = [](const std::string& event) {
        plat::reporting::AnalyticsClient::shared().track(event);
    };
    shellHooks().setColorMode = [](plat::ViewController& content, MireloColorMode mode) {
        auto* window = dynamic_cast<OrveltViewController*>(&content);
        auto panel = window ? std::dynamic_pointer_cast<PreviewPanelController>(window->previewPanelController())
                            : nullptr;
        if (window) window->setLibraryColorMode(mode);
        if (panel) panel->setColorMode(mode);
    };
    // The toolbar button's menu items "Import Assets" and "Import Fonts".
    shellHooks().importAssets = [](plat::ViewController& content) {
        if (auto* window = dynamic_cast<OrveltViewController*>(&content)) window->importAssets();
    };
    shellHooks().importFonts = [](plat::ViewController& content) {
        if (auto* window = dynamic_cast<OrveltViewController*>(&content)) window->importFonts();
    };
}

// The panel, the library and the summary are told independently, and one that is absent is
// skipped. The controller's own mireloProjectItem_ is not changed here; its setter does that.
void OrveltViewController::updateProject(const MireloProjectItemPtr& project) {
    if (auto panel = std::dynamic_pointer_cast<CanvasPreviewPanel>(previewPanelController_))
        panel->updateProject(project);
    updateLibraryProject(project);
    if (bundleManagerController_)
        if (auto summary = std::dynamic_pointer_cast<BrowserProjectSummary>(bundleManagerController_->projectSummaryViewController))
            summary->update(project);
}

// Needs an open design and a visible window; otherwise the user is told to open a design first.
void OrveltViewController::importAssets() {
    auto window = view()->window();
    if (!mireloBundleItem || !window || !window->isVisible()) {
        showSheetAlert("Please open a design to import assets.");
        return;
    }
    // Null when no import page is registered or when the registered one is of another kind; the
    // command then ends without an alert.
    auto assets = std::dynamic_pointer_cast<AssetImportPage>(assetController());
    if (!assets) return;
    // Given before show, so that the page already has the open design's layers when it appears.
    if (rootLayer) assets->setRootLayer(rootLayer);
    assets->show(mireloBundleItem, {});
}

void OrveltViewController::importFonts() {
    if (!mireloProjectItem_ || !mireloBundleItem) {
        showSheetAlert("Please open a design to import fonts.");
        return;
    }
    // A font counts as used when its usages contain this id. An open item without an id matches
    // none and leads to the alert about missing fonts.
    const auto openId = mireloBundleItem->id.get();
    std::vector<FontItemPtr> used;
    for (const auto& font : mireloProjectItem_->fonts.get().value_or(std::vector<FontItemPtr>{})) {
        if (!font || !font->usages) continue;
        for (const auto& usage : *font->usages)
            if (openId && usage == *openId) used.push_back(font);
    }
    std::erase_if(used, [](const FontItemPtr& font) {
        std::string name = font->fontName.value_or("");
        // The unsigned char matters: std::tolower is undefined for negative values, which a plain
        // char can hold for bytes outside ASCII.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // With start position 0, rfind tests the beginning of the name only. "SFProText-Bold"
        // becomes "sfprotext-bold" and is dropped, "Misfit" has "sf" further in and stays, and a
        // font without a name stays too.
        return name.rfind("sf", 0) == 0;
    });
    // Also reached when the design uses fonts but all of them were dropped by the name test above.
    if (used.empty()) {
        showSheetAlert(
            "There are no fonts attached to the project. Please ask designer to upload them in a project's Summary tab.");
        return;
    }
    auto window = fontsViewController();
    auto fonts = std::dynamic_pointer_cast<FontImportPage>(window);
    if (!fonts) return;
    // Sets the light system appearance on the page's view before it is shown, whatever the
    // surrounding windows use.
    window->view()->setAppearanceName("NSAppearanceNameAqua");
    fonts->show(used, mireloProjectItem_->projectBrandbook.get());
}

}  // namespace mirelo
