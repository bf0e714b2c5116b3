/*
 * Drives the outline of a release fixture's storyboard editor and checks how its rows are
 * expanded, selected and read. A test calls openOutline first; the outline it keeps in the fixture
 * is shared by the test body and by listed. Tests then change the fixture's nodes through release
 * and compare what the outline reports next, so most values are read from the nodes at the time of
 * the call. Writes that arrive are checked as journal lines, and failures by their AXElementError.
 */
#include "XcodeReleaseTest.h"

namespace marionet_test {
namespace {

class OutlineTest : public XcodeReleaseTest {
protected:
    std::shared_ptr<XCIBOutline> openOutline(const std::string& version = "12.5") {
        outline = open(version)->editorGroup()->outline();
        return outline;
    }

    static std::vector<std::string> identifiers(const std::vector<std::shared_ptr<XCIBOutlineRow>>& rows) {
        std::vector<std::string> out;
        // A row without an identifier still takes its place as "-", so positions in the result
        // match positions in rows.
        for (const auto& row : rows) out.push_back(row->identifier().value_or("-"));
        return out;
    }

    // The listed row that stands for the fixture's row of that name.
    std::shared_ptr<XCIBOutlineRow> listed(const std::string& name) {
        const Element wanted = release->row(name)->handle();
        for (const auto& row : outline->rows()) {
            // The identity lambda hands out the element behind the row, because wrappers and
            // fixture nodes can only be matched by the element they stand for.
            if (plat::ax::AXUIElement::equal(row->safely([](const Element& e) { return e; }), wanted))
                return row;
        }
        return nullptr;
    }

    // Null until openOutline has run; listed dereferences it without a check.
    std::shared_ptr<XCIBOutline> outline;
};

TEST_F(OutlineTest, ExpandingOpensTheCollapsedTopLevelRowsLastFirst) {
    openOutline();
    auto rows = outline->rows();
    EXPECT_EQ(identifiers(rows), (std::vector<std::string>{"BYZ-38-t0r-scene", "Dtl-sc-001-scene"}));
    EXPECT_FALSE(rows[0]->isDisclosing());

    outline->expandRows();
    // Opening a row inserts its children below it, so starting from the last row leaves the
    // positions of the rows still to be opened unchanged. The final 1 in each line is the written
    // disclosure value.
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"disclose Detail Scene 1", "disclose View Controller Scene 1"}));
    EXPECT_EQ(logged("Expand rows"), 1u);
    EXPECT_EQ(release->outline()->get("AXFocused"), plat::Value(1));
    // Nested rows stay as they were.
    EXPECT_EQ(identifiers(outline->rows()),
              (std::vector<std::string>{"BYZ-38-t0r-scene", "BYZ-38-t0r", "dkx-z0-nzr", "Dtl-sc-001-scene",
                                        "Dtl-vc-001"}));

    // Only rows at level 0 are opened.
    release->journal->lines.clear();
    // Only the first scene is closed again. Detail Scene is still open, yet it is expected in the
    // journal too: expandRows writes to top-level rows without skipping open ones.
    release->row("View Controller Scene")->set("AXDisclosing", false);
    // The level is now the string "0", not a number, and such a row is not taken for a top-level
    // one.
    release->row("View Controller")->set("AXDisclosureLevel", plat::Value("0"));
    outline->expandRows();
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"disclose Detail Scene 1", "disclose View Controller Scene 1"}));
}

TEST_F(OutlineTest, AnOutlineWithoutRowsHasNoItemsToExpandAndLogsNothing) {
    openOutline();
    // An empty list and a missing attribute differ for rows(), which returns nothing for the first
    // and throws for the second. expandRows throws noItems for both.
    release->outline()->set("AXRows", plat::Array{});
    EXPECT_TRUE(outline->rows().empty());
    expectError([&] { outline->expandRows(); }, AXElementError::noItems());
    release->outline()->remove("AXRows");
    expectError([&] { outline->expandRows(); }, AXElementError::noItems());
    expectError([&] { outline->rows(); }, AXElementError::noItems());
    EXPECT_EQ(logged("Expand rows"), 0u);
    EXPECT_TRUE(journal().empty());
}

