// The design chooser against scripted projects and design lists: its rows, the loaders, a click's
// choice and download, the rows' look and the click-through outline; and a download from the
// loopback service cancelled from its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "browser/BundleManagerController.h"
#include "browser/ProjectsListController.h"
#include "cache/BatchDownload.h"
#include "cache/SyncProjectManager.h"
#include "clock/Clock.h"
#include "dispatch/Operation.h"
#include "overlays/DesignOverlayWindowController.h"
#include "overlays/SimulatorOverlayBundleChooser.h"
#include "overlays/tests/SimOverlaySupport.h"
#include "service/ServiceConfiguration.h"
#include "foundation/Process.h"
#include "testing/PrivateBus.h"
#include "testing/TestSupport.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/service/BundleRoutes.h"
#include "testing/service/ProjectRoutes.h"
#include "testing/service/StandInService.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "utilities/AppIdentity.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;
using plat::ObjectPtr;

namespace {

// Stands in for the projects list behind the chooser. `all` is what the service or the cache would
// give, `list` is what the chooser may read at the moment, and `found` holds the last filter's
// matches. The chooser hears of a change in two ways only: through the hook, which reloadProjects
// runs, and through the completion it passes to loadProjects.
class FakeProjects : public plat::Object, public ProjectsListControllerChooserInterface {
public:
    std::vector<MireloProjectItemPtr> all;
    MireloProjectsCollectionPtr list;
    // Unset until the first filter. After that it holds the last filter's matches, an empty vector
    // when nothing matched, and clearSearch leaves it as it is.
    std::optional<std::vector<MireloProjectItemPtr>> found;
    // Weak, so that the fake does not keep the search field alive; searchField returns null once
    // its owner has let it go.
    std::weak_ptr<plat::TextField> field;
    std::function<void()> hook;
    std::shared_ptr<OrveltNetworking> net;  // none: offline
    // Counts the calls of loadProjects, which lets a test show that delivering a reply does not
    // start another load.
    int loads = 0;
    // Empty until loadProjects has run, so calling it earlier throws std::bad_function_call. Each
    // load replaces it: only the latest one can be answered.
    std::function<void()> reply;

    void reloadTable() override {}
    void reloadProjects(const MireloProjectsCollectionPtr&) override { reloadProjects(); }
    void setAuth(std::shared_ptr<AuthController>) override {}
    void setNetworking(std::shared_ptr<OrveltNetworking>) override {}
    std::shared_ptr<OrveltNetworking> networking() const override { return net; }
    void setSearchField(const std::shared_ptr<plat::TextField>& f) override { field = f; }
    std::shared_ptr<plat::TextField> searchField() const override { return field.lock(); }
    ProjectsSortType sortProjectsBy() const override { return ProjectsSortType::Name; }
    bool sortDirectionAscending() const override { return true; }
    MireloProjectsCollectionPtr mireloProjectsList() const override { return list; }
    std::optional<std::vector<MireloProjectItemPtr>> mireloProjectsSearchArray() const override { return found; }
    // The lists emptied and the completion run at once; again when the test delivers the reply.
    void loadProjects(std::function<void()> completion) override {
        ++loads;
        // The completion runs inside the call, with a list that is present but empty, before
        // `reply` is set. The chooser thus sees the state between asking and being answered.
        list = std::make_shared<MireloProjectsCollection>(std::vector<MireloProjectItemPtr>{});
        completion();
        // Captures the bare `this`; the fixture's `projects` member keeps the fake alive for as
        // long as a test can call this.
        reply = [this, completion] {
            list = std::make_shared<MireloProjectsCollection>(all);
            completion();
        };
    }
    // Offline: the cached list, then the table reloads.
    void loadCachedProjects() override {
        list = std::make_shared<MireloProjectsCollection>(all);
        reloadProjects();
    }
    // A case-sensitive search for part of the name. It looks in `all`, not in `list`, so it finds
    // projects even while a load has left the list empty. No text and empty text both match
    // everything, and a project without a name counts as "". With "Be", "Beta" matches and "Alpha"
    // does not. The sort arguments are ignored and the hook is not run.
    void filterProjects(const std::optional<std::string>& text, ProjectsSortType, bool) override {
        found.emplace();
        for (auto& p : all)
            if (!text || p->name.get().value_or("").find(*text) != std::string::npos) found->push_back(p);
    }
    void clearSearch() override { reloadProjects(); }
    void reloadProjects() override {
        // The hook is empty until it has been set, and calling an empty std::function would throw.
        if (hook) hook();
    }
    void setReloadProjectsHook(std::function<void()> h) override { hook = std::move(h); }
};

// Each designs controller the chooser makes; the test completes their loads and downloads.
class FakeDesigns : public plat::Object, public BundleManagerControllerInterface {
public:
    // The storyboard's factory makes these controllers when the chooser asks, so this list is the
    // tests' only way to reach them. The order is that of creation: made()[0] belongs to the first
    // project whose designs were asked for. Being static, the list outlives each test, which is
    // why SetUp clears it.
    static std::vector<std::shared_ptr<FakeDesigns>>& made() {
        static std::vector<std::shared_ptr<FakeDesigns>> list;
        return list;
    }
    std::optional<std::string> projectId;
    // Null until finish is called, and still null after a load that the test ends by calling
    // `loaded` with an error.
    MireloBundleCollectionPtr designs;
    // One slot: a second reloadBundles replaces the completion of the first. It is empty before
    // the first call, so finish may only follow a reloadBundles.
    std::function<void(const std::optional<plat::Error>&)> loaded;
    // Entries are never taken out, so an index counts the requests made of this controller since
    // it was created, repeated ones for the same design included.
    std::vector<std::pair<MireloBundleItemPtr, std::function<void(DesignDownloadError)>>> downloads;
    std::shared_ptr<plat::OperationQueue> network, cache;

