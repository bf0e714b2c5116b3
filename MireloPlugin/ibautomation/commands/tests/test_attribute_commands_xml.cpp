#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/XMLDocument.h"
#include "ibautomation/commands/ColourCommands.h"
#include "ibautomation/commands/ImageCommands.h"
#include "ibautomation/commands/LayerCommands.h"
#include "ibautomation/commands/PositionCommands.h"
#include "ibautomation/commands/tests/AttributeCommandsTest.h"
#include "ibautomation/commands/tests/XMLPeer.h"

namespace ibcommands_test {
namespace {

using namespace mirelo;
using plat::Color;

// One command run on the document, what its callback received, and what xmllint then reads.
struct XMLStep {
    std::string title;
    std::function<std::shared_ptr<XMLDocumentCommand>(Outcomes&)> make;
    std::string outcome;
    std::vector<std::pair<std::string, std::string>> reads;
    // The document's bytes stay exactly as they were.
    bool unchanged = false;
};

template <class C, class... A>
std::function<std::shared_ptr<XMLDocumentCommand>(Outcomes&)> setter(const std::string& id, A... args) {
    return [=](Outcomes& o) { return std::make_shared<C>(attributeView(id), o.state(), args...); };
}

TEST(AttributeCommandsXML, EachStepOnTheFixtureDocument) {
    const Color red = Color::rgb(1, 0, 0), blue = Color::rgb(0, 0, 1);
    const std::string bg = "//*[@id='bg']", btn = "//*[@id='btn']", lbl = "//*[@id='lbl']";
    const std::string attribute = "/userDefinedRuntimeAttributes/userDefinedRuntimeAttribute";
    const std::vector<XMLStep> steps{
        {"equal background colour", setter<SetBackgroundColorAXIBCommand>("bg", Color::calibratedWhite(1)),
         "AlreadyApplied", {}, true},
        {"different background colour replaced in place", setter<SetBackgroundColorAXIBCommand>("bg", red), "Applied",
         {{"string(" + bg + "/*[1]/@key)", "backgroundColor"}, {"string(" + bg + "/*[1]/@red)", "1.0"},
          {"count(" + bg + "/color)", "2"}}},
        {"no background colour: appended last", setter<SetBackgroundColorAXIBCommand>("box", blue), "Applied",
         {{"string(//*[@id='box']/*[last()]/@key)", "backgroundColor"}}},
        {"button title colour makes the normal state", setter<SetTextColorAXIBCommand>("btn", red), "Applied",
         {{"count(" + btn + "/state[@key='normal']/color[@key='titleColor'][@red='1.0'])", "1"}}},
        {"the same title colour again", setter<SetTextColorAXIBCommand>("btn", red), "AlreadyApplied", {}, true},
        {"text colour of a text field replaced in place", setter<SetTextColorAXIBCommand>("fld", red), "Applied",
         {{"string(//*[@id='fld']/*[2]/@key)", "textColor"}, {"string(//*[@id='fld']/*[2]/@red)", "1.0"}}},
        {"an image view has no text colour", setter<SetTextColorAXIBCommand>("img", red), "Failed", {}, true},
        {"stroke", setter<SetStrokeAXIBCommand>("lbl", red, 2.0), "Applied",
         {{"string(" + lbl + attribute + "[@keyPath='layer.UIBorderColor']/@type)", "color"},
          {"string(" + lbl + attribute + "[@keyPath='layer.borderWidth']/@type)", "number"},
          {"string(" + lbl + attribute + "[@keyPath='layer.borderWidth']/real/@value)", "2.0"}}},
        {"the same stroke again", setter<SetStrokeAXIBCommand>("lbl", red, 2.0), "AlreadyApplied", {}, true},
        {"radius kept in the entry's own value is replaced", setter<SetRadiusAXIBCommand>("bg", 4.0), "Applied",
         {{"string(" + bg + attribute + "[@keyPath='layer.cornerRadius']/real/@value)", "4.0"}}},
        {"shadow writes opacity 1 as an integer",
         setter<SetShadowAXIBCommand>("bg", red, plat::Size{1, 2}, 3.0), "Applied",
         {{"string(" + bg + attribute + "[@keyPath='layer.shadowOpacity']/integer/@value)", "1"}}},
        {"alpha 1 where none is", setter<SetAlphaAXIBCommand>("btn", 1.0), "Applied", {{"string(" + btn + "/@alpha)", "1.0"}}},
        {"alpha equal to the attribute", setter<SetAlphaAXIBCommand>("img", 0.5), "AlreadyApplied", {}, true},
        {"size rounded to half points", setter<SetSizeAXIBCommand>("btn", plat::Size{100.3, 50.75}), "Applied",
         {{"string(" + btn + "/rect/@width)", "100.5"}, {"string(" + btn + "/rect/@height)", "51.0"},
          {"string(" + btn + "/rect/@x)", "0.0"}, {"count(" + btn + "/rect/@extra)", "0"}}},
        {"the same size again", setter<SetSizeAXIBCommand>("btn", plat::Size{100.5, 51}), "AlreadyApplied", {}, true},
        {"a size where no frame is", setter<SetSizeAXIBCommand>("img", plat::Size{10, 12}), "Applied",
         {{"string(//*[@id='img']/rect[@key='frame']/@x)", "0.0"}, {"string(//*[@id='img']/rect/@height)", "12.0"}}},
        {"position measured from the top-level view", setter<SetRelativePositionAXIBCommand>("lbl", plat::Point{50, 70.2}),
         "Applied", {{"string(" + lbl + "/rect/@x)", "5.0"}, {"string(" + lbl + "/rect/@y)", "3.0"},
                     {"string(" + lbl + "/rect/@width)", "50.0"}}},
        {"asset on a button", setter<SetAssetAXIBCommand>("btn", std::string("A")), "Applied",
         {{"count(//resources/image[@name='A'])", "1"}, {"string(" + btn + "/state[@key='normal']/@image)", "A"},
          {"name(//resources/*[last()])", "image"}}},
        {"the same asset again", setter<SetAssetAXIBCommand>("btn", std::string("A")), "AlreadyApplied", {}, true},
        {"asset on a label", setter<SetAssetAXIBCommand>("lbl", std::string("B")), "ApplyImpossible", {}, true},
        {"asset on an image view", setter<SetAssetAXIBCommand>("img", std::string("B")), "Applied",
         {{"string(//*[@id='img']/@image)", "B"}, {"count(//resources/image)", "3"}}},
        {"no such view", setter<SetBackgroundColorAXIBCommand>("missing", red), "Failed", {}, true},
        {"an id that would end the literal", setter<SetBackgroundColorAXIBCommand>("x' or '1'='1", red), "Failed", {}, true},
    };
    auto xml = plat::XMLDocument::parse(attributeFixtureXIB());
    XMLPeer peer;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.title);
        const std::string before = xml->data();
        Outcomes outcomes;
        step.make(outcomes)->run(*xml);
        EXPECT_EQ(outcomes.texts, std::vector<std::string>{step.outcome});
        if (step.unchanged) {
            EXPECT_EQ(xml->data(), before);
        }
        for (const auto& [expression, expected] : step.reads) EXPECT_EQ(peer.xpath(*xml, expression), expected) << expression;
    }
}

