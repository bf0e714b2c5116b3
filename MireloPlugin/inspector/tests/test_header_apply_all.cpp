// Apply-all over the sections against the simulated Xcode, the inspector header (language menu,
// apply buttons following Xcode's selection, the usage event), the two choosers, and the summary
// of several selected layers.
#include <filesystem>

#include "InspectorTest.h"
#include "common/ShellResources.h"
#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "inspector/InspectorChoosers.h"
#include "inspector/MultipleLayerSelectionViewController.h"
#include "inspector/ORVApplyAllViewController.h"
#include "inspector/ORVInspectorDetailsService.h"
#include "inspector/ORVInspectorHeaderViewController.h"
#include "model/CodeGeneration.h"
#include "service/Account.h"
#include "snippets/SnippetLanguage.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/TableView.h"
#include "utilities/ColorUtils.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace inspector_test {
namespace {

using namespace mirelo;

// A section holding the given panels, as the details service makes them.
std::shared_ptr<ORVDisclosureViewController> sectionOf(const std::vector<InspectorPanelPtr>& panels) {
    // Uses the service's own factory, so apply-all walks the same kind of section here as in the
    // inspector.
    auto section = ORVInspectorService::makeDisclosureView();
    section->setViewControllers(panels);
    return section;
}


class ApplyAllTest : public InspectorIBTest {
protected:
    // A panel as the inspector service makes it: the plugin set, the view loaded.
    template <class Panel>
    std::shared_ptr<Panel> panel() {
        // The plugin is set before the view is loaded, so it is already there for anything the
        // panel does while loading.
        auto p = std::make_shared<Panel>();
        p->setPlugin(plugin);
        p->loadViewIfNeeded();
        return p;
    }
    TestPanelScenes scenes;
};

TEST_F(ApplyAllTest, FromTheButtonTextAndAssetPanelsGoFirstAllInOneBatch) {
    select({"Title"});
    auto size = panel<TestSizePanel>();
    auto fill = panel<TestFillPanel>();
    auto image = panel<TestImagePanel>();
    auto text = panel<TestTextSection>();
    auto applyAll = ORVInspectorService::makeApplyAllViewController(plugin);
    // The order given is size, fill, image, text, and the log below shows text and image moved to
    // the front while size and fill keep their order. The bare stack controller is there to be
    // passed over: it logs nothing and does not stop the run. The text section stands in the list
    // directly, without a disclosure section around it.
    applyAll->controllers = {sectionOf({size}), sectionOf({std::make_shared<ORVStackViewController>(), fill}),
                             sectionOf({image}), text};
    applyAll->applyAllAction(nullptr);
    // Lets the queued work finish. The log and the batches are read after this.
    settle();
    EXPECT_EQ(applyLog(), (std::vector<std::string>{"text Lbl-aa-001", "image Lbl-aa-001", "size Lbl-aa-001",
                                                    "fill Lbl-aa-001"}));
    // Four panels ran but a single batch reached the document. The assertion also guards the index
    // in the next line.
    ASSERT_EQ(document->batchCount(), 1u);
    EXPECT_EQ(document->batches[0].size(), 4u);
}

TEST_F(ApplyAllTest, AFailingPanelStopsTheRunAndWhatWasQueuedBeforeStillGoes) {
    select({"Title"});
    auto size = panel<TestSizePanel>();
    auto fill = panel<TestFillPanel>();
    auto image = panel<TestImagePanel>();
    // Image comes second in the run, after text, so its failure leaves size and fill still to
    // come, and neither may appear in the log.
    image->fails = true;
    auto text = panel<TestTextSection>();
    applyAllToSelection({sectionOf({size}), sectionOf({fill}), sectionOf({image}), text}, plugin);
    settle();
    EXPECT_EQ(applyLog(), (std::vector<std::string>{"text Lbl-aa-001", "image Lbl-aa-001"}));
    ASSERT_EQ(document->batchCount(), 1u);
    // The batch holds two entries, text and image: the run stops, but what it had gathered is sent
    // and not thrown away.
    EXPECT_EQ(document->batches[0].size(), 2u);
}

TEST_F(ApplyAllTest, ADropAppliesSectionsLastToFirstLeavingOutExactlyTheExcludedClasses) {
    auto size = panel<TestSizePanel>();
    auto radius = panel<TestRadiusPanel>();
    auto image = panel<TestImagePanel>();
    auto subclassed = panel<TestImageSubclassPanel>();
    auto applyAll = ORVInspectorService::makeApplyAllViewController(plugin);
    // Three sections given as size, radius, image must be applied as image, radius, size. The last
    // one holds a panel and one of a subclass, to tell an exact class match from a match by
    // inheritance.
    applyAll->controllers = {sectionOf({size}), sectionOf({radius}), sectionOf({image, subclassed})};
    auto view = std::make_shared<AXIBViewProxy>("Img-aa-003");
    // The classes are compared exactly: TestImagePanel is left out, while its subclass still runs
    // and gives the one "image" entry in the log. The target is the view passed in, so nothing has
    // to be selected first. The entries end in "quiet" here, unlike those from the button.
    applyAll->applyAll(view, {typeid(TestImagePanel), typeid(TestTextPanel)}, false);
    settle();
    EXPECT_EQ(applyLog(), (std::vector<std::string>{"image Img-aa-003 quiet", "radius Img-aa-003 quiet",
                                                    "size Img-aa-003 quiet"}));
    ASSERT_EQ(document->batchCount(), 1u);
    EXPECT_EQ(document->batches[0].size(), 3u);
}

TEST_F(ApplyAllTest, WithoutAnInterfaceBuilderDocumentNothingRuns) {
    select({"Title"});
    // The layer stays selected but the service no longer shows a document, so a selection alone is
    // not enough to apply anything. The fixture keeps its own document, which lets the test see
    // that no batch arrived.
    plugin->service->shown = nullptr;
    auto size = panel<TestSizePanel>();
    applyAllToSelection({sectionOf({size})}, plugin);
    settle();
    EXPECT_TRUE(applyLog().empty());
    EXPECT_EQ(document->batchCount(), 0u);
}

// Xcode's project navigator, by its class name.
class NavigatorOutline final : public plat::OutlineView {
public:
    // The class name is all that sets this outline apart from a plain one, so the different
    // results in the header test rest on this text.
    std::string className() const override { return "IDENavigatorOutlineView"; }
};
class FileItem final : public plat::Object {
public:
    explicit FileItem(std::optional<std::string> name) : name(std::move(name)) {}
    plat::Value valueForKey(const std::string& key) const override {
        // An item without a name answers with an empty value, the same as for an unknown key.
        return key == "name" && name ? plat::Value(*name) : plat::Value();
    }
    std::optional<std::string> name;
};
class FileList final : public plat::OutlineViewDataSource {
public:
    // A flat list: the root, asked for with a null item, has all the entries, and an entry has no
    // children.
    long numberOfChildren(plat::OutlineView&, const plat::ObjectPtr& item) override { return item ? 0 : long(items.size()); }
    // The index is used as it comes and relies on the outline asking for rows below the count
    // given above.
    plat::ObjectPtr child(plat::OutlineView&, long index, const plat::ObjectPtr&) override { return items[std::size_t(index)]; }
    bool isItemExpandable(plat::OutlineView&, const plat::ObjectPtr&) override { return false; }
    std::vector<plat::ObjectPtr> items;
};

class HeaderTest : public ApplyAllTest {
protected:
    void TearDown() override {
        // The code notation and the usage hook are shared by the whole process, so they are put
        // back after each test. The hook matters most: a test sets it to a lambda that refers to a
        // local list, which is gone by now.
        setCodeNotation(std::nullopt);
        InspectorHost::shared().recordUsageEvent = nullptr;
    }
    std::shared_ptr<ORVInspectorHeaderViewController> makeHeader() {
        auto header = ORVInspectorService::makeHeaderViewController(plugin);
        // The panel is kept in the fixture so that applyButtonsShown can look at it later;
        // makeHeader therefore has to run before that helper.
        sizePanel = panel<TestSizePanel>();
        header->controllers = {sectionOf({sizePanel})};
        return header;
    }
    // Selects the row of the outline naming `name` and posts the selection change.
    void selectFile(const std::shared_ptr<plat::OutlineView>& outline, const std::shared_ptr<FileList>& files,
                    std::optional<std::string> name) {
        // The list is replaced by one new item, and the outline reloads before row 0 is selected,
        // so the selection refers to the new item. The notification carries the outline as its
        // object, which tells an observer which outline changed.
        files->items = {std::make_shared<FileItem>(std::move(name))};
        outline->reloadData();
        outline->selectRowIndexes(plat::IndexSet{0}, false);
        plat::NotificationCenter::defaultCenter().post(kOutlineViewSelectionDidChangeNotification, outline);
    }
    bool applyButtonsShown(const ORVInspectorHeaderViewController& header) const {
        // True when the header's button and the panel's button are both shown. A false result
        // means that at least one of them is hidden, not necessarily both.
        return !header.applyAllButton.lock()->isHidden() && sizePanel->applyButtonShown == true;
    }
    std::shared_ptr<TestSizePanel> sizePanel;
};

TEST_F(HeaderTest, AStoredObjCShowsObjCAndChecksItInAGreyMenu) {
    // Stored before the header is made, because the header takes its language from the defaults
    // when it starts.
    OrveltUserDefaults::standard().set(plat::Value("Obj-C"), "codeNotation");
    auto header = makeHeader();
    EXPECT_EQ(header->languageButton.lock()->title(), "Obj-C");
    EXPECT_TRUE(header->isObjc);
    EXPECT_FALSE(header->isSwift);
    // The button acts on the press and not on the release, which is why the tests below send just
    // a mouse-down.
    EXPECT_EQ(header->languageButton.lock()->sendActionMask(), plat::EventMasks::LeftMouseDown);

    // Without a current event no menu shows.
    header->languageAction(header->languageButton.lock());
    EXPECT_FALSE(header->languageMenu());
    auto window = std::make_shared<plat::Window>(plat::Rect{0, 0, 260, 36});
    window->contentView()->addSubview(header->view());
    // Sending the click through the application makes it the current event, which the direct call
    // above lacked. The point lies over the language button in the 260 by 36 window.
    plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, {20, 15}, window));
    auto menu = header->languageMenu();
    ASSERT_TRUE(menu);
    // A context menu over the button, as the application shows menus a click opens.
    EXPECT_EQ(plat::Menu::lastContextMenu(), menu);
    ASSERT_EQ(menu->numberOfItems(), 2u);
    EXPECT_EQ(menu->itemAt(0)->title(), "Swift");
    EXPECT_EQ(menu->itemAt(0)->state(), plat::ControlState::Off);
    EXPECT_EQ(menu->itemAt(1)->title(), "Obj-C");
    EXPECT_EQ(menu->itemAt(1)->state(), plat::ControlState::On);
    // The grey is set through the attributed title, so it has to be looked up there and for both
    // items.
    for (const auto& item : menu->items())
        EXPECT_EQ(item->attributedTitle()->attributesAt(0).foregroundColor, NSColor::fromHexString("#4a4a4a"));
}

