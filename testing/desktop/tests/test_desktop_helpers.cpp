// The simulated desktop's helpers hold what they work on: an Xcode window they were attached to
// stays theirs when the list it came from grows (a session adding a workspace window moves its
// windows), and a storyboard outlives the editor that showed it.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "accessibility/Desktop.h"
#include "clock/Clock.h"
#include "testing/TestSupport.h"
#include "testing/desktop/AttributesInspector.h"
#include "testing/desktop/InterfaceBuilderEditing.h"
#include "testing/desktop/InterfaceBuilderFixtures.h"
#include "testing/desktop/SizeInspector.h"
#include "ui/Pasteboard.h"
#include "windowserver/WindowServer.h"

using namespace orvtest::desktop;
using plat::Value;

namespace {

constexpr const char* kXib = R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.XIB" version="3.0">
    <objects>
        <view contentMode="scaleToFill" id="Top-vw-001" userLabel="Top">
            <rect key="frame" x="0.0" y="0.0" width="375" height="667"/>
            <subviews>
                <view contentMode="scaleToFill" id="Crd-vw-002" userLabel="Card">
                    <rect key="frame" x="24" y="40" width="327" height="120"/>
                </view>
            </subviews>
        </view>
    </objects>
</document>
)";

void press(const NodePtr& node) {
    ASSERT_TRUE(node);
    node->handle()->performAction("AXPress");
}

}  // namespace

// DesktopSession keeps its Xcode windows in a list that a new workspace window may move: the
// Interface Builder document, its Size tab, the Attributes inspector and the editor, attached to
// the first window, read it after a second one was added.
TEST(DesktopHelpers, AnInspectorAttachedToAWindowStillWorksAfterAnotherWindowIsAdded) {
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    plat::ManualClock::Scope clock;
    orvtest::TempHome home;
    const std::string path = home.path() + "/Main.xib";
    std::ofstream(path) << kXib;

    std::vector<XcodeReleaseFixture> windows;
    windows.push_back(XcodeReleaseFixture::make("12.5"));
    auto document = InterfaceBuilderDocument::open(windows[0], path);
    auto attributes = AttributesInspector::attach(windows[0], document);
    auto editor = InterfaceBuilderEditor::attach(windows[0]);
    XcodeReleaseFixture::Options second;
    second.pid = XcodeReleaseFixture::kPid + 1;
    windows.push_back(XcodeReleaseFixture::make("12.5", second));
    auto& xcode = windows[0];

    auto card = xcode.row("Card");
    ASSERT_TRUE(card);
    xcode.outline()->handle()->setAttribute("AXSelectedRows", plat::Array{Value(card)});
    press(xcode.inspector->find("AXRadioButton", "AXDescription", Value("Attributes Inspector")));
    EXPECT_TRUE(attributes->group("View"));
    press(xcode.inspector->find("AXRadioButton", "AXDescription", Value("Size Inspector")));
    ASSERT_TRUE(document->sizeInspector->width);
    EXPECT_EQ(document->sizeInspector->width->get("AXValue"), Value("327"));
    document->sizeInspector->width->handle()->setAttribute("AXValue", Value("60"));
    EXPECT_TRUE(document->unsaved());
    press(document->saveItem);
    EXPECT_EQ(document->saves(), 1);
    press(editor->closeItem);
    EXPECT_EQ(xcode.window->get("AXDocument"), Value(editor->documentAfterClose));
}

// A storyboard kept after its editor went: its Paste pastes its scenes and asks the editor that
// went nothing.
TEST(DesktopHelpers, AStoryboardKeptAfterItsEditorWentStillPastesAndAsksThatEditorNothing) {
    plat::ax::Desktop::Scope desktop;
    plat::ws::Server::Scope server;
    plat::ManualClock::Scope clock;
    auto xcode = XcodeReleaseFixture::make("12.5");
    auto editor = InterfaceBuilderEditor::attach(xcode);
    auto board = SimulatedStoryboard::open(*editor, xcode, "file:///tmp/Main.storyboard",
                                           {IBScene{IBSceneObject{"VC-1", "View Controller", "", {}, {}, {}}}}, "VC-1");
    auto paste = editor->pasteItem;
    board->pasteScenes = [](plat::Pasteboard&) -> std::optional<std::vector<IBScene>> {
        return std::vector<IBScene>{IBScene{IBSceneObject{"VC-2", "View Controller", "", {}, {}, {}}}};
    };
    int asked = 0;
    editor->beforePaste = [&asked] {
        ++asked;
        return false;
    };
    editor.reset();
    paste->set("AXEnabled", true);
    press(paste);
    EXPECT_EQ(board->scenes().size(), 2u);
    EXPECT_EQ(asked, 0) << "a storyboard kept asked the editor that went";
}
