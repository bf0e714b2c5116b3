// The ruler panel: its reading of the ruler against the chosen layer, moving the ruler from its
// fields, and applying a distance to the constraints selected in the simulated Xcode.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "foundation/Files.h"
#include "ibautomation/document/tests/DocumentTest.h"
#include "inspector/tests/InspectorTest.h"
#include "testing/TestSupport.h"
#include "ui/Alert.h"
#include "viewer/RulerMeasurmentViewController.h"
#include "viewer/tests/LayerViewFixture.h"
#include "windowserver/SessionEvents.h"

namespace {

using mirelo::BubbleState;
using mirelo::RectMargins;
using mirelo::RulerMeasurmentViewController;

mirelo::LayerPtr rootOfType(const char* type) {
    auto root = std::make_shared<mirelo::Layer>();
    root->type = std::string(type);
    return root;
}

// The ruler against a 50-point square at (100, 100), in design pixels.
RectMargins rulerAt(double x, double y) {
    return mirelo::RulerMeasurment{plat::Rect(100, 100, 50, 50), plat::Point{x, y}}.margins();
}

std::shared_ptr<RulerMeasurmentViewController> makeRulerPanel(
    const std::shared_ptr<mirelo::InspectorPlugin>& plugin = nullptr,
    const std::shared_ptr<mirelo::RulerPanelDelegate>& delegate = nullptr) {
    return RulerMeasurmentViewController::make(RulerMeasurmentViewController::kNibName, nullptr, plugin, delegate);
}

std::string shown(const std::weak_ptr<plat::TextField>& field) {
    auto f = field.lock();
    return f ? f->stringValue() : "(no field)";
}

TEST(RulerPanelReading, DistancesOnTheNearSideOrBothInsideAndNoneOnAnEdge) {
    auto panel = makeRulerPanel();
    // 24 design pixels left of the square, inside it vertically, on "@2x" "ios".
    panel->updateMeasurement(rulerAt(76, 125), rootOfType("ios"), 2, 76, 125);
    EXPECT_EQ(panel->leftMargin(), "12pt");
    EXPECT_EQ(panel->left, 12.0);
    EXPECT_EQ(panel->rightMargin(), std::nullopt);
    EXPECT_EQ(panel->right, std::nullopt);
    EXPECT_EQ(panel->topMargin(), "12.5pt");
    EXPECT_EQ(panel->bottomMargin(), "12.5pt");
    EXPECT_EQ(panel->bottom, 12.5);
    EXPECT_EQ(panel->rulerCenterX(), 38.0f);
    EXPECT_EQ(panel->rulerCenterY(), 62.5f);
    EXPECT_EQ(shown(panel->leftMarginLabel), "12pt");
    EXPECT_EQ(shown(panel->rightMarginLabel), "");
    EXPECT_EQ(shown(panel->yTextField), "62.5");

    // Right of the square on "android"; halves round away from zero.
    panel->updateMeasurement(rulerAt(170, 125), rootOfType("android"), 1, 10.25, -0.25);
    EXPECT_EQ(panel->rightMargin(), "20dp");
    EXPECT_EQ(panel->leftMargin(), std::nullopt);
    EXPECT_EQ(panel->rulerCenterX(), 10.3f);
    EXPECT_EQ(panel->rulerCenterY(), -0.3f);

    // On the left edge: neither side of that axis keeps a value.
    panel->updateMeasurement(RectMargins{0, 0, -5, -45}, rootOfType("web"), 1, 100, 105);
    EXPECT_EQ(panel->left, std::nullopt);
    EXPECT_EQ(panel->right, std::nullopt);
    EXPECT_EQ(panel->topMargin(), "5px");

    // No chosen layer: the crossing still moves, every distance goes.
    panel->updateMeasurement(std::nullopt, rootOfType("ios"), 2, 8, 4);
    EXPECT_EQ(panel->rulerCenterX(), 4.0f);
    for (const auto* distance : {&panel->left, &panel->right, &panel->top, &panel->bottom})
        EXPECT_EQ(*distance, std::nullopt);
    EXPECT_EQ(panel->bottomMargin(), std::nullopt);
}

// The panel as it draws itself: each side's distance in its row, beside the side's name, and an
// empty slot for a side without one.
TEST(RulerPanelReading, TheRenderedPanelShowsTheDistancesInTheirRowsAndLeavesTheAbsentOneBlank) {
    auto panel = makeRulerPanel();
    panel->updateMeasurement(rulerAt(76, 125), rootOfType("ios"), 2, 76, 125);
    auto view = panel->view();
    ASSERT_TRUE(view);
    const std::string folder = plat::fs::makeTemporaryDirectory("ruler-panel");
    const std::string file = folder + "/panel.png";
    ASSERT_TRUE(view->renderImage().writePNG(file));
    const int width = int(view->frame().width()), height = int(view->frame().height());
    const auto pixels = orvtest::pngPixels(file, width, height);
    plat::fs::removeItem(folder);
    // Dark, mostly opaque pixels of text inside a rectangle of the (flipped) panel.
    const auto inked = [&](const std::weak_ptr<plat::TextField>& field) {
        const auto f = field.lock();
        if (!f) return -1;
        const plat::Rect r = f->frame();
        int n = 0;
        for (int y = std::max(0, int(r.y())); y < std::min(height, int(r.y() + r.height())); ++y)
            for (int x = std::max(0, int(r.x())); x < std::min(width, int(r.x() + r.width())); ++x) {
                const auto& p = pixels[std::size_t(y)][std::size_t(x)];
                n += p[3] > 128 && std::max({p[0], p[1], p[2]}) < 128;
            }
        return n;
    };
    EXPECT_GT(inked(panel->leftMarginLabel), 0) << "12pt";
    EXPECT_EQ(inked(panel->rightMarginLabel), 0);
    EXPECT_GT(inked(panel->topMarginLabel), 0) << "12.5pt";
    EXPECT_GT(inked(panel->bottomMarginLabel), 0) << "12.5pt";
    // The rows run down the panel in the order of their names.
    auto left = panel->leftMarginLabel.lock(), bottom = panel->bottomMarginLabel.lock();
    ASSERT_TRUE(left && bottom);
    EXPECT_LT(left->frame().y(), bottom->frame().y());
    EXPECT_LE(bottom->frame().y() + bottom->frame().height(), height);
}

struct CanvasHost : mirelo::RulerPanelDelegate {
    std::shared_ptr<mirelo::MireloCanvasController> canvas;
    std::shared_ptr<mirelo::MireloCanvasController> rulerCanvasController() const override { return canvas; }
};

TEST(RulerPanelFields, TypedCrossingMovesTheRulerCountedFromTheBottom) {
    viewertest::CanvasWindow w;
    auto host = std::make_shared<CanvasHost>();
    auto panel = makeRulerPanel(nullptr, host);
    panel->updateMeasurement(std::nullopt, rootOfType("ios"), 3, 0, 0);
    auto x = panel->xTextField.lock(), y = panel->yTextField.lock();
    ASSERT_TRUE(x && y);

    // Without a canvas nothing moves.
    x->typeText("10");
    x->endEditing();
    EXPECT_EQ(panel->rulerCenterX(), 10.0f);
    EXPECT_EQ(w.canvas->rulerScenePoint, (plat::Point{0, 0}));

    host->canvas = w.controller;
    y->typeText("20");
    y->endEditing();
    // The 200-pixel design at scale 1: (3 × 10, 200 − 3 × 20).
    EXPECT_EQ(w.canvas->rulerScenePoint, (plat::Point{30, 140}));
    EXPECT_TRUE(w.canvas->needsDisplay());

    // Another field's edit is not the panel's.
    auto other = std::make_shared<plat::TextField>(plat::Rect(0, 0, 10, 10));
    other->setDelegate(panel);
    w.canvas->rulerScenePoint = {1, 1};
    other->typeText("5");
    other->endEditing();
    EXPECT_EQ(w.canvas->rulerScenePoint, (plat::Point{1, 1}));
}

// Applying against the storyboard of the inspector tests: the document runs each batch in
// process on an empty container, where every dimension fails.
class RulerPanelApply : public inspector_test::InspectorIBTest {
protected:
    std::shared_ptr<RulerMeasurmentViewController> readyPanel() {
        auto panel = makeRulerPanel(plugin);
        panel->updateMeasurement(rulerAt(76, 125), rootOfType("ios"), 2, 76, 125);
        return panel;
    }
    std::size_t failureAlerts() const {
        std::size_t n = 0;
        for (const auto& modal : alerts.presented())
            n += modal.messageText == RulerMeasurmentViewController::kFailedMessage;
        return n;
    }
    plat::AlertScript alerts{[](const std::string&) {}};
};

TEST_F(RulerPanelApply, ThreeFailingConstraintsGiveOneAlert) {
    select({"Title", "Twin", "x' or '1'='1"});
    auto panel = readyPanel();
    panel->actionApply(panel->applyLeftButton.lock());
    settle();
    ASSERT_EQ(document->batchCount(), 1u);
    EXPECT_EQ(document->batches[0].size(), 3u);
    EXPECT_EQ(failureAlerts(), 1u);
    ASSERT_EQ(alerts.presented().size(), 1u);
    EXPECT_EQ(alerts.presented()[0].informativeText, RulerMeasurmentViewController::kFailedInformative);
    EXPECT_EQ(alerts.presented()[0].style, plat::AlertStyle::Critical);
    EXPECT_TRUE(inspector_test::bubblesIn(*panel->view()).empty());
}

TEST_F(RulerPanelApply, NothingSelectedShowsTheRedBubbleAndNoAlert) {
    select({});
    auto panel = readyPanel();
    panel->actionApply(panel->applyTopButton.lock());
    settle();
    auto bubbles = inspector_test::bubblesIn(*panel->view());
    ASSERT_EQ(bubbles.size(), 1u);
    EXPECT_EQ(bubbles[0]->state(), BubbleState::Failed);
    EXPECT_EQ(bubbles[0]->frame(), (plat::Rect{6, 6, 200, 16}));
    EXPECT_TRUE(alerts.presented().empty());
}

TEST_F(RulerPanelApply, AnAbsentValueACodeDocumentOrARunningBatchDoNothing) {
    select({"Title"});
    auto panel = readyPanel();
    // The ruler is left of the layer: there is no right distance to apply.
    panel->actionApply(panel->applyRightButton.lock());
    panel->actionApply(std::make_shared<plat::Button>(plat::Rect(0, 0, 1, 1), "Apply"));
    plugin->service->shown = std::make_shared<mirelo::AXCodeDocument>(plat::URL::fromString("file:///tmp/a.swift"),
                                                                      std::make_shared<mirelo::AXIDEService>(window));
    panel->actionApply(panel->applyLeftButton.lock());
    plugin->service->shown = document;
    mirelo::isRunningIBCommands() = true;
    panel->actionApply(panel->applyLeftButton.lock());
    mirelo::isRunningIBCommands() = false;
    settle();
    EXPECT_EQ(document->batchCount(), 0u);
    EXPECT_TRUE(inspector_test::bubblesIn(*panel->view()).empty());
    EXPECT_TRUE(alerts.presented().empty());
}

// A design's distance that is not finite or beyond any view (1e300 design pixels) shows absent and
// is never sent to Interface Builder: pressing its Apply runs no batch.
TEST_F(RulerPanelApply, ADistanceNoViewCanHoldShowsAbsentAndIsNeverSent) {
    select({"Title"});
    auto panel = makeRulerPanel(plugin);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    panel->updateMeasurement(RectMargins{-2e300, 0, inf, nan}, rootOfType("ios"), 2, 76, 125);
    for (const auto* distance : {&panel->left, &panel->right, &panel->top, &panel->bottom})
        EXPECT_EQ(*distance, std::nullopt);
    EXPECT_EQ(panel->leftMargin(), std::nullopt);
    EXPECT_EQ(panel->topMargin(), std::nullopt);
    EXPECT_EQ(shown(panel->leftMarginLabel), "");
    EXPECT_EQ(shown(panel->bottomMarginLabel), "");
    for (const auto& button : {panel->applyLeftButton, panel->applyTopButton, panel->applyBottomButton}) {
        auto b = button.lock();
        ASSERT_TRUE(b);
        b->performClick();
    }
    settle();
    EXPECT_EQ(document->batchCount(), 0u);
    EXPECT_TRUE(alerts.presented().empty());
    // A distance within the rule still shows and applies.
    panel->updateMeasurement(RectMargins{-24, 0, 0, 0}, rootOfType("ios"), 2, 76, 125);
    EXPECT_EQ(panel->leftMargin(), "12pt");
}

// A XIB whose leading constraint is selected in the outline of a release with the Size inspector.
const char* kRulerDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.XIB" version="3.0" targetRuntime="iOS.CocoaTouch">
    <objects>
        <view contentMode="scaleToFill" id="top">
            <rect key="frame" x="0.0" y="0.0" width="375.0" height="667.0"/>
            <subviews>
                <view contentMode="scaleToFill" id="box">
                    <rect key="frame" x="40.0" y="60.0" width="200.0" height="100.0"/>
                </view>
            </subviews>
            <constraints>
                <constraint firstItem="box" firstAttribute="leading" secondItem="top" secondAttribute="leading" constant="40" userLabel="Box Leading" id="lead"/>
            </constraints>
        </view>
    </objects>
</document>
)";

