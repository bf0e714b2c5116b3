// The text layout, text, font and attributed-text commands on the accessibility route, through
// the simulated Attributes inspector of each Xcode layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Marionet/AXColorPanel.h"
#include "Marionet/AXPopUpButton.h"
#include "Marionet/XCApplication.h"
#include "graphics/RTFWriter.h"
#include "ibarchive/ArchivedViews.h"
#include "ibautomation/AXIBDocumentError.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/AttributedTextCommand.h"
#include "ibautomation/commands/FontCommands.h"
#include "ibautomation/commands/TextCommands.h"
#include "ibautomation/commands/TextLayoutCommands.h"
#include "ibautomation/tests/IBAutomationTest.h"
#include "ibautomation/tests/IBDocumentTest.h"
#include "testing/desktop/AttributesInspector.h"
#include "ui/Pasteboard.h"

namespace ibcommands_test {
namespace {

using namespace mirelo;
using orvtest::desktop::AttributesInspector;
using orvtest::desktop::IBScene;
using orvtest::desktop::IBSceneObject;
using orvtest::desktop::InterfaceBuilderEditor;
using orvtest::desktop::SimulatedStoryboard;

IBSceneObject view(const std::string& id, const std::string& kind,
                   std::map<std::string, std::string> attributes = {}) {
    IBSceneObject object{id, kind, "", {100, 100, 80, 30}, {}};
    object.attributes = std::move(attributes);
    return object;
}

class TextCommandsInspector : public ibautomation_test::IBAutomationTest {
protected:
    TextCommandsInspector() { plat::Pasteboard::general()->clearContents(); }
    ~TextCommandsInspector() override {
        inspector.reset();
        plat::Pasteboard::general()->clearContents();
    }

    // The release showing one scene with the views under its root view, their inspector attached.
    void show(const std::string& version, std::vector<IBSceneObject> views,
              std::optional<std::string> shortVersion = std::nullopt) {
        inspector.reset();
        board.reset();
        editor.reset();
        orvtest::desktop::XcodeReleaseFixture::Options options;
        options.outlineShown = true;
        options.shortVersion = shortVersion;
        window = open(version, options);
        editor = InterfaceBuilderEditor::attach(*release);
        IBScene scene;
        scene.controller = IBSceneObject{"VC-1", "View Controller", "", {0, 0, 400, 800}, {}};
        scene.controller.children.push_back(
            IBSceneObject{"root", "View", "", {0, 0, 400, 800}, std::move(views)});
        board = SimulatedStoryboard::open(*editor, *release, "file:///tmp/Main.storyboard", {scene}, "VC-1");
        inspector = AttributesInspector::attach(*release, *editor);
    }
    std::string attribute(const std::string& id, const std::string& key) const {
        auto object = board->object(id);
        if (!object) return "(no object)";
        auto it = object->attributes.find(key);
        return it == object->attributes.end() ? "(none)" : it->second;
    }
    bool journalled(const std::string& line) const {
        auto lines = journal();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The lines appear in this order, others between them.
    ::testing::AssertionResult inOrder(const std::vector<std::string>& wanted) const {
        auto lines = journal();
        std::string all;
        for (const auto& line : lines) all += "\n  " + line;
        auto at = lines.begin();
        for (const auto& line : wanted) {
            at = std::find(at, lines.end(), line);
            if (at == lines.end())
                return ::testing::AssertionFailure() << "no \"" << line << "\" in order in" << all;
            ++at;
        }
        return ::testing::AssertionSuccess();
    }

    std::shared_ptr<Marionet::XCIDEWindow> window;
    std::shared_ptr<InterfaceBuilderEditor> editor;
    std::shared_ptr<SimulatedStoryboard> board;
    std::shared_ptr<AttributesInspector> inspector;
    std::vector<BubbleState> states;
    BubbleCallback record = [this](BubbleState s) { states.push_back(s); };
};

std::shared_ptr<AXIBViewProxy> viewProxy(const std::string& id) {
    return std::make_shared<AXIBViewProxy>(id);
}

TEST_F(TextCommandsInspector, ButtonTextTakesTheDefaultStyleOnFifteenAndTheDefaultStateBeforeThirteen) {
    show("15.0", {view("B1", "Button", {{"configurationStyle", "Filled"}, {"hasAttributedTitle", "YES"}})});
    SetTextAXIBCommand(viewProxy("B1"), record, "Tap").run(*window);
    EXPECT_TRUE(inOrder({"press Configuration Style", "press Default", "press Has Attributed Title",
                         "press Plain", "type Normal Title=Tap"}));
    const auto sleeps = clock->sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1.0), 1);
    EXPECT_EQ(attribute("B1", "title"), "Tap");
    EXPECT_EQ(attribute("B1", "hasAttributedTitle"), "NO");

