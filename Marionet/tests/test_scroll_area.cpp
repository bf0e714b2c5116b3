/*
 * Checks how a scroll area derives its visible frame, content size and scroll position from the
 * scroll bars and content elements below it. Each test builds an area node in the simulated
 * window, attaches bars of chosen lengths and knobs, and wraps the node to query it. The
 * system-wide scroller style affects the result, so a guard object changes it for one scope and
 * puts it back.
 */
#include <limits>

#include "XcodeTest.h"

namespace marionet_test {
namespace {

using orvtest::desktop::Orientation;
using orvtest::desktop::scrollBar;

// Restores the scroller style a test changes.
struct Scrollers {
    // The old style is saved in the initialiser list, before the body replaces it.
    explicit Scrollers(SystemSettings::ScrollerStyle s) : saved(SystemSettings::preferredScrollerStyle()) {
        SystemSettings::setPreferredScrollerStyle(s);
    }
    // Runs on each way out of the scope, including the early return of a failed assertion, so the
    // style does not leak into later tests.
    ~Scrollers() { SystemSettings::setPreferredScrollerStyle(saved); }
    SystemSettings::ScrollerStyle saved;
};

class ScrollAreaTest : public XcodeTest {
protected:
    // An area at (0, 0, 400, 300) holding content elements with the frames given.
    NodePtr makeArea(const std::vector<plat::Rect>& contents = {}) {
        auto area = ui.window->addChild("AXScrollArea")->setFrame({0, 0, 400, 300});
        plat::Array list;
        for (const auto& frame : contents)
            list.push_back(plat::Value(area->addChild("AXGroup")->setFrame(frame)));
        // Set even without any contents: an empty list and a missing attribute lead to different
        // errors, as the last test shows.
        area->set("AXContents", list);
        return area;
    }
};

TEST_F(ScrollAreaTest, LegacyBarsTakeRoomFromTheVisibleFrame) {
    auto node = makeArea();
    scrollBar(node, Orientation::vertical, {385, 0, 15, 300}, 40);
    scrollBar(node, Orientation::horizontal, {0, 285, 400, 15}, 40);
    auto area = on<AXScrollArea>(node);
    // Relies on a style other than legacy being in force at the start; the bars then lie over the
    // content and take no room.
    EXPECT_EQ(area->visibleFrame(), plat::Rect(0, 0, 400, 300));
    Scrollers legacy(SystemSettings::ScrollerStyle::legacy);
    // Both bars are 15 thick: 400 − 15 = 385 and 300 − 15 = 285.
    EXPECT_EQ(area->visibleFrame(), plat::Rect(0, 0, 385, 285));
}

TEST_F(ScrollAreaTest, ContentWidthComesFromBarAndKnob) {
    // The width is the bar's length squared, divided by the knob's length plus 1.5, and rounded. A
    // knob of −1.5 would thus divide by zero and one of −20 would give a negative width, so both
    // are treated like a missing knob.
    struct Case {
        double bar;
        std::optional<double> knob;
        double width;
    };
    const Case cases[] = {
        {200, 50, 777},  // 200 × 200 ÷ 51.5 = 776.7
        {21, 50, 9},     // 441 ÷ 51.5 = 8.56: a bar of exactly 21 measures
        {20.9, 5, 300},  // too short to tell: the content frame's width
        {200, {}, 400},  // no knob: the visible frame's width
        // Knob lengths no real bar has count as no knob, never an infinite or undefined width.
        {200, 0, 400},
        {200, -1.5, 400},
        {200, -20, 400},
        {200, std::numeric_limits<double>::infinity(), 400},
        {200, std::numeric_limits<double>::quiet_NaN(), 400},
        {std::numeric_limits<double>::infinity(), 50, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bar);
        // The two groups unite to a frame 300 wide, while the visible frame is 400 wide, so the
        // expected width tells which fallback was taken.
        auto node = makeArea({{0, 0, 100, 50}, {0, 40, 300, 100}});
        scrollBar(node, Orientation::horizontal, {0, 285, c.bar, 15}, c.knob);
        EXPECT_EQ(on<AXScrollArea>(node)->approximatedContentSize().width, c.width);
        // Takes the area away again, so the next case starts without this one's bars.
        node->removeFromParent();
    }
}

TEST_F(ScrollAreaTest, ContentFramesUniteAndScrollingNeedsBothBars) {
    auto node = makeArea({{0, 0, 100, 50}, {0, 40, 300, 100}});
    auto area = on<AXScrollArea>(node);
    EXPECT_EQ(area->contentFrame(), plat::Rect(0, 0, 300, 140));
    // Without bars the position reads as the origin, whereas an attempt to scroll is an error.
    EXPECT_EQ(area->scrollPosition(), (plat::Point{0, 0}));
    expectError([&] { area->scroll({0.5, 0.25}); }, AXElementError::notFound("scroll(to point): scrollBars"));

    // The bars are added after the failed scroll, through the same area object: the earlier
    // failure must not keep them from being found.
    auto horizontal = scrollBar(node, Orientation::horizontal, {0, 285, 400, 15}, 100);
    auto vertical = scrollBar(node, Orientation::vertical, {385, 0, 15, 300}, 100);
    area->scroll({0.5, 0.25});
    EXPECT_EQ(horizontal->get("AXValue"), plat::Value(0.5));
    EXPECT_EQ(area->scrollPosition(), (plat::Point{0.5, 0.25}));

    // An empty list still counts as contents but has no frames to unite; removing the attribute
    // makes the contents themselves missing.
    node->set("AXContents", plat::Array{});
    expectError([&] { area->contentFrame(); }, AXElementError::notFound("contents frame"));
    node->remove("AXContents");
    expectError([&] { area->contents(); }, AXElementError::notFound("scrollArea: contents"));
    (void)vertical;
}

}  // namespace
}  // namespace marionet_test
