// The shared colour panel tells every listener of a colour change, whoever changed it, before it
// sends its action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "ui/ColorPanel.h"

namespace color_panel_test {

TEST(ColorPanel, EveryColourChangeIsPostedWithThePanelBeforeTheAction) {
    auto panel = plat::ColorPanel::shared();
    std::vector<std::string> order;
    // The callback captures `panel` and `order` by reference and the notification centre is
    // shared, so the token has to be removed before these locals go.
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kColorPanelColorDidChangeNotification, nullptr, nullptr, [&](const plat::Notification& n) {
            auto sender = std::dynamic_pointer_cast<plat::ColorPanel>(n.object);
            // Reading the colour back inside the callback proves it is already stored when the
            // notification goes out. `std::to_string` prints six decimals, so 0.5 is recorded as
            // "posted 0.500000".
            order.push_back(sender == panel ? "posted " + std::to_string(sender->color().blueComponent())
                                            : "posted by another");
        });
    panel->setAction([&](const plat::ObjectPtr&) { order.push_back("action"); });
    // `setColor` should add only a posting, while `performChooseColor` adds a posting and then
    // "action", which gives three entries in all.
    panel->setColor(plat::Color::rgb(0, 0, 0.5));
    panel->performChooseColor(plat::Color::rgb(0, 0, 1));
    plat::NotificationCenter::defaultCenter().removeObserver(token);
    // The panel is shared as well, so an action left on it would keep a reference to the dead
    // `order`.
    panel->setAction({});
    EXPECT_EQ(order, (std::vector<std::string>{"posted 0.500000", "posted 1.000000", "action"}));
    EXPECT_TRUE(plat::ColorPanel::sharedExists());
}

}  // namespace color_panel_test
