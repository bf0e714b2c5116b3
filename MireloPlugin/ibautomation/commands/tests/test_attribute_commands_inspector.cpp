// The colour, alpha and image commands on the accessibility route, through the simulated
// Attributes inspector of each Xcode layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/ColourCommands.h"
#include "ibautomation/commands/ImageCommands.h"
#include "ibautomation/commands/LayerCommands.h"
#include "ibautomation/commands/tests/AttributeCommandsTest.h"
#include "ibautomation/tests/IBAutomationTest.h"
#include "testing/desktop/AttributesInspector.h"

namespace ibcommands_test {
namespace {

using namespace mirelo;
using orvtest::desktop::AttributesInspector;
using orvtest::desktop::IBScene;
using orvtest::desktop::IBSceneObject;
using orvtest::desktop::InterfaceBuilderEditor;
using orvtest::desktop::SimulatedStoryboard;

class AttributeInspectorRuns : public ibautomation_test::IBAutomationTest {
protected:
    ~AttributeInspectorRuns() override { inspector.reset(); }

    // The release showing one scene whose root view holds these views (id, kind, attributes).
    void show(const std::string& version,
              const std::vector<std::tuple<std::string, std::string, std::map<std::string, std::string>>>& views) {
        inspector.reset();
        board.reset();
        editor.reset();
        ibautomation_test::XcodeReleaseFixture::Options options;
        options.outlineShown = true;
        window = open(version, options);
        editor = InterfaceBuilderEditor::attach(*release);
        IBScene scene;
        scene.controller = IBSceneObject{"VC-1", "View Controller", "", {0, 0, 400, 800}, {}};
        IBSceneObject root{"root", "View", "", {0, 0, 400, 800}, {}};
        for (const auto& [id, kind, attributes] : views) {
            IBSceneObject object{id, kind, "", {100, 100, 80, 30}, {}};
            object.attributes = attributes;
            root.children.push_back(object);
        }
        scene.controller.children.push_back(root);
        board = SimulatedStoryboard::open(*editor, *release, "file:///tmp/Main.storyboard", {scene}, "VC-1");
        inspector = AttributesInspector::attach(*release, *editor);
        release->journal->lines.clear();
    }
    std::string attribute(const std::string& id, const std::string& key) const {
        auto object = board->object(id);
        if (!object) return "(no object)";
        auto it = object->attributes.find(key);
        return it == object->attributes.end() ? "(none)" : it->second;
    }
    // The journal's lines that start with one of the prefixes.
    std::vector<std::string> lines(std::initializer_list<const char*> prefixes) const {
        std::vector<std::string> out;
        for (const auto& line : journal())
            for (const char* prefix : prefixes)
                if (line.rfind(prefix, 0) == 0) {
                    out.push_back(line);
                    break;
                }
        return out;
    }