    void setProjectId(std::optional<std::string> id) override { projectId = std::move(id); }
    void setAuth(std::shared_ptr<AuthController>) override {}
    void setNetworking(std::shared_ptr<OrveltNetworking>) override {}
    void setNetworkQueue(std::shared_ptr<plat::OperationQueue> q) override { network = std::move(q); }
    void setCacheLoadQueue(std::shared_ptr<plat::OperationQueue> q) override { cache = std::move(q); }
    MireloBundleCollectionPtr mireloBundlesList() const override { return designs; }
    void reloadBundles(std::function<void(const std::optional<plat::Error>&)> completion) override {
        loaded = std::move(completion);
    }
    // Nothing is fetched or written. The download stays open until the test calls the stored
    // completion, which lets a test choose another design in between.
    void downloadBundle(const MireloBundleItemPtr& bundle, const std::string&,
                        std::function<void(DesignDownloadError)> completion) override {
        downloads.emplace_back(bundle, std::move(completion));
    }
    void finish(std::vector<MireloBundleItemPtr> items) {
        // The list is put in place before the completion runs, so that whoever is called back
        // already finds the new designs in mireloBundlesList.
        designs = std::make_shared<MireloBundleCollection>(std::move(items));
        loaded(std::nullopt);
    }
};

class FakeSummary : public plat::Object, public ORVSummaryChooserControllerInterface {};

// The design a plugin has open. Setting `item` announces nothing; a test follows it with
// FakeHost::changePlugins, even with the same plugin list, to have it noticed.
struct Canvas : MireloCanvasControllerInterface {
    MireloBundleItemPtr item;
    MireloBundleItemPtr currentBundleItem() const override { return item; }
};
struct Plugin : MireloPluginInterface {
    std::shared_ptr<Canvas> canvas = std::make_shared<Canvas>();
    std::shared_ptr<MireloCanvasControllerInterface> mireloCanvasController() override { return canvas; }
};

// A design with only its id and its project's id; the latter ties an active design to the project
// whose loader must supply it.
MireloBundleItemPtr design(const std::string& id, const std::string& project) {
    auto item = std::make_shared<MireloBundleItem>();
    item->id = std::optional<std::string>(id);
    item->projectId = std::optional<std::string>(project);
    return item;
}

// Only the id and, as the third argument, the name are given; the name is what
// FakeProjects::filterProjects searches.
MireloProjectItemPtr project(const std::string& id, const std::string& name) {
    return std::make_shared<MireloProjectItem>(id, std::nullopt, name, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Builds a chooser over the fakes for each test. The scenes have to be registered before the
// chooser is made, since it gets its child controllers from the storyboard; the derived fixtures
// register other controllers under the same identifiers to swap in real parts.
class ChooserTest : public ::testing::Test {
public:
    void SetUp() override {
        // The suite's other test programs share one D-Bus session and are running copies to this
        // one: the designs they announce would join the active designs, listed first in no set
        // order, and move the rows these tests count.
        ASSERT_TRUE(orvtest::moveDistributedNotificationsToPrivateBus(kReverseDomainPrefix))
            << orvtest::privateBusFailure();
        FakeDesigns::made().clear();
        // Hands out the same object each time, so the `projects` a test changes is the one the
        // chooser reads. The factory captures the fixture, which is one reason why TearDown has to
        // unregister it.
        plat::Storyboard::registerController(kDesignChooserStoryboard, kChooserProjectsListIdentifier,
                                             [this] { return plat::ObjectPtr(projects); });
        plat::Storyboard::registerController(kDesignChooserStoryboard, kChooserSummaryChooserIdentifier,
                                             [] { return plat::ObjectPtr(std::make_shared<FakeSummary>()); });
        // Unlike the projects list, each request gets a new controller, recorded in made() so that
        // the test can complete its loads.
        plat::Storyboard::registerController(kDesignChooserStoryboard, kChooserBundleManagerIdentifier, [] {
            auto d = std::make_shared<FakeDesigns>();
            FakeDesigns::made().push_back(d);
            return plat::ObjectPtr(d);
        });
        projects->all = {project("P1", "Alpha"), project("P2", "Beta")};
        // Assigned directly rather than through changePlugins: nothing observes the host yet, so
        // there is nobody to tell.
        host->pluginList = {plugin};
        host->designs = ActiveDesignsManager::make(host);
        model->setPluginController(host);
        chooser = std::make_shared<SimulatorOverlayBundleChooserViewController>();
        chooser->view();
        chooser->setRepresentedObject(plat::Value(model));
        // Lets the work queued on the main queue by the set-up run, so that a test's first look at
        // the rows finds them settled.
        plat::RunLoop::drain();
    }
    void TearDown() override {
        // The chooser goes first, and the drain then ends what it had queued while its scenes are
        // still registered and the fakes still exist.
        chooser.reset();
        plat::RunLoop::drain();
        // The chooser's stand-ins go; the overlay's own scenes are there again, as after loading.
        plat::Storyboard::unregisterStoryboard(kDesignChooserStoryboard);
        registerDesignOverlayStoryboard();
    }
    // The outline as one string for each visible row, top to bottom, so that a test can compare
    // content and order at once. Projects and designs show their ids, the other rows their class
    // name. A design without an id gives "design " and a null item gives "null".
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        auto& o = *chooser->outlineView;
        for (long r = 0; r < o.numberOfRows(); ++r) {
            auto item = o.itemAtRow(r);
            if (auto p = std::dynamic_pointer_cast<MireloProjectItem>(item)) out.push_back("project " + p->id);
            else if (auto d = std::dynamic_pointer_cast<MireloBundleItem>(item))
                out.push_back("design " + d->id.get().value_or(""));
            else out.push_back(item ? item->className() : "null");
        }
        return out;
    }
    // A click in the middle of the row, as the outline in a panel receives it.
    void clickRow(long row, std::optional<double> x = std::nullopt) {
        auto& o = *chooser->outlineView;
        // The panel is made at the first click and kept for later ones. The chooser's view and the
        // outline get a fixed 300 by 300 frame, so that rows and the empty space below them lie at
        // known places.
        if (!clickWindow) {
            clickWindow = std::make_shared<plat::Panel>(plat::Rect(0, 0, 300, 300), plat::WindowStyle::NonactivatingPanel);
            clickWindow->setContentView(chooser->view());
            chooser->view()->setFrame(plat::Rect(0, 0, 300, 300));
            o.setFrame(plat::Rect(0, 0, 300, 300));
        }
        plat::Rect r = o.rectOfRow(row);
        // Mouse events carry window coordinates while rectOfRow answers in the outline's own,
        // hence the conversion. Without an x the click lands in the middle of the row, away from
        // the disclosure triangle on its left.
        auto at = o.convertPointToWindow({x.value_or(r.midX()), r.midY()});
        o.mouseDown(*plat::Event::mouse(plat::EventType::LeftMouseDown, at, clickWindow));
    }
    // Declared first, so it is made before the other members and destroyed after them; whatever
    // they do with files happens while this home folder exists.
    orvtest::TempHome home;
    std::shared_ptr<plat::Panel> clickWindow;
    std::shared_ptr<FakeProjects> projects = std::make_shared<FakeProjects>();
    std::shared_ptr<simtest::FakeHost> host = std::make_shared<simtest::FakeHost>();
    std::shared_ptr<Plugin> plugin = std::make_shared<Plugin>();
    std::shared_ptr<DesignOverlayModel> model = std::make_shared<DesignOverlayModel>();
    // Made in SetUp and not here, because the scenes it asks for are registered only there.
    std::shared_ptr<SimulatorOverlayBundleChooserViewController> chooser;
};

TEST_F(ChooserTest, RowsSearchAndLoaders) {
    // With no design active the group row still shows, but it has no children. The projects follow
    // in the order of FakeProjects::all.
    EXPECT_EQ(rows(), (std::vector<std::string>{"SearchFieldItem", "ActiveDesignsItem", "project P1", "project P2"}));
    auto& o = *chooser->outlineView;
    auto search = o.itemAtRow(0);
    struct Height {
        long row;
        double height;
    };
    for (auto h : {Height{0, 24}, Height{1, 18}, Height{2, 18}})
        EXPECT_EQ(o.outlineDelegate()->heightOfRowByItem(o, o.itemAtRow(h.row)), h.height);

    // Typing: "Active designs" goes, the search row stays the same row.
    auto cell = std::dynamic_pointer_cast<chooser::SearchFieldCell>(o.viewAt(0, 0, true));
    ASSERT_TRUE(cell);
    EXPECT_EQ(projects->searchField(), cell->searchField);
    cell->searchField->setStringValue("Be");
    projects->reloadProjects();
    plat::RunLoop::drain();
    EXPECT_EQ(rows(), (std::vector<std::string>{"SearchFieldItem", "project P2"}));
    // Compares the item itself, not just its class: a new search item would give the same text in
    // rows() but would be another row to the outline.
    EXPECT_EQ(o.itemAtRow(0), search);
    cell->searchField->setStringValue("");
    projects->reloadProjects();
    plat::RunLoop::drain();

    // Expanding a project: one loader, a loading row, then its designs.
    auto p1 = o.itemAtRow(2);
    o.expandItem(p1);
    EXPECT_EQ(FakeDesigns::made().size(), 1u);
    // Row 3 is the first child of P1: the search field is row 0, the active designs row 1 and P1
    // row 2. The fake has not answered yet, so a placeholder stands there, and it must not be
    // selectable.
    EXPECT_EQ(rows()[3], "LoadingItem");
    EXPECT_FALSE(o.outlineDelegate()->shouldSelectItem(o, o.itemAtRow(3)));
    FakeDesigns::made()[0]->finish({design("D1", "P1"), design("D2", "P1")});
    plat::RunLoop::drain();
    EXPECT_EQ(rows(), (std::vector<std::string>{"SearchFieldItem", "ActiveDesignsItem", "project P1", "design D1",
                                                "design D2", "project P2"}));
    EXPECT_EQ(o.outlineDelegate()->heightOfRowByItem(o, o.itemAtRow(3)), 44);
    EXPECT_EQ(FakeDesigns::made()[0]->network->name(), "SimOverlay Network queue");
    EXPECT_EQ(FakeDesigns::made()[0]->network->maxConcurrentOperationCount(), 3);
    EXPECT_EQ(FakeDesigns::made()[0]->cache->maxConcurrentOperationCount(), 1);

    // A failed load shows one error row.
    o.expandItem(o.itemAtRow(5));
    // Row 5 is P2, after the search field, the group, P1 and its two designs D1 and D2. It is the
    // second project opened, so its controller is made()[1], and its only child is the last row.
    FakeDesigns::made()[1]->loaded(plat::Error{"test", 1, "failed", {}});
    plat::RunLoop::drain();
    EXPECT_EQ(rows().back(), "ErrorLoadingItem");
}

TEST_F(ChooserTest, OnlineTheProjectsLoadAndTheSearchIsEmptied) {
    plat::ReachabilitySimulation reachable;
    // SetUp ran without networking and so took the offline path, which is why the count of loads
    // below is 1 and not 2. Networking has to be there before reload is called.
    projects->net = OrveltNetworking::make();
    auto& o = *chooser->outlineView;
    auto cell = std::dynamic_pointer_cast<chooser::SearchFieldCell>(o.viewAt(0, 0, true));
    ASSERT_TRUE(cell);
    cell->searchField->setStringValue("Be");
    chooser->reload();
    plat::RunLoop::drain();
    EXPECT_EQ(projects->loads, 1);
    // The load has just emptied `list`, yet P2 shows: "Be" is still in the field and the fake
    // filters `all`. "Active designs" stays hidden while there is search text.
    EXPECT_EQ(rows(), (std::vector<std::string>{"SearchFieldItem", "project P2"}));

    // The reply: the search is emptied and every project shows.
    projects->reply();
    plat::RunLoop::drain();
    // Emptying the field is what brings the group and P1 back; had the text stayed, only P2 would
    // show.
    EXPECT_EQ(cell->searchField->stringValue(), "");
    EXPECT_EQ(rows(), (std::vector<std::string>{"SearchFieldItem", "ActiveDesignsItem", "project P1", "project P2"}));
    // Emptying the search reloads the rows but must not ask for the projects again, or each reply
    // would cause the next load.
    EXPECT_EQ(projects->loads, 1);
}

TEST_F(ChooserTest, ActiveDesignsComeAndGoWithTheirAnimations) {
    auto& o = *chooser->outlineView;
    plugin->canvas->item = design("D1", "P1");
    // The plugin list is the same as before; the announcement alone makes the changed canvas
    // count.
    host->changePlugins({plugin});
    plat::RunLoop::drain();
    o.expandItem(chooser->activeDesignsItem);
    EXPECT_EQ(rows()[2], "LoadingItem");
    ASSERT_EQ(FakeDesigns::made().size(), 1u);  // one loader for the project
    FakeDesigns::made()[0]->finish({design("D1", "P1")});
    plat::RunLoop::drain();
    EXPECT_EQ(rows()[2], "design D1");

    plugin->canvas->item = nullptr;
    host->changePlugins({plugin});
    plat::RunLoop::drain();
    // The group is still open but has no children, so P1 moves up to row 2.
    EXPECT_EQ(rows()[2], "project P1");
    // Other reloads (the projects list's, on its own schedule) may follow with nothing to remove
    // or insert: the pair that took the design away is the last one that removed something.
    auto changes = o.itemChanges();
    // Searches from the end for a removal that names at least one row; reloads with nothing to
    // remove leave empty index sets, which are skipped.
    auto last = std::find_if(changes.rbegin(), changes.rend(),
                             [](const auto& c) { return !c.inserted && !c.indexes.empty(); });
    ASSERT_NE(last, changes.rend());
    // Turns the reverse iterator into an index from the front. With five changes and the wanted
    // one at index 2, `last` is two steps from rbegin, rend() - last is 3, and the result is 2.
    auto at = std::size_t(changes.rend() - last - 1);
    // The insertion is read from the entry right after the removal, so that entry has to exist
    // before it is indexed.
    ASSERT_LT(at + 1, changes.size());
    auto removal = changes[at], insertion = changes[at + 1];
    EXPECT_EQ(removal.animation, plat::TableViewAnimation::SlideUp);
    // The index counts within the parent: D1 was the group's first child, 0, although it stood on
    // row 2 of the outline.
    EXPECT_EQ(removal.indexes, (plat::IndexSet{0}));
    EXPECT_TRUE(insertion.inserted);
    EXPECT_EQ(insertion.animation, plat::TableViewAnimation::SlideDown);
}

// A copy on the suite's shared session and one on these tests' own bus each announce a design of
// P1: only the latter joins the active designs.
TEST_F(ChooserTest, OnlyCopiesOnTheTestsOwnBusAddActiveDesigns) {
    auto& centre = plat::DistributedNotificationCenter::forDomain(kReverseDomainPrefix);
    // Another copy is a running process other than this one; each its own, so neither list
    // replaces the other. gdbus joins a bus named by --address without registering on it, and
    // a bus passes on nothing from such a client: the address goes in the session variable.
    auto announce = [&](const std::string& bus, const std::string& bundleId, pid_t pid) {
        // The signal is sent by a separate gdbus process. False means that the process did not
        // start or did not end with 0, so that a failed sending is not taken for a signal that was
        // kept out.
        auto sent = plat::runProcess(
            "/usr/bin/env",
            {"DBUS_SESSION_BUS_ADDRESS=" + bus, "gdbus", "emit", "--session", "--object-path", centre.objectPath(),
             "--signal", centre.interfaceName() + "." + plat::DistributedNotificationCenter::kSignalName,
             std::string("'") + kActiveDesignsNotification + "'",
             "{'bundles': <[{'bundleId': '" + bundleId + "', 'projectId': 'P1'}]>, 'pid': <int32 " +
                 std::to_string(pid) + ">}"});
        return sent && sent->exitStatus == 0;
    };
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& d : host->designs->activeDesigns()) out.push_back(d.bundleId);
        // Sorted because the active designs come in no set order.
        std::sort(out.begin(), out.end());
        return out;
    };
    const char* shared = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(shared) << "runs in the suite's session";
    // X9 is sent first, on the shared bus, and Y8 second. Once Y8 has arrived, the missing X9
    // means something; waiting for X9 alone could not tell "kept out" from "not here yet".
    ASSERT_TRUE(announce(shared, "X9", ::getppid()));
    ASSERT_TRUE(announce(orvtest::privateBusAddress(), "Y8", 1));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return !ids().empty(); })) << "nothing announced arrived";
    EXPECT_EQ(ids(), std::vector<std::string>{"Y8"});
}

