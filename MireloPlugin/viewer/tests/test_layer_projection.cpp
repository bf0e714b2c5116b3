// The projection of a design onto the canvas: the rendered picture, hit testing, fitting, the
// scroll-wheel zoom and the spot hit square.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "graphics/BitmapContext.h"
#include "graphics/GraphicsContext.h"

#include "model/DesignFile.h"
#include "testing/TestSupport.h"
#include "ui/Event.h"
#include "viewer/LayerProjection.h"
#include "viewer/tests/ViewerFixtures.h"

namespace {

using mirelo::CanvasFitMode;
using mirelo::LayerProjection;
using viewertest::makeLayer;

// Builds the whole path from a design on disk to a canvas in a 500-point scroll view. The
// temporary home is declared first, so it exists before the constructor body writes the fixture
// and is removed after the other members are gone.
struct Rendered {
    orvtest::TempHome home;
    mirelo::LoadedDesign design;
    std::shared_ptr<LayerProjection> projection = LayerProjection::make();
    std::shared_ptr<plat::ScrollView> scroll;

    explicit Rendered(const std::string& source = "photoshop") {
        EXPECT_TRUE(viewertest::writeFixtureDesign("d1"));
        design = mirelo::loadDesign(viewertest::fixtureDataPath("d1"));
        // The source has to be set before the scroll view is made, because that call renders the
        // picture and a sketch source changes what is drawn.
        design.root->source = source;
        scroll = projection->makeScrollView(design.root, plat::Rect(0, 0, 500, 500));
    }
    // Asks the image view anew at each call, so a picture taken after showLayerImage or a zoom is
    // the current one.
    plat::Image picture() { return projection->imageView()->image(); }
};

TEST(LayerProjectionRender, TheFixtureRendersItsAssetSquaresOverTransparency) {
    Rendered canvas;
    ASSERT_TRUE(canvas.projection->canvasBuilt());
    auto picture = canvas.picture();
    // The size is asserted first, since the pixel positions that follow assume a picture of 200 by
    // 200 at scale 1. Red fills the top left, blue the top right, and the point between and below
    // them is transparent.
    ASSERT_EQ(picture.pixelWidth(), 200);
    EXPECT_EQ(picture.pixel(50, 50).r, 255);
    EXPECT_EQ(picture.pixel(150, 50).b, 255);
    EXPECT_EQ(picture.pixel(100, 150).a, 0);
    // The canvas around it: 1.2 times the visible width, the design centred 30 below its top.
    auto image = canvas.projection->imageView();
    auto layerView = canvas.projection->canvasView.lock();
    // The visible width is 500, so the canvas is 600 wide and the design starts at (600 - 200) / 2
    // = 200. The view's offset must equal the image's origin.
    EXPECT_EQ(layerView->frame().width(), 600);
    EXPECT_EQ(image->frame(), plat::Rect(200, 30, 200, 200));
    EXPECT_EQ(layerView->offset, (plat::Point{200, 30}));
    EXPECT_EQ(canvas.scroll->documentView(), canvas.projection->canvasView.lock());
}

TEST(LayerProjectionRender, ASketchDesignLeavesItsAssetsOutAndAHiddenSectionHidesItsSubtree) {
    Rendered sketch("sketch");
    EXPECT_EQ(sketch.picture().pixel(50, 50).a, 0);

    Rendered layered;
    // In this mode the tree of layers is drawn, so the red asset is retyped as a shape and moved
    // under a section whose visibility can be switched.
    layered.projection->treeMode = "layer";
    auto root = layered.design.root;
    auto section = makeLayer("layerSection", 0, 0, 200, 200);
    section->visible = false;
    section->ancestor = root;
    auto red = root->layers.front();
    red->type = "shapeLayer";
    // The tree is linked both ways: the child names its ancestor and the ancestor lists the child.
    // Changing one without the other would leave drawing and lookup with different trees.
    red->ancestor = section;
    section->layers = {red};
    root->layers = {section};
    ASSERT_TRUE(layered.projection->showLayerImage(root));
    EXPECT_EQ(layered.picture().pixel(50, 50).a, 0);
    section->visible = true;
    // Changing the flag on the model does not redraw by itself here, so the picture is rendered
    // again before its pixel is read.
    ASSERT_TRUE(layered.projection->showLayerImage(root));
    EXPECT_EQ(layered.picture().pixel(50, 50).r, 255);
}

// A large design is scaled from a kept original at each zoom. If that original were not renewed
// after a layer is hidden, the next zoom would bring the layer back.
TEST(LayerProjectionRender, AHiddenLayerOfALargeDesignStaysHiddenAtTheNextZoom) {
    Rendered layered;
    layered.projection->treeMode = "layer";
    auto root = layered.design.root;
    root->bounds = viewertest::edges(0, 0, 3000, 2000);  // above the large-image area
    auto section = makeLayer("layerSection", 0, 0, 200, 200);
    section->ancestor = root;
    auto red = root->layers.front();
    red->type = "shapeLayer";
    red->ancestor = section;
    section->layers = {red};
    root->layers = {section};
    ASSERT_TRUE(layered.projection->showLayerImage(root));
    auto image = layered.projection->imageView();
    // Drawing is what makes the image view produce the picture for the new scale, so the closure
    // draws into a small bitmap whose contents are thrown away.
    const auto zoom = [&](double scale) {
        image->scaleFactor = scale;
        plat::BitmapContext bitmap(4, 4);
        image->draw(bitmap.context(), plat::Rect(0, 0, 4, 4));
    };
    zoom(0.5);
    ASSERT_TRUE(image->originalImage);
    // 3000 * 0.5 = 1500, so pixel (25, 25) shows the design's point (50, 50), inside the red
    // square.
    ASSERT_EQ(layered.picture().pixelWidth(), 1500);
    EXPECT_EQ(layered.picture().pixel(25, 25).r, 255);

    section->visible = false;
    ASSERT_TRUE(layered.projection->showLayerImage(root));
    // A scale different from the first forces a newly scaled picture: 3000 * 0.25 = 750 wide,
    // where pixel (12, 12) stands for the design's (48, 48).
    zoom(0.25);
    ASSERT_EQ(layered.picture().pixelWidth(), 750);
    EXPECT_EQ(layered.picture().pixel(12, 12).a, 0) << "the hidden layer came back";
}

// The library's font list frames layers through highlightedLayers; what counts is what the
// canvas shows after a redraw.
TEST(LayerProjectionDraw, AHighlightedLayerIsFramedOverTheDesignInTheNextDrawingOnly) {
    Rendered canvas;
    auto image = canvas.projection->imageView();
    auto layerView = canvas.projection->canvasView.lock();
    ASSERT_TRUE(image && layerView);
    // The highlight colour #EE4538, on the canvas's picture.
    const auto framePixels = [&] {
        const plat::Image picture = layerView->renderImage();
        int n = 0;
        for (int y = 0; y < picture.pixelHeight(); ++y)
            for (int x = 0; x < picture.pixelWidth(); ++x) {
                const auto p = picture.pixel(x, y);
                n += std::abs(p.r - 0xEE) <= 24 && std::abs(p.g - 0x45) <= 24 && std::abs(p.b - 0x38) <= 24;
            }
        return n;
    };
    // An opaque design: a frame drawn below it would not show.
    auto opaque = plat::Image::blank({200, 200});
    // Between lockFocus and unlockFocus the current graphics context is the image's own, so the
    // fill lands in the image and not on a view.
    opaque.lockFocus();
    plat::GraphicsContext::current()->setFillColor(plat::Color::rgb(0, 0, 1, 1));
    plat::GraphicsContext::current()->fillRect(plat::Rect(0, 0, 200, 200));
    opaque.unlockFocus();
    image->setImage(opaque);
    EXPECT_EQ(framePixels(), 0);
    // A layer of the design, (100, 0) to (200, 100).
    image->highlightedLayers = {makeLayer("shapeLayer", 100, 0, 200, 100)};
    layerView->setNeedsDisplay(true);
    // The layer is 100 on a side, so its outline is about 400 long. A floor of 60 proves the frame
    // is there without fixing its width or exact blending.
    EXPECT_GT(framePixels(), 60);
    // Drawing uses the list up. That is why the second count is zero although nothing here cleared
    // the highlight.
    EXPECT_TRUE(image->highlightedLayers.empty());
    EXPECT_EQ(framePixels(), 0);
}

TEST(LayerProjectionRender, ARootTooLargeToDrawBuildsNoCanvas) {
    auto projection = LayerProjection::make();
    // The 40000 by 10 root has 400,000 pixels, far below the area limit tested at the end, so it
    // is not the area that rules it out.
    auto root = makeLayer("ios", 0, 0, 40000, 10);
    makeLayer("asset", 0, 0, 10, 10, root);
    auto scroll = projection->makeScrollView(root, plat::Rect(0, 0, 100, 100));
    // Callers still get a scroll view, only without a canvas in it, and fitToView must cope with
    // that by answering 100 percent.
    EXPECT_TRUE(scroll);
    EXPECT_FALSE(projection->canvasBuilt());
    EXPECT_FALSE(projection->canvasView.lock());
    EXPECT_EQ(projection->fitToView(CanvasFitMode::whole), 100);
    // 8193 * 8193 is 67,125,249, just over 2^26 = 67,108,864, while 8192 * 8192 is exactly 2^26
    // and still allowed.
    EXPECT_FALSE(mirelo::isDrawableBitmapSize(8193, 8193));  // over 2^26 pixels
    EXPECT_TRUE(mirelo::isDrawableBitmapSize(8192, 8192));
}

TEST(LayerProjectionHit, TheSmallestVisibleHitWinsAndSectionsAreSearchedInside) {
    auto projection = LayerProjection::make();
    // The numbers given to makeLayer are edges: left, top, right, bottom. The twin has the same
    // edges as the small layer and comes after it, so it settles which one wins a tie.
    auto root = makeLayer("ios", 0, 0, 500, 500);
    auto big = makeLayer("shapeLayer", 0, 0, 200, 200, root);
    auto small = makeLayer("shapeLayer", 10, 10, 50, 50, root);
    auto twin = makeLayer("shapeLayer", 10, 10, 50, 50, root);
    auto hidden = makeLayer("shapeLayer", 20, 20, 30, 30, root);
    hidden->visible = false;
    auto artboard = makeLayer("artboard", 300, 300, 400, 400, root);
    auto inside = makeLayer("textLayer", 310, 310, 320, 320, artboard);
    auto empty = makeLayer("artboard", 420, 0, 480, 60, root);
    auto asset = makeLayer("asset", 100, 100, 120, 120, root);
    // At (25, 25) the hidden layer is the smallest but is passed over, and of the equal pair the
    // first wins. (50, 50) lies on the small layer's edge, which counts as inside. At (350, 350)
    // an artboard with children has none under the point and gives nothing, while the empty
    // artboard at (450, 30) is itself the hit. At (110, 110) the asset is ignored in layer mode.
    struct Case {
        double x, y;
        mirelo::LayerPtr expected;
    } cases[] = {{25, 25, small}, {50, 50, small}, {150, 150, big}, {315, 315, inside},
                 {350, 350, nullptr}, {450, 30, empty}, {110, 110, big}, {600, 600, nullptr}};
    for (const auto& c : cases) EXPECT_EQ(projection->layerAt("layer", root, c.x, c.y), c.expected) << c.x;
    // In asset mode the same tree answers differently: the asset is found where the big shape was,
    // and the text layer is no longer a candidate.
    EXPECT_EQ(projection->layerAt("asset", root, 110, 110), asset);
    EXPECT_EQ(projection->layerAt("asset", root, 315, 315), nullptr);
    (void)twin;
}

TEST(LayerProjectionFit, WholeWidthAndHeightFitsAndTheClampedScale) {
    // Fitting the whole takes the smaller ratio: 500 / 2000 = 0.25 against 500 / 1000 = 0.5. In
    // the last case 100 / 3000 is 3.33 percent, returned as 3, while the scale applied is held at
    // the lower bound of 0.05. The returned percentage is therefore not always the scale in use.
    struct Case {
        double width, height, visible;
        CanvasFitMode mode;
        int percent;
        double scale;
    } cases[] = {{2000, 1000, 500, CanvasFitMode::whole, 25, 0.25},
                 {2000, 1000, 500, CanvasFitMode::width, 25, 0.25},
                 {2000, 1000, 500, CanvasFitMode::height, 50, 0.5},
                 {3000, 100, 100, CanvasFitMode::width, 3, 0.05}};
    for (const auto& c : cases) {
        auto projection = LayerProjection::make();
        auto root = makeLayer("ios", 0, 0, c.width, c.height);
        makeLayer("shapeLayer", 0, 0, 10, 10, root);
        auto scroll = projection->makeScrollView(root, plat::Rect(0, 0, c.visible, c.visible));
        EXPECT_EQ(projection->fitToView(c.mode), c.percent);
        EXPECT_DOUBLE_EQ(projection->imageView()->scaleFactor, c.scale);
    }
}

// A panel holding spots for the hit test.
class SpotPanel final : public mirelo::CanvasPreviewPanel, public mirelo::CanvasLayersOutline,
                        public std::enable_shared_from_this<SpotPanel> {
public:
    // Stands behind both spots and setSpots, so a test can place spots directly and the projection
    // finds them through the outline.
    std::vector<mirelo::MireloSpotItemPtr> held;
    void showLayers(const std::vector<mirelo::LayerPtr>&) override {}
    void selectLayer(const mirelo::LayerPtr&) override {}
    mirelo::LayerPtr selectedLayer() const override { return nullptr; }
    void setSelectedLayer(const mirelo::LayerPtr&) override {}
    std::vector<mirelo::MireloSpotItemPtr> spots() const override { return held; }
    void setSpots(std::vector<mirelo::MireloSpotItemPtr> spots) override { held = std::move(spots); }
    std::shared_ptr<mirelo::CanvasPreviewPanel> previewPanel() const override {
        // The outline is its own preview panel. shared_from_this needs the object to be owned by a
        // shared_ptr already, so a SpotPanel on the stack would throw here.
        return std::const_pointer_cast<SpotPanel>(shared_from_this());
    }
    std::shared_ptr<mirelo::CanvasLibrary> libraryController() const override { return nullptr; }
};

TEST(LayerProjectionHit, ASpotIsHitWithinTenViewPointsOfItsCentre) {
    Rendered canvas;
    auto panel = std::make_shared<SpotPanel>();
    auto spot = std::make_shared<mirelo::MireloSpotItem>();
    spot->center = plat::Point{100, 100};
    panel->held = {spot};
    canvas.projection->setLayerTreeController(panel);
    // Ten view points at a scale of 4 are 2.5 design points. The first probe is 2.4 off on both
    // axes, about 3.4 away in a straight line, and still hits, because the area is a square. The
    // next is 2.6 off on one axis and misses.
    canvas.projection->imageView()->scaleFactor = 4;
    EXPECT_EQ(canvas.projection->spotAt(102.4, 97.6), spot);
    EXPECT_EQ(canvas.projection->spotAt(102.6, 100), nullptr);
    canvas.projection->imageView()->scaleFactor = 1;
    EXPECT_EQ(canvas.projection->spotAt(109.9, 100), spot);
}

TEST(MagnifyingScrollView, OptionWithTheWheelZoomsAndAPlainWheelScrolls) {
    Rendered canvas;
    auto scroll = std::dynamic_pointer_cast<mirelo::MagnifyingScrollView>(canvas.scroll);
    ASSERT_TRUE(scroll);
    auto image = canvas.projection->imageView();
    image->scaleFactor = 1;
    // A wheel step of 10 takes 0.1 off the scale. The step back, made with Control, adds 0.1 and
    // returns to 1.0, where a factor of 0.9 followed by 1.1 would end at 0.99.
    scroll->scrollWheel(*plat::Event::scroll({10, 10}, nullptr, 0, 10, plat::ModifierFlags::Option));
    EXPECT_NEAR(image->scaleFactor, 0.9, 1e-12);
    scroll->scrollWheel(*plat::Event::scroll({10, 10}, nullptr, 0, -10, plat::ModifierFlags::Control));
    EXPECT_NEAR(image->scaleFactor, 1.0, 1e-12);
    const plat::Point before = scroll->contentView()->bounds().origin;
    // Without a modifier the wheel must move the content and leave the scale alone. The step is
    // horizontal, and the 600-point canvas in a 500-point pane leaves room to move that way.
    scroll->scrollWheel(*plat::Event::scroll({10, 10}, nullptr, -20, 0));
    EXPECT_NEAR(image->scaleFactor, 1.0, 1e-12);
    EXPECT_NE(scroll->contentView()->bounds().origin, before);
}

}  // namespace
