// The Simulator overlay's parameters window with its design chooser filled as a user sees it: the
// signed-in user's projects from the stand-in service, one expanded to its designs, read back from
// the picture, every control inside the window and over no other.
#include <gtest/gtest.h>

#include "overlays/DesignOverlayModel.h"
#include "overlays/DesignOverlayParameters.h"
#include "overlays/ClickThroughOutlineView.h"
#include "overlays/DesignOverlayWindowController.h"
#include "overlays/SimulatorOverlayBundleChooser.h"
#include "shell/OrveltPluginController.h"
#include "shell/tests/ContentFixture.h"
#include "testing/screens/ScreenPicture.h"
#include "testing/screens/SignedInDesktop.h"
#include "ui/Application.h"
#include "ui/SplitViewController.h"

using namespace mirelo;
using orvtest::describe;
using orvtest::DesktopSession;
using orvtest::reads;
using orvtest::ScreenPicture;

namespace {

// The parameters window with its chooser, on the signed-in user's projects.
struct ChooserWindow {
    std::shared_ptr<plat::WindowController> scene;
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<SimulatorOverlayBundleChooserViewController> chooser;

    explicit ChooserWindow(DesktopSession& session) {
        auto board = plat::Storyboard::named(kDesignOverlayStoryboard);
        scene = board ? std::dynamic_pointer_cast<plat::WindowController>(board->instantiateController("Parameters"))
                      : nullptr;
        window = scene ? scene->window() : nullptr;
        auto split = window ? std::dynamic_pointer_cast<plat::SplitViewController>(window->contentViewController()) : nullptr;
        if (!split || split->children().empty()) return;
        chooser = std::dynamic_pointer_cast<SimulatorOverlayBundleChooserViewController>(split->children().front());
        auto model = std::make_shared<DesignOverlayModel>();
        model->setPluginController(session.controller());
        window->contentViewController()->setRepresentedObject(plat::Value(plat::ObjectPtr(model)));
        window->makeKeyAndOrderFront();
    }
    bool ready() const { return chooser && window; }
    // The project or design row of that name.
    plat::ObjectPtr rowNamed(const std::string& name) const {
        auto& outline = *chooser->outlineView;
        for (long r = 0; r < outline.numberOfRows(); ++r) {
            auto item = outline.itemAtRow(r);
            if (auto project = std::dynamic_pointer_cast<MireloProjectItem>(item); project && project->name.get() == name)
                return item;
            if (auto design = std::dynamic_pointer_cast<MireloBundleItem>(item); design && design->name.get() == name)
                return item;
        }
        return nullptr;
    }
};

}  // namespace

