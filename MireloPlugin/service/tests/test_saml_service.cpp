// Company sign-on against two loopback stand-ins: the default service address (company look-up and
// log-out settings) and the address in use (the company's own, over TLS where it must be https).
#include <gtest/gtest.h>

#include <future>

#include "clock/Clock.h"
#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "net/URLSession.h"
#include "service/OrveltUserService.h"
#include "service/SAML/SAMLServiceImpl.h"
#include "service/ServiceConfiguration.h"
#include "testing/TestSupport.h"
#include "testing/service/AuthRoutes.h"
#include "testing/service/StandInService.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;
using orvtest::StandInService;

namespace {

// Holds the outcome of one two-callback call. `await` fills exactly one of the two members, or
// leaves both empty when no callback came in time.
template <class T>
struct Result {
    std::optional<T> value;
    std::optional<plat::Error> error;
};

class SAMLTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt"));
        ASSERT_TRUE(defaultService.start());
        ASSERT_TRUE(companyService.start());
        // The default address is the bundle's "OrveltHostURL": point it at the first stand-in.
        original = plat::Bundle::main();
        // This is a copy of the dictionary with a single key changed. The other entries and the
        // bundle path stay as they were, so code that reads them sees the real bundle's values.
        auto info = original->infoDictionary();
        info["OrveltHostURL"] = defaultService.baseURL();
        plat::Bundle::setMain(plat::Bundle::withInfo(info, original->bundlePath()));
        ServiceAddress::reset();
        // Set after the reset, so that the address in use differs from the bundle's. Tests that
        // want a third address call this again themselves.
        ServiceAddress::setInUse(companyService.baseURL());
        ASSERT_TRUE(ClientCredentials::clientSecret());
        // The routes go in before each test body, so a test that needs another reply sets its own
        // route on top. The returned objects are kept for adding companies and for reading the
        // sign-on tokens that were issued.
        defaultRoutes = orvtest::AuthRoutes::install(defaultService);
        companyRoutes = orvtest::AuthRoutes::install(companyService);
    }

    // Runs after each test of the fixture, so each of them is also a check that the captured log
    // holds neither the client secret nor a token. A test that calls `log.clear()` limits the
    // check to what was logged after that.
    void TearDown() override {
        std::string text = log.text();
        EXPECT_EQ(text.find(*ClientCredentials::clientSecret()), std::string::npos)
            << "the log holds the client secret";
        for (const auto& token : tokens)
            EXPECT_EQ(text.find(token), std::string::npos) << "the log holds " << token;
        plat::Bundle::setMain(original);
        ServiceAddress::reset();
    }

    // `start` receives a success and a failure callback, and the first one called settles the
    // result. Both share the promise through a shared_ptr, so a callback that comes after the time
    // limit still finds it alive. A second callback would make `set_value` throw. The wait blocks
    // this thread without running a loop, so the callbacks must come from another thread or from
    // within `start`.
    template <class T, class Start>
    Result<T> await(Start start) {
        auto promise = std::make_shared<std::promise<Result<T>>>();
        start(
            [promise](T value) {
                promise->set_value({std::move(value), std::nullopt});
            },
            [promise](plat::Error error) {
                promise->set_value({std::nullopt, std::move(error)});
            });
        // Taking the future after `start` loses nothing: a value set earlier is kept in the
        // promise's shared state.
        auto future = promise->get_future();
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // ADD_FAILURE marks the test as failed but does not leave it, and the ASSERT macros
            // cannot be used in a function that returns a value. The caller gets an empty Result.
            ADD_FAILURE() << "no callback";
            return {};
        }
        return future.get();
    }

    Result<SAMLCompany> lookup(const std::string& domain) {
        // The reference captures here and in the helpers below hold because `await` calls the
        // lambda before it returns.
        return await<SAMLCompany>([&](auto s, auto f) { saml.lookup(domain, s, f); });
    }
    Result<std::shared_ptr<Account>> authorize(const std::string& token) {
        // Recorded before the call, so that a token whose exchange fails is looked for in the log
        // too.
        tokens.push_back(token);
        auto r = await<std::shared_ptr<Account>>([&](auto s, auto f) { saml.authorize(token, s, f); });
        // The optional and the pointer inside it are checked separately, since a success callback
        // could still carry a null account. A missing token is recorded as "?", which is then the
        // text searched for.
        if (r.value && *r.value) {
            tokens.push_back((*r.value)->accessToken.value_or("?"));
            tokens.push_back((*r.value)->refreshToken.value_or("?"));
        }
        return r;
    }
    // `account` may be null. The request then still carries an Authorization header, but without a
    // type or token.
    Result<SAMLSettings> settings(const std::string& domain, const std::shared_ptr<Account>& account) {
        return await<SAMLSettings>([&](auto s, auto f) { saml.receiveSettings(domain, account, s, f); });
    }
    Result<SAMLToken> signOnToken() {
        auto r = await<SAMLToken>([&](auto s, auto f) { saml.receiveToken(s, f); });
        // This token is made by the service, so it is known only once the reply is in.
        if (r.value) tokens.push_back(r.value->token);
        return r;
    }

    // Makes a handler that gives the same reply each time. Status and body are captured by value
    // because the route outlives this call. The content type is JSON even where a test sends a
    // body that does not parse.
    static StandInService::Handler answer(int status, std::string body) {
        return [status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        };
    }

    // Members are built in the order written. The capture comes first and so covers the
    // construction of the others; `store` needs the path of `home`, and `saml` needs `store`.
    plat::LogCapture log;
    orvtest::TempHome home;
    OrveltUserDefaults store{home.path()};
    SAMLServiceImpl saml{store};
    StandInService defaultService;
    StandInService companyService;
    std::shared_ptr<orvtest::AuthRoutes> defaultRoutes;
    std::shared_ptr<orvtest::AuthRoutes> companyRoutes;
    std::shared_ptr<plat::Bundle> original;
    // Strings that must not turn up in the log. The helpers add what passes through them; a test
    // that makes a token by hand has to add it itself.
    std::vector<std::string> tokens;
};

