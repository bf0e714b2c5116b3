#pragma once
// Finishes an artboard dropped from the viewer onto Interface Builder: the drop left one new view
// per dragged layer, each carrying the document label the label map records for its layer. In one
// edit transaction the manager finds those views by their labels, imports and applies the
// layers' assets and texts, names each view after its layer and applies the layer's inspector
// panels to it. When the user cancels the import it undoes Xcode's drop instead and sends
// nothing. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Object.h"
#include "ibautomation/drop/IBCollaborators.h"

namespace mirelo {

// Labels of the dropped views to their layers, in the order they were added.
class ArtboardLabelMap {
public:
    // Adds the entry, or replaces the layer of a label already present (keeping its place).
    void set(const std::string& label, const LayerPtr& layer);
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    const std::vector<std::pair<std::string, LayerPtr>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, LayerPtr>> entries_;
};

class ORVArtboardManager final : public plat::Object {
public:
    ORVArtboardManager(IBPreviewPanelPtr previewPanelController, const std::shared_ptr<XcodeProjectPlugin>& plugin);
    std::string className() const override { return "ORVArtboardManager"; }

    // Set by whoever starts an artboard drag; the drop reads and clears both.
    bool isArtboardMode = false;
    IBPreviewPanelPtr previewPanelController;
    std::weak_ptr<XcodeProjectPlugin> plugin;
    ArtboardLabelMap layerIds;
    // Makes the import coordinator of a drop; none when the plugin's IDE service, the content or
    // canvas controller, or the open design or project is missing (the import is then skipped).
    std::function<std::shared_ptr<ArtboardImporter>()> makeImporter;

    // Consumes the artboard mode and the label map and queues the drop's commands, which run as
    // one batch once it returns. Nothing when there are no labels, no plugin, no storyboard or XIB
    // in its window, or while a batch runs.
    void dropArtboard();

    struct FoundViews {
        std::vector<DroppedView> views;
        std::optional<std::string> lastLabel;
    };
    // Queues a find-by-label command per entry, in the map's order.
    FoundViews findDroppedViews(AXIBService& transaction, const ArtboardLabelMap& labels);
    // Finds, imports, labels and applies; when the import is cancelled, undoes the drop while the
    // last label still shows (at most 10 times, 0.1 s apart) and throws
    // ORVIBDocumentEditError::cancelled.
    void dropArtboardViews(AXIBService& transaction, const ArtboardLabelMap& labels);
    // The asset layers' and the text layers' import, on the main thread; false when cancelled.
    bool importAssetsAndTexts(const std::vector<DroppedView>& views);

private:
    void applyPanels(const DroppedView& found);
    void rollBack(const std::string& lastLabel);
};

}  // namespace mirelo