TEST_F(ChooserTest, TwoActiveDesignsOfOneProjectShareItsLoader) {
    auto& o = *chooser->outlineView;
    auto other = std::make_shared<Plugin>();
    plugin->canvas->item = design("D1", "P1");
    other->canvas->item = design("D9", "P1");
    host->changePlugins({plugin, other});
    plat::RunLoop::drain();
    o.expandItem(chooser->activeDesignsItem);
    // Both rows wait on one load, as loaders belong to projects and not to rows; two would ask the
    // service for the same list twice.
    EXPECT_EQ(FakeDesigns::made().size(), 1u);
    EXPECT_EQ(rows()[2], "LoadingItem");
    EXPECT_EQ(rows()[3], "LoadingItem");

    // The project's list lacks D9: its row shows the error.
    FakeDesigns::made()[0]->finish({design("D1", "P1")});
    plat::RunLoop::drain();
    std::vector<std::string> active{rows()[2], rows()[3]};
    // The two rows may come in either order. Sorting puts "ErrorLoadingItem" before "design D1",
    // since capitals come before small letters.
    std::sort(active.begin(), active.end());
    EXPECT_EQ(active, (std::vector<std::string>{"ErrorLoadingItem", "design D1"}));
    EXPECT_EQ(FakeDesigns::made().size(), 1u);
}