TEST_F(HeaderTest, ChoosingSwiftStoresItAndPostsOneLanguageChange) {
    // The folder of the defaults file must exist, because the test later writes the defaults to
    // disk and reads the file back.
    std::filesystem::create_directories(std::filesystem::path(OrveltUserDefaults::standard().path()).parent_path());
    OrveltUserDefaults::standard().set(plat::Value("Obj-C"), "codeNotation");
    auto header = makeHeader();
    // Starts recording after the header is made, so the one change counted below comes from the
    // choice in the menu.
    plat::NotificationCenter::Recorder posted;
    auto window = std::make_shared<plat::Window>(plat::Rect{0, 0, 260, 36});
    window->contentView()->addSubview(header->view());
    plat::Application::shared().sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, {20, 15}, window));
    header->languageMenu()->performActionForItemAt(0);
    EXPECT_EQ(header->languageButton.lock()->title(), "Swift");
    EXPECT_TRUE(header->isSwift);
    auto changes = posted.named(kLanguageDidChangeNotification);
    ASSERT_EQ(changes.size(), 1u);
    // The notice carries the lower-case "swift", while the button and the stored value use the
    // title "Swift". Observers have to compare with the lower-case form.
    EXPECT_EQ(changes[0].notification.userInfo.at(kLanguageTypeKey).stringValue(), "swift");
    OrveltUserDefaults::standard().synchronize();
    // Another program reads the file, so the check covers what is on disk and not what the
    // defaults object remembers. The newline expected below comes from Python's print.
    auto read = plat::runProcess("/usr/bin/python3", {"-c",
                                                      "import plistlib,sys\n"
                                                      "print(plistlib.load(open(sys.argv[1],'rb')).get('codeNotation'))",
                                                      OrveltUserDefaults::standard().path()});
    ASSERT_TRUE(read && read->exitStatus == 0) << (read ? read->errorOutput : "");
    EXPECT_EQ(read->output, "Swift\n");
}

