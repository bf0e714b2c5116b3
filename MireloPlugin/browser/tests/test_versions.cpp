// The version popover, its preview pane and earlier-version downloads against the loopback
// stand-in service and the real Secret Service (the download scheduler runs on the system clock,
// as the design list's download tests do); the popover drawn to PNG and read back by ImageMagick.
#include <gtest/gtest.h>

#include "browser/VersionViewController.h"
#include "browser/tests/BrowserRecorders.h"
#include "browser/tests/DesignListFixture.h"
#include "browser/tests/DownloadHelpers.h"
#include "cache/RemoteFileSynchronizer.h"
#include "clock/Clock.h"
#include "foundation/Log.h"
#include "service/ServiceConfiguration.h"
#include "testing/FileSizeLimit.h"
#include "testing/TestSupport.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/service/BundleRoutes.h"
#include "testing/service/StandInService.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;
using namespace browsertest;

namespace {

using orvtest::pumpUntil;

// A picture of one colour as PNG bytes, made by ImageMagick.
std::string colouredPNG(const std::string& folder, const std::string& colour) {
    std::string file = folder + "/" + colour + ".png";
    // The converter prints nothing when it succeeds, so an empty output is the sign that the file
    // was made. The colour serves as both the fill and the file name.
    EXPECT_EQ(run("/usr/bin/convert", {"-size", "40x40", "xc:" + colour, file}), "");
    return plat::fs::readText(file).value_or("");
}

MireloBundleItemPtr versionItem(const std::string& id, const std::string& version,
                                std::optional<std::string> prefix = std::nullopt) {
    auto item = design(id, "Design " + id, "2021-03-04T05:06:07.000Z", std::move(prefix));
    // "B" is the bundle whose version list the tests set as the service's reply.
    item->bundle = "B";
    item->version = version;
    return item;
}

std::string versionRecord(const std::string& id, const std::string& version, const std::string& prefix) {
    // The values go into the JSON without escaping, so ids, versions and prefixes must hold no
    // quotes or backslashes.
    return R"({"id":")" + id + R"(","bundle":"B","status":"ready","name":"Design )" + id + R"(","version":")" +
           version + R"(","updatedAt":"2021-03-04T05:06:07.000Z","blobUrlPrefix":")" + prefix + "\"}";
}

class VersionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/.orvelt"));
        store = std::make_unique<OrveltUserDefaults>(home.path());
        // Routes go in before the start, and the address in use is set after it from the base URL
        // of the running service.
        routes = orvtest::BundleRoutes::install(service, "/api", "/bfiles");
        archives = orvtest::ArchiveRoutes::install(service, "/files");
        ASSERT_TRUE(service.start());
        service.setClientCredentials(ClientCredentials::kClientId, ClientCredentials::clientSecret());
        service.addRefreshToken("refresh-1");
        routes->acceptAccessToken("access-1");
        ServiceAddress::setInUse(service.baseURL());
        plugin->networking = OrveltNetworking::make();
        plugin->networkQueue = std::make_shared<plat::OperationQueue>("Network queue");
        // Up to three downloads may run at once, so one that is held back does not stop the
        // others.
        plugin->networkQueue->setMaxConcurrentOperationCount(3);
        plugin->auth = std::make_shared<AuthController>(AuthController::Dependencies{store.get(), nullptr, {}});
        plugin->auth->setNewAccount(std::make_shared<Account>("access-1", "refresh-1", 3600, "Bearer"));
        // The token has an hour left, so no renewal gets mixed into the requests that tests count.
        store->set(plat::Value(plat::Date{plat::clock().now() + 3600}), "expirationDate");
        plat::fs::createDirectory(designCacheFolder(), true);
        preview->plugin = plugin;
        preview->delegate = recorders.content;
        // The popover gets its pane, delegate, host and plugin before view() is called at the end
        // of the set-up.
        popover->previewViewController = preview;
        popover->delegate = recorders.content;
        popover->host = recorders.host();
        popover->plugin = plugin;
        // The presses below are mouse events in window coordinates, so the popover has to stand in
        // a window.
        window->setContentView(popover->view());
    }
    void TearDown() override {
        // Held replies are let go first, as an operation waiting for one might not end. The queue
        // is then cancelled and waited for, and the second drain runs what the ending operations
        // put on the main queue, before the members go.
        archives->releaseAll();
        plat::RunLoop::drain();
        plugin->networkQueue->cancelAllOperations();
        plugin->networkQueue->waitUntilAllOperationsAreFinished(10);
        plat::RunLoop::drain();
    }
    // The popover loaded with the open design's list entry and the versions the service lists.
    void loadRows(const std::vector<std::string>& records, const MireloBundleItemPtr& open) {
        // The reply is joined by hand from the records, with a comma before each one except the
        // first.
        std::string body = R"({"status":200,"data":[)";
        for (std::size_t i = 0; i < records.size(); ++i) body += (i ? "," : "") + records[i];
        routes->setReply("versions", "B", {200, body + "]}"});
        popover->loadVersions(open, versionItem("entry", "2"), plugin);
        // One row more than the records, because the design's own list entry comes first: record 0
        // is row 1.
        ASSERT_TRUE(pumpUntil([&] { return popover->sourceData.size() == records.size() + 1; }));
        auto& table = *popover->versionTableView;
        // Reloading and laying out at once creates the row views that cell() looks up.
        table.reloadData();
        table.layout();
    }
    std::shared_ptr<VersionCellView> cell(long row) {
        // The cast gives null for a view of another type, so a row of the wrong kind ends the test
        // when it is used.
        return std::dynamic_pointer_cast<VersionCellView>(popover->versionTableView->viewAt(0, row, true));
    }
    void press(plat::View& view) {
        // The row buttons find their row from the event being handled, so the press goes through
        // the application as mouse down and up at the view's centre. performClick would bring no
        // such event.
        auto at = view.convertPointToWindow({view.bounds().width() / 2, view.bounds().height() / 2});
        plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, at, window));
        plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, at, window));
    }
    std::size_t requestsFor(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == path;
        return n;
    }

    // The home folder is declared first and so removed last, after the store and the service; the
    // window, declared last, goes before the popover it shows.
    orvtest::TempHome home;
    std::unique_ptr<OrveltUserDefaults> store;
    orvtest::StandInService service;
    std::shared_ptr<orvtest::BundleRoutes> routes;
    std::shared_ptr<orvtest::ArchiveRoutes> archives;
    std::shared_ptr<BrowserPlugin> plugin = std::make_shared<BrowserPlugin>();
    RecordingHost recorders;
    std::shared_ptr<PreviewViewController> preview = std::make_shared<PreviewViewController>();
    std::shared_ptr<VersionViewController> popover = std::make_shared<VersionViewController>();
    std::shared_ptr<plat::Window> window = std::make_shared<plat::Window>(plat::Rect(0, 0, 640, 360));
};

// ---- the list ---------------------------------------------------------------------------------

