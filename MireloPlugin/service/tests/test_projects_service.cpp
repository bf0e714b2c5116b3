#include <gtest/gtest.h>

#include "testing/TestSupport.h"
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/timezone.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "service/ProjectsService.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "service/UserAgent.h"
#include "testing/service/ProjectRoutes.h"
#include "testing/service/StandInService.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;
using orvtest::StandInService;
using namespace std::chrono_literals;

namespace {

// What one call handed to its completion, and where.
struct ProjectsOutcome {
    std::mutex mutex;
    // Counts calls instead of just noting one, so a completion that runs twice is noticed.
    int calls = 0;
    bool onMain = false;
    MireloProjectsCollectionPtr projects;
    std::optional<plat::Data> data;
    std::optional<plat::Error> error;

    ProjectsService::ProjectsCompletion listCompletion() {
        // The completion writes into this object, so the outcome has to live until the call has
        // answered.
        return [this](MireloProjectsCollectionPtr p, std::optional<plat::Error> e) {
            std::lock_guard lock(mutex);
            ++calls;
            onMain = plat::isMainThread();
            projects = std::move(p);
            error = std::move(e);
        };
    }
    ProjectsService::InviteCompletion inviteCompletion() {
        return [this](std::optional<plat::Data> d, std::optional<plat::Error> e) {
            std::lock_guard lock(mutex);
            ++calls;
            onMain = plat::isMainThread();
            data = std::move(d);
            error = std::move(e);
        };
    }
    // A completion holds the lock for its whole body. Once a rise in the count has been seen here,
    // the other fields are set and can be read.
    int callCount() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

using orvtest::pumpUntil;

std::string text(const plat::Data& data) { return std::string(data.begin(), data.end()); }

class ProjectsServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the system part of the User-Agent text, which one test compares in full.
        plat::ProcessInfo::setOperatingSystemVersion(plat::OperatingSystemVersion{10, 15, 7});
        UserAgent::setEnvironment({});
        routes = orvtest::ProjectRoutes::install(service);
        // The same token as in the fixture's account, so requests made with that account are let
        // in.
        routes->acceptAccessToken("t0k");
        ASSERT_TRUE(service.start());
        ServiceAddress::setInUse(service.baseURL());
        // Built from the address in use, so it must come after that has been set.
        auto rest = ServiceAddress::restAddress("/projects?limit=999");
        ASSERT_TRUE(rest) << "the build's bundle names the service";
        address = *rest;
        previousZone = icu::TimeZone::createDefault();
        // Displayed dates depend on the local zone: 02:00 UTC on 16 March falls on 15 March here.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    }
    void TearDown() override {
        icu::TimeZone::adoptDefault(previousZone);
        UserAgent::setEnvironment({});
        plat::ProcessInfo::setOperatingSystemVersion(std::nullopt);
        // Each test must start without the folder, as creating it has an effect of its own on the
        // sync list.
        plat::fs::removeItem(designCacheFolder());
    }

    // Answers the list request with this status, content type and body.
    void answerList(int status, std::string contentType, std::string body) {
        // The route is named without the query, though the list requests carry one.
        service.route("GET", "/api/projects", [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, contentType.c_str());
        });
    }

    void receive(ProjectsOutcome& outcome, const std::string& to) {
        projectsService.receiveProjects(to, account, outcome.listCompletion());
        // A failed ASSERT_TRUE leaves only this helper, not the calling test, which goes on to its
        // own checks.
        ASSERT_TRUE(pumpUntil([&] { return outcome.callCount() > 0; }));
    }

    StandInService service;
    std::shared_ptr<orvtest::ProjectRoutes> routes;
    std::string address;
    icu::TimeZone* previousZone = nullptr;
    std::shared_ptr<Account> account = std::make_shared<Account>("t0k", "r", 3600, "Bearer");
    ProjectsService projectsService;
};

}  // namespace