TEST_F(HeaderTest, ApplyButtonsFollowTheNavigatorOrElseWhatXcodeShows) {
    auto header = makeHeader();
    // The header follows the selection from its appearance until it disappears. Appearing alone
    // does not show the buttons; the first selection change does.
    header->notifyAppear();
    EXPECT_FALSE(applyButtonsShown(*header));

    auto files = std::make_shared<FileList>();
    auto navigator = std::make_shared<NavigatorOutline>();
    navigator->setDataSource(files);
    selectFile(navigator, files, "Main.storyboard");
    EXPECT_TRUE(applyButtonsShown(*header));
    selectFile(navigator, files, "View.swift");
    EXPECT_FALSE(applyButtonsShown(*header));
    selectFile(navigator, files, std::nullopt);  // no name: nothing changes
    EXPECT_FALSE(applyButtonsShown(*header));

    // An outline of our own: what Xcode's window shows decides.
    auto own = std::make_shared<plat::OutlineView>();
    own->setDataSource(files);
    // The name contradicts the shown document on purpose. The buttons appear although a Swift file
    // is selected, because for this outline the name does not count.
    selectFile(own, files, "View.swift");
    EXPECT_TRUE(applyButtonsShown(*header));
    // The reverse case: a code document is shown while the outline names a storyboard, and the
    // buttons go away.
    plugin->service->shown = std::make_shared<AXCodeDocument>(plat::URL::fromString("file:///tmp/a.swift"), nullptr);
    selectFile(own, files, "Main.storyboard");
    EXPECT_FALSE(applyButtonsShown(*header));

    header->notifyDisappear();
    // The document is put back so that a header still listening would show its buttons again. They
    // stay hidden, which proves that it stopped.
    plugin->service->shown = document;
    selectFile(own, files, "View.swift");
    EXPECT_FALSE(applyButtonsShown(*header));
}