// A complete company with both addresses on https, which `company()` accepts. The tests spoil one
// part of it at a time.
const SAMLCompany kAcme{"Acme", "acme.com", "https://acme.example", "https://idp.acme.example/sso"};

}  // namespace

// `isEnabled()` and `company()` answer different questions: with a damaged entry the first stays
// true while the second gives nothing. In the cases below the name key stays stored and one other
// key is spoiled.
TEST_F(SAMLTest, TheCompanyIsItsFourKeysAndOnlyAnHTTPSCompanyIsGiven) {
    saml.saveCompany(kAcme);
    EXPECT_EQ(store.valueForKey("orvelt.saml.name"), plat::Value("Acme"));
    EXPECT_EQ(store.valueForKey("orvelt.saml.domain"), plat::Value("acme.com"));
    EXPECT_EQ(store.valueForKey("orvelt.saml.baseURL"), plat::Value("https://acme.example"));
    EXPECT_EQ(store.valueForKey("orvelt.saml.ssoURL"), plat::Value("https://idp.acme.example/sso"));
    EXPECT_TRUE(saml.isEnabled());
    // A second service over the same store finds the company, so it is read from the stored keys
    // and not from a member of `saml`.
    EXPECT_EQ(SAMLServiceImpl(store).company(), kAcme);

    saml.saveCompany(std::nullopt);
    for (auto key : {"orvelt.saml.name", "orvelt.saml.domain", "orvelt.saml.baseURL", "orvelt.saml.ssoURL"})
        EXPECT_TRUE(store.valueForKey(key).isNothing()) << key;
    EXPECT_FALSE(saml.isEnabled());
    EXPECT_EQ(saml.company(), std::nullopt);

    struct Case {
        const char* key;
        plat::Value value;
    } cases[] = {
        {"orvelt.saml.domain", plat::Value()},                        // only some keys stored
        {"orvelt.saml.domain", plat::Value(7)},                       // not text
        {"orvelt.saml.baseURL", plat::Value("http://acme.example")},  // credentials in the clear
        {"orvelt.saml.ssoURL", plat::Value("http://idp.acme.example")},
        {"orvelt.saml.baseURL", plat::Value("acme.example")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Saving the whole company again each round undoes the damage of the round before, so
        // exactly one key is wrong at a time.
        saml.saveCompany(kAcme);
        store.set(c.value, c.key);
        EXPECT_TRUE(saml.isEnabled());
        EXPECT_EQ(saml.company(), std::nullopt);
    }
    saml.saveCompany(std::nullopt);
    // The name alone, and not even as text, is enough for `isEnabled()` to be true.
    store.set(plat::Value(3), "orvelt.saml.name");
    EXPECT_TRUE(saml.isEnabled());
    EXPECT_EQ(saml.company(), std::nullopt);
}

TEST_F(SAMLTest, LookupAndSettingsGoToTheDefaultAddressWhileACompanyIsStored) {
    saml.saveCompany(kAcme);
    // The name differs from the stored "Acme", so the result below can only have come from the
    // service.
    defaultRoutes->addCompany({"Acme Inc.", "acme.com", "https://acme.example",
                               "https://idp.acme.example/sso", true, "https://idp.acme.example/logout"});
    auto found = lookup("acme.com");
    ASSERT_TRUE(found.value) << found.error->description;
    EXPECT_EQ(*found.value,
              (SAMLCompany{"Acme Inc.", "acme.com", "https://acme.example", "https://idp.acme.example/sso"}));

    auto slo = settings("acme.com", nullptr);
    ASSERT_TRUE(slo.value);
    EXPECT_TRUE(slo.value->sloEnabled);
    ASSERT_TRUE(slo.value->sloUrl);
    EXPECT_EQ(slo.value->sloUrl->absoluteString(), "https://idp.acme.example/logout");

    // The domain goes into the path percent-encoded.
    auto odd = settings("acme corp/../x?y", nullptr);
    ASSERT_TRUE(odd.error);
    EXPECT_EQ(odd.error->code, -400);

    // The requests are in the order of the calls above: 0 is the look-up, 1 the settings for
    // acme.com, 2 the settings for the odd domain.
    auto requests = defaultService.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/saml/lookup");
    EXPECT_EQ(requests[0].headerCount("Authorization"), 0u);
    auto body = plat::json::parse(requests[0].body);
    ASSERT_TRUE(body && body->is_object());
    // The whole object is compared, so an additional field in the body would fail as well as a
    // missing one.
    EXPECT_EQ(body->as_object(), (boost::json::object{{"domain", "acme.com"}}));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/api/saml/settings/acme.com");
    EXPECT_EQ(requests[1].headerCount("Authorization"), 1u);
    // The space becomes %20, each slash %2F and the question mark %3F, while the dots stay.
    // Unencoded, the slashes would add path segments and the question mark would start a query.
    EXPECT_EQ(requests[2].target, "/api/saml/settings/acme%20corp%2F..%2Fx%3Fy");
    EXPECT_EQ(companyService.requestCount(), 0u);

    auto request =
        SAMLServiceImpl::makeAuthorizedRequest(defaultService.baseURL() + "/api/saml/settings/a", nullptr);
    ASSERT_TRUE(request);
    // The header is the token type, a space and the token: "Bearer acc-tok" for the account below.
    // Without an account both ends are empty and only the space is left.
    EXPECT_EQ(request->value("Authorization"), std::optional<std::string>(" "));
    EXPECT_EQ(request->cachePolicy(), plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData);
    EXPECT_EQ(request->timeoutInterval(), 30);
    auto signedIn = std::make_shared<Account>("acc-tok", "ref-tok", 60, "Bearer");
    tokens.push_back("acc-tok");
    EXPECT_EQ(SAMLServiceImpl::makeAuthorizedRequest("https://x.example/a", signedIn)->value("Authorization"),
              std::optional<std::string>("Bearer acc-tok"));
}

TEST_F(SAMLTest, LookupRefusesIncompleteRepliesAndPlainHTTPAddresses) {
    auto data = [](const std::string& baseUrl, const std::string& settings) {
        return R"({"status":200,"data":{"name":"Acme","baseUrl":")" + baseUrl + R"(")" + settings + "}}";
    };
    // The complete settings part, with its leading comma. The name hides the fixture's `saml` in
    // this test, but the `lookup` helper still uses the member.
    std::string saml = R"(,"settings":{"saml":{"domain":"acme.com","ssoUrl":"https://idp.acme.example"}})";
    struct Case {
        int status;
        std::string body;
        // The code tells which part was refused: -300 the HTTP status, -305 text that does not
        // parse, -302 a top level that is not an object, -303 missing data or a base URL that is
        // absent or not https, -304 the SAML settings. The description is the same for all of
        // them.
        std::int64_t code;
    } cases[] = {
        {200, data("https://acme.example", ""), -304},
        {200, R"({"data":{"name":"Acme")" + saml + "}}", -303},
        {200, data("http://acme.example", saml), -303},
        {200,
         data("https://acme.example", R"(,"settings":{"saml":{"domain":"acme.com","ssoUrl":"http://idp"}})"),
         -304},
        {200, data("https://acme.example", R"(,"settings":{"saml":{"ssoUrl":"https://idp.acme.example"}})"),
         -304},
        {200, data("https://acme.example", R"(,"settings":{"saml":"acme"})"), -304},
        {404, R"({"status":404})", -300},
        {200, R"([{"data":{}}])", -302},
        {200, R"("acme")", -302},
        {200, R"({"status":200,"data":null})", -303},
        {200, R"({"data":)", -305},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        defaultService.route("POST", "/api/saml/lookup", answer(c.status, c.body));
        // Cleared each round, so the function name found below was logged by this look-up and not
        // by an earlier one.
        log.clear();
        auto r = lookup("acme.com");
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->domain, "io.orvelt");
        EXPECT_EQ(r.error->code, c.code);
        EXPECT_EQ(r.error->description, "Invalid Server Response.");
        EXPECT_TRUE(log.contains("Function: lookup(_:success:failure:)"));
    }
    // The same builder with nothing spoiled is accepted, which shows that the refusals above came
    // from the altered parts.
    defaultService.route("POST", "/api/saml/lookup", answer(200, data("https://acme.example", saml)));
    EXPECT_TRUE(lookup("acme.com").value);
}

TEST_F(SAMLTest, AuthorizeTurnsTheExpiryIntoALifetimeAndSendsTheTokenEncoded) {
    // The clock is held by the test. With a running one, a delay of more than 0.7 s between
    // writing the timestamp and reading it would turn 90 into 89.
    plat::ManualClock::Scope clock;
    double now = clock->now();
    struct Case {
        std::string expiredAt;
        // The fraction is dropped towards zero and not rounded: 90.7 s ahead gives 90, and 30.2 s
        // ago gives -30. An expiry already past is still a success, and a text that is no date
        // gives 0.
        std::int64_t lifetime;
    } cases[] = {
        {orvtest::AuthRoutes::timestamp(now + 90.7), 90},
        {orvtest::AuthRoutes::timestamp(now - 30.2), -30},
        {"tomorrow", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiredAt);
        companyService.routePattern(
            "POST", "/api/saml/auth/(.+)",
            answer(200, R"({"status":200,"data":{"accessToken":"acc-sso","refreshToken":"ref-sso",)"
                        R"("expiredAt":")" +
                            c.expiredAt + R"("}})"));
        auto r = authorize("one time/token?&=");
        ASSERT_TRUE(r.value);
        const Account& account = **r.value;
        EXPECT_EQ(account.accessToken, std::optional<std::string>("acc-sso"));
        EXPECT_EQ(account.refreshToken, std::optional<std::string>("ref-sso"));
        // The reply has no token type; the service fills this in itself.
        EXPECT_EQ(account.tokenType, std::optional<std::string>("Bearer"));
        EXPECT_EQ(account.expiresIn, std::optional<std::int64_t>(c.lifetime));
    }
    auto request = companyService.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/saml/auth/one%20time%2Ftoken%3F%26%3D");
    // The exchange is not made in an account's name: the client identifies itself by the id and
    // secret in the body.
    EXPECT_EQ(request.headerCount("Authorization"), 0u);
    auto body = plat::json::parse(request.body);
    ASSERT_TRUE(body && body->is_object());
    EXPECT_EQ(body->as_object(), (boost::json::object{{"clientId", "mirelo-ps"},
                                                      {"clientSecret", *ClientCredentials::clientSecret()}}));
    EXPECT_EQ(defaultService.requestCount(), 0u);
}

