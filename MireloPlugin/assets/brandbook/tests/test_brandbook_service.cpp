// The brand book request against the loopback stand-in service: the request's form, the replies
// it accepts and refuses, the cache file (read back by jq and cmp) and the project read from it
// with the service gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "assets/brandbook/MireloProjectService.h"
#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "model/RGBAColorModel.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "service/UserAgent.h"
#include "testing/TestSupport.h"
#include "testing/service/BrandbookRoutes.h"
#include "testing/service/StandInService.h"

using mirelo::MireloProjectData;
using mirelo::MireloProjectService;

namespace {

// Two brand books sit at different depths, "inner-book" inside data.data and "b1" one level above
// it, so a decoder that takes the wrong one shows up in the text. The gaps matter too: the second
// font's info holds only a family, and the second brand font has no PostScript name.
constexpr const char* kGoodBrandbookReply = R"({"status":200,"data":{
  "id":"p1","name":"Brand project",
  "data":{
    "fonts":[{"name":"Roboto","style":"Bold","usages":["d1"],
              "info":{"postScriptName":"Roboto-Bold","family":"Roboto","name":"Roboto Bold","style":"Bold"}},
             {"name":"Inter","style":"Regular","info":{"family":"Inter"}}],
    "colors":[{"name":"Red","usages":["d1"],"color":{"red":255,"green":0,"blue":0}},
              {"name":"Sea","color":{"red":0,"green":128,"blue":255}}],
    "brandbook":{"id":"inner-book"}},
  "brandbook":{"id":"b1","name":"Brand","token":"t",
               "fonts":[{"id":"f1","fileName":"Roboto-Bold.ttf","postScriptName":"Roboto-Bold","family":"Roboto"},
                        {"id":"f2","fileName":"Inter.ttf","family":"Inter"}],
               "colors":[{"id":"c1","name":"Brand red","hex":"#FF0000"}]},
  "flatArtboards":["a2","a1"]}})";

// The four values, written out so that two readings compare as text.
std::string describeProjectData(const MireloProjectData& data) {
    // A missing field prints as "-", so a gap differs from an empty list: empty data gives
    // "fonts:; colors:; brandbook:; artboards:", which the error tests compare with.
    std::string out = "fonts:";
    for (const auto& font : data.fonts)
        out += " " + font->postScriptName.value_or("-") + "/" + font->family.value_or("-") + "/" +
               font->fontName.value_or("-") + "/" + font->fontStyle.value_or("-");
    out += "; colors:";
    for (const auto& color : data.colors) {
        out += " " + color->name.value_or("-");
        if (color->rgbColor) out += "=" + color->rgbColor->hexCode();
    }
    out += "; brandbook:";
    if (data.brandbook) {
        out += " " + data.brandbook->id.value_or("-") + " " + data.brandbook->name.value_or("-") + " fonts";
        for (const auto& font : data.brandbook->fonts)
            out += " " + font->fileName.value_or("-") + "(" + font->postScriptName.value_or("-") + ")";
        out += " colors";
        for (const auto& color : data.brandbook->colors) out += " " + color->hex.value_or("-");
    }
    out += "; artboards:";
    if (data.flatArtboards)
        for (const auto& artboard : *data.flatArtboards) out += " " + artboard;
    return out;
}