TEST_F(HeaderTest, ApplyAllIsRecordedAlsoWithThePluginGone) {
    std::vector<std::string> events;
    // The hook holds a reference to the local list; TearDown clears it once the test is over.
    InspectorHost::shared().recordUsageEvent = [&](const std::string& e) { events.push_back(e); };
    select({"Title"});
    auto header = makeHeader();
    header->applyAllAction(nullptr);
    settle();
    EXPECT_EQ(applyLog(), (std::vector<std::string>{"size Lbl-aa-001"}));
    // Drops the fixture's plugin while the header lives on. The second press is still recorded but
    // applies nothing, so there are two events and one entry in the log.
    plugin.reset();
    header->applyAllAction(nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"ApplyAllPressed", "ApplyAllPressed"}));
    EXPECT_EQ(applyLog().size(), 1u);
}

class ChooserDelegate final : public InspectorChooserDelegate {
public:
    // Keeps the state in a plain field, so a test can see whether the chooser told its delegate or
    // changed just itself.
    PreviewPanelState previewPanelState() const override { return state; }
    void setPreviewPanelState(PreviewPanelState s) override { state = s; }
    PreviewPanelState state = PreviewPanelState::preview;
};

TEST(Choosers, FontsTakesItsBlueImageAndTheOthersTheirPlainOnes) {
    auto chooser = std::make_shared<ORVChooserViewController>();
    chooser->loadViewIfNeeded();
    // The tab view is put in by hand, with identifiers that match the four buttons. A click
    // selects its tab by identifier, not by position.
    chooser->tabView = std::make_shared<plat::TabView>();
    for (const char* id : {"Assets", "Colors", "Fonts", "Layers"}) {
        auto item = std::make_shared<plat::TabViewItem>(plat::Value(std::string(id)));
        chooser->tabView->addTabViewItem(item);
    }
    chooser->fontsButton.lock()->performClick();
    // Compares the encoded pictures, so two separately loaded images count as the same when their
    // contents are.
    auto same = [](const plat::Image& a, const std::string& name) { return a.pngData() == ShellResources::image(name).pngData(); };
    EXPECT_TRUE(same(chooser->fontsButton.lock()->image(), "fonts_blue"));
    EXPECT_TRUE(same(chooser->assetsButton.lock()->image(), "assets"));
    EXPECT_TRUE(same(chooser->colorsButton.lock()->image(), "colors"));
    EXPECT_TRUE(same(chooser->layersButton.lock()->image(), "layers"));
    EXPECT_EQ(chooser->fontsButton.lock()->state(), plat::ControlState::On);
    EXPECT_EQ(chooser->assetsButton.lock()->state(), plat::ControlState::Off);
    EXPECT_EQ(chooser->tabView->selectedTabViewItem()->identifier(), plat::Value(std::string("Fonts")));
}

