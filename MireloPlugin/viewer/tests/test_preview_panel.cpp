// The preview panel: what it shows for none, one, two or several layers, the stack of one layer's
// sections, the Details and Messages tabs, the colour notation and names, and the split limits.
#include <gtest/gtest.h>

#include "foundation/Notification.h"
#include "ui/Alert.h"
#include "viewer/AssetSource.h"
#include "viewer/PreviewPanelController.h"
#include "viewer/tests/MeasurementFixtures.h"

using namespace mirelo;
using measurefixtures::layer;

namespace {

class PanelPlugin : public PreviewPanelPlugin {
public:
    bool signedIn = false;
    MireloColorMode mode = MireloColorMode::rgba;
    std::weak_ptr<PreviewPanelController> panel;
    bool hasAccount() const override { return signedIn; }
    MireloColorMode colorMode() const override { return mode; }
    void setColorMode(MireloColorMode m) override {
        mode = m;
        if (auto p = panel.lock()) p->setColorMode(m);
    }
};

// Answers the panel's questions from plain fields, which the tests change between calls. A null
// design or project stands for none being open.
class PanelDelegate : public PreviewPanelDelegate {
public:
    std::shared_ptr<PanelPlugin> plugin = std::make_shared<PanelPlugin>();
    MireloBundleItemPtr design;
    MireloProjectItemPtr project;
    LayerPtr root;
    bool ruler = false;
    std::shared_ptr<PreviewPanelPlugin> previewPanelPlugin() const override { return plugin; }
    MireloBundleItemPtr mireloBundleItem() const override { return design; }
    MireloProjectItemPtr mireloProjectItem() const override { return project; }
    LayerPtr canvasRootLayer() const override { return root; }
    bool canvasShowsRuler() const override { return ruler; }
};

// Each call makes a new controller with a view of its own. The title is what the tests compare,
// and the view is what leads from the stack back to the title.
std::shared_ptr<plat::ViewController> section(const std::string& title) {
    auto vc = std::make_shared<plat::ViewController>();
    vc->setView(std::make_shared<plat::View>(plat::Rect(0, 0, 200, 40)));
    vc->setTitle(title);
    return vc;
}

// Hands out the same controller on every request and ignores measurements, as the tests look only
// at its place in the stack.
class RulerPanel : public RulerMeasurementPanel {
public:
    std::shared_ptr<plat::ViewController> vc = section("Ruler");
    std::shared_ptr<plat::ViewController> controller() override { return vc; }
    void updateMeasurement(const std::optional<RectMargins>&, const LayerPtr&, double, double, double) override {}
};

// Makers that give titled plain sections and keep what they were given.
class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A reference to the process-wide makers, not a copy: each assignment below changes what
        // the panel will call.
        auto& m = InspectorMakers::shared();
        saved_ = m;
        // Starts from empty makers after the old set is saved, so none of the earlier ones remains
        // in use.
        m = InspectorMakers{};
        m.viewSection = [](const LayerPtr&, const LayerPtr&, const std::string&) { return section("View"); };
        m.cssSection = [](const LayerPtr&, const std::shared_ptr<PreviewPanelDelegate>&, const LayerPtr&) {
            return section("CSS");
        };
        m.resizingSection = [](const LayerPtr&) { return section("Resizing"); };
        // Keeps the constraints as they are at the moment the section is made, which shows whether
        // they were filled in before that.
        m.constraintsSection = [this](const LayerPtr& l) {
            shownConstraints = l->constraints();
            return section("Constraints");
        };
        m.cornersSection = [](const LayerPtr&, double) { return section("Corners"); };
        m.assetSection = [](const LayerPtr&, const std::shared_ptr<PreviewPanelDelegate>&, const MireloBundleItemPtr&) {
            return section("Asset");
        };
        m.fillsSection = [](const std::shared_ptr<Gradient>&, const InspectorMakers::Colors&) {
            return section("Gradient Fills");
        };
        m.textFillsSection = [](const std::vector<std::shared_ptr<Fills>>&, const InspectorMakers::Colors&) {
            return section("Fills");
        };
        // Titled "?" because the panel itself has to name these sections "Shadows" or "Inner
        // Shadows". The number of shadows given is noted for each call.
        m.shadowsSection = [this](const std::vector<std::shared_ptr<Shadow>>& s, const InspectorMakers::Colors&,
                                  const LayerPtr&) {
            shadowCounts.push_back(s.size());
            return section("?");
        };
        m.bordersSection = [](const std::vector<std::shared_ptr<Border>>&, const InspectorMakers::Colors&,
                              const LayerPtr&) { return section("Borders"); };
        m.attributedTextPanel = [](const LayerPtr&, const MireloBundleItemPtr&, const MireloProjectItemPtr&) {
            return section("Attributed");
        };
        // Adds one entry per text panel, so the size of the list tells how many runs got one.
        m.textPanel = [this](const TextPanelInputs& in) {
            textRuns.push_back(in);
            return section("Text");
        };
        // Keeps the layers in the order the panel passes them, after its sorting.
        m.makeMultipleSelection = [this](const std::vector<LayerPtr>& layers, const std::string&, const LayerPtr&) {
            listed = layers;
            return section("List");
        };
        m.makeApplyAllViewController = [] { return section("Apply all"); };
        // Only the number of sections handed to the "Apply all" controller is noted; other
        // controllers are ignored.
        m.setControllers = [this](const std::shared_ptr<plat::ViewController>& c,
                                  const std::vector<std::shared_ptr<plat::ViewController>>& sections) {
            if (c->title() == "Apply all") applyAllSections = sections.size();
        };

