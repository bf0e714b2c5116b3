#pragma once
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "net/URLRequest.h"
#include "service/SAMLService.h"

namespace mirelo {

class OrveltUserDefaults;

// Holds no state of its own: the company is the four keys of the store, so every instance over
// the same store sees the same company.
class SAMLServiceImpl final : public SAMLService {
public:
    static constexpr const char* kNameKey = "orvelt.saml.name";
    static constexpr const char* kDomainKey = "orvelt.saml.domain";
    static constexpr const char* kBaseURLKey = "orvelt.saml.baseURL";
    static constexpr const char* kSSOURLKey = "orvelt.saml.ssoURL";

    // Over OrveltUserDefaults::standard().
    SAMLServiceImpl();
    explicit SAMLServiceImpl(OrveltUserDefaults& localStorage);

    OrveltUserDefaults& localStorage() const { return localStorage_; }

    bool isEnabled() const override;
    void saveCompany(const std::optional<SAMLCompany>& company) override;
    std::optional<SAMLCompany> company() const override;

    void authorize(const std::string& token, AccountSuccess success, Failure failure) override;
    void receiveToken(TokenSuccess success, Failure failure) override;
    void lookup(const std::string& domain, CompanySuccess success, Failure failure) override;
    void receiveSettings(const std::string& domain, const std::shared_ptr<Account>& account,
                         SettingsSuccess success, Failure failure) override;

    // GET, no caches, 30 s, the standard headers and "Authorization" (a missing account or text
    // counts as empty, so no account gives " "). Nothing when the address is no URL.
    static std::optional<plat::URLRequest> makeAuthorizedRequest(const std::string& address,
                                                                 const std::shared_ptr<Account>& account);
    // POST, no caches, 30 s, the standard headers, the body when given. Nothing when the address
    // is no URL.
    static std::optional<plat::URLRequest> makePostRequest(const std::string& address,
                                                           const std::optional<plat::Data>& body);

private:
    OrveltUserDefaults& localStorage_;
};

// An absolute https address with a host: the only kind a company's addresses may be, since
// passwords and tokens go there.
bool isHTTPSAddress(const std::string& address);

}  // namespace mirelo
