#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ibautomation/AXIBDocumentError.h"
#include "ibautomation/commands/ConstraintCommands.h"
#include "ibautomation/commands/LayerCommands.h"
#include "ibautomation/commands/PositionCommands.h"
#include "ibautomation/commands/tests/AttributeCommandsTest.h"
#include "ibautomation/tests/IBDocumentTest.h"
#include "testing/desktop/SizeInspector.h"

namespace ibautomation_test {
namespace {

using namespace mirelo;
using ibcommands_test::Outcomes;
using ibcommands_test::attributeView;
using ibcommands_test::DefaultLocale;

// A top-level view holding a container at (40, 60) with a button in it, a label, and a width
// constraint.
const char* kSizeDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.XIB" version="3.0" targetRuntime="iOS.CocoaTouch">
    <objects>
        <view contentMode="scaleToFill" id="top">
            <rect key="frame" x="0.0" y="0.0" width="375.0" height="667.0"/>
            <subviews>
                <view contentMode="scaleToFill" id="box">
                    <rect key="frame" x="40.0" y="60.0" width="200.0" height="100.0"/>
                    <subviews>
                        <button id="btn">
                            <rect key="frame" x="0.0" y="0.0" width="100.0" height="50.0"/>
                        </button>
                    </subviews>
                </view>
                <label id="lbl">
                    <rect key="frame" x="12.5" y="8.0" height="20.0"/>
                </label>
            </subviews>
            <constraints>
                <constraint firstAttribute="width" constant="100" id="cw"/>
            </constraints>
        </view>
    </objects>
</document>
)";

class SizeInspectorRunTest : public IBDocumentTest {
protected:
    void open(const std::string& version = "15.0") {
        openDocument(version, "xib", outlineShownAtStart(true));
        std::ofstream(filePath, std::ios::binary | std::ios::trunc) << kSizeDocument;
        ib->reload();
        release->journal->lines.clear();
    }
    // The journal's typing lines.
    std::vector<std::string> typed() const {
        std::vector<std::string> out;
        for (const auto& line : journal())
            if (line.rfind("type ", 0) == 0) out.push_back(line);
        return out;
    }
    std::string frameAttribute(const std::string& id, const std::string& attribute) const {
        auto found = ib->document()->nodes("//*[@id='" + id + "']/rect[@key='frame']/@" + attribute);
        return found.empty() ? "" : found.front().stringValue();
    }
    // On the canvas: a group for the top-level view holding its element, which holds the
    // container's, which holds the button's; frames in screen units.
    void canvas(const plat::Rect& group, const plat::Rect& top, const plat::Rect& box, const plat::Rect& button) {
        auto root = release->layoutArea->addChild("AXGroup", {{"AXIdentifier", "top"}})->setFrame(group);
        auto topElement = root->addChild("AXLayoutItem", {{"AXIdentifier", "top"}})->setFrame(top);
        auto boxElement = topElement->addChild("AXLayoutItem", {{"AXIdentifier", "box"}})->setFrame(box);
        boxElement->addChild("AXLayoutItem", {{"AXIdentifier", "other"}})->setFrame({0, 0, 1, 1});
        boxElement->addChild("AXLayoutItem", {{"AXIdentifier", "btn"}})->setFrame(button);
    }
};

TEST_F(SizeInspectorRunTest, SizesAreTypedInHalfPointsAndOnlyWhenTheyDiffer) {
    open();
    Outcomes o;
    SetSizeAXIBCommand(attributeView("btn"), o.state(), plat::Size{100.3, 50.75}).run(*newWindowModel());
    EXPECT_EQ(typed(), (std::vector<std::string>{"type Width 100.5", "type Height 51"}));
    EXPECT_EQ(frameAttribute("btn", "width"), "100.5");
    EXPECT_EQ(frameAttribute("btn", "height"), "51.0");
    EXPECT_TRUE(ib->unsaved());
    release->journal->lines.clear();
    SetSizeAXIBCommand(attributeView("btn"), o.state(), plat::Size{100.6, 51.2}).run(*newWindowModel());
    EXPECT_TRUE(typed().empty());
    EXPECT_EQ(o.texts, (std::vector<std::string>{"Applied", "AlreadyApplied"}));
    EXPECT_NE(std::find(journal().begin(), journal().end(), "select Size Inspector"), journal().end());

    // A fraction is typed twice into each field where AppKit drops the first write.
    Marionet::SystemSettings::setAppKitVersionNumber(1404.12);
    for (const auto& [target, expected] : std::vector<std::pair<plat::Size, std::vector<std::string>>>{
             {{20.5, 20}, {"type Width 20.5", "type Height 20", "type Width 20.5", "type Height 20"}},
             {{20, 30}, {"type Width 20", "type Height 30"}}}) {
        release->journal->lines.clear();
        SetSizeAXIBCommand(attributeView("btn"), o.state(), target).run(*newWindowModel());
        EXPECT_EQ(typed(), expected);
    }
}

TEST_F(SizeInspectorRunTest, DimensionsAreTypedIntoTheConstraintSection) {
    open();
    Outcomes o;
    SetDimensionAXIBCommand(attributeView("cw"), o.state(), 120).run(*newWindowModel());
    {
        DefaultLocale german("de_DE");
        SetDimensionAXIBCommand(attributeView("cw"), o.state(), 12.5).run(*newWindowModel());
    }
    SetDimensionAXIBCommand(attributeView("cw"), o.state(), 12.5).run(*newWindowModel());
    EXPECT_EQ(typed(), (std::vector<std::string>{"type Constant 120", "type Constant 12,5", "type Constant 12.5"}));
    EXPECT_EQ(ib->document()->nodes("//*[@id='cw']/@constant").front().stringValue(), "12.5");
    EXPECT_EQ(o.texts, (std::vector<std::string>{"Applied", "Applied", "Applied"}));
    // A view has no constraint section: the wait for it fails and nothing is reported.
    EXPECT_THROW(SetDimensionAXIBCommand(attributeView("btn"), o.state(), 1).run(*newWindowModel()), std::exception);
    EXPECT_EQ(o.texts.size(), 3u);
}

TEST_F(SizeInspectorRunTest, StrokeRadiusAndShadowOfferNothingToTypeAndChangeNothing) {
    open();
    Outcomes o;
    SetStrokeAXIBCommand(attributeView("btn"), o.state(), plat::Color::red(), 1).run(*newWindowModel());
    SetRadiusAXIBCommand(attributeView("btn"), o.state(), 1).run(*newWindowModel());
    SetShadowAXIBCommand(attributeView("btn"), o.state(), plat::Color::red(), plat::Size{1, 1}, 1).run(*newWindowModel());
    EXPECT_EQ(o.texts, (std::vector<std::string>{"Applied", "Applied", "Applied"}));
    EXPECT_TRUE(journal().empty());
    EXPECT_FALSE(ib->unsaved());
}

TEST_F(SizeInspectorRunTest, RelativePositionMeasuresTheContainerOnTheCanvas) {
    open();
    // At 50 % zoom: the button's 100 x 50 points are 50 x 25 screen units, the container lies
    // 20 and 30 units from the top-level view.
    canvas({300, 200, 400, 700}, {300, 220, 188, 334}, {320, 250, 100, 50}, {320, 250, 50, 25});
    Outcomes o;
    SetRelativePositionAXIBCommand(attributeView("btn"), o.state(), plat::Point{50, 70}).run(*newWindowModel());
    EXPECT_EQ(typed(), (std::vector<std::string>{"type X 10", "type Y 10"}));
    EXPECT_EQ(frameAttribute("btn", "x"), "10.0");
    release->journal->lines.clear();
    SetRelativePositionAXIBCommand(attributeView("btn"), o.state(), plat::Point{50.2, 69.8}).run(*newWindowModel());
    EXPECT_TRUE(typed().empty());
    EXPECT_EQ(o.texts, (std::vector<std::string>{"Applied", "AlreadyApplied"}));
}

TEST_F(SizeInspectorRunTest, AGroupNotHoldingTheTopElementMovesTheReference) {
    open();
    // s = 2: the reference is the group's origin moved by (10.5, 9.5) units.
    canvas({0, 0, 10, 10}, {100, 100, 188, 334}, {120, 130, 100, 50}, {120, 130, 50, 25});
    Outcomes o;
    SetRelativePositionAXIBCommand(attributeView("btn"), o.state(), plat::Point{300, 300}).run(*newWindowModel());
    // Offset 2 × ((120, 130) − (10.5, 9.5)) = (219, 241).
    EXPECT_EQ(typed(), (std::vector<std::string>{"type X 81", "type Y 59"}));
}

TEST_F(SizeInspectorRunTest, RelativePositionFailuresTypeNothing) {
    open();
    const auto failure = [&](const std::string& id) -> std::optional<AXIBDocumentError::Case> {
        Outcomes o;
        try {
            SetRelativePositionAXIBCommand(attributeView(id), o.state(), plat::Point{1, 1}).run(*newWindowModel());
        } catch (const AXIBDocumentError& e) {
            EXPECT_TRUE(o.texts.empty());
            return e.errorCase();
        }
        return std::nullopt;
    };
    // The label's frame has no width: it fails before the canvas is read.
    const auto canvasCalls = release->layoutArea->totalCalls();
    EXPECT_EQ(failure("lbl"), AXIBDocumentError::Case::inspectorElementsNotFound);
    EXPECT_EQ(release->layoutArea->totalCalls(), canvasCalls);
    EXPECT_TRUE(log.contains("Couldn't get widthTextField or heightTextField values"));
    // No group on the canvas for the top-level view.
    EXPECT_EQ(failure("btn"), AXIBDocumentError::Case::noItems);
    EXPECT_TRUE(log.contains("Couldn't get root group on the Canvas"));
    // A button of no size on the canvas gives no scale.
    canvas({0, 0, 500, 500}, {0, 0, 188, 334}, {20, 30, 100, 50}, {20, 30, 0, 0});
    EXPECT_EQ(failure("btn"), AXIBDocumentError::Case::noSize);
    EXPECT_EQ(failure("gone"), AXIBDocumentError::Case::viewNotFound);
    EXPECT_TRUE(typed().empty());
}

TEST(InspectorNumbers, FieldTextsReadAsTheInspectorShowsThem) {
    const std::vector<std::pair<std::string, std::optional<float>>> cases{
        {"120", 120.f}, {"120.5", 120.5f}, {"120,5", 120.5f}, {"1,024", 1.024f}, {"-12", -12.f}, {" -0.5", -0.5f},
        {"12 pt", 12.f}, {"", std::nullopt}, {"abc", std::nullopt}, {"1.2.3", std::nullopt}, {"5-", 5.f}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(inspectorNumber(text), expected) << text;
    DefaultLocale german("de_DE");
    EXPECT_EQ(inspectorNumberText(0.5), "0,5");
    EXPECT_EQ(inspectorNumberText(1), "1");
    EXPECT_EQ(halfPointRounded(10.24), 10.0);
    EXPECT_EQ(halfPointRounded(10.25), 10.5);
    EXPECT_EQ(halfPointRounded(-0.25), -0.5);
}

}  // namespace
}  // namespace ibautomation_test
