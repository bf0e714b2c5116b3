#include <gtest/gtest.h>

#include "testing/TestSupport.h"
#include <unicode/timezone.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <mutex>
#include <thread>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "model/DesignFile.h"
#include "service/ListCap.h"
#include "service/MireloBundlesService.h"
#include "service/ProjectsService.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "service/UserAgent.h"
#include "testing/service/BundleRoutes.h"
#include "testing/service/StandInService.h"

using namespace mirelo;
using orvtest::CannedReply;
using orvtest::StandInService;
using namespace std::chrono_literals;

namespace {

// What one callback received, and where.
template <class Result>
struct BundleOutcome {
    // Callbacks may arrive on a background queue while the test thread polls count(), so both
    // sides lock. The other fields are read without the lock, which holds only because tests read
    // them after count() has shown that the callback ran.
    std::mutex mutex;
    int calls = 0;
    bool onMain = false;
    Result result{};
    std::optional<plat::Error> error;

    // The counter and the payload change under one lock, so a poll that sees calls == 1 also sees
    // the result and error stored with it. A second callback overwrites the first payload but
    // still shows up in the count.
    void take(Result r, std::optional<plat::Error> e) {
        std::lock_guard lock(mutex);
        ++calls;
        onMain = plat::isMainThread();
        result = std::move(r);
        error = std::move(e);
    }
    int count() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

using orvtest::pumpUntil;

std::string text(const plat::Data& d) { return std::string(d.begin(), d.end()); }

// Plain copy of an item's fields, so that expectations can compare values directly. view() fills
// it by position, so the order of members here must match the order of the getters there.
struct ItemView {
    std::optional<std::string> id, bundle, name, version, printVersion, date, prettyDate, status, projectId;
    std::string artboardId;
    std::optional<ORVPlatrofmType> type;
    std::int64_t naturalIndex;
};
ItemView view(const MireloBundleItem& item) {
    return {item.id.get(),           item.bundle.get(),     item.name.get(),       item.version.get(),
            item.printVersion.get(), item.date.get(),       item.prettyDate.get(), item.status.get(),
            item.projectId.get(),    item.artboardId.get(), item.type.get(),       item.naturalIndex.load()};
}

// Turns a null collection and a collection without an array into an empty list. Size 0 therefore
// does not tell the two apart; tests that care also check the pointer or the error.
std::vector<MireloBundleItemPtr> items(const MireloBundleCollectionPtr& c) {
    return c ? c->array().value_or(std::vector<MireloBundleItemPtr>{}) : std::vector<MireloBundleItemPtr>{};
}

class BundlesServiceTest : public ::testing::Test {
protected:
    // The order matters: routes and the accepted token are in place before the server starts, and
    // baseURL() is read only after start. The cache folder is created here because several tests
    // write files straight into it.
    void SetUp() override {
        plat::ProcessInfo::setOperatingSystemVersion(plat::OperatingSystemVersion{10, 15, 7});
        UserAgent::setEnvironment({});
        routes = orvtest::BundleRoutes::install(service);
        routes->acceptAccessToken("t0k");
        ASSERT_TRUE(service.start());
        ServiceAddress::setInUse(service.baseURL());
        ASSERT_TRUE(plat::fs::createDirectory(designCacheFolder(), true));
    }
    // Undoes the process-wide overrides and deletes the cache folder, so a listing cached by one
    // test cannot satisfy the next. The service address is not reset; each SetUp sets it again.
    void TearDown() override {
        UserAgent::setEnvironment({});
        plat::ProcessInfo::setOperatingSystemVersion(std::nullopt);
        plat::fs::removeItem(designCacheFolder());
    }

    // Sets the reply for one route and id. A later call for the same pair replaces the earlier
    // reply, which the table-driven tests rely on. Routes without an id, such as "last", use an
    // empty string.
    void serve(const std::string& kind, const std::string& id, std::string body, int status = 200,
               std::string type = "application/json; charset=utf-8") {
        routes->setReply(kind, id, CannedReply{status, std::move(body), std::move(type)});
    }