    std::shared_ptr<Marionet::XCIDEWindow> window;
    std::shared_ptr<InterfaceBuilderEditor> editor;
    std::shared_ptr<SimulatedStoryboard> board;
    std::shared_ptr<AttributesInspector> inspector;
    Outcomes outcomes;
};

TEST_F(AttributeInspectorRuns, BackgroundColourGoesThroughTheColourPanel) {
    show("15.0", {{"V1", "View", {}}});
    SetBackgroundColorAXIBCommand(attributeView("V1"), outcomes.state(), plat::Color::rgb(1, 0.5, 0, 1)).run(*window);
    EXPECT_EQ(attribute("V1", "backgroundColor"), "1 0.5 0 1");
    EXPECT_EQ(lines({"press Background", "open Colors"}), (std::vector<std::string>{"press Background", "open Colors"}));
    EXPECT_EQ(outcomes.texts, std::vector<std::string>{"Applied"});
}

TEST_F(AttributeInspectorRuns, TextColourPopUpFollowsTheButtonsLayout) {
    struct Case {
        std::string version, style, popUp, key;
        std::vector<std::string> before;
    };
    const std::vector<Case> cases{
        // "15.0": pop-up 5 for "Default", 6 for the configured styles.
        {"15.0", "Default", "press Text Color", "titleColor", {"press Has Attributed Title", "press Plain"}},
        {"15.0", "Filled", "press Button Configuration Base Foreground Color", "titleColor",
         {"press Button Configuration Has Attributed Title", "press Plain"}},
        // "12.5": the state configuration first, then pop-up 4.
        {"12.5", "", "press Text Color", "titleColor",
         {"press Title Type", "press Plain", "press State Configuration", "press Default"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + " " + c.style);
        std::map<std::string, std::string> attributes{{"hasAttributedTitle", "YES"}, {"stateConfiguration", "Selected"}};
        if (!c.style.empty()) attributes["configurationStyle"] = c.style;
        show(c.version, {{"B1", "Button", attributes}});
        SetTextColorAXIBCommand(attributeView("B1"), outcomes.state(), plat::Color::rgb(0, 0, 1)).run(*window);
        auto expected = c.before;
        expected.push_back(c.popUp);
        // Then the colour panel's own controls.
        auto pressed = lines({"press "});
        if (pressed.size() > expected.size()) pressed.resize(expected.size());
        EXPECT_EQ(pressed, expected);
        EXPECT_EQ(attribute("B1", c.key), "0 0 1 1");
        EXPECT_EQ(attribute("B1", "hasAttributedTitle"), "NO");
    }
    // A label's mode and colour are its first two pop-ups; an image view has no text colour.
    show("15.0", {{"L1", "Label", {}}, {"I1", "Image View", {}}});
    SetTextColorAXIBCommand(attributeView("L1"), outcomes.state(), plat::Color::rgb(0, 1, 0)).run(*window);
    EXPECT_EQ(attribute("L1", "textColor"), "0 1 0 1");
    release->journal->lines.clear();
    SetTextColorAXIBCommand(attributeView("I1"), outcomes.state(), plat::Color::rgb(0, 1, 0)).run(*window);
    EXPECT_TRUE(lines({"press ", "open "}).empty());
    EXPECT_EQ(outcomes.texts, (std::vector<std::string>{"Applied", "Applied", "Applied", "Applied", "Failed"}));
}

TEST_F(AttributeInspectorRuns, AlphaIsTypedInTheUsersLocale) {
    show("15.0", {{"V1", "View", {}}});
    SetAlphaAXIBCommand(attributeView("V1"), outcomes.state(), 0.5).run(*window);
    {
        DefaultLocale german("de_DE");
        SetAlphaAXIBCommand(attributeView("V1"), outcomes.state(), 0.5).run(*window);
    }
    SetAlphaAXIBCommand(attributeView("V1"), outcomes.state(), 1).run(*window);
    EXPECT_EQ(lines({"type Alpha"}), (std::vector<std::string>{"type Alpha=0.5", "type Alpha=0,5", "type Alpha=1"}));
    EXPECT_EQ(outcomes.texts, (std::vector<std::string>{"Applied", "Applied", "Applied"}));
}

TEST_F(AttributeInspectorRuns, AssetsAreTypedIntoTheImageFieldOfEachLayout) {
    show("15.0", {{"I1", "Image View", {}},
                  {"B1", "Button", {{"configurationStyle", "Filled"}}},
                  {"B2", "Button", {{"configurationStyle", "Default"}, {"stateConfiguration", "Selected"}}},
                  {"L1", "Label", {}}});
    for (const char* id : {"I1", "B1", "B2", "L1", "I1"})
        SetAssetAXIBCommand(attributeView(id), outcomes.state(), "Logo").run(*window);
    EXPECT_EQ(outcomes.texts,
              (std::vector<std::string>{"Applied", "Applied", "Applied", "ApplyImpossible", "AlreadyApplied"}));
    EXPECT_EQ(lines({"type "}), (std::vector<std::string>{"type Image=Logo", "type Button Configuration Ib Inspected Image=Logo",
                                                          "type Normal Image=Logo"}));
    for (const char* id : {"I1", "B1", "B2"}) EXPECT_EQ(attribute(id, "image"), "Logo") << id;
    // Only the button without a configured style switched its state configuration.
    EXPECT_EQ(lines({"press State Configuration"}).size(), 1u);

    std::vector<bool> checks;
    for (const char* id : {"I1", "B1", "L1"})
        CheckImageAXIBCommand(attributeView(id), [&](bool b) { checks.push_back(b); }, "Logo").run(*window);
    CheckImageAXIBCommand(attributeView("I1"), [&](bool b) { checks.push_back(b); }, "Other").run(*window);
    EXPECT_EQ(checks, (std::vector<bool>{true, true, false, false}));
}

}  // namespace
}  // namespace ibcommands_test
