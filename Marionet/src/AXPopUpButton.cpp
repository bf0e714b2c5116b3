/*
 * Chooses pop-up menu items, by name or the last one, and reads and sets slider values.
 */
#include "Marionet/AXPopUpButton.h"

#include "Marionet/XCMenu.h"
#include "Queries.h"

namespace Marionet {

namespace {
constexpr double kMenuWait = 2.0;
constexpr double kValueWait = 1.0;
}  // namespace

void AXPopUpButton::chooseMenuItem(const std::string& named) {
    // An item already chosen opens no menu. Otherwise the menu has to appear before its item can
    // be pressed, and the last wait lets the new value show.
    if (value() == named) return;
    press();
    auto m = menu();
    m->waitToAppear(kMenuWait);
    m->menuItem(MenuName(named))->press();
    detail::waitUntil(*this, kValueWait, [&] { return value() == named; });
}

void AXPopUpButton::chooseLastMenuItem() {
    press();
    auto m = menu();
    m->waitToAppear(kMenuWait);
    m->selectLastMenuItem();
}

void AXSlider::set(double progress) {
    safely([progress](const Element& e) { e->setAttribute("AXValue", progress); });
}

double AXSlider::progress() {
    return safely(
        [](const Element& e) { return detail::optionalNumber(e->attribute("AXValue")).value_or(0.0); });
}

}  // namespace Marionet
