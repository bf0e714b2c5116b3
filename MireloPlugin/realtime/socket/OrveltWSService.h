#pragma once
// The realtime connection of one plugin window: one Socket.IO client authenticated by the access
// token as the cookie "accessToken", and one handler per service event that applies the event to
// the window's lists, the local database, the download scheduler and the open design. Handlers run
// on the main queue and hold the service weakly; a replaced or released client is disconnected
// first, so a window never has two connections.
#include <boost/json.hpp>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "model/ColorItem.h"
#include "model/FontItem.h"
#include "net/SocketIO.h"
#include "realtime/socket/OrveltWSServiceContext.h"

namespace plat {
class OperationQueue;
}

namespace mirelo {

class OrveltWSService : public std::enable_shared_from_this<OrveltWSService> {
public:
    // Log lines show at most this much of an event's data.
    static constexpr std::size_t kMaxLoggedData = 4096;
    // How long the update-notice window stays open.
    static constexpr double kUpdateWindow = 2.0;
    // The events the service listens to, in registration order.
    static const std::vector<std::string>& eventNames();

    // Logs "OrveltWSService: alloc".
    static std::shared_ptr<OrveltWSService> make(std::string host, std::shared_ptr<OrveltWSServiceContext> context);
    ~OrveltWSService();
    OrveltWSService(const OrveltWSService&) = delete;
    OrveltWSService& operator=(const OrveltWSService&) = delete;

    const std::string& host() const { return host_; }
    const std::shared_ptr<OrveltWSServiceContext>& context() const { return context_; }
    const std::shared_ptr<plat::SocketIOClient>& socketClient() const { return socketClient_; }

    // Reads the account and connects a new client (the previous one is disconnected first).
    void connect();
    void addHandlers();
    // Disconnects the client; it stays in socketClient.
    void disconnect();
    // Sends an event while the client is connected; false (nothing sent or queued) otherwise.
    bool emit(const std::string& event, const boost::json::object& payload);
    // One notice in the user notification centre, replacing the application's earlier ones.
    void showNotice(const std::string& subtitle, const std::string& message);

    // Project events.
    void projectCreated(const boost::json::object& object);
    void projectUpdated(const boost::json::object& object);
    void projectDeleted(const boost::json::object& object);
    void projectArchived(const boost::json::object& object);
    void projectActivated(const boost::json::object& object);
    // Design events.
    void bundleCreated(const boost::json::object& object);
    void bundleReady(const boost::json::object& object);
    void bundleRemoved(const boost::json::object& object);
    void loadPreview(const MireloBundleItemPtr& item);
    void noteBundleUpdated(const MireloBundleItemPtr& item);
    // Tag and spot events.
    void tagsUpdated(const boost::json::object& object);
    void remoteSpotCreated(const boost::json::object& object);
    void remoteSpotUpdated(const boost::json::object& object);
    void remoteSpotDeleted(const boost::json::object& object);

    // Decoding of event objects. The user id decides whether the project is shared with the user.
    static MireloProjectItemPtr parseProject(const boost::json::object& object,
                                             const std::optional<std::string>& userClientId = std::nullopt);
    static std::vector<ColorItemPtr> parseColors(const boost::json::array& colors);
    static std::vector<FontItemPtr> parseFonts(const boost::json::array& fonts);
    static MireloBundleItemPtr parseBundle(const boost::json::object& object);
    static std::shared_ptr<MireloTagItem> parseTags(const boost::json::object& object);

    // The cookie value of a token: URL-query encoding that also encodes ";" and ",".
    static std::string encodeCookieValue(const std::string& token);
    // "OrveltWSService: <event>, data: <data>", the data cut to kMaxLoggedData bytes.
    static std::string logLine(const std::string& prefix, const boost::json::array& data);

    // What is waiting for the next update notice (main queue only).
    std::size_t pendingNotices() const { return notificationDict_.size(); }

private:
    OrveltWSService(std::string host, std::shared_ptr<OrveltWSServiceContext> context);
    void reloadProjectsTable();
    bool showsProjectOf(const MireloBundleItemPtr& item);
    // Queues the step on the main queue when the spot belongs to the open design, the preview
    // panel lists spots and the canvas shows them.
    void whenSpotShown(const std::shared_ptr<class MireloSpotItem>& spot,
                       std::function<void(std::vector<plat::ObjectPtr>&, OrveltWSServiceContext&)> step);
    void scheduleUpdateNotice(const MireloBundleItemPtr& item);
    void collectUpdatedBundle(const MireloBundleItemPtr& item);
    void flushUpdateNotices();
    std::string socketURLText() const;

    std::string host_;
    std::shared_ptr<OrveltWSServiceContext> context_;
    std::shared_ptr<plat::SocketIOClient> socketClient_;
    std::atomic<int> serialQueueRunning_{0};
    std::atomic<double> lastUpdateTime_;
    std::shared_ptr<plat::DispatchQueue> localQueue_;
    std::map<std::string, MireloBundleItemPtr> notificationDict_;
};

}  // namespace mirelo
