// What the inspector's small views draw (as a drawing recorder sees it, and as ImageMagick reads
// a picture), the inspector buttons' look and hover, and the constraints table's scrolling.
#include <gtest/gtest.h>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "graphics/BitmapContext.h"
#include "inspector/InspectorButtons.h"
#include "inspector/InspectorFonts.h"
#include "inspector/InspectorViews.h"
#include "inspector/ORVBubbleView.h"
#include "testing/TestSupport.h"
#include "ui/Window.h"

namespace inspector_test {
namespace {

using namespace mirelo;

// Draws inspector views without a screen and checks them by the drawing calls a recorder logged,
// by the layer properties found afterwards, and by the pixels of a written PNG. The helper calls
// draw directly on a bitmap of the view's own size at scale 1, so a view needs no window to be
// recorded. Some looks are settled only while drawing, so a test has to draw first and read layers
// or titles after. The hover and scrolling tests hand events straight to the view, while the
// button press goes through a window.
std::shared_ptr<plat::GraphicsContext::Recorder> recordDrawing(plat::View& view) {
    auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
    plat::BitmapContext bitmap(int(view.bounds().width()), int(view.bounds().height()), 1.0);
    bitmap.context().setRecorder(recorder);
    view.draw(bitmap.context(), view.bounds());
    return recorder;
}

TEST(InspectorViews, TheBadgeIsAsWideAsTheLargerOfItsTextsWidthAndHeightPlusFour) {
    // Measures with the inspector's bold font, so the expected numbers follow the font in use
    // instead of being fixed. The badge has to draw with the same font for them to match.
    auto textSize = [](const std::string& text) {
        return plat::AttributedString(text, plat::TextAttributes::withFont(inspectorBoldFont())).size();
    };
    ORVBadgeView badge(plat::Rect{0, 0, 100, 60});
    EXPECT_EQ(badge.identifier(), "badgeView");
    // The negative count matters as much as zero: a badge that only tested for zero would draw
    // "-3".
    for (long count : {0L, -3L}) {
        badge.count = count;
        EXPECT_TRUE(recordDrawing(badge)->named("clipToRect").empty()) << count;
        EXPECT_TRUE(recordDrawing(badge)->named("drawTextInRect").empty()) << count;
    }
    const plat::Size seven = textSize("7"), many = textSize("1234");
    // One digit is taller than wide and four digits are wider than tall, so the two rows below
    // take both sides of the choice. With a font that broke this, the test stops here instead of
    // checking one side twice.
    ASSERT_LT(seven.width, seven.height);
    ASSERT_GT(many.width, many.height);
    struct Row {
        long count;
        double side;
        plat::Size text;
    };
    for (const auto& row : {Row{7, seven.height, seven}, Row{1234, many.width, many}}) {
        badge.count = row.count;
        auto clips = recordDrawing(badge)->named("clipToRect");
        ASSERT_EQ(clips.size(), 1u);
        // The numbers are x, y, width and height. A text 24 wide and 14 high gives side 24 and so
        // x 56, y 28, width 28, height 14. The right edge is then 56 + 28 = 84, and it stays there
        // for every count, so a longer number grows to the left.
        EXPECT_EQ(clips[0].numbers,
                  (std::vector<double>{100 - row.side - 20, 60 - row.text.height - 18, row.side + 4, row.text.height}));
        auto texts = recordDrawing(badge)->named("drawTextInRect");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, std::to_string(row.count));
        EXPECT_EQ(texts[0].numbers[1], clips[0].numbers[1] + 2);
    }
}

TEST(InspectorViews, ABorderedViewDrawsOneBottomLineInItsStylesColourFromItsIndent) {
    ORVBorderedView view(plat::Rect{0, 0, 200, 30});
    EXPECT_EQ(view.style, BorderedViewStyle::bottomLine);
    EXPECT_FALSE(view.backgroundFillColor);
    struct Row {
        BorderedViewStyle style;
        plat::Color color;
        double from;
    };
    for (const auto& row : {Row{BorderedViewStyle::none, plat::Color::clear(), 0},
                            Row{BorderedViewStyle::bottomLine, plat::Color::darkGray(), 0},
                            Row{BorderedViewStyle::bottomLineWithIndent, plat::Color::lightGray(), 8},
                            Row{BorderedViewStyle::topBottomLine, plat::Color::darkGray(), 0}}) {
        view.style = row.style;
        // A colour is set so that the empty fillRect list below means something: the view has a
        // background and still does not paint it through the drawing context.
        view.backgroundFillColor = plat::Color::white();
        auto drawn = recordDrawing(view);
        // The style changes the colour and the starting x, not the number of lines: none still
        // strokes, in a clear colour, and topBottomLine also starts only one line.
        ASSERT_EQ(drawn->named("moveTo").size(), 1u);
        EXPECT_EQ(drawn->named("moveTo")[0].numbers, (std::vector<double>{row.from, 0}));
        EXPECT_EQ(drawn->named("lineTo")[0].numbers, (std::vector<double>{200, 0}));
        EXPECT_EQ(drawn->named("setStrokeColor")[0].text, row.color.description());
        EXPECT_TRUE(drawn->named("fillRect").empty());
    }
}

TEST(InspectorViews, BackgroundsGoOnTheLayerOnlyWhenThereIsOne) {
    ORVInspectorHeaderView header(plat::Rect{0, 0, 100, 20});
    // Drawn once without a layer, to show that the header neither needs one nor makes one. The
    // placeholder further down differs: it has a layer after its first drawing though the test
    // never asked for one.
    recordDrawing(header);
    EXPECT_FALSE(header.layer());
    header.setWantsLayer(true);
    auto lines = recordDrawing(header)->named("moveTo");
    EXPECT_EQ(header.layer()->backgroundColor, plat::Color::white());
    EXPECT_EQ(lines.size(), 2u);

    ORVInspectorPlaceholderView placeholder(plat::Rect{0, 0, 100, 20});
    recordDrawing(placeholder);
    ASSERT_TRUE(placeholder.layer());
    EXPECT_EQ(placeholder.layer()->backgroundColor, plat::Color::calibratedRGB(242.0 / 255, 242.0 / 255, 242.0 / 255));

    ORVColorView swatch(plat::Rect{0, 0, 20, 20});
    swatch.setWantsLayer(true);
    recordDrawing(swatch);
    EXPECT_EQ(swatch.layer()->borderWidth, 0.5);
    EXPECT_EQ(swatch.layer()->borderColor, plat::Color::calibratedWhite(0, 0.2));
    EXPECT_EQ(swatch.layer()->cornerRadius, 4);
}

TEST(InspectorButtonsTest, ATwentyFourPointButtonIsAPillWithADarkGreyOutlineAndBlackTitleWhilePressed) {
    auto window = std::make_shared<plat::Window>(plat::Rect{0, 0, 200, 60});
    auto button = std::make_shared<ORVInspectorButton>(plat::Rect{10, 10, 80, 24}, "Apply");
    window->contentView()->addSubview(button);
    recordDrawing(*button);
    ASSERT_TRUE(button->layer());
    // Half the height of 24, which makes the short ends full half circles.
    EXPECT_EQ(button->layer()->cornerRadius, 12);
    EXPECT_EQ(button->layer()->borderWidth, 1);
    EXPECT_EQ(button->layer()->borderColor, plat::Color::darkGray());
    EXPECT_EQ(button->layer()->backgroundColor, plat::Color::clear());
    EXPECT_EQ(button->buttonType(), plat::ButtonType::MomentaryChange);
    EXPECT_EQ(button->title(), "Apply");

    // Each reading draws first, so that a colour chosen during drawing belongs to the button's
    // state after the latest event.
    auto titleColour = [&] {
        recordDrawing(*button);
        return button->displayedTitle().attributesAt(0).foregroundColor;
    };
    EXPECT_EQ(titleColour(), plat::Color::darkGray());
    // The point lies inside the button, which covers x 10 to 90 and y 10 to 34 of the window. The
    // release below uses the same point, so the press ends on the button.
    window->sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, {20, 20}, window));
    EXPECT_EQ(titleColour(), plat::Color::black());
    window->sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, {20, 20}, window));
    EXPECT_EQ(titleColour(), plat::Color::darkGray());
    EXPECT_EQ(button->displayedTitle().attributesAt(0).font, inspectorMediumFont());
}

