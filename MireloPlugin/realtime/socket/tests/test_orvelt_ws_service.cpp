#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "cache/OrveltDatabaseService.h"
#include "cache/RemoteFileSynchronizer.h"
#include "clock/Clock.h"
#include "foundation/Process.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/UserNotificationCenter.h"
#include "realtime/socket/OrveltWSService.h"
#include "service/MireloSpotItem.h"
#include "service/RequestScope.h"
#include "testing/TestSupport.h"
#include "testing/realtime-server/RealtimeServer.h"

using namespace mirelo;
using orvtest::RealtimeServer;

namespace {

// A window with what each test gives it; it records what the service asks of it.
struct WindowStandIn : OrveltWSServiceContext {
    // Null until a test sets it. Tests that call the handlers directly can leave it null, since
    // only connecting reads the account here.
    std::shared_ptr<Account> signedIn;
    MireloProjectsCollectionPtr projects;
    bool projectsList = false;
    std::optional<std::string> shownProject;
    bool designsList = false;
    MireloBundleCollectionPtr designs;
    MireloBundleItemPtr onCanvas, open;
    bool canvasPage = false;
    // Requests in the order they came. "browse" and "reloadDesigns" are the same table reload with
    // its browsing flag on and off, and a banner entry ends in the design's id, as in
    // "showNewVersion b1".
    std::vector<std::string> calls;

    std::shared_ptr<Account> account() override { return signedIn; }
    MireloProjectsCollectionPtr projectsCollection() override { return projects; }
    bool hasProjectsList() override { return projectsList; }
    void reloadProjectsTable() override { calls.push_back("reloadProjectsTable"); }
    void removeStaleProjects() override { calls.push_back("removeStaleProjects"); }
    bool hasDesignsList() override { return designsList; }
    std::optional<std::string> designsListProjectId() override { return shownProject; }
    MireloBundleCollectionPtr designsCollection() override { return designs; }
    void reloadDesignsTable(bool browsing) override { calls.push_back(browsing ? "browse" : "reloadDesigns"); }
    void showProjectsPage() override { calls.push_back("showProjectsPage"); }
    void refreshMentionees() override { calls.push_back("refreshMentionees"); }
    MireloBundleItemPtr canvasBundleItem() override { return onCanvas; }
    bool showsCanvasPage() override { return canvasPage; }
    // Dereferences the id, so the design handed over must have one.
    void showNewVersion(const MireloBundleItemPtr& item) override { calls.push_back("showNewVersion " + *item->id.get()); }
    MireloBundleItemPtr openBundleItem() override { return open; }
    // Empty means a window without a preview panel; an engaged but empty list means a panel with
    // no spots. Tests that need a panel call emplace() first.
    std::optional<std::vector<plat::ObjectPtr>> spots;
    bool spotsOn = false;
    int redraws = 0;
    std::vector<plat::ObjectPtr>* panelSpots() override { return spots ? &*spots : nullptr; }
    bool spotsShown() override { return spotsOn; }
    void redrawCanvas() override { ++redraws; }
};

// An empty expiry is the case in which connect() refuses the account; the other values are plain
// fillers.
std::shared_ptr<Account> account(std::optional<std::int64_t> expiresIn, std::string token = "tok") {
    return std::make_shared<Account>(token, "refresh", expiresIn, "Bearer");
}

// The text must have a JSON object at its top level, because the handlers take objects only.
boost::json::object object(const char* json) { return boost::json::parse(json).as_object(); }

// The centre outlives a single test, so a test that counts notices clears it before causing any.
std::vector<plat::UserNotification> notices() { return plat::UserNotificationCenter::defaultCenter().delivered(); }

// Goes through the service's own decoding, so a row built here has its id and project in the same
// fields as one that came with an event. Both strings are pasted into the JSON unescaped and must
// not contain quotes or backslashes.
MireloBundleItemPtr design(const std::string& id, const std::string& project) {
    auto item = OrveltWSService::parseBundle(object(("{\"id\":\"" + id + "\",\"project\":\"" + project + "\"}").c_str()));
    return item;
}

}  // namespace

// The token holds a space, a quote, a percent sign and a semicolon. Each would break or change a
// cookie header if sent raw, so the handshake must show them as %20, %22, %25 and %3B.
TEST(OrveltWSServiceTest, ConnectsWithTheTokenOnlyAsItsHandshakeCookie) {
    plat::LogCapture log;
    RealtimeServer server;
    auto window = std::make_shared<WindowStandIn>();
    window->signedIn = account(3600, "a b\"c%d;");
    auto service = OrveltWSService::make(server.url(), window);
    service->connect();
    // The connect handler runs on the main queue, so the loop has to be pumped for the line to
    // appear.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return log.contains("OrveltWSService: connect to "); }));
    EXPECT_TRUE(log.contains("OrveltWSService: connect to " + server.url()));
    EXPECT_EQ(server.linesStarting("handshake "),
              std::vector<std::string>{"handshake /socket.io/?EIO=4&transport=websocket cookie=accessToken=a%20b%22c%25d%3B"});
    EXPECT_EQ(int(service->socketClient()->status()), 3);

    // A second connect closes the first socket: never two connections per window.
    service->connect();
    ASSERT_TRUE(server.waitFor("closed "));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return server.linesStarting("connected").size() == 2; }));
    EXPECT_EQ(server.linesStarting("closed ").size(), 1u);
    // The handlers hold the service weakly, so this drops the last strong reference and the
    // destructor must close the second socket. That makes two closed lines for two connections.
    service.reset();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return server.linesStarting("closed ").size() == 2; }));
    // "a b" begins the raw token and "a%20b" its encoded form, so these two short texts catch a
    // leak of either.
    EXPECT_FALSE(log.contains("a b")) << "no log line holds the token";
    EXPECT_FALSE(log.contains("a%20b"));
}