        delegate->design = std::make_shared<MireloBundleItem>();
        delegate->design->id = std::optional<std::string>("d1");
        delegate->project = std::make_shared<MireloProjectItem>("p1", std::nullopt, "Project", std::nullopt, std::nullopt,
                                                                std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                                std::nullopt);
        // An "ios" root at "@2x": no CSS section, and canvas distances are halved. Several
        // expectations below depend on both.
        delegate->root = measurefixtures::rootLayer(400, 400, "ios", "@2x");
        // Delegate, plugin and the plugin's way back to the panel are connected before the view
        // loads, so loading already finds them.
        panel->delegate = delegate;
        panel->mireloPlugin = delegate->plugin;
        delegate->plugin->panel = panel;
        panel->loadViewIfNeeded();
    }
    // The makers set above capture this fixture, so they must be taken out of the shared object
    // before the fixture is destroyed.
    void TearDown() override { InspectorMakers::shared() = saved_; }

    // Reads the titles from the stack view itself, from the top down, by finding the controller
    // that owns each view. sectionTitles() reads the panel's list of controllers instead, and the
    // two may differ: the ruler, the distances and the layer list are in the stack only.
    std::vector<std::string> stackTitles() {
        std::vector<std::string> titles;
        for (const auto& view : panel->inspectorStackView.lock()->views(plat::StackViewGravity::Top)) {
            // Stays "?" when no known controller owns the view, so a stray view shows up in the
            // comparison.
            std::string title = "?";
            for (const auto& vc : made())
                if (vc->isViewLoaded() && vc->view() == view) title = vc->title();
            // The distances panel is not among the controllers of made(), so it is matched on its
            // own.
            if (panel->measurmentVC && panel->measurmentVC->view() == view) title = "Distances";
            titles.push_back(title);
        }
        return titles;
    }
    std::vector<std::string> sectionTitles() {
        std::vector<std::string> titles;
        for (const auto& vc : panel->inspectorViewControllers) titles.push_back(vc->title());
        return titles;
    }
    // Every controller the stack may show.
    std::vector<std::shared_ptr<plat::ViewController>> made() {
        // Copies the vector, so the additions below don't reach the panel's own list.
        auto all = panel->inspectorViewControllers;
        if (panel->multipleLayerSelectionVC) all.push_back(panel->multipleLayerSelectionVC);
        if (ruler) all.push_back(ruler->vc);
        return all;
    }

    // The shared makers as they were before the test, put back by TearDown().
    InspectorMakers saved_;
    std::shared_ptr<PanelDelegate> delegate = std::make_shared<PanelDelegate>();
    std::shared_ptr<PreviewPanelController> panel = std::make_shared<PreviewPanelController>();
    std::shared_ptr<RulerPanel> ruler;
    std::shared_ptr<Constraints> shownConstraints;
    // One entry per shadow section over the whole test, across all the layers it shows.
    std::vector<std::size_t> shadowCounts;
    std::vector<TextPanelInputs> textRuns;
    std::vector<LayerPtr> listed;
    std::size_t applyAllSections = 0;
};

