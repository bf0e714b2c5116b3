// The Simulator overlay's parameters window with its design chooser filled as a user sees it: the
// signed-in user's projects from the stand-in service, one expanded to its designs, read back from
// the picture, every control inside the window and over no other.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "overlays/DesignOverlayModel.h"
#include "overlays/DesignOverlayParameters.h"
#include "overlays/DesignOverlayWindowController.h"
#include "overlays/SimulatorOverlayBundleChooser.h"
#include "shell/OrveltPluginController.h"
#include "shell/tests/ContentFixture.h"
#include "testing/screens/ScreenPicture.h"
#include "ui/SplitViewController.h"

using namespace mirelo;
using orvtest::describe;
using orvtest::DesktopSession;
using orvtest::reads;
using orvtest::ScreenPicture;

namespace {

// The service lists two projects, the first with two designs.
void seed(DesktopSession& session) {
    boost::json::array projects;
    const char* names[] = {"Harbour", "Lantern"};
    for (int i = 0; i < 2; ++i)
        projects.push_back(boost::json::object{{"id", "p" + std::to_string(i + 1)},
                                               {"name", names[i]},
                                               {"type", "ios"},
                                               {"baseline", "@1x"},
                                               {"bundlesCount", i == 0 ? 2 : 0},
                                               {"updatedAt", "2026-01-0" + std::to_string(i + 1) + "T00:00:00.000Z"},
                                               {"bundlesUpdatedAt", "2026-01-0" + std::to_string(i + 1) + "T00:00:00.000Z"}});
    session.projectRoutes()->setProjects(projects);
    boost::json::array designs;
    for (const char* name : {"Welcome", "Checkout"})
        designs.push_back(boost::json::object{{"id", std::string("d") + name}, {"bundle", std::string("d") + name},
                                              {"status", "ready"}, {"name", name},
                                              {"updatedAt", "2026-01-02T00:00:00.000Z"}});
    session.bundleRoutes()->setReply(
        "listing", "p1", {200, boost::json::serialize(boost::json::object{{"status", 200}, {"data", designs}})});
}

}  // namespace

TEST(SimulatorOverlayChooserScreen, TheChooserShowsTheProjectsAndAnExpandedProjectsDesignsWhole) {
    DesktopSession session(orvtest::onSystemClock());
    orvtest::useServiceAPIPath();
    ASSERT_TRUE(session.ready()) << session.failure();
    seed(session);
    ASSERT_TRUE(session.signIn());
    auto board = plat::Storyboard::named(kDesignOverlayStoryboard);
    ASSERT_TRUE(board);
    auto scene = std::dynamic_pointer_cast<plat::WindowController>(board->instantiateController("Parameters"));
    ASSERT_TRUE(scene && scene->window());
    auto window = scene->window();
    auto split = std::dynamic_pointer_cast<plat::SplitViewController>(window->contentViewController());
    ASSERT_TRUE(split && !split->children().empty());
    auto chooser = std::dynamic_pointer_cast<SimulatorOverlayBundleChooserViewController>(split->children().front());
    ASSERT_TRUE(chooser);
    auto model = std::make_shared<DesignOverlayModel>();
    model->setPluginController(session.controller());
    window->contentViewController()->setRepresentedObject(plat::Value(plat::ObjectPtr(model)));
    window->makeKeyAndOrderFront();

    // The projects come, then a click on Harbour's disclosure loads its designs.
    auto outline = chooser->outlineView;
    auto rowNamed = [&](const std::string& name) -> plat::ObjectPtr {
        for (long r = 0; r < outline->numberOfRows(); ++r) {
            auto item = outline->itemAtRow(r);
            if (auto project = std::dynamic_pointer_cast<MireloProjectItem>(item); project && project->name.get() == name)
                return item;
            if (auto design = std::dynamic_pointer_cast<MireloBundleItem>(item); design && design->name.get() == name)
                return item;
        }
        return nullptr;
    };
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
    EXPECT_FALSE(picture.oneColour(plat::Rect(harbour.minX(), harbour.minY(), 16, harbour.height()))) << "the triangle";
    auto text = picture.text(list);
    ASSERT_TRUE(text) << "tesseract did not run";
    for (const char* word : {"Active designs", "Harbour", "Lantern", "Welcome", "Checkout"})
        EXPECT_TRUE(reads(text, word)) << *text;
    window->close();
}
