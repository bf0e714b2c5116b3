// A plugin window as the realtime connection's context, end to end: events from the Socket.IO
// peer reach the window's designs list (its tag chips, laid out; the shown project's brand book
// asked of the stand-in service again), and the tags popover's edits need a connected client.
#include <gtest/gtest.h>

#include <algorithm>

#include "browser/BundleManagerController.h"
#include "browser/TagViews.h"
#include "browser/TagsViewController.h"
#include "foundation/Files.h"
#include "realtime/socket/OrveltWSService.h"
#include "service/AuthController.h"
#include "service/BundleCollection.h"
#include "shell/RealtimeWindow.h"
#include "shell/tests/ContentFixture.h"
#include "testing/TestSupport.h"
#include "testing/realtime-server/RealtimeServer.h"
#include "testing/service/BrandbookRoutes.h"
#include "ui/Alert.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

constexpr const char* kWindowBrandbookReply =
    R"({"status":200,"data":{"data":{"fonts":[{"name":"Roboto","style":"Bold","info":{"postScriptName":"Roboto-Bold"}}],)"
    R"("colors":[{"name":"Red","color":{"red":255,"green":0,"blue":0}}]},)"
    R"("brandbook":{"id":"b1","fonts":[{"fileName":"Roboto-Bold.ttf","postScriptName":"Roboto-Bold"}],)"
    R"("colors":[{"name":"Brand red","hex":"#ff0000"}]},"flatArtboards":["a1"]}})";

MireloProjectItemPtr windowProject(const std::string& id) {
    return std::make_shared<MireloProjectItem>(id, std::nullopt, std::optional<std::string>("P"), std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt);
}

MireloBundleItemPtr windowDesign(const std::string& id, std::vector<std::string> tags) {
    auto item = std::make_shared<MireloBundleItem>();
    item->id = std::optional<std::string>(id);
    item->bundle = std::optional<std::string>(id);
    item->projectId = std::optional<std::string>("p1");
    item->tags = std::make_shared<BundleTagCollection>(std::move(tags));
    return item;
}

// One signed-in plugin window showing the designs of project "p1", and a realtime connection to
// the Socket.IO peer with the window's content controller as its context. The system clock: the
// brand book's reply comes from another thread.
struct RealtimeWindowFixture {
    orvtest::ContentPagesScope pages;
    orvtest::RealtimeServer server;
    std::unique_ptr<DesktopSession> session;
    std::shared_ptr<OrveltViewController> content;
    std::shared_ptr<BundleManagerController> designs;
    std::shared_ptr<orvtest::BrandbookRoutes> brandbooks;
    std::shared_ptr<OrveltWSService> connection;
    MireloProjectItemPtr project = windowProject("p1");

    RealtimeWindowFixture() {
        session = std::make_unique<DesktopSession>(orvtest::onSystemClock());
        orvtest::useServiceAPIPath();
        if (!session->ready() || !session->openMainWindow(0) || !session->signIn()) return;
        brandbooks = orvtest::BrandbookRoutes::install(*session->service());
        content = orvtest::contentOf(session->plugins()[0]);
        designs = content ? content->bundleManagerController() : nullptr;
        if (!designs) return;
        designs->view();
        content->setMireloProjectItem(project);
        connection = OrveltWSService::make(server.url(), makeContentRealtimeContext(content));
        connection->connect();
        if (!orvtest::pumpUntil([&] { return !server.linesStarting("connected").empty(); })) connection.reset();
    }
    ~RealtimeWindowFixture() {
        if (connection) connection->disconnect();
    }
    bool ready() const { return connection != nullptr; }
    // The event as the service sends it, and the window's part of it done.
    bool emit(const std::string& event, const std::string& json) {
        return server.command("emit " + event + " " + json);
    }
    std::size_t brandbookRequests() const {
        auto sent = session->service()->requests();
        return std::count_if(sent.begin(), sent.end(),
                             [](const orvtest::RecordedRequest& r) { return r.path.rfind("/api/projects/", 0) == 0; });
    }
};

}  // namespace