    show("12.5",
         {view("B2", "Button", {{"stateConfiguration", "Highlighted"}, {"hasAttributedTitle", "YES"}})});
    SetTextAXIBCommand(viewProxy("B2"), record, "Go").run(*window);
    EXPECT_TRUE(inOrder({"press Title Type", "press Plain", "press State Configuration", "press Default",
                         "type Normal Title=Go"}));
    EXPECT_EQ(attribute("B2", "title"), "Go");
    EXPECT_EQ(states, (std::vector<BubbleState>{BubbleState::Applied, BubbleState::Applied}));
}

TEST_F(TextCommandsInspector, LabelTextSetsTheLinesToZeroAndViewsWithoutTextGroupsAreImpossible) {
    show("15.0", {view("L1", "Label"), view("I1", "Image View")});
    SetTextAXIBCommand(viewProxy("L1"), record, "Hello").run(*window);
    EXPECT_TRUE(inOrder({"type Text=Hello", "type Number Of Lines=0"}));
    const auto before = journal().size();
    SetTextAXIBCommand(viewProxy("I1"), record, "Hello").run(*window);
    SetFontAXIBCommand(viewProxy("I1"), record, IBUIFontDescription::fontDescriptionWithType(1, 17, 0),
                       "regular")
        .run(*window);
    const auto lines = journal();
    for (auto it = lines.begin() + std::ptrdiff_t(before); it != lines.end(); ++it)
        EXPECT_EQ(it->rfind("type ", 0), std::string::npos) << *it;
    EXPECT_EQ(states, (std::vector<BubbleState>{BubbleState::Applied, BubbleState::ApplyImpossible,
                                                BubbleState::ApplyImpossible}));
}

TEST_F(TextCommandsInspector, AttributedAlignmentPressesEachLayoutsCheckBox) {
    // "12.5" reporting "13.4" is laid out as 13.
    for (const auto& [version, shortVersion] :
         std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"15.0", std::nullopt}, {"12.5", std::nullopt}, {"12.5", "13.4"}}) {
        SCOPED_TRACE(version + " " + shortVersion.value_or(""));
        show(version, {view("L1", "Label", {{"usesAttributedText", "YES"}})}, shortVersion);
        SetAlignmentAXIBCommand(viewProxy("L1"), record, ParagraphStyleAlign::center).run(*window);
        EXPECT_TRUE(journalled("press Align Center"));
        EXPECT_EQ(attribute("L1", "textAlignment"), "center");
    }
    show("15.0", {view("S1", "Switch"), view("L2", "Label")});
    SetAlignmentAXIBCommand(viewProxy("S1"), record, ParagraphStyleAlign::justify).run(*window);
    EXPECT_TRUE(journalled("select Content Horizontal Alignment Fill"));
    SetAlignmentAXIBCommand(viewProxy("L2"), record, ParagraphStyleAlign::right).run(*window);
    EXPECT_TRUE(journalled("select Text Alignment Right"));
    EXPECT_EQ(states, std::vector<BubbleState>(5, BubbleState::Applied));
}

TEST_F(TextCommandsInspector, AlignmentInAnUnknownTextModeFailsTheBatch) {
    show("12.5", {view("L1", "Label", {{"usesAttributedText", "Mixed"}})});
    try {
        SetAlignmentAXIBCommand(viewProxy("L1"), record, ParagraphStyleAlign::center).run(*window);
        ADD_FAILURE() << "no failure";
    } catch (const AXIBDocumentError& e) {
        EXPECT_EQ(e.errorCase(), AXIBDocumentError::Case::inspectorElementsNotFound);
    }
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(attribute("L1", "textAlignment"), "(none)");
}

