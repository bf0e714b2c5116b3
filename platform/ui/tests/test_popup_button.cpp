// Pop-up buttons as the platform draws them: the bezel, the chosen title from the left and the
// double arrow at the right (one arrow down for a pull-down), as wide as the widest item's title.
// Checked from the picture.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/Controls.h"
#include "ui/Menu.h"

using namespace plat;

namespace {

constexpr double kPopUpScale = 2;

// The dark pixels of a column band of the picture, counted above and below the middle.
struct PopUpInk {
    int above = 0, below = 0;
};

PopUpInk popUpInkIn(const Image& image, double fromX, double toX, double height) {
    PopUpInk ink;
    const int mid = int(std::round(height * kPopUpScale / 2));
    for (int x = int(fromX * kPopUpScale); x < int(toX * kPopUpScale); ++x)
        for (int y = 2; y < int(height * kPopUpScale) - 2; ++y) {
            RGBA8 p = image.pixel(x, y);
            if (p.r < 120 && p.g < 120 && p.b < 120) (y < mid ? ink.above : ink.below)++;
        }
    return ink;
}

Image drawPopUpAlone(const std::shared_ptr<Control>& button) {
    button->setFrameSize(button->fittingSize());
    auto root = std::make_shared<View>(Rect(0, 0, button->frame().width(), button->frame().height()));
    root->setWantsLayer(true);
    root->layer()->backgroundColor = Color::white();
    root->addSubview(button);
    return root->renderImage(kPopUpScale);
}

}  // namespace

TEST(PopUpButtonPicture, TheDoubleArrowAtTheRightAndTheWidthOfTheWidestTitle) {
    auto popUp = std::make_shared<PopUpButton>(Rect(0, 0, 10, 10));
    popUp->addItems({"PNG", "Portable Document Format", "SVG"});
    popUp->selectItemAt(0);
    Image image = drawPopUpAlone(popUp);
    ASSERT_TRUE(image);
    const double w = popUp->frame().width(), h = popUp->frame().height();

    // The widest title decides the width, whichever item is chosen.
    const double widest = std::ceil(AttributedString("Portable Document Format",
                                                     TextAttributes::withFont(popUp->font(), Color::text())).size().width);
    EXPECT_EQ(w, widest + PopUpButton::kTitleInset + PopUpButton::kArrowArea);
    EXPECT_GE(h, 21);
    // The arrows: ink above and below the middle in the arrow area.
    PopUpInk arrows = popUpInkIn(image, w - PopUpButton::kArrowArea, w - 2, h);
    EXPECT_GT(arrows.above, 0) << "the arrow up";
    EXPECT_GT(arrows.below, 0) << "the arrow down";
    // The short chosen title stays at the left: nothing drawn between it and the arrows.
    PopUpInk gap = popUpInkIn(image, w / 2, w - PopUpButton::kArrowArea, h);
    EXPECT_EQ(gap.above + gap.below, 0);
    PopUpInk title = popUpInkIn(image, PopUpButton::kTitleInset, PopUpButton::kTitleInset + 20, h);
    EXPECT_GT(title.above + title.below, 0) << "the title";

    // A pull-down: one arrow, pointing down (its ink lies below the middle).
    auto pullDown = std::make_shared<PopUpButton>(Rect(0, 0, 10, 10), true);
    pullDown->addItems({"Actions", "Export"});
    Image pulled = drawPopUpAlone(pullDown);
    ASSERT_TRUE(pulled);
    PopUpInk one = popUpInkIn(pulled, pullDown->frame().width() - PopUpButton::kArrowArea, pullDown->frame().width() - 2,
                    pullDown->frame().height());
    EXPECT_EQ(one.above, 0);
    EXPECT_GT(one.below, 0);
}

// A button that drops a menu: the pull-down's one arrow at its right, below the middle, and room
// for it beside the title.
TEST(PopUpButtonPicture, AButtonWithAMenuShowsOneArrowDownAtItsRight) {
    auto plain = std::make_shared<Button>(Rect(), "Sort by: Date");
    auto button = std::make_shared<Button>(Rect(), "Sort by: Date");
    button->setShowsMenuArrow(true);
    EXPECT_EQ(button->fittingSize().width, plain->fittingSize().width + PopUpButton::kArrowArea);
    Image image = drawPopUpAlone(button);
    ASSERT_TRUE(image);
    const double w = button->frame().width(), h = button->frame().height();
    PopUpInk arrow = popUpInkIn(image, w - PopUpButton::kArrowArea, w - 2, h);
    EXPECT_EQ(arrow.above, 0);
    EXPECT_GT(arrow.below, 0);
}