TEST_F(ChooserTest, ClickingADesignChoosesAndDownloadsIt) {
    auto& o = *chooser->outlineView;
    o.expandItem(o.itemAtRow(2));
    auto cached = design("C1", "P1"), fresh = design("F1", "P1"), broken = design("B1", "P1");
    // Written to the cache before the click, so the chooser can take the picture from disk; that
    // no download was asked for is checked below.
    simtest::writeCachedDesign("C1", 20, 40, plat::Color::red());
    auto loader = FakeDesigns::made()[0];
    loader->finish({cached, fresh, broken});
    plat::RunLoop::drain();

    // Calls the click handler directly, without a mouse event, so the outline's own selection
    // plays no part in these choices.
    auto click = [&](const MireloBundleItemPtr& item) { chooser->didClickItem(o, item); };
    click(cached);
    EXPECT_EQ(model->selectedBundleItem(), cached);
    // Read and decoded off the main thread.
    EXPECT_TRUE(orvtest::pumpUntil([&] { return bool(model->layerImage()); }));
    EXPECT_EQ(model->blendingModeButtonIndex(), 1);
    EXPECT_TRUE(loader->downloads.empty());

    click(fresh);
    ASSERT_EQ(loader->downloads.size(), 1u);
    // While the new design is on its way the earlier design's picture must be gone, or the overlay
    // would show C1 under F1's name.
    EXPECT_FALSE(model->layerImage());
    // The fake downloads nothing, so the test puts the files in place itself. This has to happen
    // before success is reported, because the chooser then reads the design from the cache.
    simtest::writeCachedDesign("F1", 20, 40, plat::Color::red());
    loader->downloads[0].second(DesignDownloadError::none);
    plat::RunLoop::drain();
    EXPECT_EQ(model->selectedBundleItem(), fresh);
    EXPECT_TRUE(orvtest::pumpUntil([&] { return bool(model->layerImage()); }));
    EXPECT_EQ(o.itemAtRow(o.selectedRow()), fresh);

    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    // The answer is given in advance: FakeHost::showAlert runs the alert modally and returns only
    // once it has been answered.
    script.answer("OK");
    click(broken);
    // Index 1, because F1's request was 0 and C1, being cached, made none.
    loader->downloads[1].second(DesignDownloadError::bundleError);
    plat::RunLoop::drain();
    ASSERT_EQ(host->alerts.size(), 1u);
    EXPECT_EQ(host->alerts[0].informativeText, "Design is corrupted");
    EXPECT_EQ(host->alerts[0].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_FALSE(model->selectedBundleItem());

    // A result for a design no longer chosen is dropped.
    click(broken);
    click(cached);
    // Index 2 is the second request for B1. By now C1 is chosen, so the late failure must neither
    // clear that choice nor raise a second alert.
    loader->downloads[2].second(DesignDownloadError::bundleError);
    plat::RunLoop::drain();
    EXPECT_EQ(model->selectedBundleItem(), cached);
    EXPECT_EQ(host->alerts.size(), 1u);
}

// A design that cannot be saved for lack of room says so, the others' failures stay "Design is
// corrupted"; either way the overlay's design is cleared.
TEST_F(ChooserTest, ADownloadThatFailsForLackOfRoomSaysTheDiskIsFull) {
    auto& o = *chooser->outlineView;
    o.expandItem(o.itemAtRow(2));
    auto full = design("N1", "P1");
    auto loader = FakeDesigns::made()[0];
    loader->finish({full});
    plat::RunLoop::drain();
    // Any alert the script has no answer for, or other trouble it reports, fails the test.
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("OK");
    chooser->didClickItem(o, full);
    ASSERT_EQ(loader->downloads.size(), 1u);
    loader->downloads[0].second(DesignDownloadError::noSpace);
    plat::RunLoop::drain();
    ASSERT_EQ(host->alerts.size(), 1u);
    EXPECT_EQ(host->alerts[0].informativeText, "The design cannot be saved: the disk is full.");
    EXPECT_FALSE(model->selectedBundleItem());
}

TEST_F(ChooserTest, RowsLookAndClickThrough) {
    auto& o = *chooser->outlineView;
    o.expandItem(o.itemAtRow(2));
    FakeDesigns::made()[0]->finish({design("D1", "P1")});
    plat::RunLoop::drain();
    ASSERT_EQ(rows()[3], "design D1");
    // Design rows use a row view of their own, which draws the selection checked at the end of
    // this test; the project row has the plain dark one.
    EXPECT_TRUE(std::dynamic_pointer_cast<SimulatorOverlayBundleChooserRow>(o.rowViewAtRow(3, true)));
    auto plain = std::dynamic_pointer_cast<SimulatorOverlayTableRow>(o.rowViewAtRow(2, true));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->appearanceName(), kAppearanceVibrantDark);

    // A click on the project row does nothing; on the design row it selects and chooses it.
    clickRow(2);
    EXPECT_TRUE(o.selectedRowIndexes().empty());
    EXPECT_FALSE(model->selectedBundleItem());
    clickRow(3);
    EXPECT_EQ(o.selectedRow(), 3);
    EXPECT_EQ(model->selectedBundleItem(), o.itemAtRow(3));
    EXPECT_TRUE(o.needsPanelToBecomeKey());
    // The selected row clicked again chooses it again; the group row and empty space do nothing.
    model->setSelectedBundleItem(nullptr);
    // Only the model was cleared; the outline still has row 3 selected. The click therefore
    // changes no selection, and the choice has to come from the click itself.
    clickRow(3);
    EXPECT_EQ(model->selectedBundleItem(), o.itemAtRow(3));
    model->setSelectedBundleItem(nullptr);
    clickRow(1);
    // The rows are 24, 18, 18, 44 and 18 points high, 122 in all before any spacing, so y = 290 in
    // a 300 point outline lies well below the last one.
    o.mouseDown(*plat::Event::mouse(plat::EventType::LeftMouseDown, o.convertPointToWindow({150, 290}), clickWindow));
    EXPECT_EQ(o.selectedRow(), 3);
    EXPECT_FALSE(model->selectedBundleItem());
    // The contrast to the check above: a plain table view does not ask its panel to become key,
    // the click-through outline does.
    EXPECT_FALSE(plat::TableView(plat::Rect(0, 0, 10, 10)).needsPanelToBecomeKey());

    auto row = std::make_shared<SimulatorOverlayBundleChooserRow>();
    row->setFrame(plat::Rect(0, 0, 200, 44));
    row->setSelected(true);
    auto picture = row->renderImage();
    // The selection is a mark at the left edge, not a fill: x = 2 is opaque blue, while at x = 20
    // nothing was drawn and the pixel is fully transparent.
    EXPECT_EQ(simtest::magickPixel(picture, 2, 20), "0,50,110,255");
    EXPECT_EQ(simtest::magickPixel(picture, 20, 20), "0,0,0,0");
}

