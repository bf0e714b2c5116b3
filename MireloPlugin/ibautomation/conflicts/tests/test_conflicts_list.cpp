// The canvas's conflicts toggle, button and list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "ibautomation/conflicts/ORVConflictList.h"
#include "ibautomation/drop/tests/IBHostDoubles.h"
#include "ibautomation/tests/IBAutomationTest.h"
#include "testing/TestSupport.h"
#include "ui/SystemColors.h"

namespace {

using namespace ibhost_test;
using mirelo::ConflictList;
using plat::Rect;

mirelo::ORVConflictItemPtr conflictItem(const std::string& description, const std::string& layerName) {
    auto item = std::make_shared<mirelo::ORVConflictItem>();
    item->conflictDescription = description;
    item->layer = namedLayer(layerName, "id-" + layerName);
    return item;
}

ConflictList conflictItems(std::size_t n) {
    ConflictList items;
    for (std::size_t i = 0; i < n; ++i) items.push_back(conflictItem("Opacity", "Layer " + std::to_string(i)));
    return items;
}

class ToolbarCanvas : public mirelo::ConflictsCanvas {
public:
    const plat::Object& canvasController() const override { return *controller; }
    std::shared_ptr<plat::View> conflictView() const override { return area; }
    std::shared_ptr<plat::Button> conflictButton() const override { return button; }
    std::shared_ptr<plat::Popover> conflictPopover() const override { return popover; }
    mirelo::LayerPtr rootLayer() const override { return root; }
    std::shared_ptr<mirelo::IBCanvasSelection> canvasSelection() const override { return selection; }
    mirelo::IBPreviewPanelPtr previewPanel() const override { return panel; }
    std::shared_ptr<mirelo::XcodeProjectPlugin> plugin() const override { return host; }
    std::shared_ptr<plat::ViewController> makeConflictViewController() override {
        ++made;
        auto board = plat::Storyboard::named(mirelo::kConflictStoryboard);
        auto list = board ? board->instantiate<plat::ViewController>(mirelo::kConflictViewControllerIdentifier) : nullptr;
        if (!list) return nullptr;
        list->view();
        popover->setAnimates(false);
        popover->setContentViewController(list);
        return list;
    }

    std::shared_ptr<plat::Object> controller = std::make_shared<plat::Object>();
    std::shared_ptr<plat::View> area = std::make_shared<plat::View>(Rect{0, 0, 120, 24});
    std::shared_ptr<mirelo::ORVConflictButton> button = std::make_shared<mirelo::ORVConflictButton>(Rect{0, 0, 100, 20});
    std::shared_ptr<plat::Popover> popover = std::make_shared<plat::Popover>();
    mirelo::LayerPtr root;
    std::shared_ptr<ChosenCanvas> selection = std::make_shared<ChosenCanvas>();
    std::shared_ptr<ListedPreviewPanel> panel = std::make_shared<ListedPreviewPanel>();
    std::shared_ptr<HostPlugin> host;
    int made = 0;
};

class ConflictsListTest : public ibautomation_test::IBAutomationTest {
protected:
    void SetUp() override {
        mirelo::ORVConflictViewController::install();
        auto window = open("12.5");
        document = std::make_shared<KeepingIBDocument>(*plat::URL::fromString("file:///tmp/Main.storyboard"),
                                                       std::make_shared<mirelo::AXIDEService>(window));
        service->shown = document;
        canvas->host = std::make_shared<HostPlugin>(service);
        canvas->root = namedLayer("root");
        canvas->root->layers = {layer};
        canvas->button->setTitle("Conflicts");
        // The layer's one panel answers with `answer` when told to, or never.
        canvas->panel->sectionsFor = [this](const mirelo::LayerPtr&) {
            auto opacity = std::make_shared<JournalPanel>("Opacity", journal);
            opacity->checking = true;
            return std::vector<mirelo::IBInspectorSection>{{nullptr, {opacity}}};
        };
    }
    void TearDown() override { plat::Storyboard::unregisterStoryboard(mirelo::kConflictStoryboard); }

    std::shared_ptr<plat::Button> toggle(bool on) {
        auto sender = std::make_shared<plat::Button>();
        sender->setButtonType(plat::ButtonType::OnOff);
        sender->setState(on ? plat::ControlState::On : plat::ControlState::Off);
        return sender;
    }
    // Answers the batch's one query: the view's alpha is the layer's (no conflict) or not.
    void answerTheBatch(bool differs) {
        auto batches = document->takeBatches();
        ASSERT_EQ(batches.size(), 1u);
        ASSERT_EQ(batches[0].commands.size(), 2u);
        std::dynamic_pointer_cast<mirelo::GetAlphaAXIBCommand>(batches[0].commands[1])->callback(differs ? 0.2 : 1.0);
        plat::RunLoop::drain();
    }