// Two separate reasons to make no client: first an account without expiry with a good address,
// then a good account with a wrong scheme. Each case changes one thing only, so a failure points
// to its cause.
TEST(OrveltWSServiceTest, AnAccountWithoutExpiryOrAHostThatIsNoServiceAddressMakesNoClient) {
    plat::LogCapture log;
    RealtimeServer server;
    auto window = std::make_shared<WindowStandIn>();
    window->signedIn = account(std::nullopt);
    auto service = OrveltWSService::make(server.url(), window);
    service->connect();
    EXPECT_TRUE(log.contains("OrveltWSService: Account error"));
    EXPECT_EQ(service->socketClient(), nullptr);
    window->signedIn = account(3600);
    // Uses the port of the running server, so a client made by mistake would reach it and leave a
    // handshake line.
    auto ftp = OrveltWSService::make("ftp://127.0.0.1:" + std::to_string(server.port()), window);
    ftp->connect();
    EXPECT_TRUE(log.contains("Error: ftp://127.0.0.1"));
    EXPECT_EQ(ftp->socketClient(), nullptr);
    // The condition is never true, so this pumps for the full 0.3 seconds and gives an unwanted
    // handshake time to arrive before its absence is checked.
    orvtest::pumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE(server.linesStarting("handshake ").empty());
}

TEST(OrveltWSServiceTest, ServerEventsAreLoggedCutAndAppliedOnTheMainQueue) {
    plat::LogCapture log;
    plat::UserNotificationCenter::defaultCenter().clear();
    RealtimeServer server;
    auto window = std::make_shared<WindowStandIn>();
    window->signedIn = account(3600);
    window->projectsList = true;
    window->projects = std::make_shared<MireloProjectsCollection>();
    auto service = OrveltWSService::make(server.url(), window);
    service->connect();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return log.contains("OrveltWSService: connect to "); }));

    ASSERT_TRUE(server.command(R"(emit project:create {"id":"a1","type":"android","name":"Droid"})"));
    ASSERT_TRUE(server.command(R"(emit project:create {"id":"i1","type":"ios"})"));
    // 10000 bytes are well over the 4096 that a log line may show, so this event has to be cut.
    std::string big(10000, 'x');
    ASSERT_TRUE(server.command(R"(emit bundle:update {"id":"b","note":")" + big + R"("})"));
    ASSERT_TRUE(server.command("emit mentionees:refresh {}"));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return log.contains("OrveltWSService: bundle:update, data: "); }));
    // This event is sent last on the one connection, so once its call is recorded the earlier
    // events have reached the client too.
    ASSERT_TRUE(orvtest::pumpUntil([&] {
        return std::count(window->calls.begin(), window->calls.end(), "refreshMentionees") == 1;
    }));
    // The result is left unchecked on purpose: the row may be added by a step posted after the
    // handler ran, and the assertion on the size below reports the actual count if it never comes.
    orvtest::pumpUntil([&] { return window->projects->array().size() >= 1; }, 2);

    EXPECT_TRUE(log.contains(R"(OrveltWSService: project:create, data: [{"id":"a1","type":"android","name":"Droid"}])"));
    ASSERT_EQ(window->projects->array().size(), 1u) << "android changes nothing";
    EXPECT_EQ(window->projects->array()[0]->id, "i1");
    // Two projects were created, but only the ios one may give a notice. Its event has no name,
    // which is why the subtitle is expected to be "N/A".
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].title, "Orvelt");
    EXPECT_EQ(notices()[0].subtitle, "N/A");
    EXPECT_EQ(notices()[0].informativeText, "Project was added");
    // The extra 100 bytes leave room for the prefix and the event's name in front of the data. A
    // line with the uncut 10000-byte note would be far over the limit of 4196.
    for (auto& line : log.messages())
        EXPECT_LE(line.size(), OrveltWSService::kMaxLoggedData + 100) << "log lines show at most 4 KiB of data";
}