// A linear gradient of one stop, as the design decoder reads it.
std::shared_ptr<Gradient> gradientFill() {
    // Goes through the decoder, so the gradient has the form a loaded design would give it.
    auto json = boost::json::parse(R"({"type": "linear", "colors": [{"color": {"red": 255}, "location": 0}]})");
    return Gradient::fromJSON(json.as_object());
}

// A layer with one colour fill, one drop shadow and one border, giving the stack View, Corners,
// Fills, Shadows, Borders. The type and the shape are set too; the plain layers used elsewhere
// have neither and get no Corners section.
LayerPtr shapeLayer() {
    auto l = layer(10, 10, 50, 50, "shape");
    l->type = std::string("shapeLayer");
    l->extras().shape = std::make_shared<Shape>();
    auto fill = std::make_shared<Fills>();
    fill->color = RGBAColorModel::make(1, 0, 0, 1);
    l->extras().fills.push_back(fill);
    auto effects = std::make_shared<LayerEffects>();
    auto shadow = std::make_shared<Shadow>();
    shadow->type = std::string("dropShadow");
    effects->shadows.push_back(shadow);
    effects->borders.push_back(std::make_shared<Border>());
    l->extras().layerEffects = effects;
    return l;
}

}  // namespace

TEST_F(PanelFixture, NoneOneTwoAndSeveralLayers) {
    auto label = panel->noSelectionLabel.lock();
    panel->showLayers({shapeLayer()});
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"View", "Corners", "Fills", "Shadows", "Borders"}));
    // Just one shown layer counts as the selected one; an empty list clears it again.
    EXPECT_TRUE(panel->selectedLayer());

    panel->showLayers({});
    EXPECT_FALSE(label->isHidden());
    EXPECT_TRUE(stackTitles().empty());
    EXPECT_FALSE(panel->selectedLayer());

    // The second layer starts 20 to the right of the first, and the third has exactly the bounds
    // of the first.
    auto a = layer(0, 0, 100, 100, "a"), b = layer(120, 10, 20, 20, "b"), same = layer(0, 0, 100, 100, "s");
    // With three layers only the list appears, although two of them lie apart.
    panel->showLayers({a, b, same});
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"List"}));

    // Two layers with equal rectangles have no distance between them, so the list stands alone.
    // The same goes for a layer without bounds, next.
    panel->showLayers({a, same});
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"List"}));
    auto rectless = std::make_shared<Layer>();
    panel->showLayers({a, rectless});
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"List"}));

    panel->showLayers({a, b});
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Distances", "List"}));
    ASSERT_TRUE(panel->measurmentVC);
    // The canvas gap is 120 - 100 = 20, which "@2x" turns into 10.
    EXPECT_EQ(panel->measurmentVC->minX, 10);  // the gap on "@2x"
    // The distances and the list are not layer sections, so the list of section controllers is
    // left empty.
    EXPECT_TRUE(panel->inspectorViewControllers.empty());
}