    std::shared_ptr<KeepingIBDocument> document;
    std::shared_ptr<ShownDocumentService> service = std::make_shared<ShownDocumentService>();
    std::shared_ptr<ToolbarCanvas> canvas = std::make_shared<ToolbarCanvas>();
    mirelo::LayerPtr layer = namedLayer("Card", "card");
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
};

TEST_F(ConflictsListTest, TheButtonCountsTheResultAndTheListTakesItsItems) {
    struct Case {
        std::size_t n;
        const char* title;
        bool enabled;
    };
    for (const Case& c : {Case{0, "No conflicts", false}, Case{1, "1 conflict", true}, Case{12, "12 conflicts", true}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(mirelo::conflictsTitle(c.n), c.title);
        canvas->area->setHidden(true);
        mirelo::findConflictAction(canvas, toggle(false));  // makes the list on first use
        mirelo::showConflictResults(*canvas, conflictItems(c.n));
        EXPECT_FALSE(canvas->area->isHidden());
        EXPECT_EQ(canvas->button->title(), c.title);
        EXPECT_EQ(canvas->button->isEnabled(), c.enabled);
        auto list = mirelo::conflictViewController(*canvas);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->items.size(), c.n);
        auto table = list->valueForKey("conflictTableView").objectAs<plat::TableView>();
        ASSERT_TRUE(table);
        EXPECT_EQ(table->numberOfRows(), long(c.n));
    }
    EXPECT_EQ(canvas->made, 1);
    auto list = mirelo::conflictViewController(*canvas);
    EXPECT_EQ(list->conflictButton.lock(), canvas->button);
    EXPECT_EQ(list->conflictPopover.lock(), canvas->popover);
    EXPECT_EQ(list->delegate.lock(), mirelo::versionControlManager(*canvas));
    EXPECT_EQ(canvas->popover->contentViewController(), list);
    EXPECT_FALSE(canvas->popover->animates());

    // A row shows the conflict and the layer's name; its show and fix buttons stay hidden.
    auto table = list->conflictTableView.lock();
    auto cell = std::dynamic_pointer_cast<mirelo::ORVConflictCellView>(table->viewAt(0, 3, true));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->conflictLabel.lock()->stringValue(), "Opacity");
    EXPECT_EQ(cell->valueForKey("conflictDescriptionLabel").objectAs<plat::TextField>()->stringValue(), "Layer 3");
    EXPECT_TRUE(cell->showButton.lock()->isHidden());
    EXPECT_TRUE(cell->fixButton.lock()->isHidden());
}

// The list as the popover shows it: per conflict a row with its text and a separator along its
// bottom; nothing in the rows below the last.
TEST_F(ConflictsListTest, TheRenderedListDrawsOneRowPerConflict) {
    mirelo::findConflictAction(canvas, toggle(false));
    mirelo::showConflictResults(*canvas, conflictItems(2));
    auto list = mirelo::conflictViewController(*canvas);
    ASSERT_TRUE(list);
    auto table = list->conflictTableView.lock();
    auto view = list->view();
    ASSERT_TRUE(table && view);
    const int width = int(view->frame().width()), height = int(view->frame().height());
    // Rows follow each other at one pitch (the row and the space between rows); the list has room
    // for a third.
    const int pitch = int(table->rectOfRow(0).height()), cell = int(table->rowHeight());
    ASSERT_EQ(int(table->rectOfRow(1).minY()), pitch);
    ASSERT_GE(height, 3 * pitch);
    const std::string folder = plat::fs::makeTemporaryDirectory("conflict-list");
    const std::string file = folder + "/list.png";
    ASSERT_TRUE(view->renderImage().writePNG(file));
    const auto pixels = orvtest::pngPixels(file, width, height);
    plat::fs::removeItem(folder);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const bool shown = row < 2;
        const int top = row * pitch;
        // Dark text pixels where the cell puts its two labels.
        int inked = 0;
        for (int y = top; y < top + cell - 2; ++y)
            for (int x = 40; x < 220; ++x) {
                const auto& p = pixels[std::size_t(y)][std::size_t(x)];
                inked += p[3] > 128 && std::max({p[0], p[1], p[2]}) < 128;
            }
        EXPECT_EQ(inked > 0, shown) << inked;
        // The separator, half a pixel into the cell's last pixel row: light grey over the white.
        const auto& p = pixels[std::size_t(top + cell - 1)][std::size_t(width / 2)];
        const bool grey = p[0] == p[1] && p[1] == p[2] && p[0] >= 160 && p[0] < 240 && p[3] == 255;
        EXPECT_EQ(grey, shown) << p[0] << "," << p[1] << "," << p[2] << "," << p[3];
    }
}

TEST_F(ConflictsListTest, TheAreaHidesWhileDetectionRunsAndShowsTheResultItBrings) {
    mirelo::findConflictAction(canvas, toggle(true));
    EXPECT_TRUE(canvas->area->isHidden());
    EXPECT_EQ(canvas->button->title(), "Conflicts");
    answerTheBatch(true);
    EXPECT_FALSE(canvas->area->isHidden());
    EXPECT_EQ(canvas->button->title(), "1 conflict");
    EXPECT_EQ(mirelo::conflictViewController(*canvas)->items.at(0)->layer, layer);
}

