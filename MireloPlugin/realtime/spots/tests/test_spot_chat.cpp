// The spot chat over the npm Socket.IO server and the stand-in service: opening a chat, chat
// actions, chat events with the unread counts (read back by python's plistlib) and notifications,
// and the spots the chat creates, recolours and deletes.
#include <gtest/gtest.h>

#include "foundation/Text.h"

#include <signal.h>

#include "cache/OrveltDatabaseService.h"
#include "foundation/Files.h"
#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "foundation/UserNotificationCenter.h"
#include "realtime/socket/OrveltWSService.h"
#include "realtime/spots/Message.h"
#include "realtime/spots/PreviewPanelChat.h"
#include "service/ServiceConfiguration.h"
#include "testing/TestSupport.h"
#include "testing/realtime-server/RealtimeServer.h"
#include "testing/service/SpotRoutes.h"
#include "testing/service/StandInService.h"
#include "ui/Popover.h"
#include "ui/Window.h"

using namespace mirelo;

namespace {

constexpr const char* kOwnName = "ann@x.io";

struct ChatWindowStandIn : SpotChatWindow {
    std::shared_ptr<Account> signedIn;
    std::optional<std::string> user;
    std::weak_ptr<OrveltWSService> service;
    std::shared_ptr<SpotAPIProtocol> provider = std::make_shared<MireloSpotAPIProvider>();
    std::vector<ProjectUserPtr> members;
    MireloBundleItemPtr design;
    int redraws = 0;

    std::shared_ptr<Account> account() override { return signedIn; }
    std::optional<std::string> userName() override { return user; }
    std::shared_ptr<plat::SocketIOClient> socketClient() override {
        auto s = service.lock();
        return s ? s->socketClient() : nullptr;
    }
    std::shared_ptr<SpotAPIProtocol> spotAPIProvider() override { return provider; }
    std::vector<ProjectUserPtr> projectUsers() override { return members; }
    MireloBundleItemPtr canvasBundleItem() override { return design; }
    void redrawCanvas() override { ++redraws; }
};

struct PanelStandIn : plat::ViewController, SpotChatPanel {
    std::vector<plat::ObjectPtr> spots;
    std::shared_ptr<ChatWindowStandIn> window;
    plat::ObjectPtr chat, controller;
    std::vector<plat::ObjectPtr>& chatSpots() override { return spots; }
    std::shared_ptr<plat::ViewController> chatPresenter() override { return self(); }
    void setCurrentChat(const plat::ObjectPtr& c, const plat::ObjectPtr& vc) override {
        chat = c;
        controller = vc;
    }
    std::shared_ptr<SpotChatWindow> chatWindow() override { return window; }
};

// The window's context as the realtime service sees it: the account and the panel's chat.
struct ChatContext : OrveltWSServiceContext {
    std::shared_ptr<Account> signedIn;
    std::shared_ptr<PreviewPanelChat> chat;
    std::shared_ptr<Account> account() override { return signedIn; }
    std::shared_ptr<PreviewPanelChat> spotChat() override { return chat; }
};

std::string messageJSON(const std::string& id, const std::string& email, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","bundleSpot":"s1","sender":{"email":")" + email +
           R"(","profile":{"name":"Bob"}},"message":"hi @ann see www.x.io","createdAt":"2020-01-02T03:04:05.000Z")" +
           (extra.empty() ? std::string(R"(,"bundle":"b1","project":"p1")") : extra) + "}";
}