TEST_F(ChooserTest, AClickOnATriangleExpandsItsRowAndOneOnTheDesignChoosesIt) {
    auto& o = *chooser->outlineView;
    // The middle of the space kept for the triangle, so the click cannot fall on the row's
    // content.
    const double triangle = ClickThroughOutlineView::kDisclosureWidth / 2;
    clickRow(2, triangle);
    ASSERT_TRUE(o.isItemExpanded(o.itemAtRow(2)));
    ASSERT_EQ(FakeDesigns::made().size(), 1u);
    EXPECT_EQ(rows()[3], "LoadingItem");
    FakeDesigns::made()[0]->finish({design("D1", "P1")});
    plat::RunLoop::drain();
    ASSERT_EQ(rows()[3], "design D1");
    // Opening a project by its triangle must not select its row.
    EXPECT_TRUE(o.selectedRowIndexes().empty());
    clickRow(3);
    EXPECT_EQ(model->selectedBundleItem(), o.itemAtRow(3));
    // Again: the project folds; the group's triangle opens it (empty: no design is active).
    clickRow(2, triangle);
    EXPECT_EQ(rows(), (std::vector<std::string>{"SearchFieldItem", "ActiveDesignsItem", "project P1", "project P2"}));
    clickRow(1, triangle);
    EXPECT_TRUE(o.isItemExpanded(o.itemAtRow(1)));
    // A triangle's click on a row that does not expand is a plain click: nothing.
    clickRow(0, triangle);
    // Still the one loader from the first opening: folding P1, opening the empty group and
    // clicking the search row ask for no designs.
    EXPECT_EQ(FakeDesigns::made().size(), 1u);
}

