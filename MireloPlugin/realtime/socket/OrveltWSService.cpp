/*
 * Keeps one Socket.IO client open for the signed-in account and turns its events into changes to
 * the projects, designs, spots, tags and chat a window shows. Handlers that need the service hold
 * it weakly, and most of them pass on the first object of the event's data. The event methods
 * parse that object, change the collections and the database through the context they share, and
 * post page and table work to the main queue, where it is dropped once the session has ended.
 * Bursts of design updates are gathered by a counter of delayed checks and shown as one notice.
 */
#include "realtime/socket/OrveltWSService.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "cache/BundleRequestManager.h"
#include "cache/OrveltDatabaseService.h"
#include "cache/RemoteFileSynchronizer.h"
#include "clock/Clock.h"
#include "dispatch/Operation.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/UserNotificationCenter.h"
#include "graphics/PictureLoader.h"
#include "net/URL.h"
#include "realtime/spots/PreviewPanelChat.h"
#include "service/BundlePreviewOperation.h"
#include "service/MireloSpotItem.h"
#include "service/PrettyDate.h"
#include "service/ProjectsService.h"
#include "service/RealtimeObjects.h"
#include "service/RequestScope.h"
#include "utilities/AppIdentity.h"
#include "utilities/DateUtils.h"

namespace mirelo {

namespace {

constexpr const char* kWSLogPrefix = "OrveltWSService: ";

using realtime_objects::texts;

std::string nameOrNA(const std::optional<std::string>& name) {
    return name && !name->empty() ? *name : std::string("N/A");
}

// The decimal text of a double as the platform writes it: shortest form, always with a fraction.
std::string doubleText(double value) {
    // The shortest form of a double takes at most 24 characters, so the conversion fits and its
    // error code need not be looked at.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // A whole number may come out bare, so 12 becomes "12.0", while 0.5 stays, and so does 100000,
    // which is written "1e+05". The "n" in the set leaves nan and inf alone.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// An event belongs to the sign-in session it arrived in: what it posts to the main queue is dropped
// there once that session has ended (a log-out, another user's sign-in).
void onMainInSession(std::function<void()> work) {
    // The scope is taken at the time of the call, on the calling thread, so the work is tied to
    // the session of the event and not to the one current when the main queue reaches it.
    RequestScope::ambient("a realtime event").onMain(std::move(work));
}

// A design event names its design by id; one without an id is refused, as a project without one
// is, rather than adding a row that nothing can open, update or remove.
MireloBundleItemPtr designOfEvent(const boost::json::object& object, const char* event) {
    auto item = OrveltWSService::parseBundle(object);
    if (item && item->id.get() && !item->id.get()->empty()) return item;
    // An object that does not parse at all ends here too, and is logged with the same words as one
    // whose id is missing or empty.
    plat::log(std::string(kWSLogPrefix) + event + " without a design id: refused");
    return nullptr;
}

}  // namespace

// These are the names addHandlers() registers. Nothing ties the two lists together, so an event
// added to one has to be added to the other by hand.
const std::vector<std::string>& OrveltWSService::eventNames() {
    static const std::vector<std::string> names = {
        "error",          "connect",           "disconnect",        "reconnect",       "reconnectAttempt",
        "message:list",   "message:create",    "message:update",    "message:delete",  "bundleSpot:create",
        "bundleSpot:delete", "bundleSpot:update", "project:create", "project:update",  "project:delete",
        "project:archive", "project:active",   "bundle:create",     "bundle:update",   "bundle:ready",
        "bundle:delete",  "project:tags:update", "mentionees:refresh"};
    return names;
}

// The service must be owned by a shared_ptr: handlers and delayed work reach it through
// weak_from_this(), which stays empty for an object owned in another way, and they would then do
// nothing.
std::shared_ptr<OrveltWSService> OrveltWSService::make(std::string host, std::shared_ptr<OrveltWSServiceContext> context) {
    return std::shared_ptr<OrveltWSService>(new OrveltWSService(std::move(host), std::move(context)));
}

// lastUpdateTime_ starts at the time of construction, so a design that becomes ready within
// kUpdateWindow of it is treated by noteBundleUpdated() as part of a running burst.
OrveltWSService::OrveltWSService(std::string host, std::shared_ptr<OrveltWSServiceContext> context)
    : host_(std::move(host)),
      context_(std::move(context)),
      lastUpdateTime_(plat::clock().monotonic()),
      localQueue_(plat::DispatchQueue::serial(std::string(kReverseDomainPrefix) + ".WSService")) {
    plat::log("OrveltWSService: alloc");
}

OrveltWSService::~OrveltWSService() {
    // The client's connection ends with its service: a window never keeps two.
    if (socketClient_) socketClient_->disconnect();
}

// Works byte by byte: "a;b%" becomes "a%3Bb%25". The percent sign is not among the allowed
// characters, so decoding gives back exactly the token that went in.
std::string OrveltWSService::encodeCookieValue(const std::string& token) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : token) {
        // The URL query's allowed characters, less ";" and "," which end a cookie value.
        bool allowed = std::isalnum(c) || std::string_view("-._~!$&'()*+=:@/?").find(char(c)) != std::string_view::npos;
        // isalnum depends on the locale and may accept bytes above 0x7F, so the second test makes
        // sure those are escaped: a UTF-8 "é" becomes "%C3%A9".
        if (allowed && c < 0x80) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Puts the service's prefix, the caller's words and the data as JSON on one line, with the JSON
// limited to kMaxLoggedData bytes so that a large event does not flood the log.
std::string OrveltWSService::logLine(const std::string& prefix, const boost::json::array& data) {
    std::string text = boost::json::serialize(data);
    if (text.size() > kMaxLoggedData) {
        // The cut moves left past UTF-8 continuation bytes (top bits 10) so that no character is
        // split: if the limit falls on the second byte of a two-byte letter, the whole letter is
        // left out. Reading text[cut] is in range because the text is longer than the limit.
        std::size_t cut = kMaxLoggedData;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "...";
    }
    return kWSLogPrefix + prefix + text;
}

std::string OrveltWSService::socketURLText() const {
    return socketClient_ ? socketClient_->socketURL().absoluteString() : std::string("--");
}

// Needs an account with a token and an expiry, and an http(s) host. If any of these is missing it
// logs and returns before touching socketClient_, so an existing connection goes on as it was.
void OrveltWSService::connect() {
    auto account = context_ ? context_->account() : nullptr;
    if (!account || !account->accessToken || !account->expiresIn) {
        plat::log("OrveltWSService: Account error");
        return;
    }
    auto url = plat::URL::fromString(host_);
    // An https service is reached over wss only; anything but http(s) is no service address.
    if (!url || !url->isHTTP() || url->host().empty()) {
        plat::log("Error: " + host_);
        return;
    }
    plat::HTTPCookie cookie;
    cookie.name = "accessToken";
    cookie.value = encodeCookieValue(*account->accessToken);
    cookie.domain = host_;  // the whole address: the cookie matches no store, it goes with this client only
    cookie.path = "/";
    // expiresIn is a span counted from this call, not a point in time.
    cookie.expiresDate = plat::clock().now() + double(*account->expiresIn);
    plat::SocketIOConfiguration configuration;
    configuration.insert(plat::SocketIOOption::log(false));
    // forceNew asks for a fresh engine instead of a shared one, and forceWebsockets goes straight
    // to the WebSocket transport without long polling first.
    configuration.insert(plat::SocketIOOption::forceNew(true));
    configuration.insert(plat::SocketIOOption::forceWebsockets(true));
    configuration.insert(plat::SocketIOOption::withCookies({cookie}));
    // The old client is disconnected before its pointer is replaced, so a second call to connect()
    // does not leave two connections running.
    if (socketClient_) socketClient_->disconnect();
    socketClient_ = std::make_shared<plat::SocketIOClient>(*url, configuration);
    // Handlers belong to a client object, so each new client needs its own set, and they must be
    // in place before it connects or the first events could pass unheard.
    addHandlers();
    socketClient_->connect();
}

void OrveltWSService::addHandlers() {
    if (!socketClient_) {
        plat::log("OrveltWSService: the Socket.IO client is not initialised");
        std::abort();
    }
    // The service owns the client and the client keeps the handlers. A strong pointer in a handler
    // would close that circle: the service would never be destroyed, and its destructor would
    // never disconnect.
    std::weak_ptr<OrveltWSService> weak = weak_from_this();
    using Data = boost::json::array;
    auto& client = *socketClient_;
    client.on("error", [](const Data& data, plat::SocketAckEmitter&) { plat::log(logLine("error, data: ", data)); });
    client.on("connect", [weak](const Data&, plat::SocketAckEmitter&) {
        auto self = weak.lock();
        plat::log(std::string(kWSLogPrefix) + "connect to " + (self ? self->socketURLText() : "--"));
    });
    client.on("disconnect", [weak](const Data&, plat::SocketAckEmitter&) {
        auto self = weak.lock();
        plat::log(std::string(kWSLogPrefix) + "disconnect at " + (self ? self->socketURLText() : "--"));
    });
    client.on("reconnect", [weak](const Data& data, plat::SocketAckEmitter&) {
        auto self = weak.lock();
        plat::log(logLine("reconnect at " + (self ? self->socketURLText() : std::string("--")) + ", data: ", data));
    });
    client.on("reconnectAttempt",
              [](const Data& data, plat::SocketAckEmitter&) { plat::log(logLine("reconnectAttempt, data: ", data)); });

    using Operation = void (OrveltWSService::*)(const boost::json::object&);
    // Spot and chat events: no log line.
    auto quiet = [&](const std::string& event, std::function<void(OrveltWSService&, const boost::json::object&)> op) {
        // The handler outlives addHandlers(), so it takes op by copy. Only the first element of
        // the data is used, and an event without an object there is dropped silently.
        client.on(event, [weak, op](const Data& data, plat::SocketAckEmitter&) {
            // The locked pointer also keeps the service alive until op has returned.
            auto self = weak.lock();
            if (!self || data.empty() || !data[0].is_object()) return;
            op(*self, data[0].get_object());
        });
    };
    // Chat events go to the preview panel's chat, when the window has a panel.
    using ChatOperation = void (PreviewPanelChat::*)(const boost::json::object&);
    auto chatEvent = [&](const char* event, ChatOperation op) {
        quiet(event, [op](OrveltWSService& s, const boost::json::object& o) {
            // The chat is looked up for each event, not when the handlers are registered, so a
            // panel opened later gets its events. With no chat the event is dropped.
            if (auto chat = s.context_->spotChat()) ((*chat).*op)(o);
        });
    };
    chatEvent("message:list", &PreviewPanelChat::receiveMessageList);
    chatEvent("message:create", &PreviewPanelChat::receiveMessageCreate);
    chatEvent("message:update", &PreviewPanelChat::receiveMessageUpdate);
    chatEvent("message:delete", &PreviewPanelChat::receiveMessageDelete);
    quiet("bundleSpot:create", [](OrveltWSService& s, const boost::json::object& o) { s.remoteSpotCreated(o); });
    quiet("bundleSpot:delete", [](OrveltWSService& s, const boost::json::object& o) { s.remoteSpotDeleted(o); });
    quiet("bundleSpot:update", [](OrveltWSService& s, const boost::json::object& o) { s.remoteSpotUpdated(o); });

    auto logged = [&](const std::string& event, Operation op) {
        // Logs before checking anything, so malformed events and events for a service already gone
        // still leave a trace. The event name is copied because the handler outlives the caller's
        // string.
        client.on(event, [weak, op, event](const Data& data, plat::SocketAckEmitter&) {
            plat::log(logLine(event + ", data: ", data));
            auto self = weak.lock();
            if (!self || data.empty() || !data[0].is_object()) return;
            if (op) ((*self).*op)(data[0].get_object());
        });
    };
    logged("project:create", &OrveltWSService::projectCreated);
    logged("project:update", &OrveltWSService::projectUpdated);
    logged("project:delete", &OrveltWSService::projectDeleted);
    logged("project:archive", &OrveltWSService::projectArchived);
    logged("project:active", &OrveltWSService::projectActivated);
    logged("bundle:create", &OrveltWSService::bundleCreated);
    // A null operation means the event is only logged. It is bundle:ready that brings the design's
    // new state into the lists.
    logged("bundle:update", nullptr);
    logged("bundle:ready", &OrveltWSService::bundleReady);
    logged("bundle:delete", &OrveltWSService::bundleRemoved);
    logged("project:tags:update", &OrveltWSService::tagsUpdated);
    // Registered directly because logged() would drop the event when its data holds no object, and
    // this refresh needs nothing from the data.
    client.on("mentionees:refresh", [weak](const Data& data, plat::SocketAckEmitter&) {
        plat::log(logLine("mentionees:refresh, data: ", data));
        if (auto self = weak.lock()) self->context_->refreshMentionees();
    });
}

// The client object is kept, so its URL can still be logged and emit() still has a status to ask.
// A later connect() replaces it with a new one.
void OrveltWSService::disconnect() {
    if (socketClient_) socketClient_->disconnect();
}

// Returns false without queuing anything when the socket is not connected, so the caller has to
// decide whether to try again. True means the event was handed to the client, not that the service
// received it.
bool OrveltWSService::emit(const std::string& event, const boost::json::object& payload) {
    if (!socketClient_ || socketClient_->status() != plat::SocketIOStatus::connected) return false;
    socketClient_->emit(event, boost::json::array{payload});
    return true;
}

void OrveltWSService::showNotice(const std::string& subtitle, const std::string& message) {
    plat::UserNotification notice;
    notice.title = "Orvelt";
    notice.subtitle = subtitle;
    notice.informativeText = message;
    auto& center = plat::UserNotificationCenter::defaultCenter();
    // Clearing has to come before delivering, or the new notice would go away together with the
    // old ones.
    center.clear();
    center.deliver(std::move(notice));
}

// ---- parsers ------------------------------------------------------------------------------------

MireloProjectItemPtr OrveltWSService::parseProject(const boost::json::object& object,
                                                   const std::optional<std::string>& userClientId) {
    auto project = ProjectsService::decodeProject(boost::json::value(object));
    if (!project) return nullptr;
    project->companyName = std::nullopt;  // events carry no company
    // The decoded artboards are replaced only if the event has a readable list of its own.
    if (auto artboards = texts(object, "flatArtboards")) project->flatArtboards = *artboards;
    auto owner = project->userId.get();
    // Set only when both ids are known: user "u1" with owner "u2" gives true. If either is
    // missing, the value from decoding stays.
    if (userClientId && owner) project->isSharedMe = *userClientId != *owner;
    project->setSyncChecked();
    project->isSyncEnabled = true;
    project->isUpToDate = false;
    // Colours and fonts sit in a nested "data" object. A missing array leaves what decoding gave,
    // while an empty one sets an empty list.
    if (auto* data = object.if_contains("data"); data && data->is_object() && !data->get_object().empty()) {
        auto& inner = data->get_object();
        if (auto* colors = inner.if_contains("colors"); colors && colors->is_array())
            project->colors = parseColors(colors->get_array());
        if (auto* fonts = inner.if_contains("fonts"); fonts && fonts->is_array())
            project->fonts = parseFonts(fonts->get_array());
    }
    return project;
}

std::vector<ColorItemPtr> OrveltWSService::parseColors(const boost::json::array& colors) {
    std::vector<ColorItemPtr> list;
    for (auto& entry : colors) {
        if (!entry.is_object() || entry.get_object().empty()) continue;
        // The nested "color" object is only a condition for taking the entry: the whole entry goes
        // to the decoder. Entries that fail either step are skipped, so the result can be shorter
        // than the input.
        auto* color = entry.get_object().if_contains("color");
        if (!color || !color->is_object()) continue;
        if (auto item = ColorItem::fromJSON(entry.get_object())) list.push_back(std::move(item));
    }
    return list;
}

std::vector<FontItemPtr> OrveltWSService::parseFonts(const boost::json::array& fonts) {
    std::vector<FontItemPtr> list;
    for (auto& entry : fonts)
        if (entry.is_object())
            if (auto font = FontItem::initWithJSON(entry.get_object())) list.push_back(std::move(font));
    return list;
}

MireloBundleItemPtr OrveltWSService::parseBundle(const boost::json::object& object) {
    return realtime_objects::parseBundle(object);
}

std::shared_ptr<MireloTagItem> OrveltWSService::parseTags(const boost::json::object& object) {
    return realtime_objects::parseTags(object);
}

// ---- project events -----------------------------------------------------------------------------

namespace {

// The filter for all project events: a project that does not parse, has no type or has one other
// than exactly "ios" gives null, and the callers return before any notice or change.
MireloProjectItemPtr iosProject(const boost::json::object& object, OrveltWSServiceContext* context) {
    auto project = OrveltWSService::parseProject(object, context ? context->userClientId() : std::nullopt);
    if (!project) return nullptr;
    auto type = project->type.get();
    return type && *type == "ios" ? project : nullptr;
}

// A project already recorded keeps its record (and the unread counts in it).
void recordProjectIfMissing(const MireloProjectItemPtr& project) {
    // If no database can be loaded, the project counts as missing and is added.
    auto database = OrveltDatabaseService::load();
    if (database && database->find(project->id) != database->end()) return;
    OrveltDatabaseService::addProject({project});
}

}  // namespace

// Whether the projects list is there is asked on the main queue just before the reload, since the
// page can change between the event and that moment. The context is captured, not the service, so
// this still works if the service goes away first.
void OrveltWSService::reloadProjectsTable() {
    onMainInSession([context = context_] {
        if (context && context->hasProjectsList()) context->reloadProjectsTable();
    });
}

// A repeated event shows its notice again, but adds neither a second row nor a second record.
void OrveltWSService::projectCreated(const boost::json::object& object) {
    auto project = iosProject(object, context_.get());
    if (!project) return;
    showNotice(nameOrNA(project->name.get()), "Project was added");
    // An event for a project already listed (a repeated one) updates its row: a second row
    // would stay behind as a ghost after the project is deleted.
    if (auto projects = context_->projectsCollection()) projects->appendOrReplace(project);
    reloadProjectsTable();
    recordProjectIfMissing(project);
}

// projectArchived() takes the row off the list and does not touch the project's record. Activation
// therefore has to list the project again, and keeps the record if it is still there.
void OrveltWSService::projectActivated(const boost::json::object& object) {
    auto project = iosProject(object, context_.get());
    if (!project) return;
    showNotice(nameOrNA(project->name.get()), "Project was activated");
    // An event for a project already listed (a repeated one) updates its row: a second row
    // would stay behind as a ghost after the project is deleted.
    if (auto projects = context_->projectsCollection()) projects->appendOrReplace(project);
    reloadProjectsTable();
    recordProjectIfMissing(project);
}

void OrveltWSService::projectUpdated(const boost::json::object& object) {
    auto project = iosProject(object, context_.get());
    if (!project) return;
    if (auto projects = context_->projectsCollection()) projects->replace(project);
    reloadProjectsTable();
    // The project on show is compared when the work runs, not when the event arrives, so a user
    // who has moved to another project meanwhile gets no reload of the wrong brandbook.
    onMainInSession([context = context_, id = project->id] {
        if (context->hasDesignsList() && context->designsListProjectId() == id && context->designsListHasAccount())
            context->reloadBrandbook(id);
    });
}

void OrveltWSService::projectDeleted(const boost::json::object& object) {
    auto project = iosProject(object, context_.get());
    if (!project) return;
    showNotice(nameOrNA(project->name.get()), "Project was removed");
    if (auto projects = context_->projectsCollection()) projects->remove(project);
    reloadProjectsTable();
    // If the page on show lists the designs of the deleted project, the window goes back to the
    // projects page, as there is nothing left to show on it.
    if (context_->hasDesignsList() && context_->designsListProjectId() == project->id)
        onMainInSession([context = context_] { context->showProjectsPage(); });
}

void OrveltWSService::projectArchived(const boost::json::object& object) {
    auto project = iosProject(object, context_.get());
    if (!project) return;
    showNotice(nameOrNA(project->name.get()), "Project was archived");
    if (auto projects = context_->projectsCollection()) projects->remove(project);
    reloadProjectsTable();
    if (context_->hasDesignsList() && context_->designsListProjectId() == project->id)
        onMainInSession([context = context_] { context->showProjectsPage(); });
}

// ---- design events ------------------------------------------------------------------------------

bool OrveltWSService::showsProjectOf(const MireloBundleItemPtr& item) {
    if (!context_->hasDesignsList()) return false;
    auto shown = context_->designsListProjectId();
    auto mine = item->projectId.get();
    bool shownEmpty = !shown || shown->empty(), mineEmpty = !mine || mine->empty();
    // A missing id and an empty one count as the same: both sides without an id match, but a shown
    // project "p1" and a design without a project do not.
    if (shownEmpty || mineEmpty) return shownEmpty && mineEmpty;
    return *shown == *mine;
}

void OrveltWSService::bundleCreated(const boost::json::object& object) {
    auto item = designOfEvent(object, "bundle:create");
    if (!item) return;
    // Recorded before the check of the shown project, so designs of projects that are not on
    // screen reach the database as well.
    OrveltDatabaseService::updateBundles(item, true);
    auto context = context_;
    onMainInSession([context] { context->removeStaleProjects(); });
    if (!showsProjectOf(item)) return;
    // An event for a design already listed (a repeated one) updates its row: a second row would
    // stay behind as a ghost after the design is deleted.
    if (auto designs = context_->designsCollection()) designs->appendOrReplace(item);
    onMainInSession([context] { context->reloadDesignsTable(true); });
}

void OrveltWSService::bundleReady(const boost::json::object& object) {
    auto item = designOfEvent(object, "bundle:ready");
    if (!item) return;
    // Comes before the check of the shown project, so updates in other projects are announced too.
    noteBundleUpdated(item);
    OrveltDatabaseService::updateBundles(item, true);
    auto context = context_;
    onMainInSession([context] { context->removeStaleProjects(); });
    if (!showsProjectOf(item)) return;
    if (auto designs = context_->designsCollection()) designs->replace(item);
    // Only the preview needs the service itself. If it is gone by then, the table is still
    // reloaded through the captured context.
    std::weak_ptr<OrveltWSService> weak = weak_from_this();
    onMainInSession([context, weak, item] {
        context->reloadDesignsTable(true);
        if (auto self = weak.lock()) self->loadPreview(item);
    });
    auto onCanvas = context_->canvasBundleItem();
    auto onCanvasBundle = onCanvas ? onCanvas->bundle.get() : std::nullopt;
    auto id = item->id.get();
    // The canvas item is matched by its bundle, not by its own id. When that design is on the open
    // canvas, the new version is shown there and the archive request below is skipped.
    if (onCanvasBundle && id && *onCanvasBundle == *id && context_->showsCanvasPage()) {
        onMainInSession([context, item] { context->showNewVersion(item); });
        return;
    }
    auto prefix = item->blobUrlPrefix.get();
    if (!id || !prefix) return;
    auto scheduler = RemoteFileSynchronizer::shared();
    auto action = scheduler->downloadActionBy(*id);
    // The time in the query makes each address different, so a cache cannot answer with an earlier
    // archive: at clock 1700000000.5 it ends in "?t=1700000000.5".
    scheduler->requireUpdate(action, item->date.get(), *prefix + "/bundle.tar.gz?t=" + doubleText(plat::clock().now()));
}

void OrveltWSService::bundleRemoved(const boost::json::object& object) {
    auto item = designOfEvent(object, "bundle:delete");
    if (!item) return;
    // The notice is shown whichever project is open; only the list change below depends on the
    // shown one.
    showNotice(nameOrNA(item->name.get()), "Design was removed");
    if (!showsProjectOf(item)) return;
    if (auto designs = context_->designsCollection()) designs->remove(item);
    onMainInSession([context = context_] { context->reloadDesignsTable(false); });
}

void OrveltWSService::loadPreview(const MireloBundleItemPtr& item) {
    if (item->previewImageExists()) {
        // Decoded off the main thread; the card shows it if it lands in the event's session.
        const auto scope = RequestScope::ambient("a realtime event");
        plat::loadPictureWith([item] { return item->previewImage(); },
                              [item, scope](plat::Picture picture) {
                                  if (scope.admits()) item->setThumbImage(picture.image);
                              });
        return;
    }
    // Set before anything can fail, so the card has an image while the download runs and keeps it
    // if there is no prefix, no queue or an error.
    item->setThumbImage(context_->placeholderImage());
    auto prefix = item->blobUrlPrefix.get();
    auto queue = context_->networkQueue();
    if (!prefix || !queue) return;
    auto operation = std::make_shared<BundlePreviewOperation>(std::make_shared<BundlePreviewRequest>(*prefix));
    operation->failure = [](const plat::Error& error) { std::printf("%s\n", error.localizedDescription().c_str()); };
    // Taken before the download is queued, so a thumbnail that arrives after the session has ended
    // is not put on the item.
    const auto scope = RequestScope::ambient("a realtime event");
    operation->success = [item, scope](const plat::Data& data) {
        // The data is stored and its thumbnail made inside the loading function, and the second
        // function only sets the finished image.
        plat::loadPictureWith([item, data] { return plat::Picture::made(item->storePreview(data).thumbnail); },
                              [item, scope](plat::Picture thumbnail) {
                                  if (scope.admits()) item->setThumbImage(thumbnail.image);
                              });
    };
    queue->addOperation(operation);
}

// ---- update notices -----------------------------------------------------------------------------

void OrveltWSService::noteBundleUpdated(const MireloBundleItemPtr& item) {
    // Decides whether an update opens a new burst or joins the running one. Within kUpdateWindow
    // of the last opening, each update schedules its own check; after that, the time is reset and
    // the item is noted at once.
    double now = plat::clock().monotonic();
    if (now - lastUpdateTime_.load() > kUpdateWindow) {
        lastUpdateTime_ = now;
        std::weak_ptr<OrveltWSService> weak = weak_from_this();
        // notificationDict_ has no lock: it is read and changed in work posted to the main queue,
        // and new uses have to keep to that. The time and the counter are atomic because they are
        // used outside that queue as well.
        onMainInSession([weak, item] {
            auto self = weak.lock();
            if (auto id = item->id.get(); self && id) self->notificationDict_[*id] = item;
        });
        // Each exchange writes back the value it expects, so this only tests whether 0 or 1 checks
        // are pending and changes nothing. With two or more pending, no further check is added.
        int zero = 0, one = 1;
        if (serialQueueRunning_.compare_exchange_strong(zero, 0) || serialQueueRunning_.compare_exchange_strong(one, 1))
            scheduleUpdateNotice(item);
    } else {
        scheduleUpdateNotice(item);
    }
}

void OrveltWSService::scheduleUpdateNotice(const MireloBundleItemPtr& item) {
    // Counted before the check is queued, so that a check already running sees this one as pending
    // and leaves the notice to it.
    ++serialQueueRunning_;
    std::weak_ptr<OrveltWSService> weak = weak_from_this();
    // localQueue_ serves only as the timer; the check itself moves on to the main queue, where the
    // dictionary lives.
    localQueue_->after(kUpdateWindow, [weak, item] {
        onMainInSession([weak, item] {
            if (auto self = weak.lock()) self->collectUpdatedBundle(item);
        });
    });
}

// With a window W, design A at 0 and B at 0.5 W: A's check at W finds 2 pending, so it only notes
// A and lowers the count to 1. B's check at 1.5 W finds 1 pending and 1.5 W elapsed, and shows "2
// designs were updated".
void OrveltWSService::collectUpdatedBundle(const MireloBundleItemPtr& item) {
    double elapsed = plat::clock().monotonic() - lastUpdateTime_.load();
    // Keyed by design id, so a design that was ready three times in a burst counts once, with its
    // latest item.
    if (auto id = item->id.get()) notificationDict_[*id] = item;
    if (elapsed >= kUpdateWindow && serialQueueRunning_.load() == 1) flushUpdateNotices();
    // Lowered after the test above, where the count still includes this check: 1 there means that
    // no other is waiting.
    --serialQueueRunning_;
}

void OrveltWSService::flushUpdateNotices() {
    // One design is announced by name and several by their number, with no subtitle.
    if (notificationDict_.size() < 2) {
        std::optional<std::string> name;
        if (!notificationDict_.empty()) name = notificationDict_.begin()->second->name.get();
        showNotice(nameOrNA(name), "Design was updated");
    } else {
        showNotice("", std::to_string(notificationDict_.size()) + " designs were updated");
    }
    // Emptied after the notice, so the next burst counts from zero.
    notificationDict_.clear();
    if (context_->hasDesignsList()) context_->reloadDesignsTable(false);
}

// ---- tags and spots -----------------------------------------------------------------------------

void OrveltWSService::tagsUpdated(const boost::json::object& object) {
    auto tagItem = parseTags(object);
    if (!tagItem) return;
    // One collection is shared by the listed design, the open item and the notification, so all of
    // them show the same tags.
    auto collection = std::make_shared<BundleTagCollection>(tagItem->tags);
    if (!context_->hasDesignsList()) return;
    auto shown = context_->designsListProjectId();
    // Tags of a project that is not on show are ignored from here on, for the open item as well.
    if (!shown || *shown != tagItem->projectId) return;
    if (auto designs = context_->designsCollection()) {
        // Runs later, on the collection's queue.
        designs->forEachItem([tagItem, collection](const MireloBundleItemPtr& design) {
            if (auto id = design->id.get(); id && *id == tagItem->bundleId) design->tags = collection;
        });
    }
    // The chips are counted after the new tags are in: the collection runs both on its own queue.
    context_->rebuildTagChips();
    auto context = context_;
    onMainInSession([context] {
        context->reloadDesignsTable(false);
        context->layoutTags();
    });
    auto open = context_->openBundleItem();
    // The open item is matched by its bundle, not by its own id.
    auto openBundle = open ? open->bundle.get() : std::nullopt;
    if (!openBundle || *openBundle != tagItem->bundleId) return;
    auto tags = collection->array();
    if (!tags) return;
    open->tags = collection;
    onMainInSession([collection] {
        plat::NotificationCenter::defaultCenter().post("TagsRefreshNotification", collection);
    });
}

namespace {

// Entries of other types in the list are skipped. The iterator is written only when a spot is
// found, so a caller may use it only after a non-null result.
std::shared_ptr<MireloSpotItem> listedSpot(std::vector<plat::ObjectPtr>& spots, const std::string& id,
                                           std::vector<plat::ObjectPtr>::iterator* at = nullptr) {
    for (auto it = spots.begin(); it != spots.end(); ++it) {
        auto spot = std::dynamic_pointer_cast<MireloSpotItem>(*it);
        if (spot && spot->id == id) {
            if (at) *at = it;
            return spot;
        }
    }
    return nullptr;
}

}  // namespace

void OrveltWSService::whenSpotShown(const std::shared_ptr<MireloSpotItem>& spot,
                                    std::function<void(std::vector<plat::ObjectPtr>&, OrveltWSServiceContext&)> step) {
    // A null spot stops here, which is why callers can pass a parse result unchecked and their
    // steps can use the spot without a test.
    if (!spot || !context_->panelSpots()) return;
    auto open = context_->openBundleItem();
    auto openId = open ? open->id.get() : std::nullopt;
    if (!openId || !context_->spotsShown()) return;
    // Spots belong to a design: one whose bundle is missing or is not the open design's id has no
    // place on the canvas.
    if (!spot->bundle || *spot->bundle != *openId) return;
    onMainInSession([context = context_, step = std::move(step)] {
        // The list is fetched again on the main queue because the panel may have closed since the
        // first check; a pointer kept from then could point to a list that is gone.
        if (auto* spots = context->panelSpots()) step(*spots, *context);
    });
}

void OrveltWSService::remoteSpotCreated(const boost::json::object& object) {
    auto spot = MireloSpotItem::initWithJSON(object);
    whenSpotShown(spot, [spot](std::vector<plat::ObjectPtr>& spots, OrveltWSServiceContext& context) {
        // A spot already listed is left alone, so a repeated event does not draw it twice.
        if (listedSpot(spots, spot->id)) return;
        spots.push_back(spot);
        context.redrawCanvas();
    });
}

void OrveltWSService::remoteSpotUpdated(const boost::json::object& object) {
    auto spot = MireloSpotItem::initWithJSON(object);
    whenSpotShown(spot, [spot](std::vector<plat::ObjectPtr>& spots, OrveltWSServiceContext& context) {
        auto listed = listedSpot(spots, spot->id);
        if (!listed) return;
        // The listed object is changed in place, so whoever holds it sees the new values. Only
        // these four fields are taken over, and a spot that is not listed is not added.
        listed->spotNumber = spot->spotNumber;
        listed->color = spot->color;
        listed->title = spot->title;
        listed->center = spot->center;
        context.redrawCanvas();
    });
}

void OrveltWSService::remoteSpotDeleted(const boost::json::object& object) {
    auto spot = MireloSpotItem::initWithJSON(object);
    if (spot && spot->bundle && !spot->id.empty()) {
        // No project is taken from the spot, so it is marked read under each recorded project.
        // This happens even if its design is not open, so that a deleted spot does not go on
        // counting as unread.
        if (auto database = OrveltDatabaseService::load())
            for (auto& [projectId, record] : *database)
                OrveltDatabaseService::markSpotRead(projectId, *spot->bundle, spot->id);
    }
    // Posted after the marks are made, so the refresh reads the database with them in it.
    onMainInSession([context = context_] {
        context->removeStaleProjects();
        context->refreshBundlesFromDatabase();
    });
    whenSpotShown(spot, [spot](std::vector<plat::ObjectPtr>& spots, OrveltWSServiceContext& context) {
        std::vector<plat::ObjectPtr>::iterator at;
        if (!listedSpot(spots, spot->id, &at)) return;
        // Erasing makes the iterator invalid, so it is the last use of it.
        spots.erase(at);
        context.redrawCanvas();
    });
}

}  // namespace mirelo