class SpotChat : public ::testing::Test {
protected:
    void SetUp() override {
        routes = orvtest::SpotRoutes::install(service);
        routes->acceptAccessToken("access-1");
        ASSERT_TRUE(service.start());
        ServiceAddress::setInUse(service.baseURL());
        plat::UserNotificationCenter::defaultCenter().clear();

        window->signedIn = account("Bearer");
        window->user = kOwnName;
        window->members = {std::make_shared<ProjectUser>("u2", "Bob", "bob@x.io", "bob")};
        window->design = std::make_shared<MireloBundleItem>("b1", "Design", "b1", std::nullopt, std::nullopt, std::nullopt,
                                                            "1", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                            std::nullopt);
        panel->window = window;
        chat = std::make_shared<PreviewPanelChat>(std::static_pointer_cast<SpotChatPanel>(panel));
        // The panel's view sits in a window, so that the chat's popover can show beside a view of it.
        host = std::make_shared<plat::Window>(plat::Rect(0, 0, 400, 300));
        host->setContentView(panel->view());
        anchor = std::make_shared<plat::View>(plat::Rect(10, 10, 200, 200));
        panel->view()->addSubview(anchor);
        for (const char* name : {kNewMessageNotification, kHideBubbleMessagesNotification})
            observers.push_back(plat::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this, name = std::string(name)](const plat::Notification&) { ++posted[name]; }));
    }
    void TearDown() override {
        for (auto token : observers) plat::NotificationCenter::defaultCenter().removeObserver(token);
        wsService.reset();
    }

    std::shared_ptr<Account> account(std::optional<std::string> tokenType) {
        return std::make_shared<Account>("access-1", "refresh-1", 3600, tokenType);
    }
    MireloSpotItemPtr addSpot(const std::string& id, bool draft, std::optional<std::string> color = std::nullopt) {
        auto spot = std::make_shared<MireloSpotItem>(id, "", std::nullopt, "b1", std::nullopt, color, 20.0, 10.0,
                                                     std::nullopt, std::nullopt, std::nullopt);
        spot->isDraft = draft;
        panel->spots.push_back(spot);
        return spot;
    }
    // The realtime service of the window, connected to the npm server.
    void connectRealtime() {
        auto context = std::make_shared<ChatContext>();
        context->signedIn = window->signedIn;
        context->chat = chat;
        wsService = OrveltWSService::make(server.url(), context);
        window->service = wsService;
        wsService->connect();
        ASSERT_TRUE(orvtest::pumpUntil([&] { return server.linesStarting("connected").size() == 1; }));
        ASSERT_TRUE(orvtest::pumpUntil(
            [&] { return wsService->socketClient()->status() == plat::SocketIOStatus::connected; }));
    }
    std::shared_ptr<plat::ChatViewController> openChat(const MireloSpotItemPtr& spot) {
        chat->showChat(spot, anchor, plat::Rect(5, 5, 20, 20));
        return chat->chatViewController();
    }
    bool hasCall(const std::string& call) {
        auto vc = chat->chatViewController();
        return vc && std::find(vc->calls().begin(), vc->calls().end(), call) != vc->calls().end();
    }
    // The server's event, then every earlier one has been handled once the controller has it.
    void emitAndWait(const std::string& event, const std::string& json, const std::string& call) {
        ASSERT_TRUE(server.command("emit " + event + " " + json));
        ASSERT_TRUE(orvtest::pumpUntil([&] { return hasCall(call); })) << call;
    }
    // The spot's unread count as python's plistlib reads the database; "none" without one.
    std::string unread(const std::string& spot) {
        auto r = plat::runProcess("/usr/bin/python3",
                                  {"-c",
                                   "import plistlib,sys\n"
                                   "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                                   "print(d['p1']['bundles']['b1'].get('spots',{}).get(sys.argv[2],'none'),end='')",
                                   OrveltDatabaseService::databasePath(), spot});
        return r && r->exitStatus == 0 ? r->output : "plistlib failed";
    }
    std::vector<plat::UserNotification> notices(const std::string& title) {
        std::vector<plat::UserNotification> out;
        for (auto& n : plat::UserNotificationCenter::defaultCenter().delivered())
            if (n.title == title) out.push_back(n);
        return out;
    }

    orvtest::TempHome home;
    orvtest::StandInService service;
    std::shared_ptr<orvtest::SpotRoutes> routes;
    orvtest::RealtimeServer server;
    std::shared_ptr<ChatWindowStandIn> window = std::make_shared<ChatWindowStandIn>();
    std::shared_ptr<PanelStandIn> panel = std::make_shared<PanelStandIn>();
    std::shared_ptr<PreviewPanelChat> chat;
    std::shared_ptr<OrveltWSService> wsService;
    std::shared_ptr<plat::Window> host;
    plat::ViewPtr anchor;
    std::vector<plat::NotificationCenter::Token> observers;
    std::map<std::string, int> posted;
};

}  // namespace