TEST(OrveltWSServiceTest, ARepeatedCreateOrActivateUpdatesTheRowAndADeleteLeavesNoGhost) {
    plat::UserNotificationCenter::defaultCenter().clear();
    auto window = std::make_shared<WindowStandIn>();
    window->signedIn = account(3600);
    window->projectsList = true;
    window->projects = std::make_shared<MireloProjectsCollection>();
    // The service is never connected in this test, so the address is only a placeholder for the
    // constructor.
    auto service = OrveltWSService::make("http://127.0.0.1:1", window);
    // Four events name two projects. They are posted in this order and run in this order, so i1
    // goes from "First" to "Renamed" to "Active" in one row and i2 becomes the second row.
    service->projectCreated(object(R"({"id":"i1","type":"ios","name":"First"})"));
    service->projectCreated(object(R"({"id":"i1","type":"ios","name":"Renamed"})"));
    service->projectActivated(object(R"({"id":"i1","type":"ios","name":"Active"})"));
    service->projectActivated(object(R"({"id":"i2","type":"ios","name":"Other"})"));
    plat::RunLoop::drain();
    auto rows = window->projects->array();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->id, "i1");
    EXPECT_EQ(rows[0]->name.get(), "Active") << "the latest event describes the row";
    EXPECT_EQ(rows[1]->id, "i2");
    // Had a repeated create appended a second i1 row, removing one would leave the other behind;
    // the single remaining i2 row rules that out.
    service->projectDeleted(object(R"({"id":"i1","type":"ios"})"));
    plat::RunLoop::drain();
    // rows is a copy taken before the delete, so it has to be read again.
    rows = window->projects->array();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->id, "i2");
}

TEST(OrveltWSServiceTest, ARepeatedDesignCreateUpdatesTheRowAndADeleteLeavesNoGhost) {
    plat::UserNotificationCenter::defaultCenter().clear();
    auto window = std::make_shared<WindowStandIn>();
    window->designsList = true;
    window->shownProject = "p";
    // b0 is there from the start to show that adding, renaming and removing b1 leave its neighbour
    // as it was.
    window->designs = std::make_shared<MireloBundleCollection>(std::vector<MireloBundleItemPtr>{design("b0", "p")});
    auto service = OrveltWSService::make("http://127.0.0.1:1", window);
    service->bundleCreated(object(R"({"id":"b1","project":"p","name":"First"})"));
    service->bundleCreated(object(R"({"id":"b1","project":"p","name":"Renamed"})"));
    plat::RunLoop::drain();
    auto rows = *window->designs->array();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->id.get(), "b1");
    EXPECT_EQ(rows[1]->name.get(), "Renamed") << "the latest event describes the row";
    service->bundleRemoved(object(R"({"id":"b1","project":"p"})"));
    plat::RunLoop::drain();
    rows = *window->designs->array();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->id.get(), "b0");
}

// A design event names its design by id, as a project event its project: one without an id adds,
// replaces or removes no row, records nothing and says so in the log.
TEST(OrveltWSServiceTest, ADesignEventWithoutAnIdIsRefused) {
    // The test ends by looking for project p in the database, so it runs under a temporary home
    // where no earlier record can be found.
    orvtest::TempHome home;
    plat::LogCapture log;
    plat::UserNotificationCenter::defaultCenter().clear();
    RealtimeServer server;
    auto window = std::make_shared<WindowStandIn>();
    window->signedIn = account(3600);
    window->designsList = true;
    window->shownProject = "p";
    window->designs = std::make_shared<MireloBundleCollection>(std::vector<MireloBundleItemPtr>{design("b0", "p")});
    auto service = OrveltWSService::make(server.url(), window);
    service->connect();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return log.contains("OrveltWSService: connect to "); }));
    // The three bundle:create events below all log the same refusal, so asking whether the line
    // exists would pass at once from the second round on. Counting lets each round wait for its
    // own line.
    const auto refusals = [&] {
        auto lines = log.messages();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("bundle:create without a design id: refused") != std::string::npos;
        });
    };
    // Three ways to lack a usable id: the key is absent, the text is empty, or the value is a
    // number instead of text.
    for (const char* json : {R"({"project":"p","name":"No id"})", R"({"id":"","project":"p","name":"Empty id"})",
                             R"({"id":7,"project":"p","name":"Number id"})"}) {
        SCOPED_TRACE(json);
        const auto before = refusals();
        ASSERT_TRUE(server.command(std::string("emit bundle:create ") + json));
        ASSERT_TRUE(orvtest::pumpUntil([&] { return refusals() > before; }, 15));
    }
    for (const char* event : {"bundle:ready", "bundle:delete"}) {
        ASSERT_TRUE(server.command(std::string("emit ") + event + R"( {"project":"p"})"));
        // Each of these names is refused once only, so finding its line is enough and no count is
        // needed.
        ASSERT_TRUE(orvtest::pumpUntil([&] { return log.contains(std::string(event) + " without a design id: refused"); }, 15));
    }
    // Runs whatever a handler might still have posted, so that a row added in spite of the refusal
    // would show below.
    plat::RunLoop::drain();
    auto rows = *window->designs->array();
    ASSERT_EQ(rows.size(), 1u) << "a row without an id was added";
    EXPECT_EQ(rows[0]->id.get(), "b0");
    EXPECT_EQ(std::count(window->calls.begin(), window->calls.end(), "browse"), 0);
    // There may be no database at all at this point. That passes as well, since nothing was
    // recorded.
    auto database = OrveltDatabaseService::load();
    EXPECT_TRUE(!database || database->find("p") == database->end()) << "a design without an id was recorded";
}

