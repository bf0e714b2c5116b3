/*
 * Runs the library panel with its outer ends replaced: the assets, colours and font lists and the
 * content delegate are recorders, while tabs, switch bar, search bar and layers list are the
 * panel's own. LibraryPanel registers the recorders with the storyboards, builds the controllers
 * and reads out their parts; open() hands it a LibraryDesign, and tests then compare what the
 * recorders collected. LibraryDesign works with files under the home folder, so a test home has to
 * be in place first, which LibraryPanel brings.
 */
#pragma once
// The library panel's tests: a plugin bundle with its images, the fixture design on a canvas
// whose renders are counted, and assets, colours and font lists that record what the panel
// gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/library/LibraryLists.h"
#include "assets/library/ORVLibraryController.h"
#include "assets/library/ORVLibraryLayersViewController.h"
#include "assets/library/ORVLibrarySearchViewController.h"
#include "assets/library/ORVLibrarySwitchViewController.h"
#include "assets/library/ORVLibraryViewController.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "testing/TestSupport.h"
#include "ui/Application.h"
#include "viewer/LayerProjection.h"
#include "viewer/tests/LayerViewFixture.h"

namespace librarytest {

using mirelo::LayerPtr;

// The names of the panel's images, each drawn with a width of its own so a test can tell them
// apart: index + 1 points wide.
inline const std::vector<std::string>& libraryImageNames() {
    static const std::vector<std::string> names{"tab-assets",        "tab-assets-active", "tab-colors",
                                                "tab-colors-active", "tab-fonts",         "tab-fonts-active",
                                                "tab-layers",        "tab-layers-active", "layer-shape",
                                                "layer-visible",     "layer-invisible"};
    return names;
}

// Example: "tab-assets" stands first and is 1 wide, "layer-shape" stands ninth and is 9 wide. An
// unknown name gives the length of the list plus one, 12, a width that no image of the bundle has.
inline int imageWidthOf(const std::string& name) {
    const auto& names = libraryImageNames();
    return int(std::find(names.begin(), names.end(), name) - names.begin()) + 1;
}

// A bundle under the test's home holding the images, all but those left out.
inline std::shared_ptr<plat::Bundle> libraryBundle(const std::vector<std::string>& leftOut = {}) {
    // Calls under one home share this folder, and leftOut just skips the writing. A test of a
    // missing image therefore needs a home where that image has not been written yet.
    const std::string folder = plat::fs::homeFolder() + "/Library.bundle";
    const std::string resources = folder + "/Contents/Resources";
    plat::fs::createDirectory(resources, true);
    for (const auto& name : libraryImageNames()) {
        if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) continue;
        auto image = plat::Image::blank(plat::Size{double(imageWidthOf(name)), 4});
        EXPECT_TRUE(image.writePNG(resources + "/" + name + ".png"));
    }
    return plat::Bundle::open(folder);
}

// A canvas mapping that counts the design renders.
struct CountingProjection : mirelo::LayerProjection {
    int renders = 0;
    std::optional<plat::Image> renderLayer(const LayerPtr& layer, bool skipClearing, bool passOn,
                                           double width, double height) override {
        // Counted before the base class renders, so a render that gives no image counts too, and
        // the canvas still draws as usual.
        ++renders;
        return mirelo::LayerProjection::renderLayer(layer, skipClearing, passOn, width, height);
    }
};

// The fixture design (200 x 200, source "photoshop"): the asset square "red", the blue square as
// the shape "blue", and a group "Header" holding the text "Header Title" and the asset "Logo",
// itself holding the asset "Logo Mark"; on a canvas.
struct LibraryDesign {
    mirelo::LoadedDesign design;
    LayerPtr root, red, blue, header, title, logo, logoMark;
    std::shared_ptr<CountingProjection> projection = std::make_shared<CountingProjection>();
    std::shared_ptr<plat::ScrollView> scroll;
    std::shared_ptr<viewertest::RecordingPanel> panel = std::make_shared<viewertest::RecordingPanel>();
    mirelo::MireloBundleItemPtr item = std::make_shared<mirelo::MireloBundleItem>();