TEST_F(PanelFixture, SeveralLayersAreListedByIndexHighestFirst) {
    // The layer called "none" gets no index and must come last, although it is passed in the
    // middle.
    auto two = layer(0, 0, 1, 1, "two"), five = layer(0, 0, 1, 1, "five"), none = layer(0, 0, 1, 1, "none");
    two->extras().index = 2;
    five->extras().index = 5;
    panel->showLayers({two, none, five});
    EXPECT_EQ(listed, (std::vector<LayerPtr>{five, two, none}));

    // Without an open design the list panel is not made and the stack keeps what it holds.
    delegate->design = nullptr;
    // Emptied first, so a list that stays empty proves the maker was not called again.
    listed.clear();
    panel->showMultipleSelection({two, five});
    EXPECT_TRUE(listed.empty());
}

TEST_F(PanelFixture, ALayersStackByItsKindAndPlatform) {
    struct Case {
        const char* name;
        // A function rather than a layer, so each case builds its own layer when its turn comes.
        std::function<LayerPtr()> make;
        const char* rootType;
        std::vector<std::string> titles;
    };
    // The first two cases use the same layer and differ in the root type only: "web" adds the CSS
    // section right after View.
    const Case cases[] = {
        {"rectangle on ios", shapeLayer, "ios", {"View", "Corners", "Fills", "Shadows", "Borders"}},
        {"rectangle on web", shapeLayer, "web", {"View", "CSS", "Corners", "Fills", "Shadows", "Borders"}},
        {"gradient then colour fills",
         [] {
             auto l = layer(0, 0, 10, 10, "g");
             // A fill with both a gradient and a colour gets a gradient section. Together with the
             // pure gradient that makes two, and both stand before the one colour section, even
             // though the colour fill lies between them in the layer.
             auto both = std::make_shared<Fills>();
             both->gradient = gradientFill();
             both->color = RGBAColorModel::make(0, 0, 1, 1);
             auto colour = std::make_shared<Fills>();
             colour->color = RGBAColorModel::make(0, 1, 0, 1);
             auto gradient = std::make_shared<Fills>();
             gradient->gradient = gradientFill();
             l->extras().fills = {gradient, colour, both};
             return l;
         },
         "android", {"View", "Gradient Fills", "Gradient Fills", "Fills"}},
        {"drop and inner shadows",
         [] {
             auto l = layer(0, 0, 10, 10, "s");
             auto effects = std::make_shared<LayerEffects>();
             // The two drop shadows share one section and the inner shadow gets its own; the type
             // "other" appears in neither.
             for (const char* type : {"dropShadow", "innerShadow", "dropShadow", "other"}) {
                 auto shadow = std::make_shared<Shadow>();
                 shadow->type = std::string(type);
                 effects->shadows.push_back(shadow);
             }
             l->extras().layerEffects = effects;
             return l;
         },
         "ios", {"View", "Shadows", "Inner Shadows"}},
    };
    for (const auto& c : cases) {
        delegate->root->type = std::string(c.rootType);
        // Clears the previous case's layer, so every selection starts from none.
        panel->setSelectedLayer(nullptr);
        panel->selectLayer(c.make());
        // With no ruler and a single layer, the stack and the list of controllers must agree, and
        // "Apply all" must receive every section.
        EXPECT_EQ(stackTitles(), c.titles) << c.name;
        EXPECT_EQ(sectionTitles(), c.titles) << c.name;
        EXPECT_EQ(applyAllSections, c.titles.size()) << c.name;
    }
    // One shadow for each of the two rectangles, nothing for the gradient layer, then 2 drop
    // shadows and 1 inner shadow from the last case.
    EXPECT_EQ(shadowCounts, (std::vector<std::size_t>{1, 1, 2, 1}));
}