TEST_F(SAMLTest, AuthorizeFailuresCarryTheirCodes) {
    struct Case {
        int status;
        std::string body;
        // Any HTTP status but 200 ends in 127, 201 included, whatever the body says. Next come the
        // body's own checks: 255 unparsable, 163 not an object, 178 null data, 193 a status that
        // is missing or not a number, 240 a status other than 200, 212 an incomplete token set.
        // Null data wins over a status of 401.
        std::int64_t code;
        // The service's own message is passed on only with code 240 and only if it is text;
        // otherwise the description is "n/a".
        std::string description;
    } cases[] = {
        {200, R"({"status":401,"data":{}})", 240, "n/a"},
        {200, R"({"status":401,"message":"Sign-on token expired","data":{}})", 240, "Sign-on token expired"},
        {200, R"({"status":401,"message":7,"data":{}})", 240, "n/a"},
        {200, R"({"status":401,"message":"m","data":null})", 178, "Invalid Server Response."},
        {200, R"({"data":{"accessToken":"a","refreshToken":"r","expiredAt":"x"}})", 193,
         "Invalid Server Response."},
        {200, R"({"status":"200","data":{}})", 193, "Invalid Server Response."},
        {200, R"({"status":200,"data":{"accessToken":"a","expiredAt":"x"}})", 212,
         "Invalid Server Response."},
        {500, R"({"status":200,"data":{}})", 127, "Invalid Server Response. HTTP Error 500."},
        {201, R"({"status":200,"data":{}})", 127, "Invalid Server Response. HTTP Error 201."},
        {200, R"([])", 163, "Invalid Server Response."},
        {200, R"(not json)", 255, "Invalid Server Response."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        companyService.routePattern("POST", "/api/saml/auth/(.+)", answer(c.status, c.body));
        // Besides tying the function name to this round, this keeps older lines out of TearDown's
        // search. That search looks for "tok", which any line containing the word "token" would
        // match.
        log.clear();
        auto r = authorize("tok");
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->domain, "io.orvelt.SAMLServiceImpl");
        EXPECT_EQ(r.error->code, c.code);
        EXPECT_EQ(r.error->description, c.description);
        EXPECT_TRUE(log.contains("Function: authorize(with:success:failure:)"));
    }
}