TEST_F(TextCommandsInspector, LineBreakAndLinesShownAlreadyPressNothing) {
    show("12.5", {view("L1", "Label", {{"numberOfLines", "3"}})});
    SetLineBreakModeAXIBCommand(viewProxy("L1"), record, plat::LineBreakMode::TruncatingTail).run(*window);
    SetNumberOfLinesAXIBCommand(viewProxy("L1"), record, 3).run(*window);
    EXPECT_FALSE(journalled("press Line Break Mode"));
    EXPECT_FALSE(journalled("type Number Of Lines=3"));
    SetLineBreakModeAXIBCommand(viewProxy("L1"), record, plat::LineBreakMode::Clipping).run(*window);
    SetNumberOfLinesAXIBCommand(viewProxy("L1"), record, 0).run(*window);
    EXPECT_TRUE(inOrder({"press Line Break Mode", "press Clip", "type Number Of Lines=0"}));
    EXPECT_EQ(attribute("L1", "lineBreakMode"), "clip");
    EXPECT_EQ(states, (std::vector<BubbleState>{BubbleState::AlreadyApplied, BubbleState::AlreadyApplied,
                                                BubbleState::Applied, BubbleState::Applied}));
}

TEST_F(TextCommandsInspector, FontsGoThroughThePopoverBelowTheFontField) {
    show("15.0", {view("L1", "Label", {{"fontSize", "12"}}),
                  view("L2", "Label", {{"fontKind", "Custom"}, {"fontSize", "12"}})});
    SetFontAXIBCommand(viewProxy("L1"), record, IBUIFontDescription::fontDescriptionWithType(1, 17, 20),
                       "semibold")
        .run(*window);
    EXPECT_TRUE(inOrder({"press Font Description", "open font popover", "press Font", "press Custom",
                         "press Style", "press Semibold", "type Size=17", "close font popover"}));
    EXPECT_EQ(attribute("L1", "font"), "System Semibold 17");
    EXPECT_FALSE(inspector->fontPopover());

    const auto before = journal().size();
    SetFontAXIBCommand(
        viewProxy("L2"), record,
        IBUIFontDescription::fontDescriptionWithName("AvenirNext-Regular", "Avenir Next", 13.5), std::nullopt)
        .run(*window);
    const auto all = journal();
    const std::vector<std::string> lines(all.begin() + std::ptrdiff_t(before), all.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "press Font"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "press Style"), 0);
    EXPECT_TRUE(inOrder({"press Family", "press Avenir Next", "type Size=13.5"}));
    EXPECT_EQ(attribute("L2", "font"), "Avenir Next Regular 13.5");
    EXPECT_EQ(states, std::vector<BubbleState>(2, BubbleState::Applied));
}

TEST_F(TextCommandsInspector, ColourPopUpsOpenThePanelWhoseColourTheDocumentGets) {
    show("15.0", {view("L1", "Label")});
    auto inspector = showAttributesInspector("L1", *window);
    using Location = Marionet::AXInterfaceElement::ChildLocation;
    inspector->group(Marionet::InspectorGroupEqualTo::view)
        ->popUpButton(Location::index(2))
        ->chooseLastMenuItem();
    window->app()->colorPanel()->setup(plat::Color::rgb(1, 0.5, 0, 0.25));
    EXPECT_EQ(attribute("L1", "backgroundColor"), "1 0.5 0 0.25");
    EXPECT_FALSE(this->inspector->colorPanel());
    inspector->group(Marionet::InspectorGroupEqualTo::label)
        ->popUpButton(Location::index(1))
        ->chooseLastMenuItem();
    window->app()->colorPanel()->setup(plat::Color::rgb(0, 0, 1));
    EXPECT_EQ(attribute("L1", "textColor"), "0 0 1 1");
    EXPECT_TRUE(inOrder({"press Background", "press Custom\u2026", "open Colors", "press Color Sliders",
                         "press RGB Sliders", "close Colors", "press Text Color"}));
}

// --- attributed text through the pasteboard ----------------------------------------------------

const plat::AttributedString kRichText("Caf\u00e9 na\u00efve",
                                       plat::TextAttributes::withColor(plat::Color::red()));