TEST_F(PanelFixture, AnAssetTakesItsSourcesConstraintsAndShowsItsSection) {
    auto design = std::make_shared<Layer>();
    // The tool decides how identifiers pair: for "sketch", "icon-asset" belongs to the source
    // "icon".
    design->source = std::string("sketch");
    auto source = layer(0, 0, 10, 10, "icon");
    source->extras().role = std::string("assetSource");
    // Only the source has constraints, so any found on the asset later were taken from it.
    source->extras().constraints = std::make_shared<Constraints>();
    auto asset = layer(0, 0, 10, 10, "icon-asset");
    asset->extras().role = std::string("asset");
    asset->type = std::string("asset");
    asset->name = std::string("icon");
    for (const auto& l : {source, asset}) {
        // Linked in both directions: each layer knows its design, and the design lists both
        // layers, so the source can be reached from the asset.
        l->ancestor = design;
        design->layers.push_back(l);
    }
    panel->selectLayer(asset);
    // Compares pointers: the asset shares the source's constraints object instead of holding an
    // equal one.
    EXPECT_EQ(asset->constraints(), source->constraints());
    // The section maker saw the constraints too, so they were taken over before the sections were
    // built.
    EXPECT_EQ(shownConstraints, source->constraints());
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"View", "Constraints", "Asset"}));
    EXPECT_EQ(panel->layerType, LayerType::imageView);
    EXPECT_EQ(asset->multiplier(), 2);
}

TEST(AssetSources, IdentifiersPairBySourceTool) {
    struct Case {
        // Null leaves the design's source unset, and then nothing pairs.
        const char* tool;
        const char* sourceRole;
        const char* sourceId;
        const char* assetId;
        bool pairs;
    };
    // For "sketch" the asset identifier must be the source's plus exactly "-asset", and the source
    // must have the role "assetSource". For "xd" the name between the last slash and the closing
    // colon and number counts: "asset:icons/icon:12" gives "icon", while the same text without
    // ":12" pairs with nothing. A dot in the name is no obstacle, as "a1.png" shows.
    const Case cases[] = {
        {"sketch", "assetSource", "icon", "icon-asset", true},
        {"sketch", "assetSource", "icon", "icon-asset2", false},
        {"sketch", "layer", "icon", "icon-asset", false},
        {"xd", "assetSource", "icon", "asset:icons/icon:12", true},
        {"xd", "assetSource", "icon", "asset:icons/icon", false},
        {"xd", "assetSource", "a1.png", "asset:images/a1.png:3", true},
        {"xd", "assetSource", "5", "asset:5", false},
        {nullptr, "assetSource", "icon", "icon-asset", false},
    };
    for (const auto& c : cases) {
        auto design = std::make_shared<Layer>();
        if (c.tool) design->source = std::string(c.tool);
        auto source = layer(0, 0, 1, 1, c.sourceId);
        source->extras().role = std::string(c.sourceRole);
        // The tool is looked up through the source's design; the asset has no ancestor here and
        // needs none.
        source->ancestor = design;
        auto asset = layer(0, 0, 1, 1, c.assetId);
        asset->extras().role = std::string("asset");
        EXPECT_EQ(isAssetSourceOf(*source, *asset), c.pairs) << c.assetId;
    }
}

TEST_F(PanelFixture, RulerPanelFirstAndNoDesignChangesNothing) {
    // Set in the fixture as well, so that made() includes its controller and the stack can name
    // it.
    ruler = std::make_shared<RulerPanel>();
    int made = 0;
    // Counts the calls, to show that the panel makes its ruler panel once and uses it again for
    // later layers.
    panel->makeRulerMeasurementPanel = [&] {
        ++made;
        return ruler;
    };
    delegate->ruler = true;
    panel->selectLayer(shapeLayer());
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Ruler", "View", "Corners", "Fills", "Shadows", "Borders"}));
    // The ruler heads the stack but is not counted among the layer's sections.
    EXPECT_EQ(sectionTitles(), (std::vector<std::string>{"View", "Corners", "Fills", "Shadows", "Borders"}));
    panel->setSelectedLayer(nullptr);
    panel->selectLayer(shapeLayer());
    EXPECT_EQ(made, 1);

    auto before = stackTitles();
    delegate->design = nullptr;
    // Showing a layer normally hides this label. Made visible by hand first, it stays visible only
    // if the call without a design leaves everything alone.
    panel->noSelectionLabel.lock()->setHidden(false);
    panel->showLayer(layer(0, 0, 1, 1, "x"));
    EXPECT_EQ(stackTitles(), before);
    EXPECT_FALSE(panel->noSelectionLabel.lock()->isHidden());
}