    StandInService service;
    std::shared_ptr<orvtest::BundleRoutes> routes;
    std::shared_ptr<Account> account = std::make_shared<Account>("t0k", "r", 3600, "Bearer");
};

// Only the first object has a text id. The second has none and the third has the number 7, so one
// entry out of three is expected to be listed.
const char* kThreeObjects = R"({"status":200,"data":[)"
                            R"({"id":"b1","version":3,"type":"web"},)"
                            R"({"name":"no id","version":"x"},)"
                            R"({"id":7,"version":4}]})";

}  // namespace

// Follows one successful load from the request line to the decoded item and the cache file. The
// listed item has no status, so loadBundles does not filter on "ready" the way receiveBundles
// does.
TEST_F(BundlesServiceTest, LoadBundlesListsEveryIdAndCachesTheBytesAsServed) {
    serve("listing", "P1", kThreeObjects);
    BundleOutcome<std::pair<std::optional<std::string>, MireloBundleCollectionPtr>> out;
    loadBundles("P1", account, [&](auto pid, auto c, auto e) { out.take({pid, c}, e); });
    ASSERT_TRUE(pumpUntil([&] { return out.count() == 1; }));

    EXPECT_FALSE(out.error);
    EXPECT_FALSE(out.onMain) << "decoded replies come on the session's queue";
    EXPECT_EQ(out.result.first, "P1");
    auto list = items(out.result.second);
    ASSERT_EQ(list.size(), 1u);
    auto v = view(*list[0]);
    EXPECT_EQ(v.id, "b1");
    // The served object has no "bundle" key, so the item's bundle falls back to its id.
    EXPECT_EQ(v.bundle, "b1");
    // The JSON holds the number 3; the item stores it as text, and printVersion gets the same
    // text.
    EXPECT_EQ(v.version, "3");
    EXPECT_EQ(v.printVersion, "3");
    EXPECT_EQ(v.type, ORVPlatrofmType::web);
    // Without an "updatedAt" value there is nothing to format, so the placeholder text appears
    // while date itself stays empty.
    EXPECT_EQ(v.prettyDate, "N/A");
    EXPECT_EQ(v.artboardId, "");
    EXPECT_FALSE(v.name || v.date || v.status || list[0]->token.get() || list[0]->blobUrlPrefix.get());

    auto sent = service.requests().at(0);
    EXPECT_EQ(sent.target, "/api/bundles?project=P1&limit=999");
    EXPECT_EQ(sent.header("Authorization"), "Bearer t0k");

    // The cache holds the bytes as they came, owner-only; `cmp` is the judge.
    auto cached = cachedBundleListPath("P1");
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, designCacheFolder() + "/GetBundlesResponseP1.json");
    std::string served = plat::fs::temporaryFolder() + "/served-listing.json";
    ASSERT_TRUE(plat::fs::writeAtomically(served, std::string_view(kThreeObjects)));
    // cmp exits with 0 only when both files are byte for byte equal, so a cache that had been
    // parsed and written out again would fail even if its JSON meant the same.
    auto same = plat::runProcess("cmp", {served, *cached});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->exitStatus, 0) << same->output;
    // Masking with perms::all drops the set-id and sticky bits, leaving the nine permission bits
    // to compare with 0600.
    EXPECT_EQ(std::filesystem::status(*cached).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    plat::fs::removeItem(served);
}

// Each row states the error domain, the thread and whether the cache file was replaced. Replies
// refused by HTTP status or content type come back on main and leave the cache alone. A reply with
// an acceptable status and type is cached even if its JSON then yields an error or no items, and
// its callback comes off main.
TEST_F(BundlesServiceTest, LoadBundlesFailures) {
    std::string cached = *cachedBundleListPath("P1");
    ASSERT_TRUE(plat::fs::writeAtomically(cached, std::string_view("earlier")));
    struct Case {
        const char* name;
        CannedReply reply;
        std::optional<std::string> domain;  // none: no callback
        std::string description;
        bool onMain;
        bool cacheWritten;
        std::size_t items;
    } cases[] = {
        {"500", {500, R"({"status":500})"}, "Account Error", "internal server error", true, false, 0},
        {"html", {200, "<html/>", "text/html"}, "Account Error", "Invalid email or password", true, false, 0},
        {"no status", {200, R"({"data":[]})"}, "Account Error", "", false, true, 0},
        {"data is text", {200, R"({"status":"x","data":"y"})"}, std::nullopt, "", false, true, 0},
        {"401", {401, R"({"status":401})"}, std::nullopt, "", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten on each pass because the "no status" and "data is text" rows replace the file.
        // Without this, the row after them would compare against the wrong starting content.
        ASSERT_TRUE(plat::fs::writeAtomically(cached, std::string_view("earlier")));
        routes->setReply("listing", "P1", c.reply);
        // The recorder must exist before the request is sent, or the notification could be posted
        // before anyone counts it. A new one per pass keeps rows from adding to each other's
        // counts.
        plat::NotificationCenter::Recorder notices;
        BundleOutcome<MireloBundleCollectionPtr> out;
        bool is401 = c.reply.status == 401;
        loadBundles("P1", account, [&](auto, auto col, auto e) { out.take(col, e); });
        if (is401) {
            // A 401 makes no callback, so the notification is the only event that can be waited
            // for.
            ASSERT_TRUE(
                pumpUntil([&] { return notices.count(kDidPerformUnauthorizedRequestNotification) > 0; }));
            // Runs work already queued on main, so a stray callback or a second notification would
            // be counted before the checks below.
            plat::RunLoop::drain();
            EXPECT_EQ(out.count(), 0);
            ASSERT_EQ(notices.count(kDidPerformUnauthorizedRequestNotification), 1u);
            EXPECT_TRUE(notices.named(kDidPerformUnauthorizedRequestNotification)[0].onMainThread);
        } else {
            ASSERT_TRUE(pumpUntil([&] { return out.count() == 1; }));
            EXPECT_EQ(out.onMain, c.onMain);
            if (c.domain) {
                ASSERT_TRUE(out.error);
                EXPECT_EQ(out.error->domain, *c.domain);
                EXPECT_EQ(out.error->code, 0);
                EXPECT_EQ(out.error->localizedDescription(), c.description);
                EXPECT_FALSE(out.result);
            } else {
                EXPECT_FALSE(out.error);
                EXPECT_EQ(items(out.result).size(), c.items);
            }
        }
        // The cached text differs from "earlier" exactly when the row says the cache was written,
        // so one comparison covers both outcomes.
        EXPECT_EQ(*plat::fs::readText(cached) != "earlier", c.cacheWritten);
    }

    // No project id: at once, on the calling thread.
    BundleOutcome<MireloBundleCollectionPtr> none;
    loadBundles(std::nullopt, account, [&](auto pid, auto col, auto e) {
        EXPECT_FALSE(pid);
        none.take(col, e);
    });
    // No run loop is pumped between the call and this check, so a count of 1 proves that the
    // callback ran inside loadBundles.
    ASSERT_EQ(none.count(), 1);
    EXPECT_EQ(none.error->domain, "Incorrect bundle request url");
    EXPECT_EQ(none.error->code, -1212);
    EXPECT_TRUE(none.onMain);

    // Nothing listening: one callback, on main, with the transport's error.
    service.stop();
    BundleOutcome<MireloBundleCollectionPtr> refused;
    loadBundles("P1", account, [&](auto, auto col, auto e) { refused.take(col, e); });
    ASSERT_TRUE(pumpUntil([&] { return refused.count() == 1; }));
    // The wait ends at the first callback; draining gives a wrongly queued second one the chance
    // to raise the count above 1.
    plat::RunLoop::drain();
    EXPECT_EQ(refused.count(), 1);
    EXPECT_TRUE(refused.onMain);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain, "NSURLErrorDomain");
    EXPECT_FALSE(refused.result);
}