TEST_F(SAMLTest, SettingsAndSignOnTokenReplies) {
    struct Case {
        std::string body;
        std::int64_t code;  // 0: success
        bool sloEnabled;
        bool hasURL;
    } cases[] = {
        {R"({"data":{"settings":{"saml":{"sloEnabled":false}}}})", 0, false, false},
        {R"({"data":{"settings":{"saml":{"sloEnabled":true,"sloUrl":5}}}})", 0, true, false},
        {R"({"data":{"settings":{"saml":{"sloEnabled":true,"sloUrl":"not a url"}}}})", 0, true, false},
        {R"({"data":{"settings":{"saml":{"sloEnabled":true,"sloUrl":"http://idp.acme.example/logout"}}}})", 0, true,
         false},
        {R"({"data":{"settings":{"saml":{"sloEnabled":true,"sloUrl":"https://idp.acme.example/logout"}}}})", 0,
         true, true},
        {R"({"data":{"settings":{}}})", -304, false, false},
        {R"({"data":{"settings":{"saml":{"sloEnabled":"yes"}}}})", -404, false, false},
        {R"({"data":"x"})", -403, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        defaultService.routePattern("GET", "/api/saml/settings/(.+)", answer(200, c.body));
        auto r = settings("acme.com", nullptr);
        if (c.code) {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->code, c.code);
        } else {
            ASSERT_TRUE(r.value);
            EXPECT_EQ(r.value->sloEnabled, c.sloEnabled);
            // A log-out address that is not text, not a URL or not https is dropped without
            // failing the reply. `sloEnabled` is stricter: the text "yes" in place of a Boolean is
            // an error.
            EXPECT_EQ(r.value->sloUrl.has_value(), c.hasURL);
        }
    }

    auto issued = signOnToken();
    ASSERT_TRUE(issued.value);
    EXPECT_EQ(companyRoutes->issuedSignOnTokens(), std::vector<std::string>{issued.value->token});
    EXPECT_EQ(companyService.requests().at(0).target, "/api/saml/auth");
    // The reply does contain a token, but that alone is not enough: the other expected fields have
    // to be there too.
    companyService.route("POST", "/api/saml/auth",
                         answer(200, R"({"data":{"clientId":"c","expiredAt":"e","id":"i","token":"t"}})"));
    auto incomplete = signOnToken();
    ASSERT_TRUE(incomplete.error);
    EXPECT_EQ(incomplete.error->code, -204);
    EXPECT_TRUE(log.contains("Function: receiveToken(success:failure:)"));
}