TEST_F(VersionsTest, TheEntryAndARepliedVersionAreBothCurrentAndAFailureShowsTheMessage) {
    // The open design is version 2 under the id "v2". The entry has another id but the same
    // version, and the reply has both, so both rows must be marked.
    auto open = versionItem("v2", "2");
    routes->setReply("versions", "B", {200, R"({"status":200,"data":[)" + versionRecord("v2", "2", "x") + "]}"});
    popover->loadVersions(open, versionItem("entry", "2"), plugin);
    // Checked before the queue is pumped: the message and the spinner have to be there as soon as
    // loading starts.
    EXPECT_EQ(popover->statusLabel->stringValue(), "Loading...");
    EXPECT_TRUE(popover->versionScrollView->isHidden());
    EXPECT_TRUE(popover->loadProgress->isAnimating());
    ASSERT_TRUE(pumpUntil([&] { return popover->sourceData.size() == 2; }));
    for (const auto& row : popover->sourceData) {
        EXPECT_TRUE(row->isCurrent);
        EXPECT_TRUE(row->selected());
    }
    EXPECT_EQ(popover->sourceData[1]->id.get(), "v2");
    EXPECT_TRUE(popover->statusLabel->isHidden());
    EXPECT_FALSE(popover->versionScrollView->isHidden());
    EXPECT_FALSE(popover->loadProgress->isAnimating());
    EXPECT_EQ(popover->numberOfRows(*popover->versionTableView), 2);
    EXPECT_EQ(popover->heightOfRow(*popover->versionTableView, 0), 54.0);

    // The second load starts from a filled list, which shows that a failure does not leave the
    // former rows in place.
    routes->setReply("versions", "B", {500, R"({"status":500})"});
    popover->loadVersions(open, versionItem("entry", "2"), plugin);
    ASSERT_TRUE(pumpUntil([&] { return popover->statusLabel->stringValue() != "Loading..."; }));
    EXPECT_EQ(popover->statusLabel->stringValue(),
              "Hey, we had an issue connecting to our server. Please check your internet connection and try again.");
    EXPECT_FALSE(popover->statusLabel->isHidden());
    EXPECT_TRUE(popover->versionScrollView->isHidden());
    // Only the entry is left, as it does not come from the service.
    EXPECT_EQ(popover->sourceData.size(), 1u);
}

TEST_F(VersionsTest, TwoCheckedRowsShowThePreviewBesideTheListAndOneUncheckedRemovesIt) {
    // The open design "v9" matches none of the rows, so none starts out checked and the clicks
    // below make up the whole selection.
    loadRows({versionRecord("v1", "1", "x"), versionRecord("v3", "3", "x")}, versionItem("v9", "9"));
    cell(1)->checkBox->performClick();
    // One checked row gives nothing to compare, so the split view still holds the list alone.
    EXPECT_EQ(popover->versionSplitView->subviews().size(), 1u);
    cell(2)->checkBox->performClick();
    auto panes = popover->versionSplitView->subviews();
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[1], preview->view());
    // The pane gets the row objects themselves, in the order of the list.
    EXPECT_EQ(preview->items, (std::vector{popover->sourceData[1], popover->sourceData[2]}));
    EXPECT_EQ(preview->versionLabel->stringValue(), "Version #3") << "the row just checked";
    cell(1)->checkBox->performClick();
    EXPECT_EQ(popover->versionSplitView->subviews().size(), 1u);

    // The version opened in the window is marked and shown; loading another design starts
    // again from its entry and closes the pane.
    cell(1)->checkBox->performClick();
    ASSERT_EQ(popover->versionSplitView->subviews().size(), 2u);
    // A new object is passed, not one from the list, so the row has to be found by the item's
    // values. The mark moves to it and the other row loses its check.
    popover->selectVersion(versionItem("v1", "1"));
    EXPECT_TRUE(popover->sourceData[1]->isCurrent);
    EXPECT_FALSE(popover->sourceData[2]->selected());
    EXPECT_EQ(preview->versionLabel->stringValue(), "Version #1");
    routes->setReply("versions", "B", {200, R"({"status":200,"data":[]})"});
    popover->loadVersions(versionItem("v1", "1"), versionItem("entry", "2"), plugin);
    // Checked before the reply comes: the pane is closed by the start of the load, not by its end.
    EXPECT_EQ(popover->versionSplitView->subviews().size(), 1u);
    EXPECT_EQ(popover->sourceData.size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return popover->statusLabel->isHidden(); }));
    // An empty list is no failure: the list with its single entry is shown, not the message.
    EXPECT_FALSE(popover->versionScrollView->isHidden());
}