TEST_F(ProjectsServiceTest, ListRequestAndProjectRecords) {
    // A record without a text id is dropped whole, so the second and third vanish and two remain.
    // Elsewhere a bad member costs only its own field: in p2 the number 3 empties the bundle list,
    // "owner" is no known role, and true is no count.
    routes->setProjects(boost::json::parse(R"([
        {"id": "p1", "user": "u1", "type": "ios", "baseline": "@2x", "name": "Shop", "bundlesCount": 7,
         "bundlesUpdatedAt": "2021-03-16T02:00:00.000Z", "bundles": ["b1", "b2"], "updatedAt": "2021-01-01T00:00:00.000Z",
         "role": "archive", "company": {"name": "ACME"}, "brandbook": "bb1"},
        {"id": 42, "type": "ios", "name": "numeric id"},
        "not an object",
        {"id": "p2", "type": "ios", "bundles": ["b1", 3], "role": "owner", "bundlesCount": true}
    ])")
                            .as_array());

    ProjectsOutcome outcome;
    receive(outcome, address + "&type=ios");
    auto sent = service.requests().back();
    // The service adds the last two query members itself; the test passed only the limit and the
    // type.
    EXPECT_EQ(sent.target, "/api/projects?limit=999&type=ios&populate=company&select=-data");
    EXPECT_EQ(sent.restFields(), (std::vector<std::pair<std::string, std::string>>{
                          {"User-Agent", "OrveltXcodePlugin/2.1 (Mac OS 10.15.7; 305)"},
                          {"content-type", "application/json"},
                          {"Accept-Charset", "UTF-8"},
                          {"Authorization", "Bearer t0k"}}));
    auto task = projectsService.dataTask.get();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->originalRequest().timeoutInterval(), 30);
    // The request goes past any URL cache, so the list comes from the server. The copy for offline
    // use is the service's own file.
    EXPECT_EQ(task->originalRequest().cachePolicy(),
              plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData);

    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.onMain) << "a good list is handed over on the session's queue";
    ASSERT_TRUE(outcome.projects);
    auto projects = outcome.projects->array();
    ASSERT_EQ(projects.size(), 2u);
    const auto& p1 = *projects[0];
    EXPECT_EQ(p1.id, "p1");
    // The JSON number is kept as text.
    EXPECT_EQ(p1.bundlesCount.get(), "7");
    EXPECT_EQ(p1.bundles.get(), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(p1.role.get(), MireloProjectRole::Archive);
    EXPECT_EQ(p1.companyName.get(), "ACME");
    EXPECT_EQ(p1._brandbook.get(), "bb1");
    // Two dates are in play: this one is updatedAt, unchanged as text, while the info line shows
    // bundlesUpdatedAt.
    EXPECT_EQ(p1.originalDate.get(), "2021-01-01T00:00:00.000Z");
    EXPECT_EQ(p1.info(), "iOS@2x \u2022 7 designs \u2022 03/15/21");
    // The instant does not depend on the zone: this is 02:00 UTC on 16 March, though the info line
    // shows the 15th.
    EXPECT_EQ(p1.bundlesUpdatedAtDate.get(), plat::Date{1615860000});
    const auto& p2 = *projects[1];
    // A count that cannot be read becomes this text instead of staying empty.
    EXPECT_EQ(p2.bundlesCount.get(), "N/A");
    EXPECT_FALSE(p2.bundles.get());
    EXPECT_FALSE(p2.role.get());
    EXPECT_EQ(p2.prettyDate.get(), "N/A");

    // The cache file holds the reply; it reads back with the service gone.
    service.stop();
    auto cached = ProjectsService::loadCachedProjects();
    ASSERT_TRUE(cached);
    // The bad records are dropped again when the file is read, so the cached list has two items as
    // well.
    ASSERT_EQ(cached->array().size(), 2u);
    EXPECT_EQ(cached->array()[1]->id, "p2");
}

TEST_F(ProjectsServiceTest, StatusWithoutDataIsAnEmptyListAndIsCached) {
    // Planted so that its disappearance can be seen once the reply has been cached.
    OrveltUserDefaults::standard().set(plat::Value(plat::Array{"x"}), kSyncProjectIdsKey);
    const std::string body = R"({"status":"ok","other":[1, 2]})";
    answerList(200, "application/json", body);
    // The list is cleared only when the folder is newly created, so it must not exist yet.
    ASSERT_FALSE(plat::fs::exists(designCacheFolder()));

    ProjectsOutcome outcome;
    receive(outcome, address);
    ASSERT_TRUE(outcome.projects);
    EXPECT_TRUE(outcome.projects->array().empty());
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(OrveltUserDefaults::standard().valueForKey(kSyncProjectIdsKey))
        << "a new cache folder starts unsynced";

    std::string file = ProjectsService::cacheFilePath();
    // The process id keeps test runs that share the temporary folder from using the same file.
    std::string expected = plat::fs::temporaryFolder() + "/projects-reply-" + std::to_string(::getpid());
    ASSERT_TRUE(plat::fs::writeAtomically(expected, body));
    // Exit status 0 means the files match byte for byte. The reply is stored as received: writing
    // the parsed JSON out again would lose the space in [1, 2].
    auto cmp = plat::runProcess("/usr/bin/cmp", {file, expected});
    plat::fs::removeItem(expected);
    ASSERT_TRUE(cmp);
    EXPECT_EQ(cmp->exitStatus, 0) << cmp->output;
    // Only the file's owner may read or write the cached reply.
    auto mode = plat::runProcess("/usr/bin/stat", {"-c", "%a", file});
    EXPECT_EQ(mode->output, "600\n");

    service.stop();
    // The same body is treated in two ways: as a live reply it is an empty list, read from the
    // cache it is no list at all.
    EXPECT_FALSE(ProjectsService::loadCachedProjects()) << "no \"data\" array in the cached reply";
}

