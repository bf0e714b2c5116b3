// The asset panel: its exported images, the name field, the apply button's collapse, the apply flow
// through the asset library's import coordinator on the simulated Xcode's selection, and the check.
#include "Marionet/ActionBudget.h"
#include "InspectorTest.h"
#include "foundation/Files.h"
#include "ibautomation/commands/ImageCommands.h"
#include "inspector/ORVImageViewController.h"
#include "inspector/ORVInspectorService.h"
#include "testing/TestSupport.h"
#include "ui/Window.h"

namespace inspector_test {
namespace {

using mirelo::BubbleState;

// Hands the panel the fixture's plugin and counts import requests. SetUp must assign plugin before
// a panel is made, since it starts out null.
class TestImageDelegate final : public mirelo::ImageInspectorDelegate {
public:
    std::shared_ptr<mirelo::InspectorPlugin> inspectorPlugin() const override { return plugin; }
    void importAssets() override { ++imports; }
    std::shared_ptr<mirelo::InspectorPlugin> plugin;
    int imports = 0;
};

// What the import coordinator was handed, call by call; `cancel` answers as a cancelled import.
struct CoordinatorCalls {
    // Keeps shared pointers and a copy of the items, so a recorded call can be examined after the
    // apply has returned; it also keeps the presenting panel alive for as long as the record
    // lasts.
    struct Call {
        std::shared_ptr<plat::ViewController> presenter;
        std::vector<mirelo::ORVImageViewController::AssetItem> items;
        mirelo::MireloBundleItemPtr bundle;
    };
    std::vector<Call> calls;
    // The applier returns the opposite of this flag, so a result of false is what tells the panel
    // that the import was cancelled.
    bool cancel = false;
};

class AssetPanelTest : public InspectorIBTest {
protected:
    // The base SetUp runs first because the delegate takes over its plugin. The image panel is
    // registered in the storyboard here as well, before makePanel asks the service for one.
    void SetUp() override {
        InspectorIBTest::SetUp();
        mirelo::ORVImageViewController::registerInStoryboard();
        bundle = std::make_shared<mirelo::MireloBundleItem>("design-1", "Design", "b", std::nullopt, std::nullopt,
                                                            std::nullopt, "3", std::nullopt, std::nullopt,
                                                            std::nullopt, "ready", mirelo::ORVPlatrofmType::iOS);
        layer = std::make_shared<mirelo::Layer>();
        layer->type = std::string("asset");
        layer->name = "icon";
        // The two names differ on purpose in use: the exported files are found under originalName,
        // while the name field and the check work with name.
        layer->originalName = "icon-exported";
        delegate->plugin = plugin;
        // assetApplier() returns a reference to a handler shared by all image panels, so assigning
        // to it replaces the real import. The lambda holds its own shared pointer to the record
        // and does not depend on the fixture.
        mirelo::ORVImageViewController::assetApplier() =
            [calls = calls](const std::shared_ptr<plat::ViewController>& presenter,
                            const std::shared_ptr<mirelo::ORVIDEService>&,
                            const std::vector<mirelo::ORVImageViewController::AssetItem>& items,
                            const mirelo::MireloBundleItemPtr& b) {
                calls->calls.push_back({presenter, items, b});
                return !calls->cancel;
            };
    }
    // The handler is shared beyond this fixture, so it has to be cleared or later tests would go
    // on reporting to this test's record.
    void TearDown() override { mirelo::ORVImageViewController::assetApplier() = nullptr; }

    // Made as the asset section makes it.
    std::shared_ptr<mirelo::ORVImageViewController> makePanel() {
        // update() comes last because it fills the panel from the layer set just before it; a
        // panel that was not updated would show no name and no images.
        auto panel = std::dynamic_pointer_cast<mirelo::ORVImageViewController>(
            mirelo::ORVInspectorService::makeImageInspector(plugin, bundle));
        EXPECT_TRUE(panel);
        panel->setDelegate(delegate);
        panel->setLayer(layer);
        panel->update();
        return panel;
    }
    // Reads the bubbles out of the bordered view, in subview order, and passes over those that
    // have no state yet.
    std::vector<BubbleState> bubbleStates(mirelo::ORVImageViewController& panel) {
        std::vector<BubbleState> states;
        for (const auto& b : bubblesIn(*panel.borderedView())) if (b->state()) states.push_back(*b->state());
        return states;
    }