TEST_F(BundlesServiceTest, ReceiveBundlesKeepsReadyOnesAndCachesOnlyUnderSafeNames) {
    // Object "b" is a draft and is dropped, so "a" and "c" remain. The outer status of 500 does
    // not make receiveBundles fail, since the HTTP status is 200.
    std::string listing = R"({"status":500,"data":[{"id":"a","status":"ready","project":"a b/c"},)"
                          R"({"id":"b","status":"draft"},{"id":"c","status":"ready","bundle":"B"}]})";
    serve("listing", "a b/c", listing);
    // Same bytes as the other two replies but sent as text/html, so the content type alone
    // explains the Data Error and the absent cache file.
    serve("listing", "P2", listing, 200, "text/html");
    serve("listing", "P3", listing);

    BundleOutcome<MireloBundleCollectionPtr> encoded, html, plain;
    receiveBundles("a b/c", *account, plat::URLSession::shared(),
                   [&](auto c, auto e) { encoded.take(c, e); });
    receiveBundles("P2", *account, plat::URLSession::shared(), [&](auto c, auto e) { html.take(c, e); });
    receiveBundles("P3", *account, plat::URLSession::shared(), [&](auto c, auto e) { plain.take(c, e); });
    ASSERT_TRUE(pumpUntil([&] { return encoded.count() + html.count() + plain.count() == 3; }));

    // The id travels as one encoded value; a name with "/" makes no cache file.
    bool sawEncoded = false;
    // Three requests are in flight together and may be recorded in any order, so the target is
    // searched for instead of read from a fixed position.
    for (const auto& r : service.requests())
        sawEncoded |= r.target == "/api/bundles?project=a%20b%2Fc&limit=999";
    EXPECT_TRUE(sawEncoded);
    EXPECT_FALSE(encoded.error);
    EXPECT_EQ(items(encoded.result).size(), 2u);
    EXPECT_FALSE(cachedBundleListPath("a b/c"));
    EXPECT_FALSE(loadCachedBundles("a b/c"));

    ASSERT_TRUE(html.error);
    EXPECT_EQ(html.error->domain, "Data Error");
    EXPECT_FALSE(plat::fs::exists(*cachedBundleListPath("P2")));

    // Offline, the cached listing reads back the same way.
    service.stop();
    // The live result and the one read from disk go through the same checks. With the server
    // stopped, the second can only come from the cache file. The item's projectId comes from the
    // "project" key, not from the id that was asked for.
    for (const auto& c : {plain.result, loadCachedBundles("P3")}) {
        auto list = items(c);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]->id.get(), "a");
        EXPECT_EQ(list[0]->projectId.get(), "a b/c");
        EXPECT_EQ(list[1]->bundle.get(), "B");
    }
    EXPECT_FALSE(loadCachedBundles("P4"));
    // A listing larger than any reply is not read at all, though it would parse.
    std::string large = "{\"data\":[]}";
    // Trailing spaces are legal after a JSON document, so the text stays parseable at 64 MiB plus
    // one byte (67,108,865 bytes). Only its size can be the reason for refusing it.
    large.resize((std::size_t(64) << 20) + 1, ' ');
    ASSERT_TRUE(plat::fs::writeAtomically(*cachedBundleListPath("P5"), large));
    EXPECT_FALSE(loadCachedBundles("P5"));
}

