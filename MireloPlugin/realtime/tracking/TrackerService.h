#pragma once
// Usage events: every counted user action goes through TrackerService, which adds the signed-in
// user's name, the version and the platform and hands it to IntercomService, which POSTs it as JSON
// to "<host>/api/event". Fire and forget: replies only leave log lines. Events go out only while a
// user is signed in and only to a production host (see IntercomService::isProductionHost).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "net/URLRequest.h"
#include "service/Account.h"
#include "service/AuthController.h"
#include "utilities/Serializable.h"

namespace mirelo {

class IntercomMetaData final : public plat::Object, public Serializable {
public:
    IntercomMetaData();
    std::string className() const override { return "IntercomMetaData"; }

    std::optional<std::string> version;
    std::optional<std::string> user;
    std::optional<std::string> projectId;
    std::optional<std::string> bundleId;
    std::optional<std::string> description;
    std::optional<std::string> link;
    std::optional<std::string> platform;
    std::optional<std::int64_t> errorCode;
    std::optional<std::string> errorDescription;

    // An empty user becomes "xcode-user" (kept); empty fields give no key at all.
    std::vector<std::string> jsonProperties() const override;
    plat::Value valueForKey(const std::string& key) const override;
};

class IntercomEventRequest final : public plat::Object, public Serializable {
public:
    IntercomEventRequest(std::optional<std::string> name, std::shared_ptr<IntercomMetaData> metadata)
        : name(std::move(name)), metadata(std::move(metadata)) {}
    std::string className() const override { return "IntercomEventRequest"; }

    std::optional<std::string> name;
    std::shared_ptr<IntercomMetaData> metadata;

    std::vector<std::string> jsonProperties() const override;
    plat::Value valueForKey(const std::string& key) const override;
};

class IntercomService {
public:
    using Completion = std::function<void(const plat::Error&)>;
    static IntercomService& shared();

    // The service host (ServiceAddress::inUse() at the time of sending) followed by "/api/event".
    std::string eventURL() const;
    // "https://" and the first label of Info.plist "OrveltProductionHost" (default "app.orvelt.io").
    static std::string productionMarker();
    static bool isProductionHost(const std::string& host);

    void send(const std::string& eventName, const std::shared_ptr<Account>& account,
              const std::shared_ptr<IntercomMetaData>& metadata, Completion completion = {});
    static std::optional<plat::URLRequest> eventRequest(const std::string& url, const std::shared_ptr<Account>& account,
                                                        const std::optional<std::string>& body);
    static void handleResponse(const std::optional<plat::Data>& data, const std::shared_ptr<plat::HTTPURLResponse>& reply,
                               const std::optional<plat::Error>& error, const Completion& completion);
};

class TrackerService {
public:
    static TrackerService& shared();
    // The sign-in state of the plugin made last; empty when that plugin is gone.
    void setDelegate(std::function<std::shared_ptr<AuthController>()> auth);
    void track(const std::string& event, const std::optional<std::string>& description = std::nullopt,
               const std::optional<std::string>& bundleId = std::nullopt,
               const std::optional<std::string>& projectId = std::nullopt,
               const std::optional<plat::Error>& error = std::nullopt);

private:
    std::mutex mutex_;
    std::function<std::shared_ptr<AuthController>()> delegate_;
};

}  // namespace mirelo