TEST_F(ProjectsServiceTest, ACacheFileThatCannotBeReadIsNeverReplaced) {
    // Over the read cap: a sparse file, so nothing is written to disk.
    answerList(200, "application/json", R"({"status":"ok","data":[]})");
    // Made beforehand, since the planted file needs its folder before the service has had a chance
    // to create it.
    plat::fs::createDirectory(designCacheFolder(), true);
    const std::string file = ProjectsService::cacheFilePath();
    ASSERT_TRUE(plat::fs::writeAtomically(file, std::string_view("{}")));
    // Stretches the two-byte file to 65 MiB, which is 68157440 bytes.
    ASSERT_EQ(::truncate(file.c_str(), 65 * 1024 * 1024), 0);

    ProjectsOutcome outcome;
    receive(outcome, address);
    ASSERT_TRUE(outcome.projects) << "the reply itself is good";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The reply is only a few dozen bytes, so an unchanged size shows it was not written over the
    // file.
    EXPECT_EQ(st.st_size, 65 * 1024 * 1024) << "the unreadable file stays as it was";
    EXPECT_FALSE(ProjectsService::loadCachedProjects());
}

TEST_F(ProjectsServiceTest, RepliesThatAreNoList) {
    // A wrong type or HTTP status is an "Account Error" and arrives on the main thread. A reply
    // that passes those but whose body has no status member, is null or is empty is a "Data Error"
    // on the session's queue. The mixed-case type in the first case is still accepted as JSON.
    struct Case {
        int status;
        std::string type;
        std::string body;
        std::optional<plat::Error> error;  // none: a list
        bool onMain;
    } cases[] = {
        {200, "APPLICATION/JSON; charset=utf-8", R"({"status":200,"data":[]})", std::nullopt, false},
        {200, "text/html", "<html></html>", plat::Error{"Account Error", 0, "Invalid email or password", {}},
         true},
        {500, "application/json", R"({"status":500})",
         plat::Error{"Account Error", 0, "internal server error", {}}, true},
        {200, "application/json", "null", plat::Error{"Data Error", 0, "Unrecognized network problem", {}},
         false},
        {200, "application/json", R"({"data":[]})",
         plat::Error{"Data Error", 0, "Unrecognized network problem", {}}, false},
        {200, "application/json", "", plat::Error{"Data Error", 0, "Unrecognized network problem", {}},
         false},
    };
    for (const auto& c : cases) {
        answerList(c.status, c.type, c.body);
        ProjectsOutcome outcome;
        receive(outcome, address);
        EXPECT_EQ(outcome.error, c.error) << c.type << " " << c.body;
        // A call hands over either a list or an error, not both.
        EXPECT_EQ(bool(outcome.projects), !c.error);
        EXPECT_EQ(outcome.onMain, c.onMain) << c.body;
    }
    // The first case wrote the file, and the five failures after it left it untouched.
    EXPECT_EQ(plat::fs::readText(ProjectsService::cacheFilePath()), cases[0].body) << "only a list is cached";
}

TEST_F(ProjectsServiceTest, UnauthorizedOnlyNotifies) {
    plat::NotificationCenter::Recorder recorder;
    ProjectsOutcome list, invite;
    // Without an account the service turns the request away. Neither completion runs; each call
    // posts one notice instead, hence the two awaited below.
    projectsService.receiveProjects(address, nullptr, list.listCompletion());
    projectsService.applyInviteProject(*ServiceAddress::restAddress("/invites/project/apply"),
                                       ApplyInviteProjectRequest("inv"), nullptr, invite.inviteCompletion());
    ASSERT_TRUE(pumpUntil([&] { return recorder.count(kDidPerformUnauthorizedRequestNotification) == 2; }));
    EXPECT_TRUE(recorder.named(kDidPerformUnauthorizedRequestNotification)[0].onMainThread);
    // Gives a completion still waiting on the main queue a chance to run, so that the zero below
    // can be relied on.
    plat::RunLoop::drain();
    EXPECT_EQ(list.callCount() + invite.callCount(), 0);
}