TEST_F(TextCommandsInspector, AttributedTextIsPastedAsRichTextAndTheUsersStringComesBack) {
    plat::Pasteboard::general()->setString("mine");
    // The lines are 0 already: the label's outcome is still that of the paste.
    show("15.0", {view("L1", "Label", {{"numberOfLines", "0"}})});
    SetAttributedTextAXIBCommand(viewProxy("L1"), record, kRichText).run(*window);
    EXPECT_TRUE(inOrder({"press Uses Attributed Text", "press Attributed", "press Paste",
                         "paste text " + kRichText.string()}));
    EXPECT_FALSE(journalled("type Number Of Lines=0"));
    EXPECT_EQ(attribute("L1", "usesAttributedText"), "YES");
    EXPECT_EQ(attribute("L1", "attributedText"), kRichText.string());
    ASSERT_EQ(inspector->pastedRTF().size(), 1u);
    EXPECT_EQ(inspector->pastedRTF().front(), plat::rtfData(kRichText));
    EXPECT_EQ(plat::Pasteboard::general()->types(), std::vector<std::string>{plat::PasteboardType::String});
    EXPECT_EQ(plat::Pasteboard::general()->stringForType(), "mine");

    // Before 13 a button's state is set first and the third pop-up takes the text type; the
    // pasteboard that listed nothing lists nothing again.
    plat::Pasteboard::general()->clearContents();
    show("12.5", {view("B1", "Button", {{"stateConfiguration", "Selected"}})});
    SetAttributedTextAXIBCommand(viewProxy("B1"), record, kRichText).run(*window);
    EXPECT_TRUE(inOrder({"press State Configuration", "press Default", "press Title Type", "press Attributed",
                         "paste text " + kRichText.string()}));
    EXPECT_EQ(attribute("B1", "hasAttributedTitle"), "YES");
    EXPECT_TRUE(plat::Pasteboard::general()->types().empty());
    EXPECT_EQ(states, std::vector<BubbleState>(2, BubbleState::Applied));
}

TEST_F(TextCommandsInspector, PasteKeptDisabledFailsAfterFourSecondsWithThePasteboardRestored) {
    plat::Pasteboard::general()->setString("mine");
    show("15.0", {view("T1", "Text Field")});
    inspector->pasteItem->set("AXEnabled", false);
    try {
        SetAttributedTextAXIBCommand(viewProxy("T1"), record, kRichText).run(*window);
        ADD_FAILURE() << "no failure";
    } catch (const AXIBDocumentError& e) {
        EXPECT_EQ(e.errorCase(), AXIBDocumentError::Case::menuNotActive);
    }
    std::size_t attempts = 0;
    for (const auto& m : log.messages()) attempts += m.rfind("Caught error in loop: ", 0) == 0;
    EXPECT_EQ(attempts, 27u);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(plat::Pasteboard::general()->stringForType(), "mine");
    EXPECT_EQ(plat::Pasteboard::general()->types().size(), 1u);
}

// The inspector of a document open in Interface Builder writes the elements' attributes.
class TextCommandsInDocument : public ibautomation_test::IBDocumentTest {};

TEST_F(TextCommandsInDocument, TheInspectorWritesTheElementAndTakesTheSizeTabsPlace) {
    openDocument("12.5", "xib");
    auto inspector = AttributesInspector::attach(*release, ib);
    std::vector<BubbleState> states;
    // The Size tab shows its "View" section first; the Attributes tab lays its own out instead.
    showInspectorTab(*window, Marionet::XCInspectorRadioButton::size);
    SetTextAXIBCommand(
        viewProxy("Lbl-aa-001"), [&](BubbleState s) { states.push_back(s); }, "Bye")
        .run(*window);
    SetTextAXIBCommand(
        viewProxy("Img-aa-003"), [&](BubbleState s) { states.push_back(s); }, "Bye")
        .run(*window);
    EXPECT_EQ(states, (std::vector<BubbleState>{BubbleState::Applied, BubbleState::ApplyImpossible}));
    EXPECT_EQ(ib->document()->elementWithID("Lbl-aa-001")->attribute("text"), "Bye");
    EXPECT_EQ(ib->document()->elementWithID("Lbl-aa-001")->attribute("numberOfLines"), "0");
    EXPECT_TRUE(ib->unsaved());
    std::size_t views = 0;
    for (const auto& section : release->inspector->find("AXScrollArea")->children())
        views += section->get("AXTitle") == plat::Value("View");
    EXPECT_EQ(views, 1u);
    EXPECT_TRUE(inspector->group("Image View"));
}

}  // namespace
}  // namespace ibcommands_test