// ---- Two users, one after the other, against the stand-in service ----

class ChooserUsersTest : public ChooserTest {
public:
    void SetUp() override {
        ChooserTest::SetUp();
        // The base fixture has already built a chooser over FakeProjects. It is dropped here, and
        // a new one is made further down, once the application's own projects list is registered
        // in the fake's place.
        chooser.reset();
        ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt"));
        store = std::make_unique<OrveltUserDefaults>(home.path());
        routes = orvtest::ProjectRoutes::install(service);
        routes->setProjectsOf("access-A", boost::json::array{boost::json::object{{"id", "a1"}, {"name", "Of A"}, {"type", "ios"}}});
        routes->setProjectsOf("access-B", boost::json::array{boost::json::object{{"id", "b1"}, {"name", "Of B"}, {"type", "ios"}}});
        bundles = orvtest::BundleRoutes::install(service);
        ASSERT_TRUE(service.start());
        // The base URL is read after the service has started and is put in use before the
        // networking object and the chooser are made.
        ServiceAddress::setInUse(service.baseURL());
        plat::fs::createDirectory(designCacheFolder(), true);
        host->networkingService = OrveltNetworking::make();
        host->authController = std::make_shared<AuthController>(AuthController::Dependencies{store.get(), nullptr, {}});
        // The application's own projects list behind the chooser.
        ProjectsListController::registerInChooserStoryboard();
        chooser = std::make_shared<SimulatorOverlayBundleChooserViewController>();
        chooser->view();
        chooser->setRepresentedObject(plat::Value(model));
        plat::RunLoop::drain();
    }
    void TearDown() override {
        plat::RunLoop::drain();
        // The manager is shared by the whole process, so an account or session left in it would
        // reach the next test.
        ORVSyncProjectManager::shared()->setAccount(nullptr);
        ORVSyncProjectManager::shared()->setSession(nullptr);
        ChooserTest::TearDown();
    }
    // Signs in with a token that ProjectRoutes knows. The stored expiry date is an hour ahead,
    // matching the account's 3600 seconds, so that the session counts as current.
    void signIn(const std::string& token) {
        host->authController->setNewAccount(std::make_shared<Account>(token, "refresh-" + token, 3600, "Bearer"));
        store->set(plat::Value(plat::Date{plat::clock().now() + 3600}), "expirationDate");
    }
    // The notification is posted here, after the controller has logged out, so those who listen
    // for it find the session already ended.
    void logOut() {
        host->authController->logout();
        plat::NotificationCenter::defaultCenter().post(kDidLogOutNotification, host->authController);
    }
    std::vector<std::string> projectRows() {
        std::vector<std::string> out;
        for (auto& row : rows())
            if (row.rfind("project ", 0) == 0) out.push_back(row);
        return out;
    }
    std::unique_ptr<OrveltUserDefaults> store;
    orvtest::StandInService service;
    std::shared_ptr<orvtest::ProjectRoutes> routes;
    std::shared_ptr<orvtest::BundleRoutes> bundles;
};