TEST(SimulatorOverlayChooserScreen, TheChooserShowsTheProjectsAndAnExpandedProjectsDesignsWhole) {
    DesktopSession session(orvtest::onSystemClock());
    orvtest::useServiceAPIPath();
    ASSERT_TRUE(session.ready()) << session.failure();
    ASSERT_TRUE(orvtest::signInWithProjects(session, {"Harbour", "Lantern"}, {"Welcome", "Checkout"}));
    ChooserWindow w(session);
    ASSERT_TRUE(w.ready());
    auto window = w.window;
    auto chooser = w.chooser;

    // The projects come, then a click on Harbour's disclosure loads its designs.
    auto outline = chooser->outlineView;
    auto rowNamed = [&](const std::string& name) { return w.rowNamed(name); };
    ASSERT_TRUE(session.pumpUntil([&] { return rowNamed("Harbour") && rowNamed("Lantern"); }));
    outline->expandItem(rowNamed("Harbour"));
    ASSERT_TRUE(session.pumpUntil([&] { return rowNamed("Welcome") && rowNamed("Checkout"); }));
    // Welcome chosen: its row selected, as after a click.
    const long chosen = outline->rowForItem(rowNamed("Welcome"));
    outline->selectRowIndexes({chosen}, false);
    session.pump();

    ScreenPicture picture(*window, "simulator-overlay-chooser");
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.misplacedControls(), std::vector<std::string>{});
    const plat::Rect list = picture.rectOf(*chooser->view());
    EXPECT_TRUE(picture.inside(list)) << describe(list);
    // The rows start at the pane's top, the search row first; the pane holds them all.
    const plat::Rect search = picture.rectOf(*outline->viewAt(0, 0, true));
    EXPECT_LE(search.minY() - list.minY(), 1) << describe(search) << " in " << describe(list);
    const plat::Rect last = picture.rectOf(*outline->viewAt(0, outline->numberOfRows() - 1, true));
    EXPECT_TRUE(list.contains(last)) << describe(last) << " in " << describe(list);
    // Each row's text lies inside the chooser's pane, where the picture shows it.
    for (const char* name : {"Harbour", "Welcome", "Checkout"}) {
        long row = outline->rowForItem(rowNamed(name));
        ASSERT_GE(row, 0) << name;
        auto cell = outline->viewAt(0, row, true);
        ASSERT_TRUE(cell) << name;
        const plat::Rect at = picture.rectOf(*cell);
        EXPECT_TRUE(picture.inside(at) && list.contains(at)) << name << " " << describe(at);
        EXPECT_FALSE(picture.oneColour(at)) << name << " " << describe(at);
    }
    // The chosen row shows the 5 point bar at its left and no other highlight; the project rows
    // show their disclosure triangles left of their names.
    const plat::Rect row = picture.rectOf(*outline->viewAt(0, chosen, true));
    const plat::Rect bar(list.minX(), row.minY(), 5, row.height());
    EXPECT_TRUE(picture.oneColour(bar.insetBy(0.5, 0.5))) << describe(bar);
    EXPECT_FALSE(picture.oneColour(plat::Rect(bar.minX(), bar.minY(), 7, bar.height()))) << "the bar ends at 5 points";
    // Checkout's row follows, not chosen: the same colour right of the bar in both rows.
    EXPECT_TRUE(picture.oneColour(plat::Rect(bar.maxX() + 1, row.minY(), 20, 2 * row.height()))) << "no highlight";
    const plat::Rect harbour = picture.rectOf(*outline->viewAt(0, outline->rowForItem(rowNamed("Harbour")), true));
    const plat::Rect triangle = outline->frameOfOutlineCellAtRow(outline->rowForItem(rowNamed("Harbour")));
    const plat::Rect drawn(list.minX() + triangle.minX(), harbour.minY(), triangle.width(), harbour.height());
    EXPECT_LE(drawn.maxX(), harbour.minX()) << "the name starts right of the triangle";
    EXPECT_FALSE(picture.oneColour(drawn)) << "the triangle";
    auto text = picture.text(list);
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* word : {"Active designs", "Harbour", "Lantern", "Welcome", "Checkout"})
        EXPECT_TRUE(reads(text, word)) << *text;
    window->close();
}

// Thirty projects: more than the pane holds. The outline scrolls in it; at the end, the last
// project's row shows inside the pane, its name read back from the picture.
TEST(SimulatorOverlayChooserScreen, ALongListScrollsToItsLastProject) {
    DesktopSession session(orvtest::onSystemClock());
    orvtest::useServiceAPIPath();
    ASSERT_TRUE(session.ready()) << session.failure();
    const char* words[] = {"Harbour", "Lantern", "Meadow",  "Orchard", "Quarry", "Summit", "Tundra", "Valley",
                           "Willow",  "Canyon",  "Delta",   "Falcon",  "Glacier", "Island", "Jungle", "Kestrel",
                           "Lagoon",  "Marsh",   "Nectar",  "Oasis",   "Prairie", "Rapids", "Savanna", "Thicket",
                           "Upland",  "Vista",   "Wetland", "Yonder",  "Zephyr",  "Bramble"};
    std::vector<std::string> names(std::begin(words), std::end(words));
    ASSERT_TRUE(orvtest::signInWithProjects(session, names, {}));
    ChooserWindow w(session);
    ASSERT_TRUE(w.ready());
    auto outline = w.chooser->outlineView;
    ASSERT_TRUE(session.pumpUntil([&] { return outline->numberOfRows() == 32; })) << outline->numberOfRows();
    const long lastRow = outline->numberOfRows() - 1;
    auto last = std::dynamic_pointer_cast<MireloProjectItem>(outline->itemAtRow(lastRow));
    ASSERT_TRUE(last && last->name.get());
    const std::string lastName = *last->name.get();
    outline->scrollRowToVisible(lastRow);
    session.pump();

    ScreenPicture picture(*w.window, "simulator-overlay-chooser-scrolled");
    ASSERT_TRUE(picture.ok());
    const plat::Rect pane = picture.rectOf(*w.chooser->view());
    EXPECT_TRUE(picture.inside(pane)) << describe(pane);
    const plat::Rect row = picture.rectOf(*outline->viewAt(0, lastRow, true));
    EXPECT_TRUE(pane.contains(row)) << describe(row) << " in " << describe(pane);
    auto text = picture.text(pane);
    ASSERT_TRUE(text) << "tesseract did not run";
    EXPECT_TRUE(reads(text, lastName)) << lastName << " not in: " << *text;
    w.window->close();
}