TEST_F(SpotChat, AChatOpensOnlyForASignedInUserInATransientPopoverBesideTheSpot) {
    auto spot = addSpot("s1", false);
    window->user = std::nullopt;
    EXPECT_FALSE(openChat(spot)) << "no user record: nothing opens";
    EXPECT_TRUE(panel->presentedViewControllers().empty());

    window->user = kOwnName;
    auto vc = openChat(spot);
    ASSERT_TRUE(vc);
    ASSERT_EQ(panel->presentedViewControllers(), std::vector<plat::ViewControllerPtr>{vc});
    auto popover = vc->presentationPopover();
    ASSERT_TRUE(popover && popover->isShown());
    EXPECT_EQ(popover->behavior(), plat::PopoverBehavior::Transient);
    EXPECT_EQ(popover->preferredEdge(), plat::RectEdge::MaxX);
    EXPECT_EQ(popover->positioningView(), anchor);
    EXPECT_TRUE(popover->window()->isKeyWindow());
    auto& settings = chat->currentChat()->settings();
    EXPECT_EQ(settings.color, "#E42B27") << "a spot without colour";
    EXPECT_EQ(settings.point, (plat::Point{10, 20}));
    EXPECT_FALSE(settings.isDraft);
    EXPECT_EQ(chat->currentChat()->id(), "s1");
    EXPECT_EQ(chat->currentChat()->activeUser()->email, kOwnName);
    ASSERT_EQ(chat->currentChat()->users().size(), 1u);
    EXPECT_EQ(chat->currentChat()->users()[0]->name, "Bob");
    EXPECT_EQ(panel->controller, vc);

    // Another spot replaces the chat and closes the first popover.
    auto other = openChat(addSpot("s2", false, "#00FF00"));
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(panel->presentedViewControllers(), std::vector<plat::ViewControllerPtr>{other});
    EXPECT_EQ(chat->currentChat()->settings().color, "#00FF00");
}

TEST_F(SpotChat, AnActionWhileConnectingIsDroppedAndOnceConnectedTheServerGetsTheList) {
    auto spot = addSpot("s1", false);
    // A stopped server leaves the client connecting.
    ::kill(server.pid(), SIGSTOP);
    auto context = std::make_shared<ChatContext>();
    context->signedIn = window->signedIn;
    context->chat = chat;
    wsService = OrveltWSService::make(server.url(), context);
    window->service = wsService;
    wsService->connect();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return wsService->socketClient()->status() == plat::SocketIOStatus::connecting; }));
    ASSERT_TRUE(openChat(spot));
    ::kill(server.pid(), SIGCONT);
    ASSERT_TRUE(orvtest::pumpUntil([&] { return wsService->socketClient()->status() == plat::SocketIOStatus::connected; }));
    ASSERT_TRUE(openChat(spot));
    ASSERT_TRUE(server.waitFor("event "));
    orvtest::pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(server.linesStarting("event "), std::vector<std::string>{R"(event ["message:list",{"bundleSpot":"s1"}])"});

    // A sent message goes as "message:create".
    chat->chatViewController()->sendMessage("hello");
    ASSERT_TRUE(server.waitFor("event [\"message:create\""));
}