TEST(InspectorButtonsTest, TheHoverViewShowsItsButtonOnlyWhileThePointerIsInside) {
    ORVInspectorHoverView hover(plat::Rect{0, 0, 50, 20});
    const auto move = plat::Event::mouse(plat::EventType::MouseMoved, {5, 5}, nullptr);
    hover.mouseEntered(*move);  // no button: nothing happens
    hover.button = std::make_shared<ORVInspectorCopyButton>(plat::Rect{0, 0, 40, 20}, "Copy");
    // Hidden before the pointer enters, so that only mouseEntered can be what makes it visible.
    hover.button->setHidden(true);
    hover.mouseEntered(*move);
    EXPECT_FALSE(hover.button->isHidden());
    hover.mouseExited(*move);
    EXPECT_TRUE(hover.button->isHidden());
    // A move alone brings the button back after an exit, so showing it does not depend on a fresh
    // entered event.
    hover.mouseMoved(*move);
    EXPECT_FALSE(hover.button->isHidden());
}

TEST(InspectorViews, TheConstraintsTableHandsScrollingToTheColumnAroundIt) {
    struct Column : plat::View {
        using plat::View::View;
        void scrollWheel(const plat::Event&) override { ++scrolled; }
        int scrolled = 0;
    };
    auto column = std::make_shared<Column>(plat::Rect{0, 0, 200, 200});
    auto table = std::make_shared<ORVConstraintsScrollView>(plat::Rect{0, 0, 200, 100});
    column->addSubview(table);
    // The event goes to the table itself and the count is kept by its superview, so a 1 proves the
    // table passed it on. If the table kept it, the column would stop scrolling whenever the
    // pointer was over the table.
    table->scrollWheel(*plat::Event::scroll({10, 10}, nullptr, 0, -5));
    EXPECT_EQ(column->scrolled, 1);
}