TEST_F(ChooserUsersTest, AfterALogOutTheNextUserSeesTheirOwnProjectsOnly) {
    using Rows = std::vector<std::string>;
    signIn("access-A");
    ASSERT_TRUE(orvtest::pumpUntil([&] { return projectRows() == Rows{"project a1"}; })) << ::testing::PrintToString(rows());
    auto& o = *chooser->outlineView;
    // Opens the project so that the chooser keeps a loader entry for "a1"; the log-out then has
    // something of user A's to drop. The designs controller is still the fake, which never answers
    // here.
    o.expandItem(o.itemAtRow(2));
    logOut();
    plat::RunLoop::drain();
    EXPECT_EQ(rows(), (Rows{"SearchFieldItem", "ActiveDesignsItem"}));
    // Passes both when the whole map is gone and when only the entry is.
    EXPECT_FALSE(chooser->bundleItems && chooser->bundleItems->count("a1"));
    signIn("access-B");
    ASSERT_TRUE(orvtest::pumpUntil([&] { return projectRows() == Rows{"project b1"}; })) << ::testing::PrintToString(rows());
    // One more round of the run loop, so that anything late from the first session would show up
    // as an extra row.
    plat::RunLoop::drain();
    EXPECT_EQ(projectRows(), Rows{"project b1"});
}

// Fault: a project's design list dropped by a log-out while its listing was on the way left the
// row's loader waiting for ever: the reply of the ended session is dropped, and with it the
// completion the row waited on. The load now ends cancelled: the loader is settled, nothing waits.
TEST_F(ChooserUsersTest, ALogOutWhileAProjectsDesignsLoadSettlesItsLoader) {
    using Rows = std::vector<std::string>;
    // Puts the real designs controller in the fake's place. The factory is called when a project
    // is opened, so registering it now is early enough.
    BundleManagerController::registerInStoryboard();
    bundles->acceptAccessToken("access-A");
    bundles->setReply("listing", "a1", {200, R"({"status":200,"data":[]})"});
    // The listing is answered only when this is released, so it has to stay in scope, unreleased,
    // until the loader has been checked.
    auto held = bundles->hold("listing", "a1");
    signIn("access-A");
    ASSERT_TRUE(orvtest::pumpUntil([&] { return projectRows() == Rows{"project a1"}; })) << ::testing::PrintToString(rows());
    auto& o = *chooser->outlineView;
    o.expandItem(o.itemAtRow(2));
    ASSERT_EQ(rows()[3], "LoadingItem");
    ASSERT_TRUE(chooser->bundleItems && chooser->bundleItems->count("a1"));
    // Copied out of the map, because the log-out drops the entry and the test still has to see how
    // the promise ends.
    auto loader = chooser->bundleItems->at("a1").promise;
    // Waits until the request has reached the service. A log-out before that would test a load
    // that was never on its way.
    ASSERT_TRUE(orvtest::pumpUntil([&] {
        for (const auto& r : service.requests())
            if (r.path == "/api/bundles") return true;
        return false;
    })) << "the listing is asked for and held";
    ASSERT_TRUE(loader->state().isPending());

    logOut();
    // The reply is still held at this point, so only the log-out can have settled the loader.
    EXPECT_TRUE(orvtest::pumpUntil([&] { return !loader->state().isPending(); })) << "the loader still waits";
    EXPECT_TRUE(loader->state().isRejected());
    // Now the late reply is let go; it must not bring back rows of the ended session.
    held.reset();
    plat::RunLoop::drain();
    EXPECT_EQ(rows(), (Rows{"SearchFieldItem", "ActiveDesignsItem"}));
}

// ---- A download over loopback ----

// The browser's designs list behind the chooser's interface: its list is scripted, its download
// is the real one, whose completions are counted.
class CountedDownloads : public plat::Object, public BundleManagerControllerInterface {
public:
    CountedDownloads(std::shared_ptr<BundleManagerControllerInterface> real, std::vector<MireloBundleItemPtr> designs)
        : real_(std::move(real)), designs_(std::make_shared<MireloBundleCollection>(std::move(designs))) {}
    // Atomic because the completion may come on another thread while the test polls from the main
    // one.
    std::atomic<int> completions{0};
    std::atomic<DesignDownloadError> outcome{DesignDownloadError::none};

    void setProjectId(std::optional<std::string> id) override { real_->setProjectId(std::move(id)); }
    void setAuth(std::shared_ptr<AuthController> a) override { real_->setAuth(std::move(a)); }
    void setNetworking(std::shared_ptr<OrveltNetworking> n) override { real_->setNetworking(std::move(n)); }
    void setNetworkQueue(std::shared_ptr<plat::OperationQueue> q) override { real_->setNetworkQueue(std::move(q)); }
    void setCacheLoadQueue(std::shared_ptr<plat::OperationQueue> q) override { real_->setCacheLoadQueue(std::move(q)); }
    MireloBundleCollectionPtr mireloBundlesList() const override { return designs_; }
    void reloadBundles(std::function<void(const std::optional<plat::Error>&)> completion) override {
        // Answers inside the call, so an opened project has its designs without a wait.
        completion(std::nullopt);
    }
    void downloadBundle(const MireloBundleItemPtr& bundle, const std::string& projectId,
                        std::function<void(DesignDownloadError)> completion) override {
        // The bare `this` is captured, so the wrapper has to outlive the download; the test's own
        // pointer and the storyboard's factory both hold it.
        real_->downloadBundle(bundle, projectId, [this, completion](DesignDownloadError e) {
            // The outcome is stored before the count goes up, so a thread that sees the count at 1
            // also sees the outcome that belongs to it.
            outcome = e;
            ++completions;
            completion(e);
        });
    }

private:
    std::shared_ptr<BundleManagerControllerInterface> real_;
    MireloBundleCollectionPtr designs_;
};