// What an event posted to the main queue belongs to the session it arrived in: after a log-out
// (and the next user's sign-in) it changes nothing.
TEST(OrveltWSServiceTest, EventsPostedBeforeALogOutAreDroppedAfterIt) {
    orvtest::TempHome home;
    plat::LogCapture log;
    plat::UserNotificationCenter::defaultCenter().clear();
    auto window = std::make_shared<WindowStandIn>();
    window->signedIn = account(3600);
    window->projectsList = true;
    window->projects = std::make_shared<MireloProjectsCollection>();
    window->designsList = true;
    window->shownProject = "p";
    window->designs = std::make_shared<MireloBundleCollection>(std::vector<MireloBundleItemPtr>{design("b0", "p")});
    auto service = OrveltWSService::make("http://127.0.0.1:1", window);
    service->projectCreated(object(R"({"id":"i1","type":"ios","name":"First"})"));
    service->bundleCreated(object(R"({"id":"b1","project":"p","name":"First"})"));
    // Nothing has been pumped yet, so both events still wait on the main queue and carry the
    // session they were posted in. Draining before this line would apply them and leave nothing to
    // drop.
    SignInSession::begin();  // the log-out, before the main queue ran
    plat::RunLoop::drain();
    EXPECT_EQ(std::count(window->calls.begin(), window->calls.end(), "reloadProjectsTable"), 0);
    EXPECT_EQ(std::count(window->calls.begin(), window->calls.end(), "browse"), 0);
    EXPECT_TRUE(log.contains("Dropped a realtime event: its sign-in session has ended"));
    // The same events in the session that is current run as ever.
    service->bundleCreated(object(R"({"id":"b2","project":"p","name":"Second"})"));
    plat::RunLoop::drain();
    // Exactly one reload, from b2: the window was able to show designs all along, so the silence
    // above came from the ended session, and the dropped b1 was not run late.
    EXPECT_EQ(std::count(window->calls.begin(), window->calls.end(), "browse"), 1);
}

TEST(OrveltWSServiceTest, ProjectParsing) {
    // Mixes good and bad values. A count given as text reads as "N/A" and the unknown role "owner"
    // as no role. Of three colours only Red stays, because the first has no "color" object and the
    // last is a bare 3; of two fonts the bare string is skipped. One bad entry must not cost the
    // others.
    auto project = OrveltWSService::parseProject(object(R"({"id":"p","type":"ios","bundlesCount":"12","role":"owner",
        "flatArtboards":["f"],"data":{"colors":[{"name":"no colour"},{"name":"Red","hex":"#FF0000",
        "color":{"red":255,"green":0,"blue":0,"alpha":1}}, 3],"fonts":[{"fontFamily":"A"}, "x"]}})"));
    ASSERT_TRUE(project);
    EXPECT_EQ(project->bundlesCount.get(), "N/A");
    EXPECT_EQ(project->role.get(), std::nullopt);
    EXPECT_EQ(project->flatArtboards.get(), std::vector<std::string>{"f"});
    ASSERT_TRUE(project->colors.get());
    ASSERT_EQ(project->colors.get()->size(), 1u);
    EXPECT_EQ((*project->colors.get())[0]->name, "Red");
    ASSERT_TRUE(project->fonts.get());
    EXPECT_EQ(project->fonts.get()->size(), 1u);
    EXPECT_TRUE(project->isSyncEnabled);
    EXPECT_FALSE(project->isUpToDate);
    // The same count given as a number is accepted and kept as the text "12".
    EXPECT_EQ(OrveltWSService::parseProject(object(R"({"id":"p","bundlesCount":12,"role":"demo"})"))->bundlesCount.get(), "12");
    EXPECT_EQ(OrveltWSService::parseProject(object(R"({"id":"p","role":"demo"})"))->role.get(), MireloProjectRole::Demo);
    // The id must be text: without one there is no project, so callers have to expect null.
    EXPECT_EQ(OrveltWSService::parseProject(object(R"({"id":7})")), nullptr);
    // The project's user u2 is not the user asked about, u1, and that difference marks it as
    // shared.
    EXPECT_TRUE(OrveltWSService::parseProject(object(R"({"id":"p","user":"u2"})"), std::string("u1"))->isSharedMe);
}

