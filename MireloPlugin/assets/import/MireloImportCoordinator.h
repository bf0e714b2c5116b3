#pragma once
// Applies a design's assets, texts and text styles to views of the storyboard or XIB open in
// Interface Builder, importing first what the project lacks: image sets through the asset import
// window, brand fonts through the font import window. Each view's commands go into a writable
// transaction of their own (unless a caller holds one); a view is skipped without a word when no
// Interface Builder document is open or a batch of commands is running. Failures the commands
// report later are shown as critical "Error!" alerts on the main thread. Main thread only; make
// one coordinator per user action with `make`.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assets/fonts/FontImporter.h"
#include "assets/fonts/FontsViewController.h"
#include "assets/import/AssetImport.h"
#include "assets/import/AssetRecords.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "inspector/ImportCoordination.h"
#include "model/Brandbook.h"
#include "model/BubbleState.h"
#include "model/FontInspectorDelegate.h"
#include "model/MireloTextModel.h"
#include "service/ProjectItem.h"
#include "ui/ViewController.h"

namespace mirelo {

class AXIBViewProxy;

// MireloImportCoordinatorError::cancelled (inspector/ImportCoordination.h) is thrown when the user
// closed the asset or font import window with Cancel; what was applied before the window opened
// stays queued.

// What the asset import window reports when it closes.
struct AssetsImportResult {
    struct Imported {
        // The names whose image sets were written.
        std::vector<std::string> assets;
        std::string destination;
        AssetFormat format = AssetFormat::png;
    };
    struct Cancelled {};
    struct Skipped {};
    std::variant<Imported, Cancelled, Skipped> value;
};

// What the coordinator needs of the asset import window (storyboard "ORVAsset", scene
// "AssetController"), which implements it.
class AssetImportWindow {
public:
    virtual ~AssetImportWindow() = default;
    virtual void setIDEService(std::shared_ptr<ORVIDEService> ideService) = 0;
    // The design's root layer, whose assets the window lists.
    virtual void setRootLayer(LayerPtr rootLayer) = 0;
    // Called once, while the window closes.
    virtual void setCloseCallback(std::function<void(const AssetsImportResult&)> callback) = 0;
    // Runs modally with the assets it must import; returns after the window has closed.
    virtual void show(const MireloBundleItemPtr& bundleItem, const std::vector<ORVAssetLocalPtr>& forcedAssets) = 0;
};

// What the coordinator needs of the font import window (interface file "FontsViewController").
// A FontsViewController serves through an adapter; tests register windows of their own.
class FontImportWindow {
public:
    virtual ~FontImportWindow() = default;
    virtual void setIDEService(std::shared_ptr<ORVIDEService> ideService) = 0;
    virtual void setCloseCallback(std::function<void(const FontsImportResult&)> callback) = 0;
    virtual void show(std::vector<FontItemPtr> fonts, std::shared_ptr<MireloProjectBrandbook> brandbook,
                      std::vector<FontItemPtr> forcedFonts) = 0;
};

// A selected Interface Builder view and the design layer applied to it.
struct ViewLayerPair {
    std::shared_ptr<AXIBViewProxy> view;
    LayerPtr layer;
};

// One view of the text panel: the style it shows and the layer's size in points.
struct ViewTextStyleItem {
    std::shared_ptr<AXIBViewProxy> view;
    std::shared_ptr<TextStyleModel> textStyle;
    std::shared_ptr<ParagraphStyleModel> paragraphStyle;
    plat::Size size;
};

// Queues the commands of one text style on the running transaction (the inspector's
// applyTextStyle): text, colour, alignment, font, line break, number of lines.
using TextStyleApplier =
    std::function<void(const std::shared_ptr<AXIBViewProxy>& view, const TextStyleModel& textStyle,
                       const ParagraphStyleModel* paragraphStyle, const std::optional<std::string>& postScriptName,
                       std::function<void(BubbleState)> callback, plat::Size size)>;

// Queues the layer's text on the view within the running transaction: Missing without bounds or
// text styles; an attributed text when the text model needs one (no result reported); else its
// first text and paragraph style, at the layer's size in points.
void applyText(const std::shared_ptr<AXIBViewProxy>& view, const Layer& layer, const MireloProjectBrandbook* brandbook,
               std::function<void(BubbleState)> callback, const TextStyleApplier& applyTextStyle);

class MireloImportCoordinator : public std::enable_shared_from_this<MireloImportCoordinator> {
public:
    static std::shared_ptr<MireloImportCoordinator> make(std::shared_ptr<plat::ViewController> presenter,
                                                         std::shared_ptr<ORVIDEService> ideService);