// Follows the whole chain: the look-up at the default address gives an https base URL, which is
// saved, read back and put in use. The token request, the exchange and the user request then go to
// that address.
TEST_F(SAMLTest, ACompanyFoundByLookupSignsInOverTLS) {
    // The company's service over https with a certificate of our own.
    orvtest::SecureStandInService secure;
    ASSERT_TRUE(secure.start());
    auto secureRoutes = orvtest::AuthRoutes::install(*secure);
    secureRoutes->setAccount("u-7", "ann@acme.com");
    defaultRoutes->addCompany(
        {"Acme", "acme.com", secure->baseURL(), "https://idp.acme.example/sso", false, std::nullopt});

    auto found = lookup("acme.com");
    ASSERT_TRUE(found.value);
    saml.saveCompany(*found.value);
    auto company = saml.company();
    ASSERT_TRUE(company);
    // The address is taken from `company()`, so it has passed the check on stored companies.
    // Without this line the requests would go to `companyService`, whose count is checked at the
    // end.
    ServiceAddress::setInUse(company->baseUrl);

    auto token = signOnToken();
    ASSERT_TRUE(token.value);
    auto account = authorize(token.value->token);
    ASSERT_TRUE(account.value) << account.error->description;
    // The real clock runs here, so a few seconds of difference are allowed.
    EXPECT_NEAR(double(*(*account.value)->expiresIn), orvtest::AuthRoutes::kSignOnLifetime, 5);
    EXPECT_FALSE(authorize(token.value->token).value) << "a sign-on token serves once";

    std::promise<std::shared_ptr<User>> user;
    // The service object is a temporary that is gone at the end of this statement, so the request
    // has to finish without it. A failure is turned into a null user, which lets one future serve
    // both outcomes.
    OrveltUserServiceImpl().receiveUserInfo(
        *account.value, [&](std::shared_ptr<User> u) { user.set_value(u); },
        [&](plat::Error) { user.set_value(nullptr); });
    auto future = user.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto signedIn = future.get();
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->username, std::optional<std::string>("ann@acme.com"));
    EXPECT_EQ(companyService.requestCount(), 0u);
}