class BrandbookService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt/xbundles", true));
        // Read before useInfo(), which builds the test's bundle from it and installs that in its
        // place.
        previousBundle = plat::Bundle::main();
        useInfo([](plat::Dictionary&) {});
        routes = orvtest::BrandbookRoutes::install(service);
        // This is the default token of account(); a request with "revoked" is answered with 401.
        routes->acceptAccessToken("access-1");
        ASSERT_TRUE(service.start());
        // Must come after useInfo(), whose reset drops the address in use.
        mirelo::ServiceAddress::setInUse(service.baseURL());
    }
    void TearDown() override {
        // The bundle goes back before the reset, so an address worked out afterwards comes from
        // the original settings.
        plat::Bundle::setMain(previousBundle);
        mirelo::ServiceAddress::reset();
    }

    // The session's bundle with "/api" as the API base, changed as the test asks.
    void useInfo(const std::function<void(plat::Dictionary&)>& change) {
        // Starts from the original bundle each time, not from the last test bundle, so changes
        // from two calls do not add up.
        auto info = previousBundle ? previousBundle->infoDictionary() : plat::Dictionary{};
        info["OrveltAPIBaseURL"] = plat::Value("/api");
        change(info);
        plat::Bundle::setMain(plat::Bundle::withInfo(info, previousBundle ? previousBundle->bundlePath() : ""));
        mirelo::ServiceAddress::reset();
    }

    // Passing nullopt leaves out one credential while the other keeps a valid default, so a
    // refusal can be laid to that one.
    static std::shared_ptr<mirelo::Account> account(std::optional<std::string> token = "access-1",
                                                    std::optional<std::string> tokenType = "Bearer") {
        return std::make_shared<mirelo::Account>(token, "refresh-1", 3600, tokenType);
    }

    struct Outcome {
        // A count rather than a flag, so a second call for the same request fails the test.
        int completions = 0;
        bool doneCalled = false;
        bool doneAtOnce = false;
        bool completedOnMain = false;
        MireloProjectData data;
        std::optional<plat::Error> error;
    };
    // Asks for the project's brand book and waits for the completion (or for `done`, or for the
    // request when neither is expected to come).
    Outcome load(const std::string& projectId, const std::shared_ptr<mirelo::Account>& who, bool serviceUp = true) {
        // The callbacks share ownership of the outcome and its mutex because one may still run
        // after this function has returned, for instance when the wait below times out.
        auto outcome = std::make_shared<Outcome>();
        auto mutex = std::make_shared<std::mutex>();
        auto before = service.requestCount();
        MireloProjectService::loadBrandbook(
            projectId, who,
            [outcome, mutex](const MireloProjectData& data, const std::optional<plat::Error>& error) {
                std::lock_guard lock(*mutex);
                ++outcome->completions;
                outcome->completedOnMain = plat::isMainThread();
                outcome->data = data;
                outcome->error = error;
            },
            [outcome, mutex] {
                std::lock_guard lock(*mutex);
                outcome->doneCalled = true;
            });
        {
            // The block frees the lock before the wait, whose condition takes the same
            // non-recursive mutex; holding it would deadlock.
            std::lock_guard lock(*mutex);
            outcome->doneAtOnce = outcome->doneCalled;
        }
        if (!outcome->doneAtOnce) {
            // Pumping instead of blocking lets the main queue run, where the 401 notification is
            // posted.
            EXPECT_TRUE(orvtest::pumpUntil([&] {
                std::lock_guard lock(*mutex);
                return outcome->completions > 0 || unauthorizedPosts() > 0;
            }));
            if (serviceUp) {
                EXPECT_EQ(service.requestCount(), before + 1);
            }
        }
        // The copy is finished before the lock is released, so a late callback cannot change it
        // halfway.
        std::lock_guard lock(*mutex);
        return *outcome;
    }

    std::string cachePath(const std::string& projectId) const {
        return home.path() + "/.orvelt/xbundles/" + projectId + "_data.json";
    }
    // A file holding the bytes, for cmp and jq.
    std::string fileWith(const std::string& name, const std::string& bytes) const {
        std::string path = home.path() + "/" + name;
        EXPECT_TRUE(plat::fs::writeAtomically(path, std::string_view(bytes)));
        return path;
    }
    static bool sameBytes(const std::string& a, const std::string& b) {
        // With -s, cmp prints nothing and exits with 0 only for identical files; a process that
        // could not be run also counts as different.
        auto run = plat::runProcess("/usr/bin/cmp", {"-s", a, b});
        return run && run->exitStatus == 0;
    }

    // Declared first, so it outlives the service and the recorder, which are destroyed before it.
    orvtest::TempHome home;
    std::shared_ptr<plat::Bundle> previousBundle;
    orvtest::StandInService service;
    std::shared_ptr<orvtest::BrandbookRoutes> routes;
    plat::NotificationCenter::Recorder notices;

    std::size_t unauthorizedPosts() const { return notices.count(mirelo::kDidPerformUnauthorizedRequestNotification); }
};

orvtest::CannedReply brandbookReply(std::string body, int status = 200,
                                    std::string type = "application/json; charset=utf-8") {
    return {status, std::move(body), std::move(type)};
}

// A body that is not JSON or lacks the expected shape gives jsonError; a refused status or content
// type gives httpResponseError.
const plat::Error kBrandbookJsonError = mirelo::toError(mirelo::MireloBundlesServiceError::jsonError);
const plat::Error kBrandbookHttpError = mirelo::toError(mirelo::MireloBundlesServiceError::httpResponseError);

}  // namespace

