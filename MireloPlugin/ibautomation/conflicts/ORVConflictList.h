#pragma once
// The conflicts toggle and list of the canvas toolbar: switching the toggle on runs conflict
// detection over the whole design and shows the count on the conflicts button ("No conflicts",
// "1 conflict", "<n> conflicts") with the items in the conflicts popover; switching it off hides
// the conflict area and selects the root layer again. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "graphics/AttributedString.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "ibautomation/conflicts/ORVVersionControlManager.h"
#include "ui/Controls.h"
#include "ui/Popover.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace mirelo {

inline constexpr const char* kConflictStoryboard = "ORVConflict";
inline constexpr const char* kConflictViewControllerIdentifier = "ConflictViewController";
inline constexpr const char* kConflictCellIdentifier = "ConflictCell";

// The title of the conflicts button for a result of `count` items.
std::string conflictsTitle(std::size_t count);

// One row of the list: the conflict's text and the layer's name. The show and fix buttons have no
// use yet and stay hidden.
class ORVConflictCellView : public plat::TableCellView {
public:
    explicit ORVConflictCellView(plat::Rect frame = plat::Rect());
    std::string className() const override { return "ORVConflictCellView"; }

    std::weak_ptr<plat::ImageView> conflictDescriptionImageView;
    std::weak_ptr<plat::TextField> conflictDescriptionLabel;
    std::weak_ptr<plat::ImageView> conflictImageView;
    std::weak_ptr<plat::TextField> conflictLabel;
    std::weak_ptr<plat::Button> showButton;
    std::weak_ptr<plat::Button> fixButton;

    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;

    // A light grey separator along the bottom edge, 20 points in from each side.
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;

private:
    // The outlets' views, which the cell's layout owns.
    std::vector<plat::ViewPtr> owned_;
};

// The conflicts button: its title in the focus colour while on, dark grey while off, in the bold
// interface font.
class ORVConflictButton : public plat::Button {
public:
    using plat::Button::Button;
    std::string className() const override { return "ORVConflictButton"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    // Title and alternate title: the text centred in the font, each in its colour; the button
    // becomes a momentary-change button.
    void applyTitle(const std::string& text, const plat::Color& titleColor, const plat::Color& alternateColor,
                    const plat::Font& font);
};

class ORVConflictViewController : public plat::ViewController,
                                  public plat::TableViewDataSource,
                                  public plat::TableViewDelegate {
public:
    // Registers the controller under "ORVConflict" / "ConflictViewController" (done at start).
    static void install();
    std::string className() const override { return "ORVConflictViewController"; }

    // Weak: the canvas holds them, and the popover holds this controller as its content.
    std::weak_ptr<plat::Button> conflictButton;
    std::weak_ptr<plat::Popover> conflictPopover;
    std::weak_ptr<plat::TableView> conflictTableView;
    ConflictList items;
    std::weak_ptr<ORVVersionControlManager> delegate;

    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;

    void loadView() override;
    // Replaces the items and reloads the list.
    void showItems(ConflictList newItems);

    long numberOfRows(plat::TableView&) override { return long(items.size()); }
    plat::ViewPtr viewFor(plat::TableView& table, const plat::TableColumnPtr& column, long row) override;
};

// The canvas controller as the conflicts toggle uses it.
class ConflictsCanvas {
public:
    virtual ~ConflictsCanvas() = default;
    // The controller object; the extension keeps its manager and list controller with it.
    virtual const plat::Object& canvasController() const = 0;
    virtual std::shared_ptr<plat::View> conflictView() const = 0;
    virtual std::shared_ptr<plat::Button> conflictButton() const = 0;
    virtual std::shared_ptr<plat::Popover> conflictPopover() const = 0;
    // The content controller's root layer; none without the content controller or a design.
    virtual LayerPtr rootLayer() const = 0;
    virtual std::shared_ptr<IBCanvasSelection> canvasSelection() const = 0;
    virtual IBPreviewPanelPtr previewPanel() const = 0;
    virtual std::shared_ptr<XcodeProjectPlugin> plugin() const = 0;
    // The canvas makes the list controller from "ORVConflict" / "ConflictViewController", loads
    // its view and makes it the popover's content (animation off); returns it.
    virtual std::shared_ptr<plat::ViewController> makeConflictViewController() = 0;
};

// The manager, made on first read from the canvas's root layer, canvas, preview panel and plugin
// (none, and nothing kept, without a root layer or a plugin).
std::shared_ptr<ORVVersionControlManager> versionControlManager(ConflictsCanvas& canvas);
void setVersionControlManager(ConflictsCanvas& canvas, const std::shared_ptr<ORVVersionControlManager>& manager);
std::shared_ptr<ORVConflictViewController> conflictViewController(ConflictsCanvas& canvas);
void setConflictViewController(ConflictsCanvas& canvas, const std::shared_ptr<ORVConflictViewController>& controller);

// The toggle's action: on (state 1) runs detection over every layer below the root and shows the
// result when it arrives; off selects the root layer. The conflict area is hidden meanwhile.
void findConflictAction(const std::shared_ptr<ConflictsCanvas>& canvas, const plat::ObjectPtr& sender);
// Shows the area, titles and enables the button by the count, and gives the list the items.
void showConflictResults(ConflictsCanvas& canvas, const ConflictList& items);

}  // namespace mirelo
