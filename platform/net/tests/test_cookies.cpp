// The cookie store against hosts that set what they should not: cookies for a public suffix or a
// foreign domain, a secure cookie replaced from http, and tens of thousands of cookies.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>

#include "net/HTTPCookieStorage.h"
#include "net/URLSession.h"
#include "testing/TestSupport.h"
#include "testing/service/StandInService.h"

using namespace plat;

namespace {

URL cookieURL(const std::string& text) { return *URL::fromString(text); }

struct EmptyStore : ::testing::Test {
    void SetUp() override { HTTPCookieStorage::shared().removeAllCookies(); }
    void TearDown() override { HTTPCookieStorage::shared().removeAllCookies(); }
};

TEST(CookieDomains, APublicSuffixOrAnotherHostsDomainIsRefused) {
    const struct {
        const char* from;
        std::string field;
        const char* domain;  // what is kept, or nullptr when the cookie is refused
    } cases[] = {
        {"https://app.orvelt.com/", "a=1; Domain=orvelt.com", ".orvelt.com"},
        {"https://app.orvelt.com/", "a=1; Domain=.APP.orvelt.com", ".app.orvelt.com"},
        {"https://app.orvelt.com/", "a=1", "app.orvelt.com"},
        {"https://app.orvelt.com/", "a=1; Domain=com", nullptr},
        {"https://app.orvelt.com/", "a=1; Domain=.com", nullptr},
        {"https://app.orvelt.com/", "a=1; Domain=other.com", nullptr},
        {"https://app.orvelt.com/", "a=1; Domain=rvelt.com", nullptr},
        {"https://shop.example.co.uk/", "a=1; Domain=co.uk", nullptr},
        {"https://me.github.io/", "a=1; Domain=github.io", nullptr},
        {"http://127.0.0.1:8080/", "a=1; Domain=0.0.1", nullptr},
        {"http://127.0.0.1:8080/", "a=1; Domain=127.0.0.1", ".127.0.0.1"},
        {"http://app.orvelt.com/", "a=1; Secure", nullptr},
        {"https://app.orvelt.com/", "a=1; Secure", "app.orvelt.com"},
        {"https://app.orvelt.com/", "a=" + std::string(kMaxCookieBytes, 'x'), nullptr},
    };
    for (const auto& c : cases) {
        const auto cookie = HTTPCookie::fromSetCookie(c.field, cookieURL(c.from));
        if (!c.domain) {
            EXPECT_FALSE(cookie) << c.from << " " << c.field;
        } else {
            ASSERT_TRUE(cookie) << c.from << " " << c.field;
            EXPECT_EQ(cookie->domain, c.domain) << c.field;
        }
    }
}

// What a page over https set is not replaced, nor shadowed, by what the same host says over http.
TEST_F(EmptyStore, ASecureCookieIsNotReplacedFromHttp) {
    auto& store = HTTPCookieStorage::shared();
    const URL secure = cookieURL("https://app.orvelt.com/"), plain = cookieURL("http://app.orvelt.com/");
    store.setCookie(*HTTPCookie::fromSetCookie("session=good; Secure; Domain=orvelt.com", secure), secure);
    for (const char* field : {"session=evil", "session=evil; Domain=orvelt.com", "session=evil; Path=/a"})
        store.setCookie(*HTTPCookie::fromSetCookie(field, plain), plain);
    EXPECT_EQ(store.cookieHeader(cookieURL("https://app.orvelt.com/a")), "session=good");
    // Other names from http, and the same name from https, still go in.
    store.setCookie(*HTTPCookie::fromSetCookie("theme=dark", plain), plain);
    EXPECT_EQ(store.cookieHeader(plain), "theme=dark");
    store.setCookie(*HTTPCookie::fromSetCookie("session=new; Secure; Domain=orvelt.com", secure), secure);
    EXPECT_EQ(store.cookieHeader(cookieURL("https://app.orvelt.com/")), "theme=dark; session=new");
}

// 40,000 cookies from one host took 4.5 s and made a 389 KB Cookie field: the store keeps the
// newest of a domain up to its cap, in well under a second.
TEST_F(EmptyStore, FortyThousandCookiesCostUnderASecondAndKeepTheFieldSmall) {
    const auto run = orvtest::runLimitedChild(
        [] {
            auto& store = HTTPCookieStorage::shared();
            const URL from = cookieURL("https://app.orvelt.com/");
            for (int i = 0; i < 40'000; ++i) {
                auto cookie = HTTPCookie::fromSetCookie("c" + std::to_string(i) + "=" + std::string(8, 'v'), from);
                if (!cookie) return 3;
                store.setCookie(*cookie, from);
            }
            const auto field = store.cookieHeader(from);
            if (!field || field->size() > kMaxCookiesPerDomain * 20) return 4;
            return field->find("c39999=") != std::string::npos && field->find("c0=") == std::string::npos ? 0 : 5;
        },
        orvtest::kCpuScale, 30);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.status << " after " << run.cpuSeconds << " s";
    EXPECT_EQ(run.status, 0);
    if (!orvtest::boundsRelaxed()) {
        EXPECT_LT(run.cpuSeconds, 1.0);
        EXPECT_LT(run.maxResidentKilobytes, 300 * 1024);
    }
}

// Through a real reply: hundreds of Set-Cookie fields and a public-suffix one leave the next
// request's Cookie field with the newest cookies of the host only.
TEST_F(EmptyStore, AReplyOfManyCookiesLeavesTheNewestUpToTheCap) {
    orvtest::StandInService service;
    ASSERT_TRUE(service.start());
    service.route("GET", "/set", [](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 300; ++i) res.headers.emplace("Set-Cookie", "c" + std::to_string(i) + "=1");
        res.headers.emplace("Set-Cookie", "wide=1; Domain=0.0.1");
        res.set_content("", "text/plain");
    });
    service.route("GET", "/next", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    auto session = URLSession::shared();
    for (const char* path : {"/set", "/next"}) {
        std::promise<void> done;
        session->dataTask(URLRequest(cookieURL(service.baseURL() + path)), [&](auto, auto, auto) { done.set_value(); })->resume();
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string field = requests[1].header("Cookie").value_or("");
    EXPECT_NE(field.find("c299=1"), std::string::npos) << field;
    EXPECT_EQ(field.find("c0=1"), std::string::npos) << field;
    EXPECT_EQ(field.find("wide"), std::string::npos) << field;
    EXPECT_EQ(std::count(field.begin(), field.end(), '='), std::ptrdiff_t(kMaxCookiesPerDomain)) << field;
}

}  // namespace