// Fixes both the clock and the time zone, because prettyDate depends on the current moment and on
// the local calendar day.
TEST(DecodeBundles, ReadyElementsInOrderWithTheirDefaults) {
    plat::ManualClock::Scope clock;
    // Against this moment, 22:12:50 is 30 seconds old and gives "just now", while 22:13:20 on the
    // previous day is exactly 24 hours old and gives a calendar date.
    clock->setNow(1'700'000'000.0);  // 2023-11-14T22:13:20Z
    // createDefault() hands over a zone the caller owns, and adoptDefault() takes ownership of
    // what it is given. The saved zone is therefore given back once below and must not be deleted.
    auto* zone = icu::TimeZone::createDefault();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));

    auto array = boost::json::parse(R"([
        {"id":"only","status":"ready"},
        {"id":"draft","status":"draft"},
        {"id":"none"},
        {"id":5,"status":"ready","version":3,"type":"android","updatedAt":"2023-11-14T22:12:50.000Z"},
        {"id":"day","status":"ready","type":"iOS","artboardId":"art","updatedAt":"2023-11-13T22:13:20.000Z"},
        "not an object"
    ])")
                     .as_array();
    auto list = items(decodeBundles(array));
    // Restored before the assertions, because a failing ASSERT returns from the test and would
    // leave the New York zone in force for later tests.
    icu::TimeZone::adoptDefault(zone);

    // The draft, the object without a status and the bare string are skipped; the other three keep
    // their input order.
    ASSERT_EQ(list.size(), 3u);
    auto only = view(*list[0]);
    EXPECT_EQ(only.id, "only");
    EXPECT_EQ(only.bundle, "only");
    EXPECT_EQ(only.version, "0");
    EXPECT_EQ(only.printVersion, "0");
    EXPECT_EQ(only.artboardId, "");
    EXPECT_EQ(only.prettyDate, "N/A");
    // An item decoded without a position gets the largest 64-bit value, not 0.
    EXPECT_EQ(only.naturalIndex, 9223372036854775807LL);

    auto numbered = view(*list[1]);
    // The numeric id 5 is not turned into text, yet the element stays because its status is
    // "ready". The loadBundles listing, in contrast, drops an object whose id is a number.
    EXPECT_FALSE(numbered.id);
    EXPECT_EQ(numbered.version, "3");
    EXPECT_EQ(numbered.type, ORVPlatrofmType::android);
    EXPECT_EQ(numbered.prettyDate, "just now");
    EXPECT_EQ(numbered.date, "2023-11-14T22:12:50.000Z");

    auto day = view(*list[2]);
    // "iOS" with capitals matches no known type and leaves the field empty, while the lower-case
    // "android" above is recognised.
    EXPECT_FALSE(day.type);
    EXPECT_EQ(day.artboardId, "art");
    // 22:13:20 UTC is 17:13:20 in New York on the same day, hence 11/13. A zone two or more hours
    // east of UTC would show 11/14, which is why the test pins the zone.
    EXPECT_EQ(day.prettyDate, "11/13/23");
    EXPECT_EQ(list[2]->originalDate.get(), "2023-11-13T22:13:20.000Z");
}

// Covers how loosely typed JSON becomes an integer. Fractions are dropped (3.9 gives 3), booleans
// give 1 or 0, and text counts only if all of it is a number, so "12" gives 12 but "1a" gives 0.
// Values above the 64-bit range, such as 1e300 or 2^64 - 1, stop at INT64_MAX.
TEST(IntegerReading, NumbersTextsAndTheRest) {
    struct Case {
        const char* json;
        std::int64_t value;
    } cases[] = {{"3", 3},
                 {"3.9", 3},
                 {"-2", -2},
                 {"true", 1},
                 {"false", 0},
                 {"\"12\"", 12},
                 {"\"1a\"", 0},
                 {"null", 0},
                 {"[]", 0},
                 {"1e300", INT64_MAX},
                 {"18446744073709551615", INT64_MAX}};
    for (const auto& c : cases) {
        auto v = boost::json::parse(c.json);
        EXPECT_EQ(integerReading(&v), c.value) << c.json;
    }
    // A null pointer reads as 0, the same as a JSON null, so a caller can pass the result of a key
    // lookup without checking it first.
    EXPECT_EQ(integerReading(nullptr), 0);
}

