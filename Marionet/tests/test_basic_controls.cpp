/*
 * Drives text fields, text areas and buttons on a simulated desktop and checks the attribute
 * values left behind as well as the accessibility calls that led there. The wrappers find their
 * elements through a finder, while the tests reach the same elements directly through `ui` to
 * count calls, inject errors or change attributes. Retries sleep on a substitute clock, so waits
 * are asserted from its record and from the log.
 */
#include "MarionetTest.h"

namespace marionet_test {
namespace {

class BasicControlsTest : public MarionetTest {
protected:
    std::shared_ptr<AXTextField> field() {
        return std::make_shared<AXTextField>(finder("AXTextField", "AXIdentifier", "name-field"));
    }
    // Swaps the window's name field for one with the given focus behaviour. The identifier stays
    // "name-field", so `field()` finds the replacement; `ui.textField` must be reassigned too, or
    // the call counts would come from the removed element.
    void useField(orvtest::desktop::Focus focus) {
        ui.textField->removeFromParent();
        ui.textField =
            orvtest::desktop::textField(ui.window, "name-field", "Name", "", {220, 180, 300, 22}, focus);
    }
};

TEST_F(BasicControlsTest, SetValueWithoutFocusingLeavesFocusAlone) {
    auto f = field();
    f->setValue("Inter", true);

    EXPECT_EQ(ui.textField->calls(Call::copyAttribute, "AXRole"), 1u);
    EXPECT_EQ(ui.textField->calls(Call::copyAttribute, "AXFocused"), 0u);
    EXPECT_EQ(ui.textField->calls(Call::setAttribute, "AXFocused"), 0u);
    EXPECT_EQ(ui.textField->calls(Call::setAttribute, "AXValue"), 1u);
    EXPECT_EQ(ui.textField->calls(Call::performAction, "AXConfirm"), 1u);
    EXPECT_EQ(ui.textField->get("AXValue"), plat::Value("Inter"));
    // Writing the value and confirming it run as two separate retry loops. Both succeed at the
    // first attempt, hence two lines at 0.0 and no sleeps.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Loop ended after 0.0", "Loop ended after 0.0"}));
    EXPECT_TRUE(clock->sleeps().empty());
}

TEST_F(BasicControlsTest, FocusReadBackAsTheIntegerOneCountsAsFocused) {
    useField(orvtest::desktop::Focus::integer);
    field()->setValue("12", false);
    // This field answers 1 instead of true. The empty sleep record shows that the first read was
    // accepted as focused.
    EXPECT_EQ(ui.textField->get("AXFocused"), plat::Value(1));
    EXPECT_EQ(ui.textField->get("AXValue"), plat::Value("12"));
    EXPECT_EQ(ui.textField->calls(Call::setAttribute, "AXFocused"), 1u);
    EXPECT_TRUE(clock->sleeps().empty());
}

TEST_F(BasicControlsTest, AFieldThatNeverReportsFocusIsNeverWritten) {
    useField(orvtest::desktop::Focus::never);
    try {
        field()->setValue("12", false);
        ADD_FAILURE() << "no time-out";
    } catch (const AXElementError& e) {
        EXPECT_EQ(e, AXElementError::timeout());
    }
    EXPECT_EQ(ui.textField->calls(Call::setAttribute, "AXFocused"), 4u);
    // Four attempts, each followed by a 0.15 wait, make 0.6 in all before the time-out. The value
    // is written after focus is confirmed, so neither AXValue nor AXConfirm is reached.
    EXPECT_EQ(sleepsOf(0.15), 4u);
    EXPECT_EQ(ui.textField->calls(Call::setAttribute, "AXValue"), 0u);
    EXPECT_EQ(ui.textField->calls(Call::performAction, "AXConfirm"), 0u);
    EXPECT_EQ(ui.textField->get("AXValue"), plat::Value(""));
}

TEST_F(BasicControlsTest, ConfirmIsRetriedUntilItGoesThrough) {
    ui.textField->inject(Call::performAction, "AXConfirm", AXError::actionUnsupported, 2);
    field()->setValue("Bold", true);
    EXPECT_EQ(ui.textField->calls(Call::performAction, "AXConfirm"), 3u);
    EXPECT_EQ(logged("Caught error in loop: kAXErrorActionUnsupported"), 2u);
    // Two injected failures cost two waits of 0.15, so the confirm loop ends at 0.3 on its third
    // call.
    EXPECT_EQ(logged("Loop ended after 0.3"), 1u);
}

TEST_F(BasicControlsTest, SelectAllSelectsTheWholeTextOrNothingWithoutACount) {
    auto area = std::make_shared<AXTextArea>(finder("AXTextArea", "AXValue", "Hello, world"));
    area->selectAll();
    // "Hello, world" has 12 characters, and the range is a start and a length.
    EXPECT_EQ(plat::ax::rangeValue(ui.textArea->get("AXSelectedTextRange")), (plat::ax::Range{0, 12}));
    EXPECT_EQ(ui.textArea->get("AXFocused"), plat::Value(true));

    ui.textArea->set("AXNumberOfCharacters", plat::Value());
    ui.textArea->set("AXSelectedTextRange", plat::ax::value(plat::ax::Range{0, 0}));
    // Clears the counts of the first `selectAll()`, which set both attributes, so the zero below
    // belongs to the second call alone.
    desktop->resetCalls();
    area->selectAll();
    EXPECT_EQ(desktop->calls(Call::setAttribute, "AXFocused"), 1u);
    EXPECT_EQ(desktop->calls(Call::setAttribute, "AXSelectedTextRange"), 0u);
    EXPECT_EQ(plat::ax::rangeValue(ui.textArea->get("AXSelectedTextRange")), (plat::ax::Range{0, 0}));
}

TEST_F(BasicControlsTest, ButtonsAndFieldsReadTheirOwnAttributes) {
    auto ok = std::make_shared<AXButton>(finder("AXButton", "AXDescription", "OK"));
    ok->press();
    EXPECT_EQ(ui.okButton->calls(Call::performAction, "AXPress"), 1u);
    ui.okButton->set("AXTitle", "Not the title");
    EXPECT_EQ(ok->title(), "OK");  // a button's title is its AXDescription

    auto f = field();
    EXPECT_EQ(f->title(), "Name");
    EXPECT_EQ(f->identifier(), "name-field");
    EXPECT_TRUE(f->isEditable());
    ui.textField->set("AXTitle", 42);
    // A title of the wrong type reads as empty, whereas the closed window below makes `title()`
    // throw.
    EXPECT_EQ(f->title(), "");
    ui.textField->set("AXIdentifier", plat::Value());
    EXPECT_EQ(f->identifier(), std::nullopt);

    ui.window->removeFromParent();  // the window closes: no identifier, and no error
    EXPECT_EQ(f->identifier(), std::nullopt);
    EXPECT_THROW(f->title(), AXElementError);
}

}  // namespace
}  // namespace marionet_test
