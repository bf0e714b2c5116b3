// Keys typed into a window: text fields take characters, Tab walks the key views, Return and
// Escape reach the window's buttons.
#include <gtest/gtest.h>

#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Window.h"

using namespace plat;

namespace {

// Hands the key straight to the window, without going through the application's own `sendEvent`.
// Typed text travels in `chars`, with code 0 for plain characters.
void press(const WindowPtr& w, int code, const std::string& chars) {
    w->sendEvent(Event::key(EventType::KeyDown, code, chars, w));
}

}  // namespace

TEST(KeyViewLoopTest, TypingTabReturnAndEscape) {
    auto window = std::make_shared<Window>(Rect(0, 0, 300, 200));
    auto email = std::make_shared<TextField>(Rect(10, 150, 200, 22));
    // The hidden field and the label are added between the two usable fields, so one Tab from
    // `email` has to pass over both to reach `password`.
    auto hidden = std::make_shared<TextField>(Rect(10, 120, 200, 22));
    hidden->setHidden(true);
    auto label = TextField::label("Password");
    auto password = std::make_shared<SecureTextField>(Rect(10, 90, 200, 22));
    auto signIn = std::make_shared<Button>(Rect(10, 50, 80, 24), "Sign In");
    signIn->setKeyEquivalent("\r");
    auto cancel = std::make_shared<Button>(Rect(100, 50, 80, 24), "Cancel");
    cancel->setKeyEquivalent("\x1b");
    int signIns = 0, cancels = 0;
    signIn->setAction([&](const ObjectPtr&) { ++signIns; });
    cancel->setAction([&](const ObjectPtr&) { ++cancels; });
    for (const ViewPtr& v : std::vector<ViewPtr>{email, hidden, label, password, signIn, cancel})
        window->contentView()->addSubview(v);
    ASSERT_TRUE(window->makeFirstResponder(email));

    press(window, 0, "a");
    // These two bytes are a single UTF-8 character, "é". The Delete that follows must take only
    // the "b" and leave both bytes whole.
    press(window, 0, "\xc3\xa9");
    press(window, 0, "b");
    press(window, KeyCode::Delete, "\x7f");
    EXPECT_EQ(email->stringValue(), "a\xc3\xa9");
    press(window, KeyCode::Tab, "\t");
    EXPECT_EQ(window->firstResponder(), password.get()) << "hidden fields and labels are skipped";
    // A space typed in the password field has to be entered as text, not swallowed or sent to a
    // button.
    press(window, 0, " ");
    press(window, 0, " ");
    EXPECT_EQ(password->stringValue(), "  ");
    EXPECT_EQ(email->stringValue(), "a\xc3\xa9");
    // The password field has no action, so Return falls through to the button whose key equivalent
    // is "\r".
    press(window, KeyCode::Return, "\r");
    EXPECT_EQ(signIns, 1);
    press(window, KeyCode::Escape, "\x1b");
    EXPECT_EQ(cancels, 1);
    // Tab from the last text field returns to `email`, so neither button is a stop in the loop.
    press(window, KeyCode::Tab, "\t");
    EXPECT_EQ(window->firstResponder(), email.get()) << "the loop wraps";

    // A field with an action of its own takes Return itself.
    int fieldActions = 0;
    email->setAction([&](const ObjectPtr&) { ++fieldActions; });
    press(window, KeyCode::Return, "\r");
    EXPECT_EQ(fieldActions, 1);
    // The count stays at 1 because the field used up the Return, which never reached the Sign In
    // button.
    EXPECT_EQ(signIns, 1);
}