TEST_F(BundlesServiceTest, VersionsAndLastVersion) {
    serve("versions", "b 1",
          R"({"data":[{"id":"v2","status":"ready","version":2},{"id":"v1","status":"failed"}]})");
    serve("last", "",
          R"({"status":200,"data":{"version":"2.2","files":{"default":{"name":"OrveltXcode8.dmg",)"
          R"("blobUrlPrefix":"https://cdn.example/releases/2.2/"}}}})");
    BundleOutcome<MireloBundleCollectionPtr> versions;
    BundleOutcome<std::optional<MireloVersion>> last;
    receiveBundleVersions("b 1", *account, plat::URLSession::shared(),
                          [&](auto c, auto e) { versions.take(c, e); });
    // Takes no account, which is why the request check below expects no Authorization header on
    // this path.
    receiveLastVersion([&](auto v, auto e) { last.take(v, e); });
    ASSERT_TRUE(pumpUntil([&] { return versions.count() == 1 && last.count() == 1; }));

    auto list = items(versions.result);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->version.get(), "2");
    ASSERT_TRUE(last.result);
    EXPECT_EQ(last.result->version, "2.2");
    EXPECT_EQ(last.result->type, "");
    EXPECT_EQ(last.result->notes, "");
    ASSERT_TRUE(last.result->url);
    // The download address is the blobUrlPrefix joined with the file's name; both come from
    // files.default in this reply.
    EXPECT_EQ(last.result->url->absoluteString(), "https://cdn.example/releases/2.2/OrveltXcode8.dmg");
    for (const auto& r : service.requests()) {
        if (r.path == "/api/versions/last")
            EXPECT_EQ(r.headerCount("Authorization"), 0u);
        else
            EXPECT_EQ(r.target, "/api/bundles/b%201/versions?limit=999");
    }

    // A missing file name gives a version without an address, not an error; so does empty data. In
    // the second row the prefix sits on data itself, and the name is resolved against it as a
    // relative reference: "../y.dmg" from /r/x/ gives /r/y.dmg. Only data that is not an object is
    // an error.
    struct Case {
        const char* body;
        bool dataError;
        std::optional<std::string> url;
    } cases[] = {
        {R"({"data":{"files":{"default":{"blobUrlPrefix":"https://cdn.example/r/"}}}})", false, std::nullopt},
        {R"({"data":{"blobUrlPrefix":"https://cdn.example/r/x/","files":{"default":{"name":"../y.dmg"}}}})",
         false, "https://cdn.example/r/y.dmg"},
        {R"({"data":{}})", false, std::nullopt},
        {R"({"data":[]})", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        serve("last", "", c.body);
        BundleOutcome<std::optional<MireloVersion>> o;
        receiveLastVersion([&](auto v, auto e) { o.take(v, e); });
        ASSERT_TRUE(pumpUntil([&] { return o.count() == 1; }));
        EXPECT_EQ(o.error.has_value(), c.dataError);
        if (c.dataError) {
            EXPECT_EQ(o.error->domain, "Data Error");
            continue;
        }
        ASSERT_TRUE(o.result);
        EXPECT_EQ(o.result->url ? std::optional(o.result->url->absoluteString()) : std::nullopt, c.url);
    }
}

TEST_F(BundlesServiceTest, AddingASharedBundleAnswersOnMain) {
    // The body can decide the outcome even under HTTP 200: a status of 403 inside it is an error,
    // and so is an array in place of an object. A status written as the text "200" is accepted
    // here, unlike in receiveSpots.
    struct Case {
        CannedReply reply;
        std::optional<std::string> domain;
        std::string description;
    } cases[] = {
        {{200, R"({"status":403})"}, "Adding Bundle Error", ""},
        {{200, R"({"status":"200","data":{}})"}, std::nullopt, ""},
        {{404, R"({"status":404})"}, "Account Error", "not found"},
        {{200, R"([1])"}, "Account Error", ""},
    };
    auto address = applyInviteBundleAddress();
    ASSERT_TRUE(address);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.body);
        routes->setReply("invite", "", c.reply);
        BundleOutcome<std::optional<plat::Data>> out;
        addSharedBundle(*address, account, R"({"token":"inv"})", [&](auto d, auto e) { out.take(d, e); });
        ASSERT_TRUE(pumpUntil([&] { return out.count() == 1; }));
        EXPECT_TRUE(out.onMain);
        EXPECT_EQ(out.error ? std::optional(out.error->domain) : std::nullopt, c.domain);
        if (c.domain) {
            EXPECT_EQ(out.error->localizedDescription(), c.description);
            EXPECT_FALSE(out.result);
        } else {
            ASSERT_TRUE(out.result);
            // On success the handler gets the reply body unchanged, not a decoded object.
            EXPECT_EQ(text(*out.result), c.reply.body);
        }
    }
    auto last = service.requests().back();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.body, R"({"token":"inv"})");

    BundleOutcome<std::optional<plat::Data>> unusable;
    // An address that cannot be used is still reported asynchronously. The count is 0 right after
    // the call and becomes 1 once main is pumped, so callers can rely on never being called back
    // from inside this call.
    addSharedBundle("not an address", account, "{}", [&](auto d, auto e) { unusable.take(d, e); });
    EXPECT_EQ(unusable.count(), 0) << "not inline";
    ASSERT_TRUE(pumpUntil([&] { return unusable.count() == 1; }));
    EXPECT_TRUE(unusable.onMain);
    EXPECT_EQ(unusable.error->domain, "Adding Bundle Error");
}

