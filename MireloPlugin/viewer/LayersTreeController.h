#pragma once
// The layers outline of a plugin window: the open design's layers as the hierarchy ("layer" mode)
// or a flat list of assets ("asset" mode), filtered by a search text, with a visibility switch per
// layer; a row selection becomes the canvas selection and the preview panel's inspector. Main
// thread only.
#include <memory>
#include <optional>
#include <string>

#include "model/Layer.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"
#include "viewer/CanvasCollaborators.h"

namespace mirelo {

// The cell of both columns; remembers the search text to restyle its match.
class OutlineCellView : public plat::TableCellView {
public:
    using plat::TableCellView::TableCellView;
    std::string className() const override { return "OutlineCellView"; }
    // A normal (unselected) row shows the match highlighted again, in the control text colour.
    void setBackgroundStyle(BackgroundStyle style) override;
    std::string searchText;
};

// The row view: its disclosure triangle shows folder images.
class FolderNSTableRowView : public plat::TableRowView {
public:
    using plat::TableRowView::TableRowView;
    std::string className() const override { return "FolderNSTableRowView"; }
    void didAddSubview(plat::View* subview) override;
};

// The window's content controller as the outline reaches it.
class LayersOutlineContent {
public:
    virtual ~LayersOutlineContent() = default;
    virtual std::shared_ptr<CanvasLibrary> outlineLibrary() const = 0;
};

class LayersTreeController : public plat::ViewController,
                             public CanvasLayersOutline,
                             public plat::OutlineViewDataSource,
                             public plat::OutlineViewDelegate {
public:
    static constexpr const char* kCheckboxCell = "checkboxCell";
    static constexpr const char* kNameCell = "nameCell";
    static constexpr const char* kRowViewKey = "NSTableViewRowViewKey";
    static constexpr const char* kUnnamed = "unknown";
    static constexpr const char* kHighlightFont = "Lucida Grande";
    // The outline refreshes this long after a search, so that typing stays quick.
    static constexpr double kSearchRefreshDelay = 0.1;

    std::string className() const override { return "LayersTreeController"; }
    // Registers the controller under its interface file for the content controller.
    static void install();

    bool isSketch = false;
    LayerPtr rootLayer();
    std::shared_ptr<LayerProjection> projection;
    std::shared_ptr<CanvasPreviewPanel> previewPanel_;
    std::string searchText;
    std::weak_ptr<LayersOutlineContent> delegate;
    std::optional<double> xRelative, yRelative;
    LayerSet foundNodes;
    std::weak_ptr<plat::OutlineView> outlineView;
    std::weak_ptr<plat::TableColumn> checkboxColumn;
    std::weak_ptr<plat::TableColumn> nameColumn;

    void setup(const LayerPtr& root, const std::shared_ptr<LayerProjection>& projection,
               const std::shared_ptr<CanvasPreviewPanel>& panel) override;
    // True when something was found; the outline refreshes a moment later.
    bool search(const std::string& text);
    // The visibility switch of a row.
    void hideLayer(const plat::ObjectPtr& sender);

    std::shared_ptr<CanvasPreviewPanel> previewPanel() const override { return previewPanel_; }
    std::shared_ptr<CanvasLibrary> libraryController() const override;
    void markChosen(const std::vector<LayerPtr>& layers) override;

    long numberOfChildren(plat::OutlineView&, const plat::ObjectPtr& item) override;
    plat::ObjectPtr child(plat::OutlineView&, long index, const plat::ObjectPtr& item) override;
    bool isItemExpandable(plat::OutlineView&, const plat::ObjectPtr& item) override;
    plat::Value objectValue(plat::OutlineView&, const plat::TableColumnPtr&, const plat::ObjectPtr& item) override;
    plat::ViewPtr viewFor(plat::OutlineView&, const plat::TableColumnPtr& column, const plat::ObjectPtr& item) override;
    std::shared_ptr<plat::TableRowView> rowViewForItem(plat::OutlineView&, const plat::ObjectPtr& item) override;
    bool shouldSelectItem(plat::OutlineView&, const plat::ObjectPtr& item) override;

    void loadView() override;

private:
    std::vector<LayerPtr> listedChildren(const plat::ObjectPtr& item);
    std::shared_ptr<LayersTreeController> selfPtr();
    LayerPtr root_;
    std::vector<std::shared_ptr<FolderNSTableRowView>> rowViewPool_;
};

}  // namespace mirelo