TEST(OrveltWSServiceTest, DesignAndTagParsing) {
    plat::LogCapture log;
    // A version given as text is not read and falls back to "1", and the unknown type "tvos" gives
    // no type. The project may be an object, in which case its "_id" is taken.
    auto bundle = OrveltWSService::parseBundle(object(R"({"id":"b","version":"3","type":"tvos","project":{"_id":"p"}})"));
    EXPECT_EQ(bundle->bundle.get(), "b");
    EXPECT_EQ(bundle->version.get(), "1");
    EXPECT_EQ(bundle->type.get(), std::nullopt);
    EXPECT_EQ(bundle->projectId.get(), "p");
    EXPECT_FALSE(log.contains("Project Id not found"));
    // A missing project does not reject the design: it is still returned, with only a log line
    // naming its id.
    auto orphan = OrveltWSService::parseBundle(object(R"({"id":"b2","version":4})"));
    EXPECT_EQ(orphan->printVersion.get(), "4");
    EXPECT_TRUE(log.contains("Project Id not found in bundle (b2) data!"));
    // An empty list is valid and means that the design has no tags left. One element that is not
    // text, or a missing project id, rejects the event as a whole.
    EXPECT_TRUE(OrveltWSService::parseTags(object(R"({"id":"b","projectId":"p","tags":[]})")));
    EXPECT_FALSE(OrveltWSService::parseTags(object(R"({"id":"b","projectId":"p","tags":[1]})")));
    EXPECT_FALSE(OrveltWSService::parseTags(object(R"({"id":"b","tags":["x"]})")));
}

TEST(OrveltWSServiceTest, CookieValuesAreEncodedWithSeparators) {
    EXPECT_EQ(OrveltWSService::encodeCookieValue("a b\"c%d;"), "a%20b%22c%25d%3B");
    // The letter é is two bytes in UTF-8 and each is encoded on its own, giving %C3%A9. The comma
    // is encoded although queries allow it, while "=", ".", "-", "_" and "~" stay as they are.
    EXPECT_EQ(OrveltWSService::encodeCookieValue("x,y=z.-_~é"), "x%2Cy=z.-_~%C3%A9");
}

TEST(OrveltWSServiceTest, ThreeReadyDesignsWithinASecondMakeOneNoticeTwoSecondsAfterTheLast) {
    plat::ManualClock::Scope clock;
    plat::UserNotificationCenter::defaultCenter().clear();
    auto window = std::make_shared<WindowStandIn>();
    window->designsList = true;
    window->shownProject = "other";
    auto service = OrveltWSService::make("http://127.0.0.1:1", window);
    clock->advance(10);
    // With the start at 10.0, the designs arrive at 10.0, 10.4 and 10.8, and the clock stands at
    // 11.2 after the loop. Each arrival keeps the window open for 2 more seconds, so the notice is
    // due at 12.8 and not at 12.0.
    for (const char* id : {"d1", "d2", "d3"}) {
        service->bundleReady(object(("{\"id\":\"" + std::string(id) + "\",\"name\":\"N\",\"project\":\"p\"}").c_str()));
        plat::RunLoop::drain();
        clock->advance(0.4);
    }
    // The last came 0.4 s ago: its pass runs 1.6 s from now.
    clock->advance(1.59);
    // The clock now reads 12.79, just short of the due time. Pumping for a moment gives a notice
    // that fires too early the chance to show itself.
    orvtest::pumpUntil([] { return false; }, 0.2);
    EXPECT_TRUE(notices().empty());
    clock->advance(0.01);
    ASSERT_TRUE(orvtest::pumpUntil([] { return !notices().empty(); }, 5));
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].subtitle, "");
    // Three designs share one text with their count, and no single name is put in the subtitle.
    EXPECT_EQ(notices()[0].informativeText, "3 designs were updated");
    // The collected designs must be gone once the notice is out, or the next notice would count
    // them again.
    EXPECT_EQ(service->pendingNotices(), 0u);
}