    explicit LibraryDesign(const std::string& id = "lib1") {
        EXPECT_TRUE(viewertest::writeFixtureDesign(id));
        design = mirelo::loadDesign(viewertest::fixtureDataPath(id));
        root = design.root;
        // The code below indexes the two squares. When they are missing, the test gets an empty
        // root instead of null, while the named layers and the scroll view stay null.
        if (!root || root->layers.size() != 2) {
            ADD_FAILURE() << "the fixture design did not load";
            root = std::make_shared<mirelo::Layer>();
            return;
        }
        red = root->layers[0];
        blue = root->layers[1];
        // A shape draws the picture it is given.
        blue->type = std::string("shapeLayer");
        blue->extras().image = plat::Image::fromFile(plat::fs::homeFolder() + "/.orvelt/xbundles/" + id +
                                                     "/bundle/ios/blue.png");
        // The squares already stand in the root when the header group is made. Under the panel's
        // order, an asset's descendants before it, the design's assets are red, Logo Mark, Logo;
        // blue is left out because it was turned into a shape above.
        header = viewertest::makeLayer("layerSection", 0, 100, 200, 200, root);
        header->name = std::string("Header");
        title = viewertest::makeLayer("textLayer", 10, 110, 190, 130, header);
        title->name = std::string("Header Title");
        logo = viewertest::makeLayer("asset", 10, 140, 50, 180, header);
        logo->name = std::string("Logo");
        logoMark = viewertest::makeLayer("asset", 12, 142, 48, 178, logo);
        logoMark->name = std::string("Logo Mark");
        item->id = std::optional<std::string>(id);
        item->bundle = std::optional<std::string>(id);
        // Made last, when the tree is complete, so that the canvas is built from a root that
        // already holds the header group.
        scroll = projection->makeScrollView(root, plat::Rect(0, 0, 500, 500));
    }
    std::shared_ptr<mirelo::LayerImageView> image() const { return projection->imageView(); }
};

// The drawing of an image, to compare two renders.
inline plat::Bytes pngOf(const plat::Image& image) { return image ? image.pngData() : plat::Bytes{}; }

// Keeps the lists of successive calls in order, so a test can check how often the panel filled the
// list as well as with what. The canvas and root are those of the latest setCanvas().
struct RecordingAssetsList : plat::ViewController, mirelo::LibraryAssetsList {
    std::shared_ptr<mirelo::LayerProjection> projection;
    LayerPtr root;
    std::vector<std::vector<LayerPtr>> reloads, selections;
    void setCanvas(const std::shared_ptr<mirelo::LayerProjection>& p,
                   const std::shared_ptr<mirelo::CanvasPreviewPanel>&, const LayerPtr& r) override {
        projection = p;
        root = r;
    }
    void reload(const std::vector<LayerPtr>& assets, const mirelo::MireloBundleItemPtr&,
                const LayerPtr&) override {
        reloads.push_back(assets);
    }
    void selectLayers(const std::vector<LayerPtr>& layers) override { selections.push_back(layers); }
};

struct RecordingColorsList : plat::ViewController, mirelo::LibraryColorsList {
    // reloads and reloadModes grow together, so entry i of both belongs to one call; modes holds
    // the calls of setColorMode() apart from them.
    std::vector<std::vector<mirelo::ColorItemPtr>> reloads;
    std::vector<mirelo::MireloColorMode> reloadModes, modes;
    void reload(const std::vector<mirelo::ColorItemPtr>& colors, const LayerPtr&,
                mirelo::MireloColorMode mode) override {
        reloads.push_back(colors);
        reloadModes.push_back(mode);
    }
    void setColorMode(mirelo::MireloColorMode mode) override { modes.push_back(mode); }
    // The names are read from the shared items at the time of the call, so a rename after the last
    // reload shows here. A colour without a name gives "-", and before the first reload the result
    // is empty.
    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        if (!reloads.empty())
            for (const auto& color : reloads.back()) names.push_back(color->name.value_or("-"));
        return names;
    }
};

struct RecordingFontList : plat::ViewController, mirelo::LibraryFontList {
    std::vector<mirelo::FontItemPtr> nodes;
    std::vector<mirelo::MireloColorMode> builtWith;
    std::shared_ptr<mirelo::LayerProjection> projection;
    // Counts both new nodes and a plain reload of the outline, so a test that has to tell them
    // apart must look at nodes as well.
    int outlineReloads = 0;
    std::vector<mirelo::FontItemPtr> fontList(const LayerPtr& root, const mirelo::LibraryColorNames&,
                                              mirelo::MireloColorMode mode) override {
        builtWith.push_back(mode);
        return root ? root->fonts() : std::vector<mirelo::FontItemPtr>{};
    }
    void setLayerProjection(const std::shared_ptr<mirelo::LayerProjection>& p) override { projection = p; }
    void showNodes(const std::vector<mirelo::FontItemPtr>& shown) override {
        nodes = shown;
        ++outlineReloads;
    }
    void reloadOutline() override { ++outlineReloads; }
};