class RulerPanelOnXcode : public ibdocument_test::DocumentTest {
protected:
    void SetUp() override {
        openDocument("15.0", "xib", ibautomation_test::outlineShownAtStart(true));
        std::ofstream(filePath, std::ios::binary | std::ios::trunc) << kRulerDocument;
        ib->reload();
        plugin->service->shown = documentAt(filePath);
    }
    std::string savedConstant() {
        {
            orvtest::AllowMainThreadRequests user;  // the user's File › Save in Xcode
            ib->saveItem->handle()->performAction("AXPress");
        }
        return ibdocument_test::commandOutput("xmllint --xpath \"number(//*[@id='lead']/@constant)\" '" + filePath +
                                              "' 2>/dev/null");
    }

    plat::ws::SessionEventStream::Scope keys;
    plat::AlertScript alerts{[](const std::string&) {}};
    std::shared_ptr<inspector_test::TestPlugin> plugin = std::make_shared<inspector_test::TestPlugin>();
};

TEST_F(RulerPanelOnXcode, TheLeftDistanceBecomesTheSelectedConstraintsConstant) {
    select({"Box Leading"});
    auto panel = makeRulerPanel(plugin);
    panel->updateMeasurement(rulerAt(76, 125), rootOfType("ios"), 2, 76, 125);
    ASSERT_EQ(panel->leftMargin(), "12pt");
    auto button = panel->applyLeftButton.lock();
    ASSERT_TRUE(button);
    button->performClick();
    waitForBatches();
    plat::RunLoop::drain();
    EXPECT_EQ(savedConstant(), "12");
    EXPECT_TRUE(alerts.presented().empty());
    auto bubbles = inspector_test::bubblesIn(*panel->view());
    ASSERT_EQ(bubbles.size(), 1u);
    EXPECT_EQ(bubbles[0]->state(), BubbleState::Applied);
}

}  // namespace
