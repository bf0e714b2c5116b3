#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Marionet/XCEditorGroup.h"
#include "foundation/Process.h"
#include "foundation/XMLDocument.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBDocumentError.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/OutlineRows.h"
#include "ibautomation/tests/IBDocumentTest.h"

namespace ibautomation_test {
namespace {

using mirelo::AXIBViewProxy;
using mirelo::IBObjectContainer;
using mirelo::IBUIAccessibilityConfiguration;
using mirelo::IBUIView;

std::shared_ptr<AXIBViewProxy> proxyFor(const std::string& id) { return std::make_shared<AXIBViewProxy>(id); }

// The document's views as unarchived objects, with their labels and the one configuration, in
// the record order given.
std::shared_ptr<IBObjectContainer> containerOf(const std::vector<std::pair<std::string, std::string>>& idsAndLabels) {
    auto container = IBObjectContainer::init();
    for (const auto& [id, label] : idsAndLabels) {
        auto view = IBUIView::viewWithClassName("IBUIView", {{0, 0}, {10, 10}}, "iOS.CocoaTouch");
        if (id == "Lbl-aa-001")
            view->setAccessibilityConfiguration(IBUIAccessibilityConfiguration::initWithLabel("Greeting", "Says hello", ""));
        container->addObject(plat::Value(view), id, container->rootObject());
        if (!label.empty()) container->setExplicitLabel(plat::Value(label), plat::Value(view));
    }
    return container;
}

struct AccessibilityElementState {
    std::size_t count = 0;
    std::optional<std::string> identifier, label;
    friend bool operator==(const AccessibilityElementState&, const AccessibilityElementState&) = default;
};

AccessibilityElementState accessibilityOf(const plat::XMLDocument& xml, const std::string& id) {
    auto found = xml.nodes("//*[@id=" + plat::xpathLiteral(id) + "]/accessibility");
    AccessibilityElementState state{found.size(), {}, {}};
    if (!found.empty()) {
        state.identifier = found.front().attribute("identifier");
        state.label = found.front().attribute("label");
    }
    return state;
}

AccessibilityElementState accessibilityOf(const IBObjectContainer& container, const std::string& id) {
    auto view = container.objectForObjectID(id).objectAs<IBUIView>();
    auto configuration = view ? view->accessibilityConfiguration() : nullptr;
    if (!configuration) return {};
    return {1, configuration->accessibilityIdentifier().stringValue(), configuration->accessibilityLabel().stringValue()};
}

class IdentificationTest : public IBDocumentTest {};

TEST_F(IdentificationTest, AccessibilityIdentifierIsOneElementAddedThenChangedOnEveryRoute) {
    auto xml = plat::XMLDocument::parse(ibTestDocumentText());
    auto container = containerOf({{"Lbl-aa-001", ""}, {"Btn-aa-002", "Twin"}});
    openDocument("10.3", "storyboard");
    using Run = std::function<void(mirelo::SetAccessibilityIdentifierAXIBCommand&)>;
    using Read = std::function<AccessibilityElementState(const std::string&)>;
    const std::vector<std::tuple<std::string, Run, Read>> routes = {
        {"xml", [&](auto& c) { c.run(*xml); }, [&](const std::string& id) { return accessibilityOf(*xml, id); }},
        {"container", [&](auto& c) { c.run(*container); },
         [&](const std::string& id) { return accessibilityOf(*container, id); }},
        {"10.3", [&](auto& c) { c.run(*window); },
         [&](const std::string& id) { return accessibilityOf(*ib->document(), id); }},
    };
    for (const auto& [route, run, read] : routes) {
        SCOPED_TRACE(route);
        log.clear();
        for (const std::string identifier : {"first", "second"}) {
            mirelo::SetAccessibilityIdentifierAXIBCommand command(proxyFor("Btn-aa-002"), identifier);
            run(command);
            EXPECT_EQ(read("Btn-aa-002"), (AccessibilityElementState{1, identifier, route == "container" ? "" : std::optional<std::string>()}));
        }
        EXPECT_EQ(logged("No accessibilityConfiguration, creating"), route == "container" ? 1u : 0u);
        // A configuration with a label keeps it.
        mirelo::SetAccessibilityIdentifierAXIBCommand labelled(proxyFor("Lbl-aa-001"), "title");
        run(labelled);
        EXPECT_EQ(read("Lbl-aa-001"), (AccessibilityElementState{1, "title", "Greeting"}));
    }
    EXPECT_NE(std::find(journal().begin(), journal().end(), "select Identity Inspector"), journal().end());
    EXPECT_TRUE(ib->unsaved());

    // The XML as written is read back by an independent reader.
    const std::string out = folder + "/out.storyboard";
    xml->writeAtomically(out);
    auto count = plat::runProcess("xmllint", {"--xpath", "count(//*[@id='Btn-aa-002']/accessibility[@identifier='second'])", out});
    ASSERT_TRUE(count);
    EXPECT_EQ(std::stod(count->output), 1.0);
}

TEST_F(IdentificationTest, ALabelIsWrittenEvenWhenEmpty) {
    auto xml = plat::XMLDocument::parse(ibTestDocumentText());
    auto container = containerOf({{"8bC-Xf-vdC", ""}, {"Btn-aa-002", "Twin"}});
    openDocument("15.0", "xib", outlineShownAtStart(true));
    const std::vector<std::pair<std::string, std::function<std::optional<std::string>(const std::string&, const std::string&)>>>
        routes = {
            {"xml",
             [&](const std::string& id, const std::string& label) {
                 mirelo::SetExplicitLabelAXIBCommand(proxyFor(id), label).run(*xml);
                 return xml->nodes("//*[@id='" + id + "']").front().attribute("userLabel");
             }},
            {"container",
             [&](const std::string& id, const std::string& label) {
                 mirelo::SetExplicitLabelAXIBCommand(proxyFor(id), label).run(*container);
                 return container->explicitLabelForObject(container->objectForObjectID(id)).stringValue();
             }},
            {"15.0",
             [&](const std::string& id, const std::string& label) {
                 mirelo::SetExplicitLabelAXIBCommand(proxyFor(id), label).run(*window);
                 return ib->document()->nodes("//*[@id='" + id + "']").front().attribute("userLabel");
             }},
        };
    for (const auto& [route, setLabel] : routes) {
        SCOPED_TRACE(route);
        EXPECT_EQ(setLabel("Btn-aa-002", ""), "");    // overwritten, not removed
        EXPECT_EQ(setLabel("8bC-Xf-vdC", ""), "");    // added although empty
        EXPECT_EQ(setLabel("8bC-Xf-vdC", "Root"), "Root");
    }
    log.clear();
    mirelo::SetExplicitLabelAXIBCommand(proxyFor("nothing"), "x").run(*xml);
    mirelo::SetExplicitLabelAXIBCommand(proxyFor("nothing"), "x").run(*container);
    EXPECT_EQ(logged("couldn't find object 'nothing'"), 2u);
    EXPECT_THROW(mirelo::SetExplicitLabelAXIBCommand(proxyFor("nothing"), "x").run(*window), mirelo::AXIBDocumentError);
}

TEST_F(IdentificationTest, FindByLabelGivesTheFirstInDocumentRecordAndOutlineOrder) {
    auto xml = plat::XMLDocument::parse(ibTestDocumentText());
    // Records in another order than the document's.
    auto container = containerOf({{"Img-aa-003", "Twin"}, {"Btn-aa-002", "Twin"}, {"Inj-aa-004", "x' or '1'='1"}});
    openDocument("10.3", "storyboard");
    using Find = std::function<void(mirelo::FindViewWithExplicitLabelAXIBCommand&)>;
    const std::vector<std::tuple<std::string, Find, std::string>> routes = {
        {"xml", [&](auto& c) { c.run(*xml); }, "Btn-aa-002"},
        {"container", [&](auto& c) { c.run(*container); }, "Img-aa-003"},
        {"10.3", [&](auto& c) { c.run(*window); }, "Btn-aa-002"},
    };
    for (const auto& [route, run, twin] : routes) {
        SCOPED_TRACE(route);
        // The label that would end an unescaped literal finds its own view and nothing else.
        const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
            {"Twin", twin}, {"x' or '1'='1", "Inj-aa-004"}, {"Nobody", std::nullopt}, {"x", std::nullopt}};
        for (const auto& [label, expected] : cases) {
            std::vector<std::optional<std::string>> answers;
            mirelo::FindViewWithExplicitLabelAXIBCommand command(label, [&](auto id) { answers.push_back(id); });
            run(command);
            EXPECT_EQ(answers, std::vector<std::optional<std::string>>{expected}) << label;
        }
    }
    EXPECT_EQ(logged("couldn't find object with label 'Nobody'"), 1u);
    EXPECT_EQ(logged("view with explicit label 'Nobody' not found"), 1u);
}

TEST_F(IdentificationTest, FindByAccessibilityIdentifierMatchesTheWholeText) {
    auto xml = plat::XMLDocument::parse(ibTestDocumentText());
    auto container = containerOf({{"Lbl-aa-001", ""}});
    mirelo::SetAccessibilityIdentifierAXIBCommand(proxyFor("Lbl-aa-001"), "a'b\"c").run(*container);
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"a'b\"c", "Inj-aa-004"}, {"a'b", std::nullopt}, {"' or '1'='1", std::nullopt}};
    for (const auto& [identifier, expected] : cases) {
        std::vector<std::optional<std::string>> answers;
        mirelo::FindViewWithAccessibilityIdentifierAXIBCommand command(identifier, [&](auto id) { answers.push_back(id); });
        command.run(*xml);
        EXPECT_EQ(answers, std::vector<std::optional<std::string>>{expected}) << identifier;
    }
    std::vector<std::optional<std::string>> answers;
    mirelo::FindViewWithAccessibilityIdentifierAXIBCommand("a'b\"c", [&](auto id) { answers.push_back(id); }).run(*container);
    mirelo::FindViewWithAccessibilityIdentifierAXIBCommand("none", [&](auto id) { answers.push_back(id); }).run(*container);
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"Lbl-aa-001", std::nullopt}));
    EXPECT_EQ(logged("found view with id 'Lbl-aa-001'"), 1u);
    EXPECT_EQ(logged("view with accessibility identifier 'none' not found"), 1u);
    EXPECT_EQ(logged("couldn't find object with acc id 'a'b'"), 1u);
}

