// Events for windows that show little or nothing: only the database, notices and the update
// throttle act; a project already recorded keeps its record; a ready design of the shown project
// gets its preview, or keeps the placeholder when the download fails.
#include <gtest/gtest.h>

#include "cache/OrveltDatabaseService.h"
#include "clock/Clock.h"
#include "dispatch/Operation.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "foundation/UserNotificationCenter.h"
#include "realtime/socket/OrveltWSService.h"
#include "realtime/spots/PreviewPanelChat.h"
#include "testing/TestSupport.h"
#include "testing/service/StandInService.h"
#include "ui/View.h"

using namespace mirelo;

namespace {

// A window that has nothing loaded: every part is missing.
struct EmptyWindow : OrveltWSServiceContext {
    std::shared_ptr<Account> account() override { return nullptr; }
};

struct NoProjectsListForEvents final : ProjectsListControllerInterface {
    void reloadTable() override {}
    void reloadProjects(const MireloProjectsCollectionPtr&) override {}
};

boost::json::object eventObject(const std::string& json) { return boost::json::parse(json).as_object(); }

// The database as python's plistlib reads it: "<project> <bundle ids> <spots of b1>" a line.
std::string databaseByPlistlib() {
    auto r = plat::runProcess("/usr/bin/python3",
                              {"-c",
                               "import plistlib,sys\n"
                               "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                               "for p in sorted(d):\n"
                               "  b=d[p].get('bundles',{})\n"
                               "  print(p, sorted(b), sorted(b.get('b1',{}).get('spots',{}).items()))\n",
                               OrveltDatabaseService::databasePath()});
    return r && r->exitStatus == 0 ? r->output : "plistlib failed";
}

std::vector<std::string> noticeLines() {
    std::vector<std::string> out;
    for (const auto& n : plat::UserNotificationCenter::defaultCenter().delivered())
        out.push_back(n.subtitle + ": " + n.informativeText);
    return out;
}

MireloProjectItemPtr listedProject(const std::string& id) {
    return std::make_shared<MireloProjectItem>(id, std::nullopt, "Project " + id, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace

TEST(OrveltWSServiceUnloaded, AWindowWithoutContentKeepsOnlyTheDatabaseNoticesAndThrottle) {
    orvtest::TempHome home;
    plat::ManualClock::Scope clock;
    plat::UserNotificationCenter::defaultCenter().clear();
    NoProjectsListForEvents list;
    OrveltDatabaseService::removeStaleProjects(std::make_shared<MireloProjectsCollection>(std::vector{listedProject("p1")}), list);
    auto window = std::make_shared<EmptyWindow>();
    auto service = OrveltWSService::make("http://127.0.0.1:1", window);

    service->projectCreated(eventObject(R"({"id":"p2","type":"ios","name":"New"})"));
    service->projectUpdated(eventObject(R"({"id":"p2","type":"ios","name":"New"})"));
    service->projectArchived(eventObject(R"({"id":"p3","type":"ios","name":"Old"})"));
    service->bundleCreated(eventObject(R"({"id":"b1","project":"p1","name":"D"})"));
    service->bundleReady(eventObject(R"({"id":"b1","project":"p1","name":"D","blobUrlPrefix":"http://127.0.0.1:1/b"})"));
    service->bundleRemoved(eventObject(R"({"id":"b9","project":"p1","name":"Gone"})"));
    service->tagsUpdated(eventObject(R"({"id":"b1","projectId":"p1","tags":["x"]})"));
    service->remoteSpotCreated(eventObject(R"({"id":"s1","bundle":"b1"})"));
    service->remoteSpotDeleted(eventObject(R"({"id":"s1","bundle":"b1"})"));
    plat::RunLoop::drain();
    EXPECT_EQ(noticeLines(), std::vector<std::string>{"Gone: Design was removed"}) << "each notice replaces the earlier";
    clock->advance(OrveltWSService::kUpdateWindow);
    // The update pass runs on the service's queue, then on the main queue.
    EXPECT_TRUE(orvtest::pumpUntil([] { return noticeLines() == std::vector<std::string>{"D: Design was updated"}; }, 5))
        << noticeLines().back();

    EXPECT_EQ(databaseByPlistlib(), "p1 ['b1'] []\np2 [] []\n");
    EXPECT_EQ(service->pendingNotices(), 0u);
}

TEST(OrveltWSServiceUnloaded, ACreatedProjectAlreadyRecordedKeepsItsUnreadCounts) {
    orvtest::TempHome home;
    NoProjectsListForEvents list;
    OrveltDatabaseService::removeStaleProjects(std::make_shared<MireloProjectsCollection>(std::vector{listedProject("p1")}), list);
    auto version = OrveltWSService::parseBundle(eventObject(R"({"id":"b1","project":"p1"})"));
    OrveltDatabaseService::updateBundles(version, false);
    OrveltDatabaseService::addUnreadMessage("p1", "b1", "s1");
    OrveltDatabaseService::addUnreadMessage("p1", "b1", "s1");
    auto window = std::make_shared<EmptyWindow>();
    auto service = OrveltWSService::make("http://127.0.0.1:1", window);
    service->projectCreated(eventObject(R"({"id":"p1","type":"ios","name":"Again"})"));
    service->projectActivated(eventObject(R"({"id":"p4","type":"ios","name":"Back"})"));
    plat::RunLoop::drain();
    EXPECT_EQ(databaseByPlistlib(), "p1 ['b1'] [('s1', 2)]\np4 [] []\n");
}

namespace {

// A window that shows the designs of project "p" and has a network queue.
struct DesignsWindow : OrveltWSServiceContext {
    std::shared_ptr<plat::OperationQueue> queue = plat::OperationQueue::make("previews", 1);
    plat::Image placeholder = plat::Image::blank({3, 3});
    std::shared_ptr<Account> account() override { return nullptr; }
    bool hasDesignsList() override { return true; }
    std::optional<std::string> designsListProjectId() override { return "p"; }
    std::shared_ptr<plat::OperationQueue> networkQueue() override { return queue; }
    plat::Image placeholderImage() override { return placeholder; }
};

}  // namespace

TEST(OrveltWSServiceUnloaded, AReadyDesignOfTheShownProjectGetsItsPreviewOrKeepsThePlaceholder) {
    orvtest::TempHome home;
    ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt/xbundles", true));
    orvtest::StandInService service;
    plat::View red(plat::Rect(0, 0, 8, 6));
    red.setWantsLayer(true);
    red.layer()->backgroundColor = plat::Color::red();
    const auto png = red.renderImage(1.0).pngData();
    service.route("GET", "/blob/b7/bundle/document.png", [png](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    ASSERT_TRUE(service.start());
    auto window = std::make_shared<DesignsWindow>();
    auto realtime = OrveltWSService::make("http://127.0.0.1:1", window);
    auto item = OrveltWSService::parseBundle(
        eventObject(R"({"id":"b7","project":"p","name":"Seven","blobUrlPrefix":")" + service.baseURL() + R"(/blob/b7"})"));
    realtime->loadPreview(item);
    EXPECT_EQ(item->thumbImage().size(), (plat::Size{3, 3})) << "the placeholder while it loads";
    ASSERT_TRUE(orvtest::pumpUntil([&] { return item->thumbImage().size() != plat::Size{3, 3}; }));
    ASSERT_TRUE(item->previewImagePath());
    EXPECT_TRUE(plat::fs::exists(*item->previewImagePath())) << "kept in the design cache";
    EXPECT_EQ(item->thumbImage().size(), (plat::Size{8, 6}));

    // A failed download leaves the placeholder.
    auto missing = OrveltWSService::parseBundle(
        eventObject(R"({"id":"b8","project":"p","blobUrlPrefix":")" + service.baseURL() + R"(/blob/b8"})"));
    service.clearRequests();
    realtime->loadPreview(missing);
    ASSERT_TRUE(service.waitForRequests(1));
    window->queue->waitUntilAllOperationsAreFinished(5);
    plat::RunLoop::drain();
    EXPECT_EQ(missing->thumbImage().size(), (plat::Size{3, 3}));
}