TEST_F(BundlesServiceTest, SpotsAndMetadata) {
    // The slash in "b/1" and the space in "p 1" check the encoding of an id as a query value and
    // as a path segment; the expected targets below contain %2F and %20.
    serve("spots", "b/1", R"({"status":200,"data":[{"id":"s1","title":"Fix","number":4},{"id":"s2"}]})");
    serve("metadata", "p 1",
          R"({"status":200,"data":{"metadata":{"bundles":[)"
          R"({"id":"B","tags":["one","two"]},{"projectId":"P"}]}}})");
    BundleOutcome<MireloSpotsCollectionPtr> spots;
    BundleOutcome<std::optional<std::vector<std::shared_ptr<MireloTagItem>>>> tags;
    receiveSpots("b/1", account, plat::URLSession::shared(), [&](auto s, auto e) { spots.take(s, e); });
    // The third argument is null here; the calls at the end of this test pass an error handler in
    // that place and leave the fourth null.
    receiveProjectMetadata("p 1", account, nullptr, [&](auto t, auto e) { tags.take(t, e); });
    ASSERT_TRUE(pumpUntil([&] { return spots.count() == 1 && tags.count() == 1; }));

    ASSERT_TRUE(spots.result);
    ASSERT_EQ(spots.result->array.size(), 2u);
    EXPECT_EQ(spots.result->array[0]->title, "Fix");
    EXPECT_EQ(spots.result->array[0]->spotNumber, 4);
    EXPECT_EQ(spots.result->array[1]->id, "s2");
    ASSERT_TRUE(tags.result);
    ASSERT_EQ(tags.result->size(), 2u);
    EXPECT_EQ((*tags.result)[0]->bundleId, "B");
    // Fields missing from a tag entry become empty strings and an empty tag list, so callers test
    // for emptiness and not for an absent value.
    EXPECT_EQ((*tags.result)[0]->projectId, "");
    EXPECT_EQ((*tags.result)[0]->tags, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ((*tags.result)[1]->bundleId, "");
    EXPECT_EQ((*tags.result)[1]->projectId, "P");
    EXPECT_TRUE((*tags.result)[1]->tags.empty());
    // The two requests may arrive in either order, and a set makes the comparison independent of
    // it.
    std::set<std::string> targets;
    for (const auto& r : service.requests()) targets.insert(r.target);
    EXPECT_EQ(targets, (std::set<std::string>{"/api/spots?bundle=b%2F1&limit=100",
                                              "/api/projects/p%201?select=metadata"}));

    // Judged replies: a text status, a wrong kind, a plain-text body, a 401.
    struct Case {
        CannedReply reply;
        std::optional<MireloBundlesServiceError> error;  // none: no callback
    } cases[] = {
        {{200, R"({"status":"200","data":[]})"}, MireloBundlesServiceError::jsonError},
        {{200, R"({"status":200,"data":[{},1]})"}, MireloBundlesServiceError::jsonError},
        {{200, R"({"status":200,"data":[]})", "text/plain"}, MireloBundlesServiceError::httpResponseError},
        {{401, R"({"status":401})"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.body);
        routes->setReply("spots", "b/1", c.reply);
        plat::NotificationCenter::Recorder notices;
        BundleOutcome<MireloSpotsCollectionPtr> o;
        receiveSpots("b/1", account, plat::URLSession::shared(), [&](auto s, auto e) { o.take(s, e); });
        if (!c.error) {
            ASSERT_TRUE(
                pumpUntil([&] { return notices.count(kDidPerformUnauthorizedRequestNotification) > 0; }));
            plat::RunLoop::drain();
            EXPECT_EQ(o.count(), 0);
            EXPECT_EQ(notices.count(kDidPerformUnauthorizedRequestNotification), 1u);
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return o.count() == 1; }));
        EXPECT_EQ(o.error, toError(*c.error));
    }

    // Requests that cannot be made are told at once.
    BundleOutcome<MireloSpotsCollectionPtr> noAccount;
    receiveSpots("b", nullptr, plat::URLSession::shared(), [&](auto s, auto e) { noAccount.take(s, e); });
    // Checked without pumping, so the error must have been delivered before receiveSpots returned.
    EXPECT_EQ(noAccount.error, toError(MireloBundlesServiceError::authError));
    std::vector<plat::Error> failures;
    // The first call lacks the project id and the second has an account with nothing but its first
    // value. Their errors are collected in call order, so urlError must precede authError.
    receiveProjectMetadata(
        std::nullopt, account, [&](const plat::Error& e) { failures.push_back(e); }, nullptr);
    receiveProjectMetadata(
        "p", std::make_shared<Account>("t", std::nullopt, std::nullopt, std::nullopt),
        [&](const plat::Error& e) { failures.push_back(e); }, nullptr);
    EXPECT_EQ(failures, (std::vector<plat::Error>{toError(MireloBundlesServiceError::urlError),
                                                  toError(MireloBundlesServiceError::authError)}));
}