TEST_F(ConflictsListTest, SwitchingOffSelectsTheRootAndALateResultStillShows) {
    mirelo::findConflictAction(canvas, toggle(true));
    mirelo::findConflictAction(canvas, toggle(false));
    EXPECT_TRUE(canvas->area->isHidden());
    EXPECT_EQ(canvas->selection->current, canvas->root);
    EXPECT_EQ(canvas->panel->selected, canvas->root);
    answerTheBatch(false);
    EXPECT_FALSE(canvas->area->isHidden());
    EXPECT_EQ(canvas->button->title(), "No conflicts");
}

// Another design opened while a check runs lets the canvas's manager go: that check's count is the
// old design's and never shows over the new one.
TEST_F(ConflictsListTest, AResultOfAManagerLetGoMeanwhileShowsNothing) {
    mirelo::findConflictAction(canvas, toggle(true));
    mirelo::setVersionControlManager(*canvas, nullptr);
    answerTheBatch(true);
    EXPECT_TRUE(canvas->area->isHidden());
    EXPECT_EQ(canvas->button->title(), "Conflicts");
    EXPECT_TRUE(mirelo::conflictViewController(*canvas)->items.empty());
}

TEST_F(ConflictsListTest, AResultThatNeverComesLeavesTheAreaHiddenAndTheTitle) {
    mirelo::findConflictAction(canvas, toggle(true));
    document->takeBatches();  // never answered
    plat::RunLoop::drain();
    EXPECT_TRUE(canvas->area->isHidden());
    EXPECT_EQ(canvas->button->title(), "Conflicts");
}

TEST_F(ConflictsListTest, WithoutRootLayerOrPluginTheToggleDoesNothing) {
    auto root = canvas->root;
    canvas->root = nullptr;
    mirelo::findConflictAction(canvas, toggle(true));
    canvas->root = root;
    canvas->host = nullptr;
    mirelo::findConflictAction(canvas, toggle(true));
    EXPECT_FALSE(canvas->area->isHidden());
    EXPECT_FALSE(mirelo::versionControlManager(*canvas));
    EXPECT_EQ(canvas->made, 0);
    EXPECT_TRUE(document->takeBatches().empty());
}

TEST(ConflictButton, DrawsItsTitleInTheFocusColourWhenOnAndDarkGreyWhenOff) {
    const std::string folder = plat::fs::makeTemporaryDirectory("conflict-button");
    auto button = std::make_shared<mirelo::ORVConflictButton>(Rect{0, 0, 120, 24});
    button->setBordered(false);
    button->setTitle("12 conflicts");
    const auto opaqueColours = [&](int state) {
        button->setState(state);
        const std::string file = folder + "/button" + std::to_string(state) + ".png";
        EXPECT_TRUE(button->renderImage().writePNG(file));
        std::set<std::array<int, 3>> colours;
        for (const auto& row : orvtest::pngPixels(file, 120, 24))
            for (const auto& p : row)
                if (p[3] == 255) colours.insert({p[0], p[1], p[2]});
        return colours;
    };
    const auto on = opaqueColours(plat::ControlState::On);
    const auto off = opaqueColours(plat::ControlState::Off);
    const auto focus = plat::keyboardFocusIndicatorColor();
    const std::array<int, 3> focusRGB{int(focus.redComponent() * 255 + 0.5), int(focus.greenComponent() * 255 + 0.5),
                                      int(focus.blueComponent() * 255 + 0.5)};
    const std::array<int, 3> darkGrey{85, 85, 85};
    const std::set<std::array<int, 3>> onlyFocus{focusRGB}, onlyDarkGrey{darkGrey};
    EXPECT_EQ(on, onlyFocus);
    EXPECT_EQ(off, onlyDarkGrey);
    EXPECT_EQ(button->buttonType(), plat::ButtonType::MomentaryChange);
    EXPECT_EQ(button->attributedTitle().string(), button->attributedAlternateTitle()->string());
    plat::fs::removeItem(folder);
}

TEST(ConflictCell, DrawsItsSeparatorAlongTheBottomInsetBy20) {
    const std::string folder = plat::fs::makeTemporaryDirectory("conflict-cell");
    auto cell = std::make_shared<mirelo::ORVConflictCellView>(Rect{0, 0, 200, 44});
    for (const auto& view : cell->subviews()) view->setHidden(true);
    const std::string file = folder + "/cell.png";
    ASSERT_TRUE(cell->renderImage().writePNG(file));
    const auto pixels = orvtest::pngPixels(file, 200, 44);
    const auto& bottom = pixels[43];
    for (int x = 0; x < 200; ++x) {
        SCOPED_TRACE(x);
        const auto& p = bottom[std::size_t(x)];
        if (x >= 20 && x < 180) {
            // Light grey (2/3 white), read back from cairo's premultiplied pixels.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[std::size_t(c)], 170, 2);
            EXPECT_GT(p[3], 0);
        } else {
            EXPECT_EQ(p[3], 0);
        }
    }
    for (const auto& p : pixels[41]) EXPECT_EQ(p[3], 0) << "one line only";
    plat::fs::removeItem(folder);
}

}  // namespace