// A press on a slider's track moves its knob there, as the picture shows, and the overlay's
// setting with it.
TEST(SimulatorOverlayParametersScreen, APressOnASlidersTrackMovesItsKnobAndTheSetting) {
    DesktopSession session(orvtest::onSystemClock());
    orvtest::useServiceAPIPath();
    ASSERT_TRUE(session.ready()) << session.failure();
    ChooserWindow w(session);
    ASSERT_TRUE(w.ready());
    auto split = std::dynamic_pointer_cast<plat::SplitViewController>(w.window->contentViewController());
    ASSERT_TRUE(split);
    std::shared_ptr<DesignOverlayParametersViewController> parameters;
    for (const auto& child : split->children())
        if (auto p = std::dynamic_pointer_cast<DesignOverlayParametersViewController>(child)) parameters = p;
    ASSERT_TRUE(parameters && parameters->portionSlider);
    auto model = std::dynamic_pointer_cast<DesignOverlayModel>(w.window->contentViewController()->representedObject().object());
    ASSERT_TRUE(model);
    session.pump();
    auto& slider = *parameters->portionSlider;
    // Three quarters along the track (4 points in from either end): from -1 to 1, that is 0.5.
    const plat::Rect b = slider.bounds();
    const plat::Point at = slider.convertPointToWindow({b.minX() + 4 + 0.75 * (b.width() - 8), b.midY()});
    for (auto type : {plat::EventType::LeftMouseDown, plat::EventType::LeftMouseUp})
        plat::Application::shared().sendEvent(plat::Event::mouse(type, at, w.window));
    session.pump();
    EXPECT_NEAR(slider.doubleValue(), 0.5, 0.01);
    EXPECT_NEAR(model->portion(), 0.5, 0.01);
    ScreenPicture picture(*w.window, "simulator-overlay-slider");
    ASSERT_TRUE(picture.ok());
    // The knob, white inside its grey ring, where the press was; the track's grey at the middle.
    const plat::Rect track = picture.rectOf(slider);
    const double knobX = track.minX() + 4 + 0.75 * (track.width() - 8);
    const auto knob = picture.colourAt({knobX, track.midY()});
    const auto middle = picture.colourAt({track.midX(), track.midY()});
    EXPECT_TRUE(knob.r > 240 && knob.g > 240 && knob.b > 240) << int(knob.r);
    EXPECT_LT(middle.r, 230) << "the knob left the middle";
    w.window->close();
}

// Typed into, the chooser's search field shows what was typed while the rows below it follow.
TEST(SimulatorOverlayChooserScreen, TheSearchFieldShowsWhatIsTyped) {
    DesktopSession session(orvtest::onSystemClock());
    orvtest::useServiceAPIPath();
    ASSERT_TRUE(session.ready()) << session.failure();
    ASSERT_TRUE(orvtest::signInWithProjects(session, {"Harbour", "Fixtures"}, {}));
    ChooserWindow w(session);
    ASSERT_TRUE(w.ready());
    auto outline = w.chooser->outlineView;
    ASSERT_TRUE(session.pumpUntil([&] { return w.rowNamed("Harbour") && w.rowNamed("Fixtures"); }));
    auto cell = std::dynamic_pointer_cast<chooser::SearchFieldCell>(outline->viewAt(0, 0, true));
    ASSERT_TRUE(cell);
    // A click into the field, then the keys, as the user types them.
    const plat::Point at = cell->searchField->convertPointToWindow(
        {cell->searchField->bounds().midX(), cell->searchField->bounds().midY()});
    for (auto type : {plat::EventType::LeftMouseDown, plat::EventType::LeftMouseUp})
        plat::Application::shared().sendEvent(plat::Event::mouse(type, at, w.window));
    for (char c : std::string("Fix"))
        plat::Application::shared().sendEvent(plat::Event::key(plat::EventType::KeyDown, 0, std::string(1, c), w.window));
    ASSERT_TRUE(session.pumpUntil([&] { return !w.rowNamed("Harbour") && w.rowNamed("Fixtures"); }));
    session.pump();

    ScreenPicture picture(*w.window, "simulator-overlay-search");
    ASSERT_TRUE(picture.ok());
    auto search = std::dynamic_pointer_cast<chooser::SearchFieldCell>(outline->viewAt(0, 0, true));
    ASSERT_TRUE(search);
    auto text = picture.text(picture.rectOf(*search));
    ASSERT_TRUE(text) << "tesseract did not run";
    EXPECT_TRUE(reads(text, "Fix")) << *text;
    w.window->close();
}