TEST(RealtimeWindow, AnUpdateOfTheShownProjectAsksForItsBrandBookAgain) {
    RealtimeWindowFixture w;
    ASSERT_TRUE(w.ready()) << w.session->failure();
    w.brandbooks->setReply("p1", orvtest::CannedReply{200, kWindowBrandbookReply, "application/json"});
    ASSERT_TRUE(plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt/xbundles", true));

    // Another project: only its row; nothing is asked.
    ASSERT_TRUE(w.emit("project:update", R"({"id":"p2","type":"ios","name":"Other"})"));
    ASSERT_TRUE(w.emit("project:update", R"({"id":"p1","type":"ios","name":"P renamed"})"));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return w.project->projectBrandbook.get() != nullptr; }));
    EXPECT_EQ(w.brandbookRequests(), 1u);
    auto sent = w.session->service()->requests();
    auto request = std::find_if(sent.begin(), sent.end(),
                                [](const orvtest::RecordedRequest& r) { return r.path.rfind("/api/projects/", 0) == 0; });
    ASSERT_NE(request, sent.end());
    EXPECT_EQ(request->target, "/api/projects/p1?populate=brandbook");
    auto account = w.content->plugin()->auth()->account();
    EXPECT_EQ(request->header("Authorization"), *account->tokenType + " " + *account->accessToken);

    // The designs list's handler stored the answer in the project shown, brand fonts marked.
    EXPECT_EQ(w.project->projectBrandbook.get()->id, "b1");
    auto fonts = w.project->fonts.get().value_or(std::vector<FontItemPtr>{});
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_TRUE(fonts[0]->isBrandbook);
    EXPECT_EQ(w.project->colors.get().value_or(std::vector<ColorItemPtr>{}).size(), 1u);
    EXPECT_EQ(w.project->flatArtboards.get(), std::optional<std::vector<std::string>>(std::vector<std::string>{"a1"}));
    // And the reply is kept: the window fills the project from it without the network.
    auto cached = w.designs->host.loadCachedProject ? w.designs->host.loadCachedProject("p1") : std::nullopt;
    ASSERT_TRUE(cached);
    ASSERT_TRUE(cached->brandbook);
    EXPECT_EQ(cached->brandbook->id, "b1");

    // A designs list whose project is another one asks nothing.
    w.content->setMireloProjectItem(windowProject("p3"));
    ASSERT_TRUE(w.emit("project:update", R"({"id":"p1","type":"ios","name":"P again"})"));
    orvtest::pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(w.brandbookRequests(), 1u);
}

