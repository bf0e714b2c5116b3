#pragma once
// What the library panel's parts share: the tab shown, the panel's view classes, its images read
// from the plugin bundle and the pinning of a child's view into its container.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Bundle.h"
#include "graphics/Image.h"
#include "ui/Containers.h"
#include "ui/TableView.h"
#include "ui/View.h"

namespace mirelo {

// The tab shown, in the order of the switch bar.
enum class LibraryState { assets, colors, fonts, layers };

// The storyboard of the panel and the scenes the panel itself provides; the assets and colours
// lists register their scenes in it, the font list its nib.
inline constexpr const char* kLibraryStoryboardName = "ORVLibrary";
inline constexpr const char* kLibraryControllerScene = "LibraryController";
inline constexpr const char* kLibraryViewControllerScene = "LibraryViewController";
inline constexpr const char* kLibrarySwitchScene = "SwitchViewController";
inline constexpr const char* kLibrarySearchScene = "SearchViewController";
inline constexpr const char* kLibraryLayersScene = "LayersViewController";
inline constexpr const char* kLibraryColorsScene = "ColorsViewController";
inline constexpr const char* kLibraryAssetsScene = "AssetsViewController";
inline constexpr const char* kLibraryFontListNib = "FontListViewController";

// The image resource of that name in the bundle ("<name>.png"); nothing when the bundle has none
// or the file is no PNG.
std::optional<plat::Image> libraryImage(const std::shared_ptr<plat::Bundle>& bundle, const std::string& name);

// Adds the view to the container, filling it and following its size, with the constraints of
// "H:|[<name>]|" and "V:|[<name>]|" recorded on the container.
void pinLibraryView(const std::shared_ptr<plat::View>& container, const std::shared_ptr<plat::View>& view,
                    const std::string& name);

// Views that draw as usual and then become layer-backed with a clear background, so the
// panel's white shows through.
class ORVLibraryTabView : public plat::TabView {
public:
    using plat::TabView::TabView;
    std::string className() const override { return "ORVLibraryTabView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVLibraryScrollView : public plat::ScrollView {
public:
    using plat::ScrollView::ScrollView;
    std::string className() const override { return "ORVLibraryScrollView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// Makes a list of the library as wide as the visible part of its scroll view, whatever the pane's
// width: its first shown column (the name) takes what the others leave, the columns after it keep
// their widths at the list's right edge, and the views of its rows and its cells follow (their
// subviews by their autoresizing masks). Called in each layout pass.
void spanLibraryListToPane(plat::TableView& list);

class ORVLibraryTableView : public plat::TableView {
public:
    using plat::TableView::TableView;
    std::string className() const override { return "ORVLibraryTableView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    void layout() override;
    // The scroll view's resize reaches the list at once, before the rest of the layout pass.
    void resizeWithOldSuperviewSize(plat::Size oldSize) override;

protected:
    bool laysOutEveryPass() const override { return true; }
};

class ORVLibraryOutlineView : public plat::OutlineView {
public:
    using plat::OutlineView::OutlineView;
    std::string className() const override { return "ORVLibraryOutlineView"; }
    void layout() override;
    // The scroll view's resize reaches the list at once, before the rest of the layout pass.
    void resizeWithOldSuperviewSize(plat::Size oldSize) override;

protected:
    bool laysOutEveryPass() const override { return true; }
};

// White, with a dark-grey line 1 pt wide along its left edge.
class ORVLibraryPlaceholderView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVLibraryPlaceholderView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// Layer-backed with a clear layer background.
void clearLibraryLayer(plat::View& view);

}  // namespace mirelo