TEST_F(OutlineTest, ASelectionIsSetWholeOrNotAtAll) {
    openOutline();
    outline->expandRows();
    release->journal->lines.clear();
    auto rows = outline->rows();
    // After expansion the list is scene, controller, dkx-z0-nzr, second scene, so indexes 1 and 3
    // pick rows of different levels.
    outline->selectRows({rows[1], rows[3]});
    EXPECT_EQ(identifiers(outline->selectedRows()),
              (std::vector<std::string>{"BYZ-38-t0r", "Dtl-sc-001-scene"}));

    // A top-level row has no parent row: that row cannot be had.
    auto unfetchable = rows[0]->disclosedBy();
    expectError(
        [&] {
            // The first row could be selected by itself, but the second fails to resolve. The
            // error comes before anything is written, so the earlier selection stays and the
            // journal gains no line.
            outline->selectRows({rows[2], unfetchable});
        },
        AXElementError::notFound("row disclosedBy"));
    EXPECT_EQ(identifiers(outline->selectedRows()),
              (std::vector<std::string>{"BYZ-38-t0r", "Dtl-sc-001-scene"}));

    // An empty list is a real write that clears the selection; it leaves the line "select " with
    // no names after it.
    outline->selectRows(std::vector<std::shared_ptr<XCIBOutlineRow>>{});
    EXPECT_TRUE(outline->selectedRows().empty());
    EXPECT_EQ(journal(), (std::vector<std::string>{"select View Controller, Detail Scene", "select "}));
}

TEST_F(OutlineTest, RowsGiveTheirTextFieldLabelParentAndLevel) {
    openOutline("9.4.1");
    outline->expandRows();
    auto controller = outline->rows()[1];
    EXPECT_EQ(controller->disclosureLevel(), 1);
    EXPECT_EQ(controller->textField()->value(), "View Controller");  // inside the row's cell group
    EXPECT_EQ(controller->staticText()->value(), "View Controller");
    EXPECT_EQ(controller->disclosedBy()->identifier(), "BYZ-38-t0r-scene");
    EXPECT_EQ(identifiers(controller->disclosedRows()), std::vector<std::string>{"8bC-Xf-vdC"});
    controller->setDisclosing(true);
    EXPECT_EQ(journal().back(), "disclose View Controller 1");
    EXPECT_TRUE(controller->isDisclosing());

    auto scene = outline->rows()[0];
    expectError([&] { scene->staticText()->role(); }, AXElementError::notFound("row staticText"));
    // The disclosure state may be stored as a boolean or as a number: 1 reads as open and 0 as
    // closed. The same wrapper sees both changes, so the state is not remembered.
    release->row("View Controller Scene")->set("AXDisclosing", 1);
    EXPECT_TRUE(scene->isDisclosing());
    release->row("View Controller Scene")->set("AXDisclosing", plat::Value(0));
    EXPECT_FALSE(scene->isDisclosing());
    release->row("View Controller Scene")->remove("AXDisclosureLevel");
    EXPECT_EQ(scene->disclosureLevel(), 0);

    // A first group without a text field ends the search, even before a text field.
    auto view = release->row("View");
    // The empty group goes in front of the one that holds the text field, so the search stops in
    // it.
    view->insertChild(0, plat::ax::Node::make("AXGroup"));
    auto rows = outline->rows();
    auto viewRow =
        *std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r->disclosureLevel() == 2; });
    expectError([&] { viewRow->textField()->role(); }, AXElementError::notFound("row group children"));
    // This row gave "8bC-Xf-vdC" before the group was inserted. The identifier is lost along with
    // the text field, but as an empty optional instead of an error.
    EXPECT_EQ(viewRow->identifier(), std::nullopt);
    auto responder = listed("First Responder");
    // With no group left the error names the text field itself, not the group's children as above.
    release->row("First Responder")->find("AXGroup")->removeFromParent();
    expectError([&] { responder->textField()->role(); }, AXElementError::notFound("row textField"));

    auto field = scene->textField();
    // This drops the last owner of that row wrapper; the vector in rows came from a later call and
    // holds other wrappers. The field does not keep its row alive.
    scene.reset();
    expectError([&] { field->role(); }, AXElementError::parentGone("row textField"));
}

}  // namespace
}  // namespace marionet_test