TEST(RealtimeWindow, ATagsEventRebuildsTheDesignsListsChipsFromAllItsDesignsAndLaysThemOut) {
    RealtimeWindowFixture w;
    ASSERT_TRUE(w.ready()) << w.session->failure();
    auto& designs = *w.designs;
    designs.mireloBundlesList = std::make_shared<MireloBundleCollection>(
        std::vector<MireloBundleItemPtr>{windowDesign("d1", {"a"}), windowDesign("d2", {"a", "c"})});
    auto chipsText = [&] {
        std::string text;
        for (const auto& chip : designs.tags())
            text += chip->tagText.value_or("-") + (chip->count ? "=" + std::to_string(*chip->count) : "") +
                    (chip->isHidden() ? "(hidden)" : "") + " ";
        return text;
    };
    const double width = designs.view()->bounds().width();

    ASSERT_TRUE(w.emit("project:tags:update", R"({"id":"d1","projectId":"p1","tags":["b","a"]})"));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return designs.tags().size() == 4; }));
    orvtest::pumpUntil([&] { return designs.tagsContentView->subviews().size() == 4; }, 5);
    // Counted over every design of the list, with d1's new tags; sorted; "Unselect tags" last, hidden.
    EXPECT_EQ(chipsText(), "a=2 b=1 c=1 Unselect tags(hidden) ");
    for (const auto& chip : designs.tags()) EXPECT_EQ(chip->delegate.lock().get(), static_cast<TagChipOwner*>(&designs)) << "the list owns its chips";
    // Laid out in the tags bar: one row, 26 points, plus the bar's margin.
    const auto& placed = designs.tagsContentView->subviews();
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_TRUE(std::equal(placed.begin(), placed.end(), designs.tags().begin()));
    EXPECT_DOUBLE_EQ(designs.tagsViewHeightConstraint->constant, 26 + 16);
    EXPECT_EQ(designs.tagsScrollView->contentView()->frame(), plat::Rect(0, 0, width - 20, 26));

    // Many tags: the bar stops at 105 points plus its margin.
    std::string many = "[";
    for (int i = 0; i < 40; ++i) many += std::string(i ? "," : "") + "\"a-rather-long-tag-name-" + std::to_string(i) + "\"";
    many += "]";
    ASSERT_TRUE(w.emit("project:tags:update", R"({"id":"d2","projectId":"p1","tags":)" + many + "}"));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return designs.tags().size() == 42 + 1; }));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return designs.tagsContentView->subviews().size() == 43; }));
    EXPECT_DOUBLE_EQ(designs.tagsViewHeightConstraint->constant, 105 + 16);
    EXPECT_GT(designs.tagsScrollView->contentView()->frame().height(), 105);

    // The summary page keeps the bar closed; another project's tags change nothing.
    designs.setState(BundleManagerState::summary);
    ASSERT_TRUE(w.emit("project:tags:update", R"({"id":"d2","projectId":"p1","tags":["z"]})"));
    ASSERT_TRUE(orvtest::pumpUntil(
        [&] { return designs.tags().size() == 4 && designs.tagsContentView->subviews().size() == 4; }));
    EXPECT_EQ(designs.tagsViewHeightConstraint->constant, 0);
    ASSERT_TRUE(w.emit("project:tags:update", R"({"id":"d1","projectId":"p9","tags":[]})"));
    orvtest::pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(chipsText(), "a=1 b=1 z=1 Unselect tags(hidden) ");

    // No tags left in the project: no chips, and the bar closes.
    designs.setState(BundleManagerState::designs);
    EXPECT_DOUBLE_EQ(designs.tagsViewHeightConstraint->constant, 26 + 16);
    ASSERT_TRUE(w.emit("project:tags:update", R"({"id":"d1","projectId":"p1","tags":[]})"));
    ASSERT_TRUE(w.emit("project:tags:update", R"({"id":"d2","projectId":"p1","tags":[]})"));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return designs.tags().empty(); }));
    ASSERT_TRUE(orvtest::pumpUntil([&] { return designs.tagsViewHeightConstraint->constant == 0; }));
}

TEST(RealtimeWindow, TheTagsPopoverNeedsAConnectedClientElseItShowsTheConnectionsAlert) {
    orvtest::ContentPagesScope pages;
    // The window's own connection, to the stand-in service, which declines WebSockets: never
    // connected. The manual clock is not advanced, so it does not try again.
    DesktopSession::Options options;
    options.realtime = true;
    DesktopSession session(options);
    orvtest::useServiceAPIPath();
    ASSERT_TRUE(session.ready() && session.openMainWindow(0) && session.signIn()) << session.failure();
    auto plugin = session.plugins()[0];
    ASSERT_TRUE(plugin->realtime()) << "signed in: the window has its connection";
    auto content = orvtest::contentOf(plugin);
    content->setMireloProjectItem(windowProject("p1"));
    content->mireloBundleItem = windowDesign("d1", {"red"});
    auto popover = content->tagsViewController();
    ASSERT_TRUE(popover);

    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("OK");
    script.answer("OK");
    popover->deleteTag("red");
    popover->addTags({"blue"});
    auto shown = script.presented();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& alert : shown) {
        EXPECT_EQ(alert.messageText, "Orvelt Plugin");
        EXPECT_EQ(alert.informativeText, "Unable to perform your request.\nCheck your internet connection.");
        EXPECT_EQ(alert.style, plat::AlertStyle::Critical);
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
        EXPECT_FALSE(alert.asSheet) << "application-modal";
    }

    // Without the plugin's connection (signed out) nothing is shown and nothing sent.
    plugin->didLogOut();
    ASSERT_FALSE(plugin->realtime());
    popover->deleteTag("red");
    EXPECT_EQ(script.presented().size(), 2u);
}
