#include <gtest/gtest.h>

#include "testing/TestSupport.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "cache/ProjectMembersRequest.h"
#include "dispatch/Dispatch.h"
#include "foundation/Notification.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "testing/service/BundleRoutes.h"

using namespace mirelo;
using orvtest::CannedReply;
using namespace std::chrono_literals;

namespace {

// The callback sets all results under the mutex that count() takes, so once count() returns 1,
// users and error are in place.
struct Outcome {
    std::mutex mutex;
    int calls = 0;
    std::optional<std::vector<ProjectUserPtr>> users;
    std::optional<plat::Error> error;
    int count() {
        std::lock_guard lock(mutex);
        return calls;
    }
    ProjectUsersCallback callback() {
        // Keeps a bare pointer to this Outcome, which therefore has to outlive the request.
        return [this](auto u, auto e) {
            std::lock_guard lock(mutex);
            ++calls;
            users = std::move(u);
            error = std::move(e);
        };
    }
};

using orvtest::pumpUntil;

}  // namespace

TEST(ProjectMembers, RepliesAreJudgedAndMembersMade) {
    orvtest::StandInService service;
    auto routes = orvtest::BundleRoutes::install(service);
    routes->acceptAccessToken("t0k");
    ASSERT_TRUE(service.start());
    ServiceAddress::setInUse(service.baseURL());
    auto account = std::make_shared<Account>("t0k", std::nullopt, std::nullopt, "Bearer");

    // An empty error with calledBack true means success with exactly these emails. In the first
    // case b@x is dropped for having no profile, while the empty profile of c@x is enough. An
    // empty list is a success, but a list of {} and "x", or a status given as the string "200", is
    // a JSON error.
    struct Case {
        CannedReply reply;
        std::optional<MireloBundlesServiceError> error;
        std::vector<std::string> emails;
        bool calledBack = true;
    } cases[] = {
        {{200, R"({"status":200,"data":[{"email":"a@x","profile":{"name":"A"}},{"email":"b@x"},)"
               R"({"email":"c@x","profile":{}}]})"},
         std::nullopt,
         {"a@x", "c@x"}},
        {{200, R"({"status":200,"data":[]})"}, std::nullopt, {}},
        {{200, R"({"status":"200","data":[]})"}, MireloBundlesServiceError::jsonError, {}},
        {{200, R"({"status":200,"data":[{},"x"]})"}, MireloBundlesServiceError::jsonError, {}},
        {{200, R"({"status":200,"data":[]})", "text/plain"},
         MireloBundlesServiceError::httpResponseError,
         {}},
        {{500, R"({"status":500})"}, MireloBundlesServiceError::httpResponseError, {}},
        {{401, R"({"status":401})"}, std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.body);
        routes->setReply("members", "a b/c", c.reply);
        plat::NotificationCenter::Recorder notices;
        Outcome out;
        // The service's request list grows over the cases, so the count before the call is the
        // index of this case's request.
        std::size_t before = service.requestCount();
        receiveProjectUsers("a b/c", account, nullptr, out.callback());
        if (!c.calledBack) {
            ASSERT_TRUE(
                pumpUntil([&] { return notices.count(kDidPerformUnauthorizedRequestNotification) > 0; }));
            // Gives a wrongly queued callback the chance to run, so that the count of 0 means
            // something.
            plat::RunLoop::drain();
            EXPECT_EQ(out.count(), 0);
            ASSERT_EQ(notices.count(kDidPerformUnauthorizedRequestNotification), 1u);
            EXPECT_TRUE(notices.named(kDidPerformUnauthorizedRequestNotification)[0].onMainThread);
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return out.count() == 1; }));
        // The id arrives as one encoded path segment.
        auto sent = service.requests().at(before);
        EXPECT_EQ(sent.target, "/api/projects/a%20b%2Fc/users");
        EXPECT_EQ(sent.header("Authorization"), "Bearer t0k");
        if (c.error) {
            EXPECT_EQ(out.error, toError(*c.error));
            EXPECT_FALSE(out.users);
            continue;
        }
        ASSERT_TRUE(out.users);
        std::vector<std::string> emails;
        for (const auto& u : *out.users) emails.push_back(u->email);
        EXPECT_EQ(emails, c.emails);
    }

    // The failure is read right after the call without pumping, so the error has to arrive before
    // receiveProjectUsers returns. The users callback is null, which leaves the failure closure as
    // the only way to report.
    std::vector<plat::Error> failures;
    std::size_t sent = service.requestCount();
    receiveProjectUsers(
        "p", nullptr, [&](const plat::Error& e) { failures.push_back(e); }, nullptr);
    EXPECT_EQ(failures, std::vector<plat::Error>{toError(MireloBundlesServiceError::authError)});
    EXPECT_EQ(service.requestCount(), sent);
}