TEST_F(SpotChat, MessagesOfOthersAreCountedNotifiedAndReadBackToZero) {
    plat::Dictionary record{{"name", plat::Value("P")}, {"bundles", plat::Value(plat::Dictionary{{"b1", plat::Value(plat::Dictionary{})}})}};
    OrveltDatabaseService::save(plat::Dictionary{{"p1", plat::Value(record)}});
    connectRealtime();
    ASSERT_TRUE(openChat(addSpot("s1", false)));

    emitAndWait("message:create", messageJSON("m1", "bob@x.io"), "message m1");
    emitAndWait("message:create", messageJSON("m2", "bob@x.io"), "message m2");
    EXPECT_EQ(unread("s1"), "2");
    EXPECT_EQ(posted[kNewMessageNotification], 2);
    auto shown = notices("Orvelt");
    ASSERT_EQ(shown.size(), 1u) << "one message notification at a time";
    EXPECT_EQ(shown[0].subtitle, "From: Bob");
    EXPECT_EQ(shown[0].informativeText, "hi @ann see www.x.io");
    auto messages = chat->chatViewController()->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0]->date.find(":04:05 "), std::string::npos) << "the long form: " << messages[0]->date;
    ASSERT_TRUE(messages[0]->attrMessage);
    EXPECT_TRUE(messages[0]->attrMessage->attributesAt(3).font->isItalic()) << "the mention";

    // The user's own message: shown, counted nowhere.
    emitAndWait("message:create", messageJSON("m3", kOwnName), "message m3");
    EXPECT_EQ(unread("s1"), "2");
    EXPECT_EQ(posted[kNewMessageNotification], 2);
    EXPECT_EQ(notices("Orvelt").size(), 1u);
    EXPECT_EQ(chat->chatViewController()->messages().size(), 3u);
    // Also when the service writes the e-mail in other letter case than the sign-in had it.
    emitAndWait("message:create", messageJSON("m3c", plat::text::uppercased(kOwnName)), "message m3c");
    EXPECT_EQ(unread("s1"), "2");
    EXPECT_EQ(posted[kNewMessageNotification], 2);
    emitAndWait("message:delete", messageJSON("m3c", plat::text::uppercased(kOwnName)), "deleted m3c");
    EXPECT_EQ(unread("s1"), "2");

    emitAndWait("message:delete", messageJSON("m1", "bob@x.io"), "deleted m1");
    EXPECT_EQ(unread("s1"), "1");
    EXPECT_EQ(posted[kHideBubbleMessagesNotification], 0);
    // An own delete counts nothing down (only another author's message was counted).
    emitAndWait("message:delete", messageJSON("m3", kOwnName), "deleted m3");
    EXPECT_EQ(unread("s1"), "1");
    emitAndWait("message:delete", messageJSON("m2", "bob@x.io"), "deleted m2");
    EXPECT_EQ(unread("s1"), "0");
    EXPECT_EQ(posted[kHideBubbleMessagesNotification], 1);

    emitAndWait("message:create", messageJSON("m4", "bob@x.io"), "message m4");
    EXPECT_EQ(unread("s1"), "1");
    emitAndWait("message:update", messageJSON("m4", "bob@x.io"), "updated m4");
    EXPECT_EQ(unread("s1"), "1");
    // An empty list marks nothing read; a list does.
    emitAndWait("message:list", R"({"messages":[]})", "messages 0");
    EXPECT_EQ(unread("s1"), "1");
    emitAndWait("message:list", R"({"messages":[)" + messageJSON("m4", "bob@x.io") + "]}", "messages 1");
    EXPECT_EQ(unread("s1"), "0");
    EXPECT_EQ(posted[kHideBubbleMessagesNotification], 2);

    // A message without its spot is nothing; one without design and project is shown, not counted.
    ASSERT_TRUE(server.command(R"(emit message:create {"id":"m5","sender":{"email":"bob@x.io"},"bundle":"b1","project":"p1"})"));
    emitAndWait("message:create", messageJSON("m6", "bob@x.io", R"(,"bundle":"b1")"), "message m6");
    EXPECT_FALSE(hasCall("message m5"));
    EXPECT_EQ(unread("s1"), "0");
    EXPECT_EQ(posted[kNewMessageNotification], 3);
}