TEST(InspectorViews, AFailedBubbleInAChooserPictureIsRedInItsPillAndTheChooserGreyAround) {
    // Time moves only when a test moves this clock, so nothing that is timed can change the bubble
    // between showing it and reading the picture.
    plat::ManualClock::Scope clock;
    auto chooser = std::make_shared<ORVInspectorChooserView>(plat::Rect{0, 0, 220, 40});
    chooser->setWantsLayer(true);
    auto button = std::make_shared<plat::Button>(plat::Rect{150, 10, 60, 20}, "Details");
    chooser->addSubview(button);
    showResultBubble(button, BubbleState::Failed);
    const std::string folder = plat::fs::makeTemporaryDirectory("inspector-png");
    const std::string file = folder + "/chooser.png";
    // The chooser gives its layer its colour when drawn, so the picture is the second drawing.
    chooser->renderImage();
    ASSERT_TRUE(chooser->renderImage().writePNG(file));
    // The pill runs from x = 6 over y = 10 ... 26 (bottom up): mid-height is row 40 - 18.
    EXPECT_EQ(orvtest::pngPixel(file, 8, 22), "255,0,0,255");
    // The chooser's grey 0.95 around it: cairo keeps colours in 16 bits, 0.95 × 65535 = 62258,
    // whose upper byte is 243.
    EXPECT_EQ(orvtest::pngPixel(file, 3, 5), "243,243,243,255");
    // Rows count from the top, so the pill covers rows 14 to 30. Row 35 is below it, and x = 130
    // is left of the button, which starts at 150. The point before it, at x = 3 and row 5, is left
    // of the pill and above it.
    EXPECT_EQ(orvtest::pngPixel(file, 130, 35), "243,243,243,255");
    plat::fs::removeItem(folder);
}

}  // namespace
}  // namespace inspector_test