TEST(Choosers, MessagesSignedOutShowsTheAlertAndDetailsStays) {
    // Stands in for the user and has to be in place before the click that opens the alert.
    // Anything the script did not expect is reported as a test failure.
    plat::AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("OK");
    auto plugin = std::make_shared<TestPlugin>();
    auto delegate = std::make_shared<ChooserDelegate>();
    auto chooser = std::make_shared<ORVInspectorChooserViewController>();
    chooser->loadViewIfNeeded();
    chooser->mireloPlugin = plugin;
    chooser->delegate = delegate;
    chooser->messagesButton.lock()->performClick();
    ASSERT_EQ(script.presented().size(), 1u);
    EXPECT_EQ(script.presented()[0].informativeText, "Please log in to use messages.");
    EXPECT_EQ(script.presented()[0].buttons, (std::vector<std::string>{"OK"}));
    // The refused click must leave no trace: the chooser, its delegate and both buttons are as
    // they were before.
    EXPECT_EQ(chooser->state, PreviewPanelState::preview);
    EXPECT_EQ(delegate->state, PreviewPanelState::preview);
    EXPECT_EQ(chooser->detailsButton.lock()->state(), plat::ControlState::On);
    EXPECT_EQ(chooser->messagesButton.lock()->state(), plat::ControlState::Off);

    // The same click now goes through with nothing changed but the account, so being signed in is
    // what decides.
    plugin->signedIn = std::make_shared<Account>("token", "refresh", 3600, "bearer");
    chooser->messagesButton.lock()->performClick();
    EXPECT_EQ(delegate->state, PreviewPanelState::messages);
    EXPECT_EQ(chooser->detailsButton.lock()->state(), plat::ControlState::Off);
}

