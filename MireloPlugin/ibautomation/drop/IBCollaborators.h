#pragma once
// What the artboard drop and conflict detection reach of the parts above Interface Builder
// automation: the inspector's panels and sections, the viewer's preview panel and canvas, and the
// asset and text import. Those parts implement these; the drop and the detection only call them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IDEDocuments.h"
#include "model/Layer.h"

namespace mirelo {

// One inspector panel.
class IBInspectorPanel {
public:
    virtual ~IBInspectorPanel() = default;
    // Whether it can apply its value to a view (an appliable panel).
    virtual bool isAppliable() const = 0;
    // Queues its value for the view on the transaction the caller holds open, as apply-all does.
    virtual void apply(const std::shared_ptr<ORVIBView>& view) = 0;
    // The asset (image) or text panel, whose values an artboard drop imports instead.
    virtual bool isImageOrTextPanel() const = 0;
    // Whether it can tell that a view already has its value (a checking panel).
    virtual bool isChecking() const = 0;
    // Queues its query on the running transaction; the completion gets true when the view has the
    // panel's value. It may be called more than once; only its first answer counts.
    virtual void checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) = 0;
    // The panel's description ("Opacity", "Fill Color", ...), which names its conflicts.
    virtual std::string conflictDescription() const = 0;
};
using IBInspectorPanelPtr = std::shared_ptr<IBInspectorPanel>;

// A section of the inspector: the section itself when it is a panel too, and its panels in order.
struct IBInspectorSection {
    IBInspectorPanelPtr section;
    std::vector<IBInspectorPanelPtr> panels;
};

// The viewer's right-hand panel.
class IBPreviewPanel {
public:
    virtual ~IBPreviewPanel() = default;
    virtual LayerPtr selectedLayer() const = 0;
    virtual void setSelectedLayer(const LayerPtr& layer) = 0;
    // Rebuilds the inspector's sections for the layer.
    virtual void showLayer(const LayerPtr& layer) = 0;
    // The sections of the layer shown now, in order.
    virtual std::vector<IBInspectorSection> inspectorSections() const = 0;
    // The apply-all controller's sections, in order, and its plugin (none once gone).
    virtual std::vector<IBInspectorSection> applyAllSections() const = 0;
    virtual std::shared_ptr<XcodeProjectPlugin> applyAllPlugin() const = 0;
};
using IBPreviewPanelPtr = std::shared_ptr<IBPreviewPanel>;

// The canvas's layer image, as a selection is made on it.
class IBCanvasSelection {
public:
    virtual ~IBCanvasSelection() = default;
    virtual LayerPtr currentLayer() const = 0;
    // Makes the layer the current and only chosen layer, and redraws the canvas.
    virtual void selectOnly(const LayerPtr& layer) = 0;
};

// A view found for a layer.
using DroppedView = std::pair<std::shared_ptr<ORVIBView>, LayerPtr>;

// The asset and text import of an artboard drop. Each queues its commands on the running
// transaction, importing missing assets or fonts first; it throws when the user closes an
// import window (the only way it fails).
class ArtboardImporter {
public:
    virtual ~ArtboardImporter() = default;
    virtual void applyAssets(const std::vector<DroppedView>& assetViews) = 0;
    virtual void applyTexts(const std::vector<DroppedView>& textViews) = 0;
};

inline constexpr const char* kLayerSelectionDidChangeNotification = "NSOutlineViewSelectionDidChangeNotification";

// Shows the layer in the preview panel unless it is already its selected layer (the same layer
// object), then, when it was not or when `postAnyway`, posts the outline's selection change with
// no object so that the panel's inspector follows.
void showInPreviewPanel(IBPreviewPanel& panel, const LayerPtr& layer, bool postAnyway);

// The Interface Builder document of a plugin's Xcode window, with what a transaction on it needs.
struct IBDocumentTarget {
    std::shared_ptr<ORVIBDocument> document;
    std::shared_ptr<Marionet::XCIDEWindow> hostWindow;
    std::shared_ptr<AXIBServiceDelegate> delegate;
    explicit operator bool() const { return document && hostWindow && delegate; }
    // Opens or joins the transaction on the document's URL and window, the document its delegate.
    std::shared_ptr<AXIBService> openTransaction(bool readonly) const;
};
// Empty without a plugin, an IDE service or a storyboard or XIB shown in the window.
IBDocumentTarget ibDocumentTarget(const std::shared_ptr<XcodeProjectPlugin>& plugin);

}  // namespace mirelo