TEST_F(VersionsTest, RowButtonsActOnlyOnTheRowUnderAPress) {
    // The rows get prefixes of the archive routes, so a press on v3 can start a real download.
    loadRows({versionRecord("v1", "1", archives->prefix("v1")), versionRecord("v3", "3", archives->prefix("v3"))},
             versionItem("v9", "9"));
    // v1 is in the cache with its data file.
    ASSERT_TRUE(plat::fs::createDirectory(designCacheFolder() + "/v1/bundle", true));
    plat::fs::writeAtomically(designCacheFolder() + "/v1/bundle/data.json", std::string_view("{}"));
    recorders.content->project = std::make_shared<MireloProjectItem>(
        "P", std::nullopt, "Project", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt);
    // Held at the very start, so the download is still running when its cancel button is looked
    // for and pressed.
    archives->holdAt("v3/bundle.tar.gz", {0});
    // The log lines tell an opening from a download, and their exact list at the end also shows
    // which presses did nothing.
    plat::LogCapture log;

    // Called from code, with no mouse event under way, so there is no row to act on.
    popover->actionDownload(nullptr);  // no event
    // A press below the last row, through a button placed there.
    auto below = std::make_shared<plat::Button>(plat::Rect(0, 300, 40, 20), "b");
    // One press tries both actions, and neither may fall back to the last row.
    below->setAction([this](const plat::ObjectPtr& sender) {
        popover->actionDownload(sender);
        popover->actionCancel(sender);
    });
    // Three rows of 54 points reach to about 162, so a button at 300 lies inside the table but
    // under no row.
    popover->versionTableView->addSubview(below);
    press(*below);
    EXPECT_TRUE(recorders.content->openedDesigns.empty());
    EXPECT_TRUE(log.messages().empty());

    // Whether v1 is in the cache is read off the main thread, at the press.
    ASSERT_TRUE(pumpUntil([&] { return cell(1)->openButton->isEnabled(); }));
    // v1 is opened from the cache; its log line says "Open" and no download comes before it.
    press(*cell(1)->openButton);
    ASSERT_TRUE(pumpUntil([&] { return recorders.content->openedDesigns.size() == 1u; }));
    EXPECT_EQ(recorders.content->openedDesigns[0]->id.get(), "v1");
    ASSERT_TRUE(pumpUntil([&] { return cell(2)->openButton->isEnabled(); }));
    press(*cell(2)->openButton);
    // The hold is reached once the service has the request, so the download is under way from here
    // on.
    ASSERT_TRUE(pumpUntil([&] { return archives->holdsReached() >= 1; }));
    // The running download's row shows its cancel button; the others do not.
    ASSERT_TRUE(pumpUntil([&] { return !cell(2)->cancelButton->isHidden(); }));
    EXPECT_TRUE(cell(1)->cancelButton->isHidden());
    // The entry's row has no download to cancel. The press must neither stop v3's nor write a log
    // line.
    press(*cell(0)->cancelButton);
    press(*cell(2)->cancelButton);
    ASSERT_TRUE(pumpUntil([&] { return popover->sourceData[2]->loaderState() == DeliveryState::Cancelled; }));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Open bundle:Design v1, id: v1", "Download bundle:Design v3, id: v3",
                                                        "Cancel downloading bundle:Design v3, id: v3"}));
}

// ---- previews ---------------------------------------------------------------------------------