// The slash in "a/b" must go out as %2F, since a bare one would split the id into two path
// segments.
TEST_F(BrandbookService, TheRequestCarriesTheFourHeadersAndTheIdAsOnePathSegment) {
    routes->setReplyForEveryProject(brandbookReply(kGoodBrandbookReply));
    auto outcome = load("a/b", account());
    ASSERT_EQ(service.requests().size(), 1u);
    const auto sent = service.requests().front();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/api/projects/a%2Fb?populate=brandbook");
    EXPECT_EQ(sent.restFields(), (std::vector<std::pair<std::string, std::string>>{
                                     {"User-Agent", mirelo::UserAgent::userAgent()},
                                     {"content-type", "application/json"},
                                     {"Accept-Charset", "UTF-8"},
                                     {"Authorization", "Bearer access-1"}}));
    EXPECT_TRUE(sent.body.empty());

    EXPECT_EQ(outcome.completions, 1);
    EXPECT_FALSE(outcome.completedOnMain) << "on the session's queue";
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.data.brandbook);
    EXPECT_EQ(outcome.data.brandbook->id, "b1");
    // An id that is not one safe file name names no cache file: nothing written, nothing read.
    auto hidden = load(".hidden", account());
    EXPECT_FALSE(hidden.error);
    EXPECT_EQ(service.requests().back().target, "/api/projects/.hidden?populate=brandbook");
    // Covers both loads above: each was answered without error, so it is the id alone that keeps
    // the folder empty.
    EXPECT_TRUE(plat::fs::contentsOfDirectory(home.path() + "/.orvelt/xbundles").empty());
    EXPECT_FALSE(MireloProjectService::loadCachedProject("a/b"));
    EXPECT_FALSE(MireloProjectService::loadCachedProject(".hidden"));
    // Path steps, the empty id and a leading dot are refused, and so is
    // "GetProjectsResponse.json", which has none of these.
    for (const char* unsafe : {"..", ".", "", ".hidden", "GetProjectsResponse.json"})
        EXPECT_FALSE(MireloProjectService::cacheFilePath(unsafe)) << unsafe;
}

// The capitals in "Application/JSON" check that the content type is compared without regard to
// case.
TEST_F(BrandbookService, AGoodReplyIsDecodedAndCachedAsItCameForReadingWithoutTheService) {
    routes->setReply("p1", brandbookReply(kGoodBrandbookReply, 200, "Application/JSON; charset=utf-8"));
    auto outcome = load("p1", account());
    ASSERT_EQ(outcome.completions, 1);
    EXPECT_FALSE(outcome.error);
    // The second font reads "-/Inter/Unknown/-": its info has only a family, the name falls back
    // to "Unknown", and the "Regular" beside the info is not used for the style. The brand colour
    // keeps its text #FF0000, while the RGB red is written as #ff0000. Artboards stay in the order
    // sent, a2 before a1.
    const std::string expected =
        "fonts: Roboto-Bold/Roboto/Roboto Bold/Bold -/Inter/Unknown/-; colors: Red=#ff0000 Sea=#0080ff; "
        "brandbook: b1 Brand fonts Roboto-Bold.ttf(Roboto-Bold) Inter.ttf(-) colors #FF0000; artboards: a2 a1";
    EXPECT_EQ(describeProjectData(outcome.data), expected) << "the outer brand book, not the inner one";

    const auto served = fileWith("served.json", kGoodBrandbookReply);
    EXPECT_TRUE(sameBytes(cachePath("p1"), served)) << "the body byte for byte";
    // Here jq compares the parsed values: --slurpfile wraps the served file in an array, hence
    // [0], and -e makes the exit status 0 only when the comparison is true.
    auto jq = plat::runProcess("/usr/bin/jq", {"-e", "--slurpfile", "served", served, ". == $served[0]", cachePath("p1")});
    ASSERT_TRUE(jq);
    EXPECT_EQ(jq->exitStatus, 0) << jq->output << jq->errorOutput;

    // Stopped before the read, so the cached project cannot come from the network.
    service.stop();
    auto cached = MireloProjectService::loadCachedProject("p1");
    ASSERT_TRUE(cached);
    EXPECT_EQ(describeProjectData(*cached), expected);
    EXPECT_FALSE(MireloProjectService::loadCachedProject("p2")) << "no cache file";

    // With the service gone the request fails with the session's error; the cache stays.
    auto offline = load("p1", account(), false);
    ASSERT_EQ(offline.completions, 1);
    ASSERT_TRUE(offline.error);
    // The domain tells the session's failure to connect from the errors this service makes when it
    // refuses a reply.
    EXPECT_NE(offline.error->domain, mirelo::kMireloBundlesServiceErrorDomain);
    EXPECT_EQ(describeProjectData(offline.data), "fonts:; colors:; brandbook:; artboards:");
    EXPECT_TRUE(sameBytes(cachePath("p1"), served));
}