TEST_F(IdentificationTest, SelectingARowLeavesALoneMatchingSelectionAlone) {
    openDocument("10.3", "storyboard");
    auto outline = release->outline();
    auto rowNode = [&](const std::string& name) { return release->row(name); };
    struct Case {
        std::vector<std::string> selectedBefore;
        bool selects;
    };
    for (const auto& c : {Case{{"Title"}, false}, Case{{"Title", "Twin"}, true}, Case{{"view"}, true}, Case{{}, true}}) {
        plat::Array rows;
        for (const auto& name : c.selectedBefore) rows.emplace_back(rowNode(name));
        outline->set("AXSelectedRows", rows);
        release->journal->lines.clear();
        auto row = mirelo::selectOutlineRow("Lbl-aa-001", *newWindowModel());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->identifier(), "Lbl-aa-001");
        EXPECT_EQ(journal(), c.selects ? std::vector<std::string>{"select Title"} : std::vector<std::string>{});
        EXPECT_EQ(outline->get("AXSelectedRows"), plat::Value(plat::Array{rowNode("Title")}));
    }
    try {
        mirelo::selectOutlineRow("Missing-id", *window);
        ADD_FAILURE() << "no error";
    } catch (const mirelo::AXIBDocumentError& e) {
        EXPECT_EQ(e.errorCase(), mirelo::AXIBDocumentError::Case::viewNotFound);
    }
}

}  // namespace
}  // namespace ibautomation_test
