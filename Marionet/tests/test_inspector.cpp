/*
 * Checks that radio groups and inspector sections serve many requests from one read of their
 * children, and that an inspector finds sections by title and tabs by description. Tests wrap
 * fixture nodes with on, ask the wrapper for a control and then use that control. Call counters on
 * the nodes tell how many reads this took, so the order of requests matters in the counting tests.
 * The last steps of two tests release the parent wrapper to show that its children depend on it.
 */
#include "XcodeTest.h"

namespace marionet_test {
namespace {

class InspectorTest : public XcodeTest {
protected:
    std::size_t descriptionReads(const NodePtr& parent) {
        std::size_t n = 0;
        // Counts only the direct children, adding up how often the description of each was
        // fetched.
        for (const auto& child : parent->children()) n += child->calls(Call::copyAttribute, "AXDescription");
        return n;
    }
};

// Restores the AppKit version a test changes.
struct AppKitVersion {
    // The old value is saved in the initializer list, before the body overwrites it. The
    // destructor puts it back however the test's scope is left.
    explicit AppKitVersion(double v) : saved(SystemSettings::appKitVersionNumber()) {
        SystemSettings::setAppKitVersionNumber(v);
    }
    ~AppKitVersion() { SystemSettings::setAppKitVersionNumber(saved); }
    double saved;
};

TEST_F(InspectorTest, OneReadOfARadioGroupServesEachButtonOnce) {
    auto group = on<AXRadioGroup>(xcode.alignment);
    auto center = group->item("Center");
    EXPECT_EQ(group->item("Center"), center);
    EXPECT_FALSE(center->isSelected());
    // The alignment group has three buttons, and finding one by name reads the description of each
    // once: 3 reads.
    EXPECT_EQ(descriptionReads(xcode.alignment), 3u);

    // Left is matched against the descriptions already read, so both counts stay at 3 and 1.
    auto left = group->item("Left");
    EXPECT_TRUE(left->isSelected());
    EXPECT_EQ(descriptionReads(xcode.alignment), 3u);
    EXPECT_EQ(xcode.alignment->calls(Call::copyAttribute, "AXChildren"), 1u);

    auto right = group->item("Right");
    xcode.alignment->children()[2]->remove("AXValue");
    EXPECT_TRUE(right->isSelected());  // no value counts as selected

    expectError([&] { group->item("Justified")->press(); },
                AXElementError::notFound("radio button 'Justified'"));
    auto orphan = group->item("Center");
    group.reset();
    // The rebuild replaces the element the button stood for, so the press has to go through the
    // group, which has been released.
    xcode.alignment = xcode.alignment->rebuild();
    expectError([&] { orphan->press(); }, AXElementError::parentGone("radio button Center"));
}

TEST_F(InspectorTest, OneReadOfASectionServesItsControlsByEveryKey) {
    auto view = on<XCInspectorGroup>(xcode.viewSection);
    auto hidden = view->button("Hidden");
    hidden->press();
    EXPECT_TRUE(stands(hidden, xcode.hidden));
    const std::size_t reads = xcode.viewSection->calls(Call::copyAttribute, "AXChildrenInNavigationOrder");
    EXPECT_EQ(reads, 1u);

    // The same field answers to its description and to its identifier, and neither request costs
    // another read of the section.
    auto byDescription = view->textField("Alpha");
    auto byIdentifier = view->textField("alphaField");
    EXPECT_EQ(byDescription->identifier(), "alphaField");
    EXPECT_EQ(byIdentifier->identifier(), "alphaField");
    // Radio groups are numbered from 0 in the section's order. Asking for number 1 before number 0
    // shows that the order of requests plays no part.
    auto second = view->button("RadioGroup_1");
    second->role();
    EXPECT_TRUE(stands(second, xcode.onOff));
    auto first = view->button("RadioGroup_0");
    first->role();
    EXPECT_TRUE(stands(first, xcode.alignment));
    EXPECT_EQ(xcode.viewSection->calls(Call::copyAttribute, "AXChildrenInNavigationOrder"), reads);

    // A pop-up asked for as a button is the pop-up; the other way round it is a new object.
    auto popUp = view->popUpButton("Content Mode");
    EXPECT_EQ(view->button("Content Mode"), popUp);
    expectError([&] { view->button("Background")->press(); },
                AXElementError::notFound("inspector group item 'Background'"));
}

TEST_F(InspectorTest, BeforeAppKit1404_13ASectionReadsItsPlainChildren) {
    // 1404.12 lies just below the limit of 1404.13. The guard needs a name: a temporary would
    // restore the version at the end of this statement.
    AppKitVersion version(1404.12);
    auto view = on<XCInspectorGroup>(xcode.viewSection);
    EXPECT_EQ(view->textField("Alpha")->identifier(), "alphaField");
    EXPECT_EQ(xcode.viewSection->calls(Call::copyAttribute, "AXChildren"), 1u);
    EXPECT_EQ(xcode.viewSection->calls(Call::copyAttribute, "AXChildrenInNavigationOrder"), 0u);
}

TEST_F(InspectorTest, SectionsAreFoundByTitleAndTabsByDescription) {
    auto inspector = on<XCInspector>(xcode.inspector);
    // Only the end of the title has to match here, which suits constraint sections whose titles
    // begin with varying text. InspectorGroupEqualTo compares the whole title.
    auto constraint = inspector->group(InspectorGroupEndingWith::constraint);
    EXPECT_EQ(constraint->textField("Constant")->value(), "16");
    EXPECT_EQ(titleOf(constraint), "Leading Space to: Superview Constraint");
    expectError([&] { inspector->group(InspectorGroupEqualTo::label)->role(); },
                AXElementError::notFound("inspector group 'label'"));
    EXPECT_EQ(inspector->group(InspectorGroupEqualTo::view)->textField("Alpha")->value(), "1");

    // A tab's button is looked for among the inspector's own children: here the tab group's.
    auto tabs = on<XCInspector>(xcode.tabs);
    // Unlike item on a radio group, radioButton makes a new object for each request, and both
    // objects work independently.
    auto attributes = tabs->radioButton(XCInspectorRadioButton::attributes);
    auto again = tabs->radioButton(XCInspectorRadioButton::attributes);
    EXPECT_NE(attributes, again);
    EXPECT_TRUE(attributes->isSelected());
    EXPECT_TRUE(again->isSelected());
    EXPECT_EQ(inspector->radioGroup()->item(XCInspectorRadioButton::size)->title(), "Size Inspector");
    EXPECT_EQ(inspector->radioGroup(), inspector->radioGroup());

    EXPECT_TRUE(inspector->isValid());
    // Wrapping a label as an inspector is possible; isValid is what tells the two apart.
    EXPECT_FALSE(on<XCInspector>(ui.label)->isValid());
    EXPECT_EQ(XCInspectorRadioButton::fromRawValue("Size Inspector"), XCInspectorRadioButton::size);
    // The raw value must match in full, so extra words in front give an empty result.
    EXPECT_FALSE(XCInspectorRadioButton::fromRawValue("Show Size Inspector"));

    auto section = inspector->group(InspectorGroupEqualTo::button);
    // The section was asked for while the inspector lived but is first used after its release,
    // when there is no scroll area left to search.
    inspector.reset();
    expectError([&] { section->role(); }, AXElementError::parentGone("inspector scrollArea children"));
}

}  // namespace
}  // namespace marionet_test