TEST_F(PanelFixture, AColourModeChangeRebuildsOnceAndPostsOnce) {
    int rebuilds = 0;
    // Every build of the stack makes one View section, so counting them counts the rebuilds. The
    // replaced maker refers to a local variable and goes when TearDown() restores the makers.
    InspectorMakers::shared().viewSection = [&](const LayerPtr&, const LayerPtr&, const std::string&) {
        ++rebuilds;
        return section("View");
    };
    int posted = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        PreviewPanelController::kOutlineSelectionDidChange, nullptr, nullptr, [&](const plat::Notification&) { ++posted; });
    // With no layer selected, a new mode causes neither a rebuild nor a notification.
    panel->setColorMode(MireloColorMode::hex);
    EXPECT_EQ(rebuilds + posted, 0);
    auto shown = shapeLayer();
    panel->selectLayer(shown);
    // Selecting the layer has built the stack already, so both counters start again from zero.
    rebuilds = posted = 0;
    auto segments = panel->colorModeSegmentedControl.lock();
    // The first segment stands for rgba. The panel was switched to hex above, so this is a real
    // change.
    segments->setSelectedSegment(0);
    panel->actionColorModeChanged(segments);
    EXPECT_EQ(delegate->plugin->mode, MireloColorMode::rgba);
    EXPECT_EQ(panel->colorMode, MireloColorMode::rgba);
    // The plugin passes the mode back to the panel, so a panel that also refreshed on its own
    // would count two here.
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(panel->selectedLayer(), shown);
    // The observer writes to a local counter and must be gone before that counter is.
    plat::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(PanelFixture, MessagesNeedASignedInUser) {
    std::vector<std::string> failures;
    plat::AlertScript script([&](const std::string& f) { failures.push_back(f); });
    // Prepares the answer before the alert can appear in the call below.
    script.answer("OK");
    auto tabs = panel->inspectorTabView.lock();
    panel->setPreviewPanelState(PreviewPanelState::messages);
    auto shown = script.presented();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informativeText, "Please log in to use messages.");
    EXPECT_EQ(shown[0].style, plat::AlertStyle::Critical);
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"OK"}));
    // The refused switch leaves both the tab and the panel's state where they were.
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), plat::Value("Details"));
    EXPECT_EQ(panel->previewPanelState(), PreviewPanelState::preview);

    delegate->plugin->signedIn = true;
    panel->setPreviewPanelState(PreviewPanelState::messages);
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), plat::Value("Messages"));
    panel->setPreviewPanelState(PreviewPanelState::preview);
    // Asking for the state already shown changes nothing and raises no alert.
    panel->setPreviewPanelState(PreviewPanelState::preview);
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), plat::Value("Details"));
    // Still only the alert from before signing in.
    EXPECT_EQ(script.presented().size(), 1u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(PanelFixture, SplitLimitsColourNamesAndTheStackKeptAtTheTop) {
    plat::SplitView split(plat::Rect(0, 0, 280, 500));
    // Each pane keeps at least 100: the divider may go no higher than 100 and no lower than 500 -
    // 100 = 400.
    EXPECT_EQ(panel->constrainMinCoordinate(split, 0, 0), 100);
    EXPECT_EQ(panel->constrainMaxCoordinate(split, 500, 0), 400);
    EXPECT_FALSE(panel->canCollapseSubview(split, nullptr));

    std::map<std::string, std::string> names;
    auto item = [](const char* hex, std::optional<std::string> name) {
        auto c = std::make_shared<ColorItem>();
        c->hex = std::string(hex);
        c->name = std::move(name);
        return c;
    };
    // A colour without a name adds no entry, so "#00ff00" is missing from the result.
    PreviewPanelController::addColorNames({item("#ff0000", "Red"), item("#00ff00", std::nullopt)}, names);
    MireloProjectBrandbook brandbook;
    auto brand = std::make_shared<MireloProjectBrandColor>();
    brand->hex = std::string("#ff0000");
    brand->name = std::string("Brand red");
    brandbook.colors.push_back(brand);
    // Runs second on the same map, so for "#ff0000" the brandbook's name replaces "Red".
    PreviewPanelController::addBrandbookColorNames(brandbook, names);
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"#ff0000", "Brand red"}}));

    // From here until viewDidDisappear() the panel returns to the top whenever the stack changes
    // its size.
    panel->viewDidAppear();
    auto scroll = panel->detailsPaneScrollView.lock();
    auto stack = panel->inspectorStackView.lock();
    // Taller than the pane, so there is room to scroll down to 300.
    stack->setFrameSize({280, 2000});
    scroll->contentView()->scrollToPoint({0, 300});
    // Growing the stack by 40 is what triggers the return from 300 to 0.
    stack->setFrameSize({280, 2040});
    EXPECT_EQ(scroll->documentVisibleRect().origin.y, 0);
    panel->viewDidDisappear();
    scroll->contentView()->scrollToPoint({0, 300});
    // The same growth after the panel has disappeared leaves the position at 300.
    stack->setFrameSize({280, 2080});
    EXPECT_EQ(scroll->documentVisibleRect().origin.y, 300);
}