    // The calling action's view controller; not read here.
    std::shared_ptr<plat::ViewController> presenter;
    const std::shared_ptr<ORVIDEService> ideService;
    // How a text style is queued on a view.
    TextStyleApplier applyTextStyle;
    // Whether the workspace holds a brand font (FontImporter's presence unless replaced).
    std::function<FontPresence(const MireloProjectBrandFont&)> fontPresence;

    // The asset import window from the storyboard registry, given the IDE service, its view
    // loaded; null when none is registered.
    std::shared_ptr<AssetImportWindow> makeAssetController() const;
    // The window registered as "FontsViewController", else a new FontsViewController; given the
    // IDE service, its view loaded.
    std::shared_ptr<FontImportWindow> makeFontsController() const;

    // Assets the project holds with the same files are set at once; the others wait for the asset
    // window, and of them those it imported are set when it closes. Throws cancelled.
    void applyAssets(const std::vector<ViewLayerPair>& pairs, const MireloBundleItemPtr& bundleItem);
    // Styles whose brand font the workspace lacks wait for the font window; the rest are applied at
    // once. Throws cancelled.
    void applyTextStyles(const std::vector<ViewTextStyleItem>& items, const MireloProjectItemPtr& project,
                         const MireloBundleItemPtr& bundleItem,
                         const std::shared_ptr<FontInspectorDelegate>& fontProvider = nullptr);
    // The same for layers' texts. Throws cancelled.
    void applyTexts(const std::vector<ViewLayerPair>& pairs, const MireloProjectItemPtr& project,
                    const MireloBundleItemPtr& bundleItem,
                    const std::shared_ptr<FontInspectorDelegate>& fontProvider = nullptr);
    // After a font import: applies the styles; views still reporting Missing are tried again
    // 0.5 s later, at most 15 times.
    void applyFontStyles(const std::vector<ViewTextStyleItem>& items, int attempt);
    // A critical alert "Error!" with the message, the application's logo, run modally.
    static void showError(const std::string& message);

    // Use make().
    MireloImportCoordinator(std::shared_ptr<plat::ViewController> presenter, std::shared_ptr<ORVIDEService> ideService);

private:
    void queueAsset(const std::shared_ptr<AXIBViewProxy>& view, const std::string& name);
    std::function<void(BubbleState)> assetResultHandler(const std::string& name);
    std::function<void(BubbleState)> textResultHandler();
    std::shared_ptr<MireloProjectBrandFont> brandFontOf(const TextStyleModel& style,
                                                        const MireloProjectBrandbook* brandbook) const;
    bool needsFont(const TextStyleModel& style, const MireloProjectBrandbook* brandbook) const;
    // Shows the font window for the wanted PostScript names; `imported` runs when it imported.
    void showFontWindow(const MireloProjectItemPtr& project, const MireloBundleItemPtr& bundleItem,
                        const std::vector<std::string>& wanted, std::function<void()> imported);
    template <class Element>
    void applyWithRetries(const std::vector<Element>& elements, int attempt,
                          std::function<void(const Element&, std::function<void(BubbleState)>)> applyOne);
};

}  // namespace mirelo