// The downloaded design is placed inside an envelope that also carries the item's record, so a
// stored file can be loaded later without the listing. The result is read by two independent
// readers, jq for the JSON shape and loadDesign for the round trip.
TEST_F(BundlesServiceTest, DesignDataIsWrappedWithTheRecord) {
    routes->setFile("v12/bundle/data.json", CannedReply{200, R"({"x":[1,{"y":"z"}],"id":"root"})"});
    // A bare true is valid JSON but no layer object, which shows that the wrapping accepts any
    // JSON value as the design.
    routes->setFile("v1a/bundle/data.json", CannedReply{200, R"(true)"});
    auto item = [&](std::string folder, std::optional<std::string> version,
                    std::optional<std::string> prefix) {
        return std::make_shared<MireloBundleItem>(
            "id-" + folder, "Home", "b", "tok", "home.sketch", "hash", version, "2023-11-14T22:13:20.000Z",
            "2023-11-01T10:00:00.000Z", prefix, "ready", ORVPlatrofmType::iOS);
    };

    // The version is text in the item but a number in the envelope: "12" becomes 12, "1a" cannot
    // be a number and becomes null, and an absent version becomes 1. The third row reuses the v12
    // folder and overwrites the file stored by the first.
    struct Case {
        std::string folder;
        std::optional<std::string> version;
        std::string jqVersion;
    } cases[] = {{"v12", "12", "12"}, {"v1a", "1a", "null"}, {"v12", std::nullopt, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto record = item(c.folder, c.version, routes->filePrefix(c.folder));
        BundleOutcome<std::optional<plat::Data>> out;
        receiveBundleDataJson(*record, account, plat::URLSession::shared(),
                              [&](auto d, auto e) { out.take(d, e); });
        ASSERT_TRUE(pumpUntil([&] { return out.count() == 1; }));
        ASSERT_FALSE(out.error);
        ASSERT_TRUE(out.result);

        // Stored where a downloaded design keeps it, read by jq and by the design loader.
        std::string folder = designCacheFolder() + "/id-" + c.folder;
        ASSERT_TRUE(plat::fs::createDirectory(folder + "/bundle", true));
        std::string file = folder + "/bundle/data.json";
        ASSERT_TRUE(plat::fs::writeAtomically(file, *out.result));
        // With -c jq prints the array on a single line followed by a newline, so the whole output
        // can be compared as one string. createdAt carries the second of the item's two dates,
        // 2023-11-01.
        auto jq = plat::runProcess(
            "jq", {"-c", "[.code, .status, .data.version, .data.type, .data.createdAt, .data.data]", file});
        ASSERT_TRUE(jq && jq->exitStatus == 0) << (jq ? jq->errorOutput : "jq did not start");
        std::string design = c.folder == "v12" ? R"({"x":[1,{"y":"z"}],"id":"root"})" : "true";
        EXPECT_EQ(jq->output,
                  R"(["ok",200,)" + c.jqVersion + R"(,"ios","2023-11-01T10:00:00.000Z",)" + design + "]\n");

        auto loaded = loadDesign(file);
        if (c.folder != "v12") continue;  // the loader wants a layer object
        ASSERT_TRUE(loaded.record);
        EXPECT_EQ(loaded.record->id, record->id.get());
        EXPECT_EQ(loaded.record->name, "Home");
        // An absent version does not survive the round trip as absent: it was written as 1, so it
        // reads back as "1".
        EXPECT_EQ(loaded.record->version, c.version ? *c.version : "1");
        EXPECT_EQ(loaded.record->date, record->date.get());
        EXPECT_EQ(loaded.record->originalDate, record->originalDate.get());
        EXPECT_EQ(loaded.record->blobUrlPrefix, record->blobUrlPrefix.get());
        EXPECT_EQ(loaded.record->type, ORVPlatrofmType::iOS);
    }
    // An account is passed to each call, but its token must not travel with the file download. The
    // two counts are added, so zero means that neither header was sent.
    for (const auto& r : service.requests())
        EXPECT_EQ(r.headerCount("Authorization") + r.headerCount("Accept-Charset"), 0u);
}

TEST_F(BundlesServiceTest, DesignDataFailuresAreLoggedInAFrame) {
    // No file was set under the "none" folder, so the address is well formed and the server
    // answers 404.
    auto missing = std::make_shared<MireloBundleItem>("m", "M", "b", std::nullopt, std::nullopt, std::nullopt,
                                                      "1", std::nullopt, std::nullopt,
                                                      routes->filePrefix("none"), std::nullopt, std::nullopt);
    plat::LogCapture log;
    BundleOutcome<std::optional<plat::Data>> out;
    receiveBundleDataJson(*missing, account, plat::URLSession::shared(),
                          [&](auto d, auto e) { out.take(d, e); });
    // Waits for both the callback and the log text, so the test does not depend on which comes
    // first.
    ASSERT_TRUE(pumpUntil([&] { return out.count() == 1 && log.contains("HTTP Error 404"); }));
    EXPECT_FALSE(out.result);
    EXPECT_EQ(out.error->domain, "io.orvelt.MireloPlugin.MireloBundlesService");
    EXPECT_EQ(out.error->code, -102);
    EXPECT_EQ(out.error->localizedDescription(), "Invalid Server Response. HTTP Error 404");
    EXPECT_TRUE(log.contains("*********** ERROR ***********"));
    EXPECT_TRUE(log.contains("Function: receiveBundleDataJson(_:auth:session:handler:)"));
    EXPECT_TRUE(log.contains("File: MireloBundlesService.cpp"));

    // Emptied so that the checks below can only match what the second failure logs, not the frame
    // left by the 404.
    log.clear();
    missing->blobUrlPrefix = std::nullopt;
    BundleOutcome<std::optional<plat::Data>> noPrefix;
    receiveBundleDataJson(*missing, account, plat::URLSession::shared(),
                          [&](auto d, auto e) { noPrefix.take(d, e); });
    // Without a prefix no request can be built, and the handler runs inside the call; the 404
    // above needed pumping.
    ASSERT_EQ(noPrefix.count(), 1) << "called back before returning";
    EXPECT_EQ(noPrefix.error->code, -100);
    EXPECT_EQ(noPrefix.error->localizedDescription(), "Missing bundle blobUrlPrefix.");
    EXPECT_TRUE(log.contains("Error: Missing bundle blobUrlPrefix."));
    EXPECT_TRUE(log.contains("Function: receiveBundleDataJson(_:auth:session:handler:)"));
}

TEST_F(BundlesServiceTest, RemovingALocalBundle) {
    std::string cache = designCacheFolder();
    ASSERT_TRUE(plat::fs::writeAtomically(cache + "/k_scaled.png", std::string_view("thumb")));
    plat::LogCapture log;
    // The flag decides whether the scaled thumbnail goes too. Neither the folder nor the archive
    // for "k" exists yet, and their absence must not be logged as an error.
    removeLocalBundle("k", true);
    EXPECT_FALSE(plat::fs::exists(cache + "/k_scaled.png"));
    EXPECT_TRUE(log.messages().empty());

    ASSERT_TRUE(plat::fs::createDirectory(cache + "/k/bundle", true));
    for (const char* file : {"/k.tar.gz", "/k.png", "/k_scaled.png"})
        ASSERT_TRUE(plat::fs::writeAtomically(cache + file, std::string_view("x")));
    // With false the unpacked folder and the archive are deleted, while both images stay.
    removeLocalBundle("k", false);
    EXPECT_FALSE(plat::fs::exists(cache + "/k"));
    EXPECT_FALSE(plat::fs::exists(cache + "/k.tar.gz"));
    EXPECT_TRUE(plat::fs::exists(cache + "/k.png"));
    EXPECT_TRUE(plat::fs::exists(cache + "/k_scaled.png"));

    // Keys that would name the cache itself or reach past it delete nothing.
    ASSERT_TRUE(plat::fs::createDirectory(cache + "/a/b", true));
    for (const char* key : {"", "..", "a/b", "."}) removeLocalBundle(key, true);
    EXPECT_TRUE(plat::fs::exists(cache + "/a/b"));
    EXPECT_TRUE(plat::fs::exists(cache + "/k.png"));
}

TEST(BundlesServiceRecords, ErrorsAndQueue) {
    EXPECT_EQ(toError(DesignDownloadError::none).code, 5);
    EXPECT_EQ(toError(DesignDownloadError::bundleError).domain, "OrveltXcode8.DesignDownloadError");
    // Both calls must return the same queue. A new serial queue per call would keep order only
    // within itself, so downloads on different queues could overlap.
    EXPECT_EQ(bundleDownloadQueue(), bundleDownloadQueue());
    EXPECT_EQ(bundleDownloadQueue()->kind(), plat::DispatchQueue::Kind::Serial);
    EXPECT_EQ(bundleDownloadQueue()->label(), "io.orvelt.ORVBundleDownloadManager");
    EXPECT_FALSE(bundlesURL(std::nullopt));
}

// Checks both sides of the limit: a list of exactly kMaxListElements is accepted in full, and one
// more element refuses the whole list instead of cutting it short.
TEST_F(BundlesServiceTest, ListsBeyondTheElementCapAreADataErrorAndNotCached) {
    // Builds a reply with the given number of elements, starting with
    // {"id":"d0","status":"ready"}. Each one is "ready", since receiveBundles drops the rest and
    // the accepted count would otherwise fall below the cap.
    auto list = [](std::size_t count) {
        std::string body = R"({"status":200,"data":[)";
        for (std::size_t i = 0; i < count; ++i)
            body += (i ? "," : "") + std::string(R"({"id":"d)") + std::to_string(i) + R"(","status":"ready"})";
        return body + "]}";
    };
    serve("listing", "full", list(kMaxListElements));
    serve("listing", "over", list(kMaxListElements + 1));
    BundleOutcome<MireloBundleCollectionPtr> full, over;
    plat::LogCapture log;
    receiveBundles("full", *account, plat::URLSession::shared(), [&](auto c, auto e) { full.take(c, e); });
    receiveBundles("over", *account, plat::URLSession::shared(), [&](auto c, auto e) { over.take(c, e); });
    ASSERT_TRUE(pumpUntil([&] { return full.count() + over.count() == 2; }));

    EXPECT_FALSE(full.error);
    EXPECT_EQ(items(full.result).size(), kMaxListElements);
    EXPECT_FALSE(over.result);
    ASSERT_TRUE(over.error);
    EXPECT_EQ(over.error->domain, "Data Error");
    EXPECT_FALSE(plat::fs::exists(*cachedBundleListPath("over")));
    EXPECT_TRUE(log.contains("Design list refused: more than 10000 elements"));

    // The other list readers refuse the same list.
    auto parsed = boost::json::parse(list(kMaxListElements + 1));
    // Refers into parsed, which must therefore stay alive and unchanged while the decoders run.
    const auto& elements = parsed.at("data").as_array();
    EXPECT_FALSE(decodeBundles(elements));
    EXPECT_FALSE(decodeBundleListing(elements));
    EXPECT_FALSE(ProjectsService::decodeProjects(elements));
    // Copies everything but the last element, which brings 10001 down to 10000. Success here shows
    // that the refusal above came from the count and not from the shape of the elements.
    boost::json::array atCap(elements.begin(), elements.end() - 1);
    ASSERT_TRUE(ProjectsService::decodeProjects(atCap));
    EXPECT_EQ(ProjectsService::decodeProjects(atCap)->array().size(), kMaxListElements);
}