struct RecordingContent : mirelo::LibraryContent {
    mirelo::MireloBundleItemPtr design;
    mirelo::MireloProjectItemPtr project;
    // hex differs from rgba, the notation the panel falls back on, so a test can see whether this
    // value arrived. Emptying it gives the panel no notation.
    std::optional<mirelo::MireloColorMode> mode = mirelo::MireloColorMode::hex;
    int assetImports = 0, fontImports = 0;
    mirelo::MireloBundleItemPtr libraryBundleItem() const override { return design; }
    mirelo::MireloProjectItemPtr libraryProjectItem() const override { return project; }
    std::optional<mirelo::MireloColorMode> libraryColorMode() const override { return mode; }
    void importAssets() override { ++assetImports; }
    void importFonts() override { ++fontImports; }
};

// The panel made as the content controller makes it, with recording lists.
struct LibraryPanel {
    // Declared first and so destroyed last: the home and the manual clock are there before the
    // recorders and controllers are made, and outlast them.
    orvtest::TempHome home;
    plat::ManualClock::Scope clock;
    std::shared_ptr<RecordingAssetsList> assetsList = std::make_shared<RecordingAssetsList>();
    std::shared_ptr<RecordingColorsList> colorsList = std::make_shared<RecordingColorsList>();
    std::shared_ptr<RecordingFontList> fontList = std::make_shared<RecordingFontList>();
    std::shared_ptr<RecordingContent> content = std::make_shared<RecordingContent>();
    std::shared_ptr<mirelo::ORVLibraryController> library;
    std::shared_ptr<mirelo::ORVLibraryViewController> tabs;
    std::shared_ptr<mirelo::ORVLibrarySwitchViewController> switchBar;
    std::shared_ptr<mirelo::ORVLibrarySearchViewController> searchBar;
    std::shared_ptr<mirelo::ORVLibraryLayersViewController> layers;

    LibraryPanel() {
        // install() comes before the recorders are registered, because it registers the panel's
        // own scenes under the same names and would replace the recorders if run later.
        mirelo::ORVLibraryController::install();
        // The closure holds the recorder and returns that same object whenever the scene is made,
        // so what the panel fills is what the test reads.
        plat::Storyboard::registerController(mirelo::kLibraryStoryboardName, mirelo::kLibraryColorsScene,
                                             [l = colorsList] { return l; });
        plat::Storyboard::registerController(mirelo::kLibraryStoryboardName, mirelo::kLibraryAssetsScene,
                                             [l = assetsList] { return l; });
        plat::Storyboard::registerInitialController(mirelo::kLibraryFontListNib,
                                                    [l = fontList] { return l; });
        library = plat::Storyboard::named(mirelo::kLibraryStoryboardName)
                      ->instantiate<mirelo::ORVLibraryController>(mirelo::kLibraryControllerScene);
        if (!library) {
            ADD_FAILURE() << "no library scene";
            return;
        }
        library->view();
        library->delegate = content;
        auto bundle = libraryBundle();
        library->setupLibraryView(bundle);
        library->setupSwitchView(bundle);
        library->setupSearchView(bundle);
        tabs = library->libraryViewController;
        switchBar = library->librarySwitchViewController;
        searchBar = library->librarySearchViewController;
        layers = tabs ? tabs->layersViewController : nullptr;
        if (!tabs || !switchBar || !searchBar || !layers) ADD_FAILURE() << "the panel's parts are missing";
    }
    // The panel's own scenes again, in place of the recording lists.
    ~LibraryPanel() {
        // Removing the registrations also releases the recorders that their closures hold.
        // install() has to come after, or its scenes would be removed as well.
        plat::Storyboard::unregisterStoryboard(mirelo::kLibraryStoryboardName);
        plat::Storyboard::unregisterStoryboard(mirelo::kLibraryFontListNib);
        mirelo::ORVLibraryController::install();
    }
    // Opens the design as the content controller does.
    void open(LibraryDesign& d, const mirelo::LibraryColorNames& names = {}) {
        // reload() is not given the design's item, so the panel has to reach it through the
        // content, which therefore must know it first.
        content->design = d.item;
        library->reload(d.root, d.projection, d.panel, names);
    }
    // Lets the layers list's queued search show.
    void settle() {
        // The clock stands still until it is moved: advancing by the delay makes the queued search
        // due, and draining the run loop then runs it. In the reverse order the drain would find
        // nothing due.
        clock->advance(mirelo::ORVLibraryLayersViewController::kSearchApplyDelay);
        plat::RunLoop::drain();
    }
    std::shared_ptr<plat::OutlineView> outline() const { return layers->layersOutlineView.lock(); }
    std::shared_ptr<plat::SearchField> field() const { return searchBar->librarySearchField.lock(); }
    void type(const std::string& text) {
        auto f = field();
        // Cleared first, so the text replaces what was there: "log" typed after "red" gives "log"
        // and not "redlog".
        f->setStringValue("");
        f->typeText(text);
    }
};

}  // namespace librarytest
