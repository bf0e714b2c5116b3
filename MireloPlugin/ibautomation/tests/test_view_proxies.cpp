// View proxies: equal by identifier, and the selection of the document outline as proxies.
#include <unordered_set>

#include "IBAutomationTest.h"
#include "ibautomation/AXIBViewProxy.h"

namespace ibautomation_test {
namespace {

using mirelo::AXIBService;
using mirelo::AXIBViewProxy;

// Keeps the order of the views. Every view has to be an AXIBViewProxy, since the result of the
// cast is used directly.
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<mirelo::ORVIBView>>& views) {
    std::vector<std::string> ids;
    for (const auto& v : views) ids.push_back(std::dynamic_pointer_cast<AXIBViewProxy>(v)->id());
    return ids;
}

TEST(ViewProxyTest, ProxiesOfOneIdentifierAreEqualAndASetKeepsOne) {
    auto a = std::make_shared<AXIBViewProxy>("8bC-Xf-vdC");
    auto b = std::make_shared<AXIBViewProxy>("8bC-Xf-vdC");
    auto c = std::make_shared<AXIBViewProxy>("Lbl-tt-01a");
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(*c));
    // Hash and Equal go by identifier. With the standard ones for shared pointers, which go by
    // address, a and b would both stay and the size would be 3.
    std::unordered_set<std::shared_ptr<AXIBViewProxy>, AXIBViewProxy::Hash, AXIBViewProxy::Equal> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
    // A found identifier makes the proxy equal to the found view's.
    c->setId("8bC-Xf-vdC");
    // The set above still holds c under its earlier identifier, so it is not searched again after
    // the change.
    EXPECT_TRUE(c->isEqual(*a));
}

class SelectedViewsTest : public IBAutomationTest {
protected:
    // Picks the toggles out of the journal in their order, so a test can tell opening and closing
    // again from the reverse, and an empty result means the outline was left alone.
    std::vector<std::string> outlineToggles() const {
        std::vector<std::string> out;
        for (const auto& line : journal())
            if (line == "show outline" || line == "hide outline") out.push_back(line);
        return out;
    }
};

TEST_F(SelectedViewsTest, AnOpenOutlineIsReadInRowOrderAndLeftOpen) {
    auto window = open("10.3", {.outlineShown = true});
    // A disclosed row shows its children, so the scene is opened before the selection is made.
    release->row("View Controller Scene")->handle()->setAttribute("AXDisclosing", plat::Value(true));
    select({"View Controller", "View Controller Scene"});
    auto t = AXIBService::service(std::nullopt, window, delegate, false);
    EXPECT_EQ(idsOf(t->selectedViews()), (std::vector<std::string>{"BYZ-38-t0r", "BYZ-38-t0r-scene"}));
    // An outline that is already open must not be toggled: closing it afterwards would change what
    // the user had on screen.
    EXPECT_TRUE(outlineToggles().empty());
    EXPECT_TRUE(release->outlineShown());
}

TEST_F(SelectedViewsTest, AClosedOutlineIsOpenedForTheReadingAndClosedAgain) {
    auto window = open("12.5", {.outlineShown = true});
    // The selection is made while the outline is still shown, and only then is it closed, so the
    // service has to open it to read the row.
    select({"Detail Scene"});
    // Sets the state directly, which leaves nothing in the journal; the two toggles found below
    // are the service's own.
    release->setOutlineShown(false);
    auto t = AXIBService::service(std::nullopt, window, delegate, false);
    EXPECT_EQ(idsOf(t->selectedViews()), (std::vector<std::string>{"Dtl-sc-001-scene"}));
    EXPECT_EQ(outlineToggles(), (std::vector<std::string>{"show outline", "hide outline"}));
    EXPECT_FALSE(release->outlineShown());
}

TEST_F(SelectedViewsTest, AnUnreadableSelectionGivesNoViewsAndStillClosesTheOutlineItOpened) {
    auto window = open("12.5", {.outlineShown = false});
    // The toggle shows an outline whose selection cannot be read.
    release->outlineToggle->addAction("AXPress", [this](plat::ax::Node&) {
        // Read before the change, so one action serves both presses: the first shows the outline,
        // the second hides it.
        const bool show = !release->outlineShown();
        release->journal->add(show ? "show outline" : "hide outline");
        release->setOutlineShown(show);
        // Put in place as the outline appears, so opening succeeds and only the reading of the
        // selected rows fails.
        if (show) release->outline()->inject(plat::ax::Call::copyAttribute, "AXSelectedRows", plat::ax::AXError::failure, -1);
    });
    auto t = AXIBService::service(std::nullopt, window, delegate, false);
    // A failed reading comes back as an empty list and not as an exception, and the outline is
    // closed on this path too.
    EXPECT_TRUE(t->selectedViews().empty());
    EXPECT_EQ(outlineToggles(), (std::vector<std::string>{"show outline", "hide outline"}));
}

}  // namespace
}  // namespace ibautomation_test