TEST(OrveltWSServiceTest, ReadyDesignOnTheCanvasShowsTheNewVersionBanner) {
    auto window = std::make_shared<WindowStandIn>();
    window->designsList = true;
    window->shownProject = "p";
    // The banner needs both: the window is on its canvas page, and the design there has the id of
    // the ready one.
    window->canvasPage = true;
    window->onCanvas = design("b1", "p");
    window->designs = std::make_shared<MireloBundleCollection>(std::vector<MireloBundleItemPtr>{design("b1", "p")});
    auto service = OrveltWSService::make("http://127.0.0.1:1", window);
    service->bundleReady(object(R"({"id":"b1","project":"p","blobUrlPrefix":"http://127.0.0.1:1/b1"})"));
    plat::RunLoop::drain();
    EXPECT_NE(std::find(window->calls.begin(), window->calls.end(), "showNewVersion b1"), window->calls.end());
    // The banner does not replace the list's update: the table still reloads and switches to
    // browsing.
    EXPECT_NE(std::find(window->calls.begin(), window->calls.end(), "browse"), window->calls.end());
}

TEST(OrveltWSServiceTest, TagsOfTheOpenDesignOfTheShownProjectArePosted) {
    auto window = std::make_shared<WindowStandIn>();
    window->designsList = true;
    window->shownProject = "p";
    window->open = design("b1", "p");
    window->designs = std::make_shared<MireloBundleCollection>(std::vector<MireloBundleItemPtr>{design("b1", "p")});
    auto service = OrveltWSService::make("http://127.0.0.1:1", window);
    // The optional keeps a notification without a tag list apart from one with an empty list,
    // which is a valid value here.
    std::vector<std::optional<std::vector<std::string>>> posted;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        "TagsRefreshNotification", nullptr, nullptr, [&](const plat::Notification& n) {
            auto tags = std::dynamic_pointer_cast<BundleTagCollection>(n.object);
            posted.push_back(tags ? tags->array() : std::nullopt);
        });
    // Three events but two notifications: the third names the project "other" while the list shows
    // p, so its tag "z" must not reach the open design.
    service->tagsUpdated(object(R"({"id":"b1","projectId":"p","tags":["a","b"]})"));
    service->tagsUpdated(object(R"({"id":"b1","projectId":"p","tags":[]})"));
    service->tagsUpdated(object(R"({"id":"b1","projectId":"other","tags":["z"]})"));
    plat::RunLoop::drain();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(posted[1], std::vector<std::string>{});
    // The row's tags change on the collection's own queue.
    auto row = window->designs->array()->at(0);
    // Waits for the empty list of the second event; the row may still hold no tags or "a" and "b"
    // when the first look is taken.
    EXPECT_TRUE(orvtest::pumpUntil([&] {
        auto tags = row->tags.get();
        return tags && tags->array() == std::vector<std::string>{};
    }, 5));
    // The observer's block refers to the local list posted, so it must not stay registered after
    // the test has returned.
    plat::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(OrveltWSServiceTest, SpotsOfTheOpenDesignChangeInThePanelOnlyWhileTheCanvasShowsThem) {
    auto window = std::make_shared<WindowStandIn>();
    window->open = design("b1", "p");
    window->spots.emplace();
    auto service = OrveltWSService::make("http://127.0.0.1:1", window);
    // Looks the spot up anew on each call, so it works whether an update changes the object or
    // puts another in its place. at(0) throws on an empty list, so call it only while a spot is
    // there.
    auto spotTitle = [&] { return std::dynamic_pointer_cast<MireloSpotItem>(window->spots->at(0))->title; };
    service->remoteSpotCreated(object(R"({"id":"s1","bundle":"b1","title":"Off"})"));
    plat::RunLoop::drain();
    EXPECT_TRUE(window->spots->empty()) << "spots off: not";
    window->spotsOn = true;
    // The same spot is created twice and must stay one row; the spot of the design "other" must
    // not appear in the panel at all.
    for (int i = 0; i < 2; ++i) service->remoteSpotCreated(object(R"({"id":"s1","bundle":"b1","title":"One"})"));
    service->remoteSpotCreated(object(R"({"id":"s2","bundle":"other","title":"Elsewhere"})"));
    plat::RunLoop::drain();
    ASSERT_EQ(window->spots->size(), 1u);
    service->remoteSpotUpdated(object(R"({"id":"s1","bundle":"b1","title":"Renamed"})"));
    plat::RunLoop::drain();
    EXPECT_EQ(spotTitle(), "Renamed");
    service->remoteSpotDeleted(object(R"({"id":"s1","bundle":"b1"})"));
    plat::RunLoop::drain();
    EXPECT_TRUE(window->spots->empty());
    // One redraw each for the first create of s1, its update and its delete. The create with spots
    // off, the repeated create and the other design's spot change nothing on the canvas and add
    // none.
    EXPECT_EQ(window->redraws, 3);
}

namespace {

// The database call below wants a projects list to reload. This test looks only at the database,
// so both reloads do nothing.
class NoProjectsList final : public ProjectsListControllerInterface {
public:
    void reloadTable() override {}
    void reloadProjects(const MireloProjectsCollectionPtr&) override {}
};

// Only the id and a name are given; the remaining fields stay empty because the test needs nothing
// but a record to hold designs.
MireloProjectItemPtr recordedProject(const std::string& id) {
    return std::make_shared<MireloProjectItem>(id, std::nullopt, "Project " + id, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace

TEST(OrveltWSServiceTest, ADeletedSpotIsReadInEveryProjectRecordAlsoWithSpotsOff) {
    NoProjectsList list;
    // Brings the database in line with a list of P1 and P2, so both projects have a record before
    // designs are stored in them.
    OrveltDatabaseService::removeStaleProjects(
        std::make_shared<MireloProjectsCollection>(std::vector{recordedProject("P1"), recordedProject("P2")}), list);
    for (const char* projectId : {"P1", "P2"}) {
        auto version = design("b1", projectId);
        version->version = "2";
        OrveltDatabaseService::updateBundles(version, false);
        // Two unread messages for s1 and one for s2, in both projects, so before the delete the
        // counts are 2 and 1.
        OrveltDatabaseService::addUnreadMessage(projectId, "b1", "s1");
        OrveltDatabaseService::addUnreadMessage(projectId, "b1", "s1");
        OrveltDatabaseService::addUnreadMessage(projectId, "b1", "s2");
    }
    // A window with no panel, no lists and spots off: the delete has to reach the database without
    // help from anything on screen.
    auto window = std::make_shared<WindowStandIn>();
    auto service = OrveltWSService::make("http://127.0.0.1:1", window);
    service->remoteSpotDeleted(object(R"({"id":"s1","bundle":"b1"})"));
    plat::RunLoop::drain();
    EXPECT_NE(std::find(window->calls.begin(), window->calls.end(), "removeStaleProjects"), window->calls.end());
    // Reads the stored property list with Python instead of the service's own code, so the check
    // covers what is really in the file. Projects and spots are sorted to make the output one
    // fixed text.
    auto read = plat::runProcess("/usr/bin/python3",
                                 {"-c",
                                  "import plistlib, sys\n"
                                  "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                  "for p in sorted(d): print(p, sorted(d[p]['bundles']['b1']['spots'].items()))\n",
                                  OrveltDatabaseService::databasePath()});
    ASSERT_TRUE(read);
    // s1 drops from 2 to 0 and its entry stays, while s2 keeps its 1. The event names no project,
    // so the design b1 is updated under P1 and P2 alike.
    EXPECT_EQ(read->output, "P1 [('s1', 0), ('s2', 1)]\nP2 [('s1', 0), ('s2', 1)]\n") << read->errorOutput;
}

namespace {

// A background download action of the shared scheduler for the design, as the designs list keeps.
void scheduleDesign(const std::string& id) {
    DownloadAction action;
    action.key = id;
    action.timestamp = "2020-01-01T00:00:00.000Z";
    // Starts as not wanting a download, so a change seen later must come from the ready event.
    action.requireDownload = false;
    action.syncPriority = SynchronizationPriority::background;
    // Does nothing when called, so the scheduler can run the action without using the network.
    action.download = [](std::optional<DownloadAction>) {};
    // The scheduler is shared and keeps the action after the test, so the ids used with this
    // helper should not be used by other tests.
    RemoteFileSynchronizer::shared()->addDownloadAction(action);
}

}  // namespace

TEST(OrveltWSServiceTest, AReadyDesignIsDownloadedAgainUnlessItIsOnTheShownCanvas) {
    plat::ManualClock::Scope clock;
    // A quarter second is exact in binary, so the fraction appears in the address as ".25" without
    // rounding.
    clock->setNow(1700000000.25);
    scheduleDesign("b7");
    scheduleDesign("b8");
    auto window = std::make_shared<WindowStandIn>();
    window->designsList = true;
    window->shownProject = "p";
    window->canvasPage = true;
    window->onCanvas = design("b8", "p");
    auto service = OrveltWSService::make("http://127.0.0.1:1", window);
    // Both designs get the same event with their own id. Only b8 is on the shown canvas, so any
    // difference in their actions comes from that.
    for (const char* id : {"b7", "b8"})
        service->bundleReady(object(("{\"id\":\"" + std::string(id) + "\",\"project\":\"p\",\"updatedAt\":\"2024-01-01T00:00:00.000Z\","
                                     "\"blobUrlPrefix\":\"https://files.example/" + id + "\"}").c_str()));
    // Read before the main queue is drained: the scheduler is told during the bundleReady call
    // itself, not in a posted step.
    auto other = RemoteFileSynchronizer::shared()->downloadActionBy("b7");
    ASSERT_TRUE(other);
    // The wall time of the moment, with its fraction. The synchronizer's own thread waits on the same
    // clock and moves it on by whole seconds, as often as it gets to run: on a loaded machine that
    // is hours, so the moment is bounded by the test's start and its present.
    ASSERT_TRUE(other->downloadingFileURL);
    // Captures the whole seconds and fixes the fraction. Whole-second moves of the clock leave the
    // .25 alone, so it proves that the time was neither cut nor rounded.
    std::smatch stamp;
    ASSERT_TRUE(std::regex_match(*other->downloadingFileURL, stamp,
                                 std::regex(R"(https://files\.example/b7/bundle\.tar\.gz\?t=(\d+)\.25)")))
        << *other->downloadingFileURL;
    // Puts the fraction back: a captured 1700000003 stands for 1700000003.25, which must lie
    // between the start and the clock's present time.
    const double moment = std::stod(stamp[1].str()) + 0.25;
    EXPECT_GE(moment, 1700000000.25);
    EXPECT_LE(moment, clock->now());
    auto onCanvas = RemoteFileSynchronizer::shared()->downloadActionBy("b8");
    ASSERT_TRUE(onCanvas);
    EXPECT_FALSE(onCanvas->requireDownload) << "the canvas shows its banner instead";
    EXPECT_EQ(onCanvas->downloadingFileURL, std::nullopt);
    // Unlike the scheduling above, the banner is shown by a step on the main queue, so it appears
    // only after this.
    plat::RunLoop::drain();
    EXPECT_NE(std::find(window->calls.begin(), window->calls.end(), "showNewVersion b8"), window->calls.end());
}

// Every name the service listens to, as the Socket.IO peer makes it happen over the socket: each
// reaches its handler (its log line, or the spot it changes in the panel).
TEST(OrveltWSServiceTest, EveryEventNameReachesItsHandlerOverTheSocket) {
    orvtest::TempHome home;
    plat::LogCapture log;
    plat::UserNotificationCenter::defaultCenter().clear();
    RealtimeServer server;
    auto window = std::make_shared<WindowStandIn>();
    window->signedIn = account(3600);
    window->projects = std::make_shared<MireloProjectsCollection>();
    window->open = design("b1", "p");
    window->spots.emplace();
    window->spotsOn = true;
    auto service = OrveltWSService::make(server.url(), window);
    service->connect();
    // The prefix ties the text to the start of the service's message: "connect to " is not met by
    // a line about reconnecting or disconnecting. Captured lines stay, so a text can be waited for
    // once only.
    const auto logged = [&](const std::string& text) {
        return orvtest::pumpUntil([&] { return log.contains("OrveltWSService: " + text); }, 15);
    };
    std::set<std::string> reached;
    ASSERT_TRUE(logged("connect to "));
    reached.insert("connect");

    for (const char* event : {"project:create", "project:update", "project:delete", "project:archive",
                              "project:active", "bundle:create", "bundle:update", "bundle:ready", "bundle:delete",
                              "project:tags:update", "mentionees:refresh"}) {
        // One object serves all of these events: it has an id, the project under both keys and an
        // empty tag list.
        ASSERT_TRUE(server.command("emit " + std::string(event) + R"( {"id":"x1","project":"p","projectId":"p","tags":[]})"));
        EXPECT_TRUE(logged(std::string(event) + ", data: ")) << event;
        reached.insert(event);
    }

    // Gives "none" for an empty panel, so the delete can be compared in the same way as the create
    // and the update.
    const auto spotTitle = [&]() -> std::string {
        if (window->spots->empty()) return "none";
        return std::dynamic_pointer_cast<MireloSpotItem>(window->spots->front())->title;
    };
    // The order matters: the update and the delete act on the spot that the create put in the
    // panel.
    const struct {
        const char* event;
        const char* json;
        const char* title;
    } spotEvents[] = {{"bundleSpot:create", R"({"id":"s1","bundle":"b1","title":"One"})", "One"},
                      {"bundleSpot:update", R"({"id":"s1","bundle":"b1","title":"Renamed"})", "Renamed"},
                      {"bundleSpot:delete", R"({"id":"s1","bundle":"b1"})", "none"}};
    for (const auto& e : spotEvents) {
        // Taken before the event is sent, so the wait below asks for the new title and for exactly
        // one more redraw.
        const int redraws = window->redraws;
        ASSERT_TRUE(server.command("emit " + std::string(e.event) + " " + e.json));
        EXPECT_TRUE(orvtest::pumpUntil([&] { return spotTitle() == e.title && window->redraws == redraws + 1; }, 15))
            << e.event << ": " << spotTitle();
        reached.insert(e.event);
    }

    // The peer's faults and drops: an error, a lost connection the client comes back from, and the
    // server's own disconnect.
    ASSERT_TRUE(server.command("rawbinary"));
    EXPECT_TRUE(logged("error, data: "));
    reached.insert("error");
    ASSERT_TRUE(server.command("drop"));
    EXPECT_TRUE(logged("reconnectAttempt, data: "));
    EXPECT_TRUE(logged("reconnect at "));
    // The first connected line came from connect(), so the second proves that the client came back
    // by itself after the drop.
    EXPECT_TRUE(orvtest::pumpUntil([&] { return server.linesStarting("connected").size() == 2; }, 15));
    reached.insert({"reconnectAttempt", "reconnect"});
    // Sent last, because the steps before it need a live connection.
    ASSERT_TRUE(server.command("disconnect"));
    EXPECT_TRUE(logged("disconnect at "));
    reached.insert("disconnect");

    // All but the chat's four, which feed a preview panel's chat; its tests send them over the
    // socket (test_spot_chat.cpp).
    const auto& names = OrveltWSService::eventNames();
    std::set<std::string> expected(names.begin(), names.end());
    // erase returns 1 only if the name was there, so this also checks that the service listens to
    // the chat's events.
    for (const char* chat : {"message:list", "message:create", "message:update", "message:delete"})
        EXPECT_EQ(expected.erase(chat), 1u) << chat;
    // Compares both ways: a name added to the service without a step here fails, and so does a
    // step whose name is no longer listed.
    EXPECT_EQ(reached, expected);
    // 19 names reached above and the chat's four. The size is taken from the list, not from the
    // set, so a name registered twice would show.
    EXPECT_EQ(names.size(), 23u);
}