// Edges left, right, top, bottom.
LayerPtr layerWith(std::optional<std::array<double, 4>> edges, const std::string& name) {
    auto layer = Layer::makePrepared();
    layer->name = name;
    // Without edges the layer has no bounds at all, which is not the same as empty bounds at the
    // origin. The actual bounds are cleared as well, so they cannot supply a size in their place.
    if (edges) layer->bounds = std::make_shared<Bounds>((*edges)[0], (*edges)[1], (*edges)[2], (*edges)[3]);
    else layer->bounds = nullptr;
    layer->extras().boundsActual = nullptr;
    return layer;
}

TEST(MultipleSelection, ThreeLayersGiveTheirCountAndTheCoveredSizeInDesignPixels) {
    auto root = Layer::makePrepared();
    // The type of the root gives the unit: "ios" makes the sizes read in "pt".
    root->type = std::string("ios");
    // A covers 0 to 100 by 0 to 50 and B covers 50 to 200 by 25 to 100, so together they reach 200
    // by 100; the overlap is not counted twice. C has no bounds: it counts among the three
    // selected layers but adds nothing to the size.
    std::vector<LayerPtr> layers{layerWith(std::array<double, 4>{0, 100, 0, 50}, "A"), layerWith(std::array<double, 4>{50, 200, 25, 100}, "B"),
                                 layerWith(std::nullopt, "C")};
    auto controller = MultipleLayerSelectionViewController::make(layers, "bundle", root);
    controller->updateSummary();
    EXPECT_EQ(controller->selectedTitleLabel.lock()->stringValue(), "Selected (3)");
    EXPECT_EQ(controller->outputWidthLabel.lock()->stringValue(), "200 pt");
    EXPECT_EQ(controller->outputHeightLabel.lock()->stringValue(), "100 pt");
    EXPECT_TRUE(controller->exportButton.lock()->isHidden());
    auto table = controller->layersTableView.lock();
    EXPECT_EQ(controller->numberOfRows(*table), 3);
    // The rows follow the order of the layers as given, so row 1 is B. The column is null, so the
    // answer cannot depend on it.
    EXPECT_EQ(controller->objectValue(*table, nullptr, 1), plat::Value(std::string("B")));
    EXPECT_EQ(controller->heightOfRow(*table, 0), 17);

    std::vector<std::string> exported;
    // Takes the place of the host's export and notes each layer with its bundle. It refers to the
    // local list, so it is cleared right after the call.
    InspectorHost::shared().showLayerExport = [&](const std::vector<LayerPtr>& l, const std::string& bundle) {
        for (const auto& layer : l) exported.push_back(*layer->name + "@" + bundle);
        return true;
    };
    controller->actionExport(nullptr);
    InspectorHost::shared().showLayerExport = nullptr;
    // The export receives the layers in the reverse of the table's order.
    EXPECT_EQ(exported, (std::vector<std::string>{"C@bundle", "B@bundle", "A@bundle"}));
}

TEST(MultipleSelection, ABackwardLayerCountsAsZeroWideButStillReachesItsXAndNoTypeGivesNoUnit) {
    auto root = Layer::makePrepared();
    auto controller = MultipleLayerSelectionViewController::make(
        {layerWith(std::array<double, 4>{0, 10, 0, 10}, "A"), layerWith(std::array<double, 4>{300, 250, 0, 10}, "B")}, "bundle", root);
    controller->updateSummary();
    // B runs from 300 back to 250, so its width counts as zero, yet its left edge still stretches
    // the covered area: from 0 to 300 + 0 = 300. The root has no type, so the unit is empty and
    // the space before it remains.
    EXPECT_EQ(controller->outputWidthLabel.lock()->stringValue(), "300 ");
    EXPECT_EQ(controller->outputHeightLabel.lock()->stringValue(), "10 ");
}

}  // namespace
}  // namespace inspector_test
