// The windows as a user sees them, checked from their pictures rather than their fields: the
// regions that must show something are not one colour, what must be seen lies inside the window,
// and tesseract reads the texts that must be visible from the picture at 2 pixels a point.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/Files.h"
#include "testing/screens/DesignPage.h"
#include "testing/screens/ScreenPicture.h"
#include "ui/Containers.h"

using namespace mirelo;
using orvtest::DesignPage;
using orvtest::DesktopSession;
using orvtest::ScreenPicture;
using orvtest::reads;

TEST(DesignPageScreen, ALayerChosenShowsItsViewSectionAndWidthInAPanelThatFillsItsPane) {
    DesignPage page;
    ASSERT_TRUE(page.ready()) << page.session->failure();
    page.click({50, 50});
    ScreenPicture picture(*page.window, "design-one-layer");
    ASSERT_TRUE(picture.ok());

    auto details = page.panel->detailsPaneScrollView.lock();
    auto split = page.panel->splitView.lock();
    auto library = page.panel->splitBottomView.lock();
    ASSERT_TRUE(details && split && library);
    const plat::Rect panelRect = picture.rectOf(*page.panel->view());
    const plat::Rect splitRect = picture.rectOf(*split);
    const plat::Rect detailsRect = picture.rectOf(*details);
    const plat::Rect libraryRect = picture.rectOf(*library);
    for (auto r : {panelRect, splitRect, detailsRect, libraryRect}) EXPECT_TRUE(picture.inside(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    // The panel reaches the window's right edge and its split view fills it: no blank band.
    EXPECT_NEAR(panelRect.maxX(), page.window->frame().width(), 0.5);
    EXPECT_NEAR(splitRect.maxX(), panelRect.maxX(), 0.5);
    EXPECT_NEAR(splitRect.maxY(), panelRect.maxY(), 0.5);
    // The details and the library below them show something.
    EXPECT_FALSE(picture.oneColour(detailsRect));
    EXPECT_FALSE(picture.oneColour(libraryRect));

    auto text = picture.text(detailsRect);
    ASSERT_TRUE(text) << "tesseract did not run";
    EXPECT_TRUE(reads(text, "View")) << *text;
    EXPECT_TRUE(reads(text, "60")) << *text;

    // The design's platform and size over the canvas's corner: whole inside the canvas, under
    // the bar, over none of the bar's controls, read by tesseract.
    auto canvas = std::dynamic_pointer_cast<MireloCanvasController>(page.content->mireloCanvasController());
    auto info = canvas ? canvas->mainInfoLabel.lock() : nullptr;
    ASSERT_TRUE(info);
    const plat::Rect infoRect = picture.rectOf(*info);
    EXPECT_TRUE(picture.inside(infoRect));
    const plat::Rect bar = picture.rectOf(*canvas->canvasMenuView);
    auto* holder = canvas->view()->superview();
    const plat::Rect pane = picture.rectOf(holder ? *holder : *canvas->view());
    EXPECT_GE(infoRect.minY(), bar.maxY() - 0.5) << orvtest::describe(infoRect) << " under " << orvtest::describe(bar);
    EXPECT_TRUE(pane.contains(infoRect)) << orvtest::describe(infoRect) << " in " << orvtest::describe(pane);
    auto size = picture.text(infoRect);
    ASSERT_TRUE(size) << "tesseract did not run";
    EXPECT_TRUE(reads(size, "S@1x")) << *size;  // its "O" may read as a zero
    EXPECT_TRUE(reads(size, "200pt x 200pt")) << *size;
    canvas->canvasMenuView->forEachDescendant([&](plat::View& v) {
        auto control = dynamic_cast<plat::Button*>(&v);
        if (!control || v.isHiddenOrHasHiddenAncestor() || v.superview() == nullptr) return;
        const plat::Rect r = picture.rectOf(v);
        EXPECT_TRUE(r.intersection(infoRect).isNull()) << control->title() << " under the info label";
    });
    // The switches stay in the bar.
    auto toolbar = picture.text(picture.rectOf(*canvas->canvasMenuView));
    ASSERT_TRUE(toolbar);
    EXPECT_TRUE(reads(toolbar, "Spots")) << *toolbar;
    EXPECT_TRUE(reads(toolbar, "Ruler")) << *toolbar;
}

TEST(DesignPageScreen, TwoLayersChosenShowTheirDistance) {
    DesignPage page;
    ASSERT_TRUE(page.ready()) << page.session->failure();
    page.click({50, 50});
    page.click({150, 50}, plat::ModifierFlags::Shift);
    ScreenPicture picture(*page.window, "design-two-layers");
    ASSERT_TRUE(picture.ok());
    auto details = page.panel->detailsPaneScrollView.lock();
    ASSERT_TRUE(details);
    const plat::Rect detailsRect = picture.rectOf(*details);
    EXPECT_FALSE(picture.oneColour(detailsRect));
    auto text = picture.text(detailsRect);
    ASSERT_TRUE(text) << "tesseract did not run";
    // The gap between the squares: 40 points.
    EXPECT_TRUE(reads(text, "40")) << *text;
}

TEST(SignInScreen, TheSignInPageShowsItsButton) {
    DesktopSession session;
    ASSERT_TRUE(session.ready()) << session.failure();
    ASSERT_TRUE(session.openMainWindow(0));
    auto content = orvtest::contentOf(session.plugins()[0]);
    ASSERT_TRUE(content);
    auto window = content->view()->window();
    ASSERT_TRUE(window);
    session.advance(0.5);
    ScreenPicture picture(*window, "sign-in");
    ASSERT_TRUE(picture.ok());
    auto text = picture.text();
    ASSERT_TRUE(text) << "tesseract did not run";
    EXPECT_TRUE(reads(text, "Sign In")) << *text;
}
