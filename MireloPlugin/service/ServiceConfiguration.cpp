/*
 * Reads the service's addresses, the version texts and the client secret from the main bundle's
 * Info.plist, and builds or judges addresses with them. The three addresses sit in one
 * process-wide record behind a mutex, filled at first use; setInUse() then replaces the address in
 * use, and restAddress() and admitsFetch() follow it from their next call. The version texts are
 * kept for the life of the process, while the secret is looked up at each call.
 */
#include "service/ServiceConfiguration.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <mutex>

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "net/URL.h"

namespace mirelo {

namespace {

std::optional<std::string> infoText(const char* key) {
    auto value = plat::Bundle::main()->objectForInfoDictionaryKey(key);
    if (auto text = value.string()) return *text;
    return std::nullopt;
}

struct Addresses {
    std::mutex mutex;
    bool loaded = false;
    std::optional<std::string> inUse;
    std::optional<std::string> defaultAddress;
    std::optional<std::string> apiBase;

    // Called with the lock held.
    void load() {
        // Runs in full at the first use and after reset(). Later calls leave inUse alone, so an
        // address from setInUse() outlives them.
        if (loaded) return;
        loaded = true;
        defaultAddress = infoText("OrveltHostURL");
        inUse = defaultAddress;
        apiBase = infoText("OrveltAPIBaseURL");
    }
};

Addresses& addresses() {
    // Allocated once and not deleted, so a thread still running while statics are destroyed finds
    // a live mutex.
    static auto* a = new Addresses();
    return *a;
}

// "localhost", an IPv4 address in 127.0.0.0/8 or the IPv6 loopback address, written as such.
bool isLoopbackHost(std::string host) {
    if (host == "localhost") return true;
    // URLs write an IPv6 host in brackets, which inet_pton does not accept: "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

std::optional<std::string> ServiceAddress::inUse() {
    auto& a = addresses();
    std::lock_guard lock(a.mutex);
    a.load();
    return a.inUse;
}

void ServiceAddress::setInUse(std::string address) {
    auto& a = addresses();
    std::lock_guard lock(a.mutex);
    // Loading first marks the record as loaded; otherwise the next read would load it and put the
    // bundle's address back over this one.
    a.load();
    a.inUse = std::move(address);
}

bool ServiceAddress::admitsFetch(std::string_view address) {
    const auto url = plat::URL::fromString(std::string(address));
    // inUse() takes the lock itself, and the mutex is not recursive, so it must not be held here.
    const auto service = inUse();
    const auto serviceURL = service ? plat::URL::fromString(*service) : std::nullopt;
    // Without a readable service address the strict rule holds, as under an https service.
    const bool secureService = !serviceURL || serviceURL->scheme() != "http";
    // A loopback address never leaves the machine: no one on the way can read or change it.
    const bool loopback = url && isLoopbackHost(url->host());
    if (url && url->isHTTP() && !url->host().empty() && (url->scheme() == "https" || !secureService || loopback))
        return true;
    plat::log("An address from the service is not fetched: " +
              (url ? url->scheme() + "://" + url->host() + (secureService ? " under an https service" : "")
                   : std::string("no http or https address")));
    return false;
}

std::optional<std::string> ServiceAddress::defaultAddress() {
    auto& a = addresses();
    std::lock_guard lock(a.mutex);
    a.load();
    return a.defaultAddress;
}

std::optional<std::string> ServiceAddress::apiBasePath() {
    auto& a = addresses();
    std::lock_guard lock(a.mutex);
    a.load();
    return a.apiBase;
}

std::optional<std::string> ServiceAddress::restAddress(std::string_view path) {
    auto& a = addresses();
    std::lock_guard lock(a.mutex);
    a.load();
    if (!a.inUse || !a.apiBase) return std::nullopt;
    // Joined without separators, so the settings and the path must bring their own slashes.
    return *a.inUse + *a.apiBase + std::string(path);
}

void ServiceAddress::reset() {
    auto& a = addresses();
    std::lock_guard lock(a.mutex);
    a.loaded = false;
}

std::string AppVersion::shortVersion() {
    static const std::string version = infoText("CFBundleShortVersionString").value_or("");
    return version;
}

std::string AppVersion::build() {
    static const std::string build = infoText("CFBundleVersion").value_or("");
    return build;
}

std::optional<std::string> ClientCredentials::clientSecret() {
    auto secret = infoText("OrveltClientSecret");
    if (!secret || secret->empty()) return std::nullopt;
    return secret;
}

std::string percentEncodedIdentifier(std::string_view identifier) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // "." and ".." would be taken as steps up or across the path.
    bool onlyDots = !identifier.empty() && identifier.find_first_not_of('.') == std::string_view::npos;
    std::string out;
    out.reserve(identifier.size());
    for (unsigned char c : identifier) {
        // The dot in "a.b" stays, but ".." becomes "%2E%2E".
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '~' || (c == '.' && !onlyDots);
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            // The high four bits come first: ":" is 0x3A and gives "%3A".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace mirelo