TEST_F(SpotChat, CreatingASpotFromItsFirstMessage) {
    auto draft = addSpot("", true, "#E42B27");
    auto send = [&](const std::string& text) {
        auto vc = openChat(draft);
        EXPECT_TRUE(vc);
        vc->sendMessage(text);
        return vc;
    };

    // No design: failure without error and without notice.
    window->design = nullptr;
    auto vc = send("first");
    ASSERT_TRUE(orvtest::pumpUntil([&] { return hasCall("create failed"); }));
    EXPECT_TRUE(notices("Orvelt Plugin").empty());
    EXPECT_EQ(service.requests().size(), 0u);

    // A token without its type: the offline-account error and the notice.
    window->design = std::make_shared<MireloBundleItem>("b1", "Design", "b1", std::nullopt, std::nullopt, std::nullopt, "1",
                                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    window->signedIn = account(std::nullopt);
    std::optional<plat::Error> failure;
    chat->createSpot(chat->currentChat(), "first", [](std::string) { ADD_FAILURE() << "no success"; },
                     [&](std::optional<plat::Error> error) { failure = error; });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 10001);
    EXPECT_EQ(failure->localizedDescription(), "Account is nil. Switch to online mode");
    ASSERT_TRUE(orvtest::pumpUntil([&] { return notices("Orvelt Plugin").size() == 1; }));
    const auto notice = notices("Orvelt Plugin")[0];
    EXPECT_EQ(notice.informativeText.rfind(PreviewPanelChat::kAnnotationErrorText, 0), 0u) << notice.informativeText;
    EXPECT_NE(notice.informativeText.find("support@orvelt.io"), std::string::npos);
    EXPECT_EQ(service.requests().size(), 0u);

    // Two drafts and a created spot: neither draft stays, the chat gets the new id.
    window->signedIn = account("Bearer");
    auto saved = addSpot("s9", false);
    auto second = addSpot("", true);
    vc = send("first words");
    ASSERT_TRUE(orvtest::pumpUntil([&] { return hasCall("created spot-1"); }));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return panel->spots.size() == 1; }));
    EXPECT_EQ(panel->spots, std::vector<plat::ObjectPtr>{saved});
    EXPECT_GE(window->redraws, 1);
    ASSERT_EQ(service.requests().size(), 1u);
    const auto sent = service.requests()[0];
    EXPECT_EQ(sent.method + " " + sent.path, "POST /api/spots");
    const std::string body = home.path() + "/create.json";
    ASSERT_TRUE(plat::fs::writeAtomically(body, sent.body));
    auto jq = plat::runProcess("/usr/bin/jq", {"-c", "-S", ".", body});
    ASSERT_TRUE(jq);
    EXPECT_EQ(jq->output, R"({"bundle":"b1","hex":"#E42B27","id":"","message":"first words","position":{"left":"10","top":"20"},"title":""})"
                          "\n");
    EXPECT_EQ(vc->chat()->id(), "spot-1");
    EXPECT_FALSE(vc->chat()->settings().isDraft);
    (void)second;
}

TEST_F(SpotChat, RecolouringAndDeletingSendOnlyForSavedSpots) {
    auto draft = addSpot("", true);
    auto saved = addSpot("s1", false, "#111111");
    openChat(draft)->changeColor("#00FF00");
    EXPECT_EQ(draft->color, "#00FF00");
    openChat(draft)->deleteChat();
    EXPECT_EQ(panel->spots, std::vector<plat::ObjectPtr>{saved});
    EXPECT_EQ(window->redraws, 2);

    openChat(saved)->changeColor("#222222");
    EXPECT_EQ(saved->color, "#222222");
    ASSERT_TRUE(service.waitForRequests(1));
    openChat(saved)->deleteChat();
    EXPECT_TRUE(panel->spots.empty());
    ASSERT_TRUE(service.waitForRequests(2));
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method + " " + sent[0].path, "PUT /api/spots/s1");
    EXPECT_NE(sent[0].body.find(R"("hex":"#222222")"), std::string::npos);
    EXPECT_EQ(sent[1].method + " " + sent[1].path, "DELETE /api/spots/s1");

    // A chat that matches no spot changes nothing.
    auto stray = std::make_shared<plat::Chat>("gone", nullptr, std::vector<std::shared_ptr<plat::ChatUser>>{},
                                              plat::ChatSettings{"#333333", {}, false});
    chat->updateSpotColor(stray);
    chat->deleteSpot(stray);
    orvtest::pumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(window->redraws, 4);
}
