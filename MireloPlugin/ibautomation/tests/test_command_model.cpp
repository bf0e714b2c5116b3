// The command model: which runs a command offers, the view lookup of XML runs, the choice between
// the two accessibility implementations, and the runtime attribute types.
#include "IBAutomationTest.h"
#include "foundation/XMLDocument.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IdentificationCommands.h"

namespace ibautomation_test {
namespace {

using mirelo::AXIBViewProxy;
using mirelo::IBUserDefinedAttributeType;

// A view command whose runs record what they looked up.
class LookupCommand final : public mirelo::AXIBViewCommand, public mirelo::XMLDocumentCommand {
public:
    using AXIBViewCommand::AXIBViewCommand;
    void run(mirelo::IBObjectContainer& container) override { object = viewObject(container); }
    std::shared_ptr<mirelo::IBUIView> object;
    void run(plat::XMLDocument& xml) override {
        auto element = viewElement(xml);
        found = element ? element->attribute("userLabel") : std::nullopt;
    }
    std::optional<std::string> found;
};

TEST(CommandModelTest, TheBatchCanTellWhichRunsACommandOffers) {
    auto view = std::make_shared<AXIBViewProxy>("a");
    const mirelo::SetExplicitLabelAXIBCommand label(view, "x");
    const mirelo::FindViewWithAccessibilityIdentifierAXIBCommand find("x", {});
    const LookupCommand lookup(view);
    EXPECT_TRUE(mirelo::hasAccessibilityRun(label) && mirelo::hasXMLRun(label));
    EXPECT_FALSE(mirelo::hasAccessibilityRun(find));
    EXPECT_TRUE(mirelo::hasXMLRun(find));
    EXPECT_FALSE(mirelo::hasAccessibilityRun(lookup));
}

TEST(CommandModelTest, AnXMLRunFindsTheElementOfTheIdentifierTheViewHasWhenItRuns) {
    plat::LogCapture log;
    auto xml = plat::XMLDocument::parse(R"(<document><objects>
        <view id="a" userLabel="first"/>
        <view id="x' or '1'='1" userLabel="quoted"/>
        <view id="b" userLabel="second"/>
        <label id="b" userLabel="later"/>
    </objects></document>)");
    auto view = std::make_shared<AXIBViewProxy>("provisional");
    LookupCommand command(view);
    command.run(*xml);
    EXPECT_EQ(command.found, std::nullopt);
    EXPECT_TRUE(log.contains("couldn't find object 'provisional'"));
    // The identifier set after the command was made, as a find command of the batch would.
    const std::pair<const char*, const char*> cases[] = {{"a", "first"}, {"b", "second"}, {"x' or '1'='1", "quoted"}};
    for (const auto& [id, label] : cases) {
        view->setId(id);
        command.run(*xml);
        EXPECT_EQ(command.found, std::optional<std::string>(label)) << id;
    }
}

TEST(CommandModelTest, AnInProcessRunFindsOnlyInterfaceBuilderViews) {
    plat::LogCapture log;
    auto container = mirelo::IBObjectContainer::init();
    auto label = mirelo::IBUIView::make<mirelo::IBUILabel>({{0, 0}, {42, 21}}, "iOS.CocoaTouch");
    container->addObject(plat::Value(label), "Lbl-tt-01a", container->rootObject());
    container->addObject(plat::Value(mirelo::IBUIAccessibilityConfiguration::initWithLabel("", "", "x")), "Acc-00-001",
                         container->rootObject());
    auto view = std::make_shared<AXIBViewProxy>("Lbl-tt-01a");
    LookupCommand command(view);
    command.run(*container);
    EXPECT_EQ(command.object, label);
    for (const char* id : {"Acc-00-001", "missing"}) {
        view->setId(id);
        command.run(*container);
        EXPECT_FALSE(command.object) << id;
        EXPECT_TRUE(log.contains(std::string("couldn't find object '") + id + "'"));
    }
}

TEST_F(IBAutomationTest, TheAttributesInspectorVariantFollowsTheRelease) {
    for (const auto& version : XcodeReleaseFixture::versions()) {
        auto window = open(version);
        std::string ran;
        mirelo::runAXVariant(*window, [&] { ran = "13"; }, [&] { ran = "before"; });
        EXPECT_EQ(ran, version == "15.0" ? "13" : "before") << version;
    }
}

TEST(CommandModelTest, RuntimeAttributeTypesGoByTheirExactTexts) {
    const std::pair<const char*, IBUserDefinedAttributeType> types[] = {
        {"string", IBUserDefinedAttributeType::string}, {"number", IBUserDefinedAttributeType::number},
        {"color", IBUserDefinedAttributeType::color},   {"boolean", IBUserDefinedAttributeType::boolean},
        {"rect", IBUserDefinedAttributeType::rect},     {"point", IBUserDefinedAttributeType::point},
        {"size", IBUserDefinedAttributeType::size},     {"image", IBUserDefinedAttributeType::image},
        {"nil", IBUserDefinedAttributeType::Nil},
    };
    for (const auto& [text, type] : types) {
        EXPECT_EQ(mirelo::userDefinedAttributeType(text), type) << text;
        EXPECT_EQ(mirelo::rawValue(type), text);
    }
    for (const char* other : {"Nil", "String", "", "float"}) EXPECT_EQ(mirelo::userDefinedAttributeType(other), std::nullopt);
}

}  // namespace
}  // namespace ibautomation_test
