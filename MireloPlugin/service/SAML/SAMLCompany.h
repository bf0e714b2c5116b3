#pragma once
// The records of company sign-on.
#include <optional>
#include <string>

#include "net/URL.h"

namespace mirelo {

// A company that signs in through SAML. While it is configured, `baseUrl` is the host of every
// request but the company look-up and the log-out settings; the sign-on page is `ssoUrl`, "/" and
// a sign-on token.
struct SAMLCompany {
    std::string name;
    std::string domain;
    std::string baseUrl;
    std::string ssoUrl;
    friend bool operator==(const SAMLCompany&, const SAMLCompany&) = default;
};

// Whether the company wants a single log-out, and its log-out page.
struct SAMLSettings {
    bool sloEnabled = false;
    std::optional<plat::URL> sloUrl;
};

// A one-time sign-on token; only `token` is used, the rest must merely be present in the reply.
struct SAMLToken {
    std::string clientId;
    std::string created;
    std::string expiredAt;
    std::string id;
    std::string token;
};

}  // namespace mirelo