    orvtest::TempHome home;
    mirelo::MireloBundleItemPtr bundle;
    mirelo::LayerPtr layer;
    std::shared_ptr<TestImageDelegate> delegate = std::make_shared<TestImageDelegate>();
    std::shared_ptr<CoordinatorCalls> calls = std::make_shared<CoordinatorCalls>();
};

TEST_F(AssetPanelTest, AnAssetExportedOnlyAt2xFillsOnlyThe2xView) {
    // The path is built from the exported name and the 2x format, the same pair the panel has to
    // arrive at by itself to find the image.
    auto path = bundle->assetPath("icon-exported", mirelo::ORVAssetScaleFormat::png2x);
    ASSERT_TRUE(path);
    // The assets folder does not exist yet for a new bundle, and writing the PNG needs it. Both
    // steps come before makePanel, whose update looks for the exported files.
    ASSERT_TRUE(plat::fs::createDirectory(*bundle->assetsPath(), true));
    auto image = plat::Image::blank({8, 6});
    ASSERT_TRUE(image.writePNG(*path));

    auto panel = makePanel();
    EXPECT_EQ(panel->description(), "Image");
    EXPECT_EQ(panel->assetNameTextField.lock()->stringValue(), "icon");
    EXPECT_FALSE(panel->image1xImageView.lock()->image());
    // Decoded off the main thread, it fills its view on it.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return bool(panel->image2xImageView.lock()->image()); }));
    // The size comes back as it was written, 8 × 6, and is not halved to 4 × 3 for the 2x scale.
    EXPECT_EQ(panel->image2xImageView.lock()->image().size(), (plat::Size{8, 6}));
    EXPECT_FALSE(panel->image3xImageView.lock()->image());
}

TEST_F(AssetPanelTest, HoveringShowsTheEditButtonAndEditingMakesTheFieldAnEditableFirstResponder) {
    auto panel = makePanel();
    // Mouse events and the first responder belong to a window, so the panel has to sit in one for
    // the hover and the editing below to work.
    auto window = std::make_shared<plat::Window>(plat::Rect{0, 0, 260, 132});
    window->contentView()->addSubview(panel->view());
    auto hover = panel->assetHoverView.lock();
    auto edit = panel->assetNameEditButton.lock();
    ASSERT_TRUE(hover && edit);
    EXPECT_EQ(hover->button, edit);
    EXPECT_TRUE(edit->isHidden());
    ASSERT_TRUE(hover->trackingArea);
    EXPECT_EQ(hover->trackingAreas().size(), 1u);

    // Events carry window coordinates, so the point inside the hover view is converted first;
    // (100, 12) taken as it is could miss the view.
    const plat::Point over = hover->convertPointToWindow({100, 12});
    window->sendEvent(plat::Event::mouse(plat::EventType::MouseMoved, over, window));
    EXPECT_FALSE(edit->isHidden());

    edit->performClick();
    auto field = panel->assetNameTextField.lock();
    EXPECT_TRUE(field->isEditable());
    EXPECT_TRUE(field->isSelectable());
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(field->drawsBackground());
    EXPECT_EQ(field->backgroundColor(), plat::Color::white());
    EXPECT_EQ(window->firstResponder(), field.get());

    // The point (2, 2) is in window coordinates this time and lies outside the hover view, so the
    // edit button hides again.
    window->sendEvent(plat::Event::mouse(plat::EventType::MouseMoved, plat::Point{2, 2}, window));
    EXPECT_TRUE(edit->isHidden());

    // The edited text is never read back: apply uses the layer's name.
    field->setStringValue("renamed");
    // The apply needs selected views to reach the coordinator, as without a selection it ends in a
    // Failed bubble.
    select({"Title", "Twin"});
    panel->applyAction(nullptr);
    ASSERT_EQ(calls->calls.size(), 1u);
    // The field now reads "renamed", yet the asset's name is still the one taken from the layer.
    EXPECT_EQ(panel->assetName, "icon");
}

// Hiding a view does not give up its space in a constraint layout, so the width and the leading
// gap go to 0 as well: 45 + 4 = 49 points are freed. Showing the button must put both constants
// back.
TEST_F(AssetPanelTest, TheApplyButtonCollapsesAndTheImportButtonStays) {
    auto panel = makePanel();
    panel->showApplyButton(false);
    EXPECT_TRUE(panel->applyImageButton.lock()->isHidden());
    EXPECT_EQ(panel->applyImageButtonWidth->constant, 0);
    EXPECT_EQ(panel->applyImageButtonLeading->constant, 0);
    EXPECT_FALSE(panel->importButton.lock()->isHidden());
    panel->showApplyButton(true);
    EXPECT_FALSE(panel->applyImageButton.lock()->isHidden());
    EXPECT_EQ(panel->applyImageButtonWidth->constant, 45);
    EXPECT_EQ(panel->applyImageButtonLeading->constant, 4);
    EXPECT_FALSE(panel->importButton.lock()->isHidden());

    panel->importButton.lock()->performClick();
    EXPECT_EQ(delegate->imports, 1);
}

TEST_F(AssetPanelTest, TwoSelectedViewsGoToTheCoordinatorInOneCallWithTheLayer) {
    select({"Title", "Twin"});
    auto panel = makePanel();
    panel->applyImageButton.lock()->performClick();
    // The wait is for the bubble check at the end; the coordinator itself is called within the
    // click, as the tests that count calls without waiting show.
    settle();
    ASSERT_EQ(calls->calls.size(), 1u);
    const auto& call = calls->calls[0];
    EXPECT_EQ(call.presenter, panel);
    EXPECT_EQ(call.bundle, bundle);
    ASSERT_EQ(call.items.size(), 2u);
    // The items keep the order of the selected rows, Title before Twin, so the ids can be checked
    // by position.
    EXPECT_EQ(std::dynamic_pointer_cast<mirelo::AXIBViewProxy>(call.items[0].view)->id(), "Lbl-aa-001");
    EXPECT_EQ(std::dynamic_pointer_cast<mirelo::AXIBViewProxy>(call.items[1].view)->id(), "Btn-aa-002");
    // Compared as pointers: each item carries the panel's own layer, not a copy of it.
    for (const auto& item : call.items) EXPECT_EQ(item.layer, layer);
    // The selection was read in a read-only transaction of its own.
    ASSERT_EQ(document->batchCount(), 1u);
    EXPECT_TRUE(document->readonlyFlags[0]);
    // Once the coordinator has accepted the items, the panel adds no bubble of its own.
    EXPECT_TRUE(bubbleStates(*panel).empty());
}

TEST_F(AssetPanelTest, ACancelledImportIsThrownAsCancelledFromApplyAllAndDroppedByTheButton) {
    select({"Title"});
    calls->cancel = true;
    auto panel = makePanel();
    bool cancelled = false;
    // Apply-all has no button to answer at, so the cancellation goes to the caller as an
    // exception, and at once, with no wait needed. Another edit error would leave cancelled false,
    // and an exception of another type would fail the test.
    try {
        panel->applyToSelection();
    } catch (mirelo::ORVIBDocumentEditError error) {
        cancelled = error == mirelo::ORVIBDocumentEditError::cancelled;
    }
    EXPECT_TRUE(cancelled);
    EXPECT_NO_THROW(panel->applyImageButton.lock()->performClick());
    // One call comes from apply-all and one from the button: a cancellation is learned from the
    // coordinator's answer, so both had to get that far.
    EXPECT_EQ(calls->calls.size(), 2u);
    settle();
    // Cancelling is the user's choice and not a failure, so it shows neither Applied nor Failed.
    EXPECT_TRUE(bubbleStates(*panel).empty());
}

TEST_F(AssetPanelTest, WithoutAnInterfaceBuilderDocumentOrSelectionTheButtonShowsFailed) {
    auto panel = makePanel();
    select({});
    panel->applyImageButton.lock()->performClick();
    settle();
    EXPECT_EQ(bubbleStates(*panel), std::vector<BubbleState>{BubbleState::Failed});

    // The second case: no document at all, where the first had a document with an empty selection.
    plugin->service->shown = nullptr;
    panel->applyImageButton.lock()->performClick();
    panel->applyToSelection();  // no bubble without the button
    settle();
    // The first bubble is still there, as nothing has removed it. Two clicks therefore give two
    // states, and the apply-all in between the last click and the wait adds none.
    EXPECT_EQ(bubbleStates(*panel), (std::vector<BubbleState>{BubbleState::Failed, BubbleState::Failed}));
    EXPECT_TRUE(calls->calls.empty());
}

TEST_F(AssetPanelTest, ACheckQueuesOneImageCheckAndCompletesOnceAndNoNameAnswersFalseAtOnce) {
    select({"Title"});
    auto panel = makePanel();
    std::atomic<int> answers{0};
    {
        Marionet::ActionBudget action;  // as the panel's own apply opens one
        auto target = mirelo::editableIBDocument(plugin);
        ASSERT_TRUE(target);
        // The block lets go of the transaction and the action budget before settle() waits for the
        // answer. The counter is captured by reference and so has to be declared outside the
        // block.
        auto service = target.openTransaction();
        for (const auto& view : service->selectedViews()) panel->checkApplied(view, [&](bool) { ++answers; });
        ASSERT_EQ(service->commands.size(), 1u);
        auto check = std::dynamic_pointer_cast<mirelo::CheckImageAXIBCommand>(service->commands[0]);
        ASSERT_TRUE(check);
        EXPECT_EQ(check->assetName, "icon");
    }
    settle();
    // Exactly one answer for the one selected view: 0 would leave a caller waiting, and 2 would
    // count the same view twice.
    EXPECT_EQ(answers.load(), 1);

    // Made directly, without a layer, so it has no asset name to look for.
    auto unnamed = std::make_shared<mirelo::ORVImageViewController>();
    std::optional<bool> answer;
    unnamed->checkApplied(std::make_shared<mirelo::AXIBViewProxy>("Lbl-aa-001"), [&](bool a) { answer = a; });
    // No settle() comes before this, so the answer must arrive within the call. An optional that
    // is still empty does not equal false, so a missing answer fails here too.
    EXPECT_EQ(answer, false);
}

}  // namespace
}  // namespace inspector_test