TEST_F(VersionsTest, TheStepButtonsWrapAndTheComparisonSpansTheSelectedVersions) {
    // "x" is a version that is not a number; none of the three has a file prefix, so no picture is
    // asked for.
    std::vector<MireloBundleItemPtr> items{versionItem("a", "3"), versionItem("b", "10"), versionItem("c", "x")};
    preview->items = items;
    preview->view();
    // From index 0 a step to the left goes round to the last item, "x".
    preview->actionLeft();
    EXPECT_EQ(preview->versionLabel->stringValue(), "Version #x");
    preview->actionRight();
    EXPECT_EQ(preview->versionLabel->stringValue(), "Version #3") << "from the last, the first";
    // Without a prefix there is nothing to load, so the caution image appears at once.
    EXPECT_TRUE(preview->thumbImageView->image().sameImage(PreviewViewController::cautionImage()));
    // An index past the end is brought back into the list: with three items, a step left from 7
    // ends at 2.
    preview->index = 7;  // kept from a longer selection
    preview->actionLeft();
    EXPECT_EQ(preview->index, 2);

    // The slash shows that the id is escaped in the address. The two numbers after it are the
    // lowest and highest selected versions, compared as numbers: as text "10" would come before
    // "3". "x" is passed over beside 3 and 10, and alone it gives 1 and 1. A single version is
    // compared with itself.
    preview->bundleId = "B/1";
    struct Case {
        std::vector<bool> selected;
        std::string ending;
    } cases[] = {{{true, true, true}, "/app#!/design-diff/B%2F1/3/10"},
                 {{false, false, true}, "/app#!/design-diff/B%2F1/1/1"},
                 {{false, true, false}, "/app#!/design-diff/B%2F1/10/10"}};
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < items.size(); ++i) items[i]->setSelected(c.selected[i]);
        // Cleared each time, so that exactly one link is counted per case.
        recorders.content->webLinks.clear();
        preview->actionBrowseChanges();
        ASSERT_EQ(recorders.content->webLinks.size(), 1u);
        EXPECT_EQ(recorders.content->webLinks[0], service.baseURL() + c.ending);
    }
    preview->items.clear();
    // With no items there is no index to wrap to; the step has to return without touching the
    // list.
    preview->actionRight();
    preview->bundleId.reset();
    recorders.content->webLinks.clear();
    // Without a bundle id no address can be formed, so nothing is opened.
    preview->actionBrowseChanges();
    EXPECT_TRUE(recorders.content->webLinks.empty());
}

