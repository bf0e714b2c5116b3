// The parameters pane: blending radio buttons in step with the model, reset buttons, bound
// controls, and the split view handing the model to every pane.
#include <gtest/gtest.h>

#include "overlays/DesignOverlayParameters.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "ui/Window.h"

using namespace mirelo;

namespace {

struct Pane {
    std::shared_ptr<DesignOverlayModel> model = std::make_shared<DesignOverlayModel>();
    std::shared_ptr<SimulatorOverlayParametersSplitViewController> split =
        std::make_shared<SimulatorOverlayParametersSplitViewController>();
    std::shared_ptr<DesignOverlayParametersViewController> pane =
        std::make_shared<DesignOverlayParametersViewController>();
    Pane() {
        split->addSplitViewItem(pane);
        split->view();
        split->setRepresentedObject(plat::Value(model));
    }
    std::vector<int> states() const {
        std::vector<int> out;
        for (auto& b : pane->blendingButtons()) out.push_back(b->state());
        return out;
    }
};

TEST(DesignOverlayParameters, RadioButtonsFollowAndSetTheBlendingChoice) {
    Pane p;
    EXPECT_EQ(p.pane->overlayModel(), p.model);
    p.pane->differenceButton->performClick();
    EXPECT_EQ(p.model->blendingModeButtonIndex(), 3);
    EXPECT_EQ(p.model->blendingMode(), 23);
    EXPECT_FALSE(p.model->invert());
    plat::RunLoop::drain();
    EXPECT_EQ(p.states(), (std::vector<int>{0, 0, 0, 1}));

    p.pane->invertButton->performClick();
    EXPECT_EQ(p.model->blendingModeButtonIndex(), 2);
    EXPECT_TRUE(p.model->invert());

    // A change from elsewhere (the overlay button: 0 becomes 1) switches the design button on.
    p.model->setBlendingModeButtonIndex(0);
    plat::RunLoop::drain();
    p.model->setBlendingModeButtonIndex(1);
    plat::RunLoop::drain();
    EXPECT_EQ(p.states(), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(plat::runtime::observationCount(*p.model, "blendingModeButtonIndex"), 1u);

    // A new model moves the one observation.
    auto other = std::make_shared<DesignOverlayModel>();
    p.split->setRepresentedObject(plat::Value(other));
    EXPECT_EQ(p.pane->overlayModel(), other);
    EXPECT_EQ(plat::runtime::observationCount(*p.model, "blendingModeButtonIndex"), 0u);
    EXPECT_EQ(plat::runtime::observationCount(*other, "blendingModeButtonIndex"), 1u);
}

TEST(DesignOverlayParameters, ResetsAndBoundControls) {
    Pane p;
    p.model->setAlpha(0.3);
    p.model->setPortion(0.4);
    p.model->setXAdjustment(0.2);
    p.model->setYAdjustment(-0.2);
    p.model->setZoomLevel(3);
    for (auto& b : {p.pane->resetAlphaButton, p.pane->resetPortionButton, p.pane->resetXAdjustmentButton,
                    p.pane->resetYAdjustmentButton, p.pane->resetZoomButton})
        b->performClick();
    EXPECT_EQ(p.model->alpha(), 1.0);
    EXPECT_EQ(p.model->portion(), 0.0);
    EXPECT_EQ(p.model->xAdjustment(), 0.0);
    EXPECT_EQ(p.model->yAdjustment(), 0.0);
    EXPECT_EQ(p.model->zoomLevel(), 1.0);
    EXPECT_EQ(p.pane->zoomSlider->doubleValue(), 1.0);  // the binding shows the model's value

    p.pane->alphaSlider->performSlide(0.5);
    EXPECT_EQ(p.model->alpha(), 0.5);
    p.pane->stretchingPopUp->setDoubleValue(3);
    p.pane->stretchingPopUp->sendAction();
    EXPECT_EQ(p.model->stretchingMode(), OverlayStretchingMode::unscaled);
    p.model->setValignMode(OverlayVerticalAlignmentMode::bottom);
    EXPECT_EQ(p.pane->valignPopUp->indexOfSelectedItem(), 2);

    EXPECT_FALSE(NSTableViewWithAcceptingNoFirstResponder().acceptsFirstResponder());
}

// The Scale pop-up worked as a person works it: a press shows its menu (a window of its items), a
// click on "Fit Height" there selects it and the binding sets the overlay's scale.
TEST(DesignOverlayParameters, TheScalePopUpsMenuChangesTheScale) {
    Pane p;
    auto window = std::make_shared<plat::Window>(plat::Rect(100, 100, 300, 500));
    window->setContentView(p.split->view());
    window->makeKeyAndOrderFront();
    auto popUp = p.pane->stretchingPopUp;
    auto& app = plat::Application::shared();
    auto click = [&](const plat::WindowPtr& w, plat::Point at) {
        app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, at, w));
        app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, at, w));
    };
    window->contentView()->layoutSubtreeIfNeeded();
    const plat::Rect r = popUp->convertRectTo(popUp->bounds(), nullptr);
    click(window, {r.midX(), r.midY()});
    auto menu = plat::Menu::trackingMenu();
    ASSERT_EQ(menu, popUp->menu());
    ASSERT_TRUE(menu->menuWindow());
    // "Fit Height", the third of four rows of 22 points (the window's y runs up).
    ASSERT_NE(p.model->stretchingMode(), OverlayStretchingMode::fitHeight);
    click(menu->menuWindow(), {20, 22 + 11});
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Fit Height");
    EXPECT_EQ(p.model->stretchingMode(), OverlayStretchingMode::fitHeight);
    window->close();
}

}  // namespace