TEST_F(BrandbookService, ARejectedReplyGivesItsErrorAndLeavesTheCacheAsItWas) {
    routes->setReply("p1", brandbookReply(kGoodBrandbookReply));
    // This load fills the cache; without it the byte comparisons in the loop would have nothing to
    // protect.
    ASSERT_FALSE(load("p1", account()).error);
    const auto good = fileWith("good.json", kGoodBrandbookReply);
    // The first ten cases arrive as HTTP 200 with a JSON type, so only the body can be the reason,
    // for instance an inner status of 201, the text "200" or no status. The last four carry the
    // good body, so only the HTTP status or the content type can be the reason.
    struct Case {
        orvtest::CannedReply reply;
        plat::Error error;
    } cases[] = {
        {brandbookReply(R"({"status":201,"data":{"data":{}}})"), kBrandbookJsonError},
        {brandbookReply(R"({"status":"200","data":{"data":{}}})"), kBrandbookJsonError},
        {brandbookReply(R"({"data":{"data":{}}})"), kBrandbookJsonError},
        {brandbookReply(R"({"status":200,"data":{}})"), kBrandbookJsonError},
        {brandbookReply(R"({"status":200,"data":{"brandbook":{"id":"b"}}})"), kBrandbookJsonError},
        {brandbookReply(R"({"status":200,"data":{"data":[]}})"), kBrandbookJsonError},
        {brandbookReply(R"({"status":200,"data":[{"data":{}}]})"), kBrandbookJsonError},
        {brandbookReply(R"([{"status":200}])"), kBrandbookJsonError},
        {brandbookReply("200"), kBrandbookJsonError},
        {brandbookReply("not json"), kBrandbookJsonError},
        {brandbookReply(kGoodBrandbookReply, 200, "text/html"), kBrandbookHttpError},
        {brandbookReply(kGoodBrandbookReply, 200, ""), kBrandbookHttpError},
        {brandbookReply(kGoodBrandbookReply, 500), kBrandbookHttpError},
        {brandbookReply(kGoodBrandbookReply, 404), kBrandbookHttpError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.reply.status) + " " + c.reply.contentType + " " + c.reply.body.substr(0, 60));
        routes->setReply("p1", c.reply);
        auto outcome = load("p1", account());
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_EQ(outcome.error, std::optional<plat::Error>(c.error));
        EXPECT_EQ(describeProjectData(outcome.data), "fonts:; colors:; brandbook:; artboards:");
        EXPECT_TRUE(sameBytes(cachePath("p1"), good)) << "the cache still holds the good reply";
    }
    EXPECT_EQ(unauthorizedPosts(), 0u);
}

TEST_F(BrandbookService, ACacheFileThatCannotBeReadIsNeverReplaced) {
    // Over the read cap: a sparse file, so nothing is written to disk.
    const std::string path = cachePath("p1");
    ASSERT_TRUE(plat::fs::writeAtomically(path, std::string_view("{}")));
    // Growing an existing file to 65 MiB, 68,157,440 bytes, leaves a hole after the two bytes
    // written above.
    ASSERT_EQ(::truncate(path.c_str(), 65 * 1024 * 1024), 0);
    routes->setReply("p1", brandbookReply(kGoodBrandbookReply));
    auto outcome = load("p1", account());
    ASSERT_EQ(outcome.completions, 1);
    EXPECT_FALSE(outcome.error) << "the reply itself is good";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 65 * 1024 * 1024) << "the unreadable file stays as it was";
    EXPECT_FALSE(MireloProjectService::loadCachedProject("p1"));
}