TEST_F(VersionsTest, OnlyTheVersionShownLastTakesItsReplyAndCachedOnesAskNothing) {
    auto work = home.path() + "/pictures";
    plat::fs::createDirectory(work, true);
    archives->put("a/bundle/document.png", colouredPNG(work, "red"), "image/png");
    archives->put("b/bundle/document.png", colouredPNG(work, "blue"), "image/png");
    // The picture of a is held back so that b, asked for later, is answered first.
    archives->holdAt("a/bundle/document.png", {0});
    auto a = versionItem("a", "1", archives->prefix("a"));
    auto b = versionItem("b", "2", archives->prefix("b"));
    preview->showVersion(a);
    EXPECT_TRUE(preview->loaderIndicator->isAnimating());
    // Waits until a's request has reached the service; only then is its reply truly the late one.
    ASSERT_TRUE(pumpUntil([&] { return archives->holdsReached() >= 1; }));
    preview->showVersion(b);
    ASSERT_TRUE(pumpUntil([&] { return bool(preview->thumbImageView->image()); }));
    EXPECT_FALSE(preview->loaderIndicator->isAnimating());
    archives->release();
    ASSERT_TRUE(pumpUntil([&] { return bool(a->thumbImage()); })) << "the late reply is still kept for its version";
    // Runs whatever a's reply may have queued, so the blue pixel below shows that the late picture
    // did not replace b's.
    plat::RunLoop::drain();
    auto shown = preview->thumbImageView->image();
    // The pictures are 40 by 40 in a single colour, so the middle pixel tells which one is shown.
    EXPECT_EQ(shown.pixel(20, 20), (plat::RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(preview->versionLabel->stringValue(), "Version #2");

    // Cached: nothing asked; the spinner turns while the file is decoded off the main thread.
    auto requests = service.requestCount();
    // A new item with the same id: it carries no picture in memory, so the red one must come from
    // the file the first request saved.
    auto cached = versionItem("a", "1", archives->prefix("a"));
    ASSERT_TRUE(cached->cachedDocumentImagePath());
    preview->showVersion(cached);
    // The spinner, not the image, marks the end, because the file is decoded on another thread.
    ASSERT_TRUE(pumpUntil([&] { return !preview->loaderIndicator->isAnimating(); }));
    EXPECT_EQ(preview->thumbImageView->image().pixel(20, 20), (plat::RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(service.requestCount(), requests);

    // A failed request, and a version without a file prefix: the caution image.
    for (auto item : {versionItem("gone", "4", archives->prefix("gone")), versionItem("n", "5")}) {
        preview->showVersion(item);
        // The picture of the item before has to be taken down by showVersion; otherwise this wait
        // would end at once on the old one and the comparison below would fail.
        ASSERT_TRUE(pumpUntil([&] { return bool(preview->thumbImageView->image()); }));
        EXPECT_TRUE(preview->thumbImageView->image().sameImage(PreviewViewController::cautionImage()));
        EXPECT_FALSE(preview->loaderIndicator->isAnimating());
    }
}

// ---- earlier versions -------------------------------------------------------------------------

class EarlierVersions : public VersionsTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since the archive is made in a folder under its home.
        VersionsTest::SetUp();
        work = home.path() + "/work";
        archive = makeArchive(work);
    }
    MireloBundleItemPtr served(const std::string& id, bool withData = true) {
        // The same archive serves every id, but the data file is served beside it. With withData
        // false the archive arrives and the data file does not. The id is also the folder name
        // under the prefix.
        archives->put(id + "/bundle.tar.gz", archive, "application/gzip");
        if (withData) archives->put(id + "/bundle/data.json", R"({"name":"served"})", "application/json");
        return versionItem(id, "4", archives->prefix(id));
    }
    std::string work, archive;
};

TEST_F(EarlierVersions, AVersionIsQueuedByItsIdDownloadedUnpackedAndOpened) {
    auto item = served("v-old");
    // Attached before the download starts, so that the first change of state is caught too.
    StateLog log(item);
    popover->downloadVersion(item, "P");
    // Checked without pumping the queue: the events are sent when the download is asked for, not
    // when it ends.
    EXPECT_EQ(recorders.tracker->events,
              (std::vector<TrackedEvent>{{"downloaded-bundle-version-xc", "P", "v-old"}}));
    EXPECT_EQ(recorders.analytics->events, std::vector<std::string>{"DownloadDesign_EarlierRevision"});
    // Found under the version's own id, not the bundle "B" that all versions share; otherwise two
    // versions of one design would collide.
    auto action = RemoteFileSynchronizer::shared()->downloadActionBy("v-old");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->bucket, "P");
    // The text after the check is built only on failure: the states passed through, the requests
    // made and the last progress message.
    ASSERT_TRUE(pumpUntil([&] { return recorders.content->openedDesigns.size() == 1; })) << [&] {
        std::string out;
        for (const auto& s : log.get()) out += s + " ";
        for (const auto& r : service.requests()) out += r.target + " ";
        return out + item->progressMessage();
    }();
    EXPECT_EQ(recorders.content->openedDesigns[0], item);
    auto states = log.get();
    ASSERT_GE(states.size(), 4u);
    // The first change seen may be either, depending on how soon a free place in the queue takes
    // the download.
    EXPECT_TRUE(states[0] == "Queued" || states[0] == "Downloading") << states[0];
    // How many changes come before these three is left open, so only the end of the list is
    // compared.
    EXPECT_EQ(std::vector<std::string>(states.end() - 3, states.end()),
              (std::vector<std::string>{"Downloaded", "Inflating", "Delivered"}));
    EXPECT_EQ(item->progressPoints(), 0);
    EXPECT_EQ(item->progressMessage(), "") << "a delivered version's row keeps its last step's text";
    // The file is not saved as it was served: the served object is found two levels down, under
    // data.data.
    EXPECT_EQ(run("/usr/bin/jq", {"-r", ".data.data.name", designCacheFolder() + "/v-old/bundle/data.json"}), "served\n");
    EXPECT_TRUE(recorders.alerts->shown.empty());
}

TEST_F(EarlierVersions, ProgressIsRoundedHalvesAwayFromZeroAndNothingWithoutASize) {
    auto item = versionItem("p", "1");
    auto delegate = std::make_shared<VersionViewController::BundleBatchDownloadDelegate>(item, popover);
    // A starting value other than 0 shows that a call without an expected size leaves the points
    // alone.
    item->setProgressPoints(7);
    struct Case {
        std::int64_t written, expected;
        // 1 of 3 is 33.3 and gives 33; 1 of 8 is 12.5 and gives 13, where rounding halves to even
        // would give 12. 0 of 0 keeps the 7 and 5 of 0 keeps the 13, with no division by zero.
        double points;
    } cases[] = {{0, 0, 7}, {1, 3, 33}, {1, 2, 50}, {1, 8, 13}, {5, 0, 13}};
    for (const auto& c : cases) {
        delegate->batchDownloadProgress(nullptr, c.written, c.expected, 0);
        EXPECT_EQ(item->progressPoints(), c.points) << c.written << " of " << c.expected;
    }
}

TEST_F(EarlierVersions, ACancelledDownloadEndsQuietlyAndAMissingDataFileIsACorruptedDesign) {
    auto held = served("v-held");
    // The reply stops at 100 and goes no further until released, so the cancel meets a download
    // that is under way.
    archives->holdAt("v-held/bundle.tar.gz", {100});
    popover->downloadVersion(held, "P");
    // Two things happen on different threads: the item gets its link to the running download, and
    // the service reaches the hold. Cancelling before the first would dereference a null pointer.
    ASSERT_TRUE(pumpUntil([&] { return held->batchDownload.get().lock() != nullptr && archives->holdsReached() >= 1; }));
    held->batchDownload.get().lock()->cancel();
    ASSERT_TRUE(pumpUntil([&] { return held->loaderState() == DeliveryState::Cancelled; }));
    // Released after the cancel, so the rest of the reply can still come; it must neither change
    // the state nor raise an alert.
    archives->releaseAll();
    plat::RunLoop::drain();
    EXPECT_EQ(held->progressPoints(), 0);
    EXPECT_EQ(held->progressMessage(), "Cancelled");
    EXPECT_TRUE(recorders.alerts->shown.empty());

    // The archive itself is good, so the download gets as far as the data file before it fails.
    auto broken = served("v-broken", false);
    popover->downloadVersion(broken, "P");
    // No alert has been shown up to here, so the first one belongs to this download.
    ASSERT_TRUE(pumpUntil([&] { return !recorders.alerts->shown.empty(); }));
    EXPECT_EQ(recorders.alerts->shown[0], (ShownAlert{"Design is corrupted", plat::AlertStyle::Informational, true}));
    EXPECT_EQ(broken->loaderState(), DeliveryState::Error);
    EXPECT_EQ(broken->progressPoints(), 0);
    EXPECT_TRUE(recorders.content->openedDesigns.empty());
}

// Fault: an earlier version that could not be saved for lack of room said "Design is corrupted",
// or, when its archive could not be written, nothing. Files may not grow past 64 KiB meanwhile
// (RLIMIT_FSIZE, as on a full disk): an archive larger than that, and a data file larger than that,
// each say the disk is full.
TEST_F(EarlierVersions, AVersionThatCannotBeSavedForLackOfRoomSaysTheDiskIsFull) {
    std::string big;
    // 96 KiB / 16 = 6144 pieces of up to 16 digits, well over the 64 KiB limit. The product wraps
    // round, which unsigned arithmetic allows, and gives pieces that differ.
    for (int i = 0; i < (96 << 10) / 16; ++i) big += std::to_string(0x9E3779B97F4A7C15ull * std::uint64_t(i + 1)).substr(0, 16);
    auto largeArchive = served("v-large-archive");
    // Replaces the archive that served() has just put there. It need not unpack, because writing
    // it already fails.
    archives->put("v-large-archive/bundle.tar.gz", big, "application/gzip");
    auto largeData = served("v-large-data");
    // This version keeps the ordinary archive, so the failure comes one step later, at its 128 KiB
    // data file.
    archives->put("v-large-data/bundle/data.json", R"({"name":")" + std::string(128 << 10, 'x') + R"("})", "application/json");
    for (const auto& item : {largeArchive, largeData}) {
        SCOPED_TRACE(*item->id.get());
        recorders.alerts->shown.clear();
        {
            // The limit holds for the whole process, so it lives only in this block and is gone
            // before the checks below.
            orvtest::FileSizeLimit full(64 << 10);
            popover->downloadVersion(item, "P");
            ASSERT_TRUE(pumpUntil([&] { return !recorders.alerts->shown.empty(); }));
        }
        // The whole list is compared, so a second alert, such as the one for a corrupted design,
        // would fail the test.
        EXPECT_EQ(recorders.alerts->shown,
                  (std::vector<ShownAlert>{{"The design cannot be saved: the disk is full.", plat::AlertStyle::Informational, true}}));
        EXPECT_EQ(item->loaderState(), DeliveryState::Error);
        EXPECT_TRUE(recorders.content->openedDesigns.empty());
    }
}

// Without an archive address or a safe id nothing could start: the row reports at once.
TEST_F(EarlierVersions, AVersionWithoutAddressOrSafeIdFailsAtOnceAndQueuesNothing) {
    // Three ways to fail before any request: no prefix at all, an id that would lead out of the
    // cache folder, and a prefix that makes no address.
    auto noPrefix = versionItem("v-none", "1");
    auto unsafe = versionItem("..", "1", archives->prefix("x"));
    auto notAddress = versionItem("v-bad", "1", "not an address");
    for (const auto& item : {noPrefix, unsafe, notAddress}) {
        recorders.alerts->shown.clear();
        popover->downloadVersion(item, "P");
        // Draining the main queue once is enough; there is no wait for the network, because the
        // row must report at once.
        plat::RunLoop::drain();
        EXPECT_EQ(item->loaderState(), DeliveryState::Error);
        EXPECT_EQ(item->progressPoints(), 0);
        EXPECT_EQ(recorders.alerts->shown.size(), 1u);
        EXPECT_FALSE(RemoteFileSynchronizer::shared()->downloadActionBy(item->id.get().value_or("..")));
    }
    // Counted over all three items, so not even a token request may have been made.
    EXPECT_EQ(service.requestCount(), 0u);
}

// ---- drawn ------------------------------------------------------------------------------------

TEST_F(VersionsTest, ThePopoverDrawsTwoCheckedRowsAndTheServedPreview) {
    auto work = home.path() + "/pictures";
    plat::fs::createDirectory(work, true);
    // Both pictures are blue, so the pixel checked at the end does not depend on which version the
    // pane shows.
    routes->setFile("v1/bundle/document.png", {200, colouredPNG(work, "blue"), "image/png"});
    routes->setFile("v3/bundle/document.png", {200, colouredPNG(work, "blue"), "image/png"});
    loadRows({versionRecord("v1", "1", routes->filePrefix("v1")), versionRecord("v3", "3", routes->filePrefix("v3"))},
             versionItem("v9", "9"));
    // Pressed by mouse events, as a user would, so the check boxes must also lie where they are
    // drawn.
    press(*cell(1)->checkBox);
    press(*cell(2)->checkBox);
    ASSERT_EQ(popover->versionSplitView->subviews().size(), 2u);
    ASSERT_TRUE(pumpUntil([&] { return bool(preview->thumbImageView->image()); }));
    // Lets pending changes to the views run before the window is drawn.
    plat::RunLoop::drain();
    std::string file = home.path() + "/versions.png";
    // At scale 1 a point is a pixel, so window coordinates can be used in the picture directly.
    ASSERT_TRUE(window->savePNG(file, 1));
    auto& image = *preview->thumbImageView;
    // Taken in window coordinates, which count upwards from the bottom edge.
    auto centre = image.convertPointToWindow({image.bounds().midX(), image.bounds().midY()});
    // The picture holds the title bar too: rows are counted from its bottom edge.
    int height = std::stoi(run("/usr/bin/identify", {"-format", "%h", file}));
    // Picture rows count down from the top, so y is turned over: in a picture 400 rows high a
    // point at y 150 is row 250. The pixel must be the served blue, which shows that the preview
    // was really drawn and not just set.
    EXPECT_EQ(run("/usr/bin/convert", {file, "-format",
                                       "%[pixel:p{" + std::to_string(int(centre.x)) + "," +
                                           std::to_string(height - int(centre.y)) + "}]",
                                       "info:"}),
              "srgb(0,0,255)");
}

}  // namespace
