#pragma once
// Company sign-on: finding the company of a domain, keeping it, and exchanging a one-time sign-on
// token (passed through the company's identity page) for a token set.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "service/Account.h"
#include "service/SAML/SAMLCompany.h"

namespace mirelo {

class SAMLService {
public:
    using AccountSuccess = std::function<void(std::shared_ptr<Account> account)>;
    using TokenSuccess = std::function<void(SAMLToken token)>;
    using CompanySuccess = std::function<void(SAMLCompany company)>;
    using SettingsSuccess = std::function<void(SAMLSettings settings)>;
    using Failure = std::function<void(plat::Error error)>;

    virtual ~SAMLService() = default;

    // True when anything is stored under "orvelt.saml.name".
    virtual bool isEnabled() const = 0;
    // Stores the company's four keys, or removes them without one.
    virtual void saveCompany(const std::optional<SAMLCompany>& company) = 0;
    // The stored company; none when a key is missing, not text, or an address is not https.
    virtual std::optional<SAMLCompany> company() const = 0;

    // The four requests return at once; exactly one callback runs later, on the URL session's
    // queue (not the main thread).
    virtual void authorize(const std::string& token, AccountSuccess success, Failure failure) = 0;
    virtual void receiveToken(TokenSuccess success, Failure failure) = 0;
    virtual void lookup(const std::string& domain, CompanySuccess success, Failure failure) = 0;
    virtual void receiveSettings(const std::string& domain, const std::shared_ptr<Account>& account,
                                 SettingsSuccess success, Failure failure) = 0;
};

}  // namespace mirelo
