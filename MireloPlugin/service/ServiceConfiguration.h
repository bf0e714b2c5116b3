#pragma once
// Where the service is and who the application says it is: the service addresses, the version
// texts and the client credentials, all from the application bundle's Info.plist.
#include <optional>
#include <string>
#include <string_view>

namespace mirelo {

class ServiceAddress {
public:
    ServiceAddress() = delete;
    // The host of every request but the company look-up: "OrveltHostURL" until company sign-on
    // replaces it. Safe to read and set from any thread; each request reads it when it is built.
    static std::optional<std::string> inUse();
    static void setInUse(std::string address);
    // "OrveltHostURL" as the bundle gives it; never changes.
    static std::optional<std::string> defaultAddress();
    // "OrveltAPIBaseURL".
    static std::optional<std::string> apiBasePath();
    // The address in use + the API base path + path (path and query as given). Nothing when a
    // setting is missing.
    static std::optional<std::string> restAddress(std::string_view path);
    // Whether an address the service handed us (a design archive's, a brand font's) may be
    // fetched: http or https with a host, and https when the address in use is https (but for a
    // loopback host, which never leaves the machine), so that nothing the service names takes a
    // request of ours off https. Logs the refusal, without the
    // address's path or query.
    static bool admitsFetch(std::string_view address);
    // Forgets what was read, so that the next use reads the main bundle again (tests).
    static void reset();
};

class AppVersion {
public:
    AppVersion() = delete;
    // "CFBundleShortVersionString" and "CFBundleVersion", read once; empty when missing.
    static std::string shortVersion();
    static std::string build();
};

class ClientCredentials {
public:
    ClientCredentials() = delete;
    static constexpr const char* kClientId = "mirelo-ps";
    // The Info.plist setting "OrveltClientSecret"; nothing when it is missing or empty. Never
    // log it.
    static std::optional<std::string> clientSecret();
};

// An identifier (project, bundle, token, domain...) made fit to stand as one path segment or one
// query value: every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" is percent-encoded.
std::string percentEncodedIdentifier(std::string_view identifier);

}  // namespace mirelo