TEST_F(ProjectsServiceTest, Invitation) {
    routes->addInvitation("inv1", "p7");
    std::string apply = *ServiceAddress::restAddress("/invites/project/apply");
    ProjectsOutcome accepted;
    projectsService.applyInviteProject(apply, ApplyInviteProjectRequest("inv1"), account,
                                       accepted.inviteCompletion());
    ASSERT_TRUE(pumpUntil([&] { return accepted.callCount() > 0; }));
    auto sent = service.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, R"({"token":"inv1"})");
    EXPECT_EQ(sent.header("Authorization"), "Bearer t0k");
    EXPECT_TRUE(accepted.onMain);
    EXPECT_FALSE(accepted.error);
    ASSERT_TRUE(accepted.data);
    // The data is the raw reply, so finding the project id in it is left to the caller.
    EXPECT_EQ(boost::json::parse(text(*accepted.data)).at("data").at("project"), "p7");

    // The handlers set no HTTP status, so the verdict comes from the body. Status 200 hands over
    // the body, another number means the project could not be added, and a missing status or a
    // body that is not JSON is an "Account Error".
    struct Case {
        std::string type, body;
        std::optional<plat::Error> error;
    } cases[] = {
        {"application/json", R"({"status":200,"data":{"project":"p8"}})", std::nullopt},
        {"application/json", R"({"status":201})", plat::Error{"Can't to add project", 0, "", {}}},
        {"application/json", "not json", plat::Error{"Account Error", 0, "", {}}},
        {"application/json", R"({"data":{}})", plat::Error{"Account Error", 0, "", {}}},
    };
    for (const auto& c : cases) {
        // The route is replaced for each case. The handler outlives the loop round, so it holds
        // its own copy of the case.
        service.route("POST", "/api/invites/project/apply",
                      [c](const httplib::Request&, httplib::Response& res) {
                          res.set_content(c.body, c.type.c_str());
                      });
        ProjectsOutcome outcome;
        projectsService.applyInviteProject(apply, ApplyInviteProjectRequest("x"), account,
                                           outcome.inviteCompletion());
        ASSERT_TRUE(pumpUntil([&] { return outcome.callCount() > 0; }));
        EXPECT_TRUE(outcome.onMain);
        EXPECT_EQ(outcome.error, c.error) << c.body;
        EXPECT_EQ(outcome.data ? text(*outcome.data) : "", c.error ? "" : c.body) << "the body's bytes";
    }

    service.stop();
    ProjectsOutcome unreachable;
    projectsService.applyInviteProject(apply, ApplyInviteProjectRequest("x"), account,
                                       unreachable.inviteCompletion());
    ASSERT_TRUE(pumpUntil([&] { return unreachable.callCount() > 0; }));
    EXPECT_TRUE(unreachable.onMain);
    ASSERT_TRUE(unreachable.error);
    // A failed connection is passed on with the URL error's own domain and not rewritten as an
    // "Account Error".
    EXPECT_EQ(unreachable.error->domain, plat::URLError::kDomain);
    // These extra rounds would bring out a second completion for the same call.
    for (int i = 0; i < 20; ++i) plat::RunLoop::drain();
    EXPECT_EQ(unreachable.callCount(), 1);
}

// Callers that want no answer pass an empty completion: every path still ends quietly, on the
// session's thread as on the main one.
TEST_F(ProjectsServiceTest, EmptyCompletionsAreAllowed) {
    std::string apply = *ServiceAddress::restAddress("/invites/project/apply");
    projectsService.receiveProjects(address, account, {});  // a list, handed over on the session's queue
    // With an empty completion there is nothing to wait for, so the appearance of the cache file
    // stands for the end of the first call.
    ASSERT_TRUE(pumpUntil([&] { return plat::fs::exists(ProjectsService::cacheFilePath()); }));
    answerList(200, "application/json", "null");  // "Data Error", on the session's queue
    projectsService.receiveProjects(address, account, {});
    answerList(500, "application/json", "{}");  // on the main queue
    projectsService.receiveProjects(address, account, {});
    // The line break makes the address invalid, so this call ends without sending anything.
    projectsService.receiveProjects("not an address\n", account, {});
    projectsService.applyInviteProject(apply, ApplyInviteProjectRequest("x"), account, {});
    // Five calls were made, but the one with the bad address never left, so four requests are
    // expected.
    ASSERT_TRUE(service.waitForRequests(4, 10));

    // Answers that come after the ones above on the same queues.
    ProjectsOutcome list, invite;
    projectsService.receiveProjects(address, account, list.listCompletion());
    projectsService.applyInviteProject(apply, ApplyInviteProjectRequest("x"), account, invite.inviteCompletion());
    // The list route still answers 500 here. Only the calls are counted, since an error completes
    // a call just as a list does.
    ASSERT_TRUE(pumpUntil([&] { return list.callCount() == 1 && invite.callCount() == 1; }));
    plat::RunLoop::drain();
}