TEST_F(BrandbookService, OddButAcceptedShapesDecodeAsFarAsTheyGo) {
    // A status of 200.0 passes as the number 200, unlike the text "200". The expected texts show
    // how far a bad element reaches: "B" takes the valid font "A" with it, and the 1 beside "x"
    // empties the artboards, yet the reply as a whole is accepted.
    struct Case {
        std::string body;
        std::string expected;
    } cases[] = {
        // Only the outer object's brand book counts.
        {R"({"status":200,"data":{"data":{"brandbook":{"id":"inner"}}}})", "fonts:; colors:; brandbook:; artboards:"},
        // An empty inner object: no fonts and colours, the outer brand book and artboards.
        {R"({"status":200,"data":{"data":{},"brandbook":{"id":"b1","name":"B"},"flatArtboards":["x"]}})",
         "fonts:; colors:; brandbook: b1 B fonts colors; artboards: x"},
        // One element that is no object empties its whole list; a list of another kind counts as none.
        {R"({"status":200.0,"data":{"data":{"fonts":[{"name":"A"},"B"],"colors":{"name":"C"}},)"
         R"("flatArtboards":["x",1]}})",
         "fonts:; colors:; brandbook:; artboards:"},
        // A brand font without PostScript name keeps that field empty.
        {R"({"status":200,"data":{"data":{},"brandbook":{"id":"b","fonts":[{"fileName":"F.ttf"}],"colors":[1]}}})",
         "fonts:; colors:; brandbook: b - fonts F.ttf(-) colors; artboards:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Each case uses the same project, so the cached text compared below also shows that an
        // accepted reply replaces the previous cache.
        routes->setReply("p1", brandbookReply(c.body));
        auto outcome = load("p1", account());
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(describeProjectData(outcome.data), c.expected);
        auto cached = MireloProjectService::loadCachedProject("p1");
        ASSERT_TRUE(cached);
        EXPECT_EQ(describeProjectData(*cached), c.expected);
    }
    // A cache file that is not JSON, or not of the shape, gives nothing.
    for (const char* bytes : {"{", R"({"status":200,"data":{}})", "[]"}) {
        // Written straight to disk, since a request would refuse such a body and leave the file
        // alone.
        ASSERT_TRUE(plat::fs::writeAtomically(cachePath("p1"), std::string_view(bytes)));
        EXPECT_FALSE(MireloProjectService::loadCachedProject("p1")) << bytes;
    }
}

TEST_F(BrandbookService, AnUnauthorizedReplyOnlyPostsTheNotificationOnMain) {
    routes->setReply("p1", brandbookReply(kGoodBrandbookReply));
    auto outcome = load("p1", account("revoked"));
    EXPECT_TRUE(orvtest::pumpUntil([&] { return unauthorizedPosts() == 1; }, 5));
    // The count above makes sure there is a post to look at; an empty list would pass this loop
    // unchecked.
    for (const auto& posted : notices.named(mirelo::kDidPerformUnauthorizedRequestNotification))
        EXPECT_TRUE(posted.onMainThread);
    // The notification is posted as the reply's handler ends; nothing can follow it.
    EXPECT_EQ(outcome.completions, 0);
    EXPECT_FALSE(outcome.doneCalled);
    EXPECT_FALSE(plat::fs::exists(cachePath("p1")));
}

TEST_F(BrandbookService, WithoutHostOrTokenDoneRunsAtOnceAndNothingIsSent) {
    routes->setReply("p1", brandbookReply(kGoodBrandbookReply));
    // Each case lacks something the Authorization header needs, while host and API base are
    // present.
    struct Case {
        const char* what;
        std::shared_ptr<mirelo::Account> who;
    } cases[] = {
        {"no account", nullptr},
        {"no token type", account("access-1", std::nullopt)},
        {"no access token", account(std::nullopt)},
    };
    for (const auto& c : cases) {
        auto outcome = load("p1", c.who);
        EXPECT_TRUE(outcome.doneAtOnce) << c.what;
        EXPECT_EQ(outcome.completions, 0) << c.what;
    }
    // useInfo() also drops the address set by SetUp, so without this key no host is left.
    useInfo([](plat::Dictionary& info) { info.erase("OrveltHostURL"); });
    ASSERT_FALSE(mirelo::ServiceAddress::inUse());
    auto outcome = load("p1", account());
    EXPECT_TRUE(outcome.doneAtOnce) << "no host";
    EXPECT_EQ(outcome.completions, 0);
    // The condition never holds, so the pump runs for its whole time and a request sent by mistake
    // could still arrive before the count.
    orvtest::pumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(service.requestCount(), 0u);
}