TEST_F(PanelFixture, TextRunsGiveOnePanelEachUnlessBlank) {
    auto text = layer(0, 0, 40, 20, "t1");
    text->type = std::string("textLayer");
    auto model = std::make_shared<MireloTextModel>("ab   cd");
    model->textStyleName = std::string("Body");
    // Ranges are start and length: "ab" at 0, three blanks at 2 and "cd" at 5. The middle run is
    // there to be skipped.
    model->textStyleItems = std::vector<std::shared_ptr<TextStyleModel>>{
        std::make_shared<TextStyleModel>("ab   cd", TextRange{0, 2}, model),
        std::make_shared<TextStyleModel>("ab   cd", TextRange{2, 3}, model),
        std::make_shared<TextStyleModel>("ab   cd", TextRange{5, 2}, model),
    };
    // A single paragraph covers all 7 characters, so both visible runs lie in it.
    model->paragraphStyleItems = std::vector<std::shared_ptr<ParagraphStyleModel>>{
        std::make_shared<ParagraphStyleModel>("ab   cd", TextRange{0, 7}, model)};
    text->extras().textModel = model;
    auto font = std::make_shared<FontItem>();
    font->postScriptName = std::string("Inter-Bold");
    // The font is found by the layer's identifier "t1" in this list, and its name then reaches the
    // text panel.
    font->usages = std::vector<std::string>{"t0", "t1"};
    delegate->design->fonts = std::vector<FontItemPtr>{font};

    panel->selectLayer(text);
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"View", "Attributed", "Text", "Text"}));
    // Two inputs for three runs, and the checks below show they are the first and the last.
    ASSERT_EQ(textRuns.size(), 2u);
    EXPECT_EQ(textRuns[0].textStyleItem, (*model->textStyleItems)[0]);
    EXPECT_EQ(textRuns[1].textStyleItem, (*model->textStyleItems)[2]);
    // The paragraph goes only to the first run inside it, so its settings are not shown again with
    // "cd".
    EXPECT_TRUE(textRuns[0].paragraphStyleItem);
    EXPECT_FALSE(textRuns[1].paragraphStyleItem);
    EXPECT_EQ(textRuns[0].postscriptName, std::optional<std::string>("Inter-Bold"));
    EXPECT_EQ(textRuns[0].baseline, 2);
    EXPECT_TRUE(textRuns[0].isAttributed);
    EXPECT_EQ(panel->layerType, LayerType::label);

    // Without the project the text panels are left out, the rest stays.
    delegate->project = nullptr;
    // Clears the selection first, as the same layer is chosen again and has to be built anew.
    panel->setSelectedLayer(nullptr);
    panel->selectLayer(text);
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"View"}));
}