class ChooserDownloadTest : public ChooserTest {
public:
    void SetUp() override {
        // The chooser and the fake projects of the base fixture stay in use here; only the designs
        // controller is replaced, by the test itself.
        ChooserTest::SetUp();
        ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt"));
        store = std::make_unique<OrveltUserDefaults>(home.path());
        archives = orvtest::ArchiveRoutes::install(service, "/files");
        ASSERT_TRUE(service.start());
        ServiceAddress::setInUse(service.baseURL());
        host->networkingService = OrveltNetworking::make();
        host->authController = std::make_shared<AuthController>(AuthController::Dependencies{store.get(), nullptr, {}});
        host->authController->setNewAccount(std::make_shared<Account>("access-1", "refresh-1", 3600, "Bearer"));
        store->set(plat::Value(plat::Date{plat::clock().now() + 3600}), "expirationDate");
        plat::fs::createDirectory(designCacheFolder(), true);
        // Downloads land in a temporary folder of the test's own.
        if (const char* tmp = std::getenv("TMPDIR")) savedTmp = tmp;
        // Made while TMPDIR still has its old value. The test later waits for this folder to be
        // empty, so nothing but the download may write there.
        tmp = plat::fs::makeTemporaryDirectory("chooser-download");
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override {
        // Responses still held are let go first, so that no transfer is left waiting while the
        // chooser is taken down, even when the test stopped early.
        archives->releaseAll();
        ChooserTest::TearDown();
        // The optional keeps "was not set" apart from "was set to nothing", so the variable is
        // restored exactly. That happens before the folder it names is removed.
        if (savedTmp) ::setenv("TMPDIR", savedTmp->c_str(), 1);
        else ::unsetenv("TMPDIR");
        plat::fs::removeItem(tmp);
    }
    std::unique_ptr<OrveltUserDefaults> store;
    orvtest::StandInService service;
    std::shared_ptr<orvtest::ArchiveRoutes> archives;
    std::optional<std::string> savedTmp;
    std::string tmp;
};

TEST_F(ChooserDownloadTest, CancellingMidDownloadEndsItOnceAndLeavesNothing) {
    // 65536 bytes of 'x', which is no real archive; the download is cancelled before anything
    // would unpack it.
    archives->put("v-held/bundle.tar.gz", std::string(64 * 1024, 'x'), "application/gzip");
    archives->holdAt("v-held/bundle.tar.gz", {100});
    auto held = std::make_shared<MireloBundleItem>("v-held", "Held", "v-held", std::nullopt, std::nullopt, std::nullopt,
                                                   "1", "2021-03-04T05:06:07.000Z", "2021-03-04T05:06:07.000Z",
                                                   archives->prefix("v-held"), "ready", std::nullopt);
    held->bundle = std::string("d-held");
    held->projectId = std::string("P1");
    BundleManagerController::registerInStoryboard();
    // The real controller has to be taken out of the storyboard before the wrapper is registered
    // under the same identifier just below; afterwards a request gives the wrapper.
    auto real = std::dynamic_pointer_cast<BundleManagerControllerInterface>(
        plat::Storyboard::named(kDesignChooserStoryboard)->instantiateController(kChooserBundleManagerIdentifier));
    ASSERT_TRUE(real);
    auto designs = std::make_shared<CountedDownloads>(real, std::vector<MireloBundleItemPtr>{held});
    plat::Storyboard::registerController(kDesignChooserStoryboard, kChooserBundleManagerIdentifier,
                                         [designs] { return plat::ObjectPtr(designs); });

    auto& o = *chooser->outlineView;
    o.expandItem(o.itemAtRow(2));
    plat::RunLoop::drain();
    // The design itself and not a loading row, since the wrapper completes the load at once.
    ASSERT_EQ(rows()[3], "design v-held");
    clickRow(3);
    EXPECT_EQ(model->selectedBundleItem(), held);
    ASSERT_TRUE(orvtest::pumpUntil([&] { return archives->holdsReached() >= 1; }));
    // The item holds its download weakly, so it may be null here. The downloading state is waited
    // for because lastState below must show that the cancel came in that state.
    ASSERT_TRUE(orvtest::pumpUntil([&] {
        auto d = held->batchDownload.get().lock();
        return d && d->state() == BatchDownloadState::downloading;
    }));
    // A strong reference, so that the download's final state can still be read after the others
    // have let it go.
    auto download = held->batchDownload.get().lock();

    // The cell's cancel button, halfway through the archive, with the row selected.
    ASSERT_EQ(o.selectedRow(), 3);
    auto cell = std::dynamic_pointer_cast<chooser::BundleCellView>(o.viewAt(0, 3, true));
    ASSERT_TRUE(cell);
    cell->cancelButton->performClick();
    // Checked before the run loop turns: the selection goes with the button press and not with the
    // download's end.
    EXPECT_EQ(o.selectedRow(), -1);
    // The service still holds the response, so this completion can only come from the cancel. The
    // archive is released afterwards.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return designs->completions.load() == 1; }));
    archives->releaseAll();
    // What had arrived of the archive lay in this folder; its removal may take a moment, hence the
    // wait.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return plat::fs::contentsOfDirectory(tmp).empty(); }));
    plat::RunLoop::drain();

    EXPECT_EQ(download->state(), BatchDownloadState::cancelled);
    EXPECT_EQ(download->lastState(), BatchDownloadState::downloading);
    EXPECT_EQ(held->loaderState(), DeliveryState::Cancelled) << "the download's delegate was told";
    EXPECT_EQ(designs->outcome.load(), DesignDownloadError::cancelled);
    // Counted again after the release and the drain: an end reported once by the cancel and once
    // by the transfer would give 2 here.
    EXPECT_EQ(designs->completions.load(), 1);
    EXPECT_FALSE(model->selectedBundleItem());
    // Neither the archive nor an unpacked folder may stay in the cache, where a later click could
    // take it for a finished design.
    EXPECT_FALSE(plat::fs::exists(designCacheFolder() + "/v-held.tar.gz"));
    EXPECT_FALSE(plat::fs::exists(designCacheFolder() + "/v-held"));
    // A cancel by the user is not a failure, so it clears the choice without an alert.
    EXPECT_TRUE(host->alerts.empty());
}

}  // namespace