TEST(AttributeCommandsXML, QueriesReadWhatTheSettersWrote) {
    auto xml = plat::XMLDocument::parse(attributeFixtureXIB());
    std::vector<std::string> read;
    const auto id = attributeView;
    const auto colors = [&](const std::optional<Color>& c) { read.push_back(valueText(c)); };
    GetShadowAXIBCommand(id("bg"), [&](const auto& color, auto offset, auto blur) {
        read.push_back(valueText(color ? std::optional<double>(color->alphaComponent()) : std::nullopt) + " " +
                       valueText(offset ? std::optional<double>(offset->height) : std::nullopt) + " " + valueText(blur));
    }).run(*xml);
    // The radius kept in the entry's own "value" is no number.
    GetRadiusAXIBCommand(id("bg"), [&](auto r) { read.push_back(valueText(r)); }).run(*xml);
    GetAlphaAXIBCommand(id("btn"), [&](auto a) { read.push_back(valueText(a)); }).run(*xml);
    GetAlphaAXIBCommand(id("img"), [&](auto a) { read.push_back(valueText(a)); }).run(*xml);
    GetBackgroundColorAXIBCommand(id("box"), colors).run(*xml);
    GetTextColorAXIBCommand(id("btn"), colors).run(*xml);
    GetSizeAXIBCommand(id("lbl"), [&](auto s) { read.push_back(s ? valueText(s->width) + "x" + valueText(s->height) : "nil"); })
        .run(*xml);
    CheckImageAXIBCommand(id("btn"), [&](bool b) { read.push_back(b ? "yes" : "no"); }, "A").run(*xml);

    Outcomes o;
    SetStrokeAXIBCommand(id("box"), o.state(), Color::rgb(0, 1, 0), 1.5).run(*xml);
    SetTextColorAXIBCommand(id("btn"), o.state(), Color::rgb(0, 0, 1)).run(*xml);
    SetAssetAXIBCommand(id("btn"), o.state(), "A").run(*xml);
    GetStrokeAXIBCommand(id("box"), [&](auto w, const auto& c) { read.push_back(valueText(w) + " " + valueText(c)); }).run(*xml);
    GetTextColorAXIBCommand(id("btn"), colors).run(*xml);
    CheckImageAXIBCommand(id("btn"), [&](bool b) { read.push_back(b ? "yes" : "no"); }, "A").run(*xml);
    CheckImageAXIBCommand(id("lbl"), [&](bool b) { read.push_back(b ? "yes" : "no"); }, "A").run(*xml);

    EXPECT_EQ(read, (std::vector<std::string>{"0.4 2.0 3.0", "nil", "1.0", "0.5", "nil", "nil", "50.0x20.0", "no",
                                              "1.5 " + Color::rgb(0, 1, 0).description(),
                                              Color::rgb(0, 0, 1).description(), "yes", "no"}));
}

}  // namespace
}  // namespace ibcommands_test
