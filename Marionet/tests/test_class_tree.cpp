/*
 * Checks that objects wrapping accessibility elements look their element up lazily, repair it when
 * it goes stale and report a failed lookup with the right error. Getters that count their own
 * runs, and the desktop's request counts, show when a lookup happens and not only what it returns.
 * The same fixture elements serve several wrappers, so differences come from the wrapper and not
 * from the element. The last test needs no desktop: it covers how attribute values of the wrong
 * type are converted.
 */
#include <functional>
#include <typeinfo>

#include "MarionetTest.h"
#include "Queries.h"

namespace marionet_test {
namespace {

class ClassTreeTest : public MarionetTest {};

// Every class made with a getter waits for its first operation before it asks anything.
TEST_F(ClassTreeTest, AnObjectBuiltWithAGetterMakesNoCallBeforeItsFirstOperation) {
    using Make = std::function<std::shared_ptr<SafeAXElement>(Getter)>;
    // The XCMenu and XCMenuItem constructors take a parent besides the getter, so these two
    // objects exist before the table and its lambdas share ownership of them.
    auto parent = std::make_shared<XCApplication>(finder("AXButton", "AXDescription", "OK"));
    auto menu = std::make_shared<XCMenu>(parent, finder("AXButton", "AXDescription", "OK"));
    // Each row pairs the text className() must return with a factory for that class. The loop
    // below knows only these rows, so a new class built with a getter is covered once it has a row
    // here.
    const std::vector<std::pair<const char*, Make>> classes = {
        {"SafeAXElement", [](Getter g) { return std::make_shared<SafeAXElement>(g); }},
        {"AXInterfaceElement", [](Getter g) { return std::make_shared<AXInterfaceElement>(g); }},
        {"AXButton", [](Getter g) { return std::make_shared<AXButton>(g); }},
        {"AXTextField", [](Getter g) { return std::make_shared<AXTextField>(g); }},
        {"AXStaticText", [](Getter g) { return std::make_shared<AXStaticText>(g); }},
        {"AXTextArea", [](Getter g) { return std::make_shared<AXTextArea>(g); }},
        {"AXPopUpButton", [](Getter g) { return std::make_shared<AXPopUpButton>(g); }},
        {"AXSlider", [](Getter g) { return std::make_shared<AXSlider>(g); }},
        {"AXRadioButton", [](Getter g) { return std::make_shared<AXRadioButton>(g); }},
        {"AXMenuButton", [](Getter g) { return std::make_shared<AXMenuButton>(g); }},
        {"AXPopover", [](Getter g) { return std::make_shared<AXPopover>(g); }},
        {"AXRadioGroup", [](Getter g) { return std::make_shared<AXRadioGroup>(g); }},
        {"XCToolbarRadioGroup", [](Getter g) { return std::make_shared<XCToolbarRadioGroup>(g); }},
        {"XCInspectorRadioGroup", [](Getter g) { return std::make_shared<XCInspectorRadioGroup>(g); }},
        {"XCInspectorGroup", [](Getter g) { return std::make_shared<XCInspectorGroup>(g); }},
        {"XCInspector", [](Getter g) { return std::make_shared<XCInspector>(g); }},
        {"AXScrollArea", [](Getter g) { return std::make_shared<AXScrollArea>(g); }},
        {"XCIBCanvasView", [](Getter g) { return std::make_shared<XCIBCanvasView>(g); }},
        {"XCEditorGroup", [](Getter g) { return std::make_shared<XCEditorGroup>(g); }},
        {"XCTabBar", [](Getter g) { return std::make_shared<XCTabBar>(g); }},
        {"XCMenu", [parent](Getter g) { return std::make_shared<XCMenu>(parent, g); }},
        {"XCMenuItem", [menu](Getter g) { return std::make_shared<XCMenuItem>(menu, g); }},
        {"XCApplication", [](Getter g) { return std::make_shared<XCApplication>(g); }},
        {"XCToolbar", [](Getter g) { return std::make_shared<XCToolbar>(g); }},
        {"XCToolbarViewGroup", [](Getter g) { return std::make_shared<XCToolbarViewGroup>(g); }},
        {"XCIBOutline", [](Getter g) { return std::make_shared<XCIBOutline>(g); }},
        {"XCIBOutlineRow", [](Getter g) { return std::make_shared<XCIBOutlineRow>(g); }},
        {"AXSafariTabGroup", [](Getter g) { return std::make_shared<AXSafariTabGroup>(g); }},
        {"AXChromeTabContent", [](Getter g) { return std::make_shared<AXChromeTabContent>(g); }},
    };
    for (const auto& [name, make] : classes) {
        SCOPED_TRACE(name);
        // Declared before the object, because the getter holds this counter's address and must not
        // outlive it. A new counter per row keeps the expected counts at 0 and then 1.
        std::atomic<int> getterCalls{0};
        // The role() call that ends the previous row makes requests, so the count has to start
        // again before the next object is built.
        desktop->resetCalls();
        auto object = make(finder("AXButton", "AXDescription", "OK", &getterCalls));
        EXPECT_EQ(object->className(), name);
        // Reading className() and element() must not start a lookup either, which is why both come
        // before the two zero checks.
        EXPECT_FALSE(object->element());
        EXPECT_EQ(getterCalls, 0);
        EXPECT_EQ(desktop->calls(), 0u);
        // The first real operation runs the getter, once. Every class is given the same OK button,
        // so the role is "AXButton" even for a menu or a toolbar: it is read from the element, not
        // derived from the class.
        EXPECT_EQ(object->role(), "AXButton");
        EXPECT_EQ(getterCalls, 1);
    }
}

template <class W>
void expectWindowClass(const Element& element, const char* name) {
    SCOPED_TRACE(name);
    auto w = AXWindow::create<W>(element);
    // Dereferencing gives the dynamic type, so an object of a base or derived window class would
    // fail here.
    EXPECT_EQ(typeid(*w), typeid(W));
    EXPECT_EQ(w->className(), name);
    EXPECT_EQ(w->element(), element);
    // The fatal form stops this helper before the next line would use a null app; the caller goes
    // on with its next class.
    ASSERT_TRUE(w->app());
    EXPECT_EQ(w->app()->role(), "AXApplication");
}

TEST_F(ClassTreeTest, WindowClassesAreBuiltFromAWindowElement) {
    // One handle serves all the classes: the template argument picks the class, not anything about
    // the window.
    const Element element = ui.window->handle();
    expectWindowClass<AXWindow>(element, "AXWindow");
    expectWindowClass<XCIDEWindow>(element, "XCIDEWindow");
    expectWindowClass<AXColorPanel>(element, "AXColorPanel");
    expectWindowClass<AXTabbedBrowserWindow>(element, "AXTabbedBrowserWindow");
    expectWindowClass<AXSafariWindow>(element, "AXSafariWindow");
    expectWindowClass<AXChromeWindow>(element, "AXChromeWindow");
    expectWindowClass<AXSimulatorWindow>(element, "AXSimulatorWindow");
    expectWindowClass<AXSimulatorXC9Window>(element, "AXSimulatorXC9Window");
    // This class is built through its constructor, with the application object passed in, instead
    // of through create().
    auto android = std::make_shared<AXAndroidEmulatorWindow>(
        std::make_shared<XCApplication>([app = ui.app.element] { return app->handle(); }), element, nullptr);
    EXPECT_EQ(android->role(), "AXWindow");
    EXPECT_THROW(AXWindow::create<AXWindow>(nullptr), AXException);
}

TEST_F(ClassTreeTest, SafeElementQueueKeepsItsLabel) {
    // Each object has a serial queue of its own, under the one label, and its getter runs there.
    struct Probe : SafeAXElement {
        using SafeAXElement::SafeAXElement;
        std::shared_ptr<plat::DispatchQueue> own() const { return queue(); }
    };
    // The getter of a captures both pointers by reference and uses them. That works because it
    // first runs at role() below, when both are set.
    std::shared_ptr<Probe> a, b;
    // Both flags start at the opposite of the expected result, so a getter that never ran would
    // fail both checks.
    bool onOwnQueue = false, onOtherQueue = true;
    a = std::make_shared<Probe>([&]() -> Element {
        onOwnQueue = a->own()->isCurrent();
        onOtherQueue = b->own()->isCurrent();
        return ui.okButton->handle();
    });
    b = std::make_shared<Probe>([]() -> Element { return nullptr; });
    EXPECT_EQ(a->own()->label(), "SafeAXElement.queue");
    EXPECT_EQ(b->own()->label(), "SafeAXElement.queue");
    EXPECT_NE(a->own().get(), b->own().get());
    EXPECT_EQ(a->role(), "AXButton");
    EXPECT_TRUE(onOwnQueue);
    EXPECT_FALSE(onOtherQueue);
}

TEST_F(ClassTreeTest, AMenuBuiltOnAParentFindsItsFirstMenuChild) {
    auto ok = std::make_shared<AXButton>(finder("AXButton", "AXDescription", "OK"));
    auto menu = std::make_shared<XCMenu>(ok);
    EXPECT_EQ(menu->parent(), ok);
    try {
        menu->role();
        ADD_FAILURE() << "a button without a menu answered";
    } catch (const AXElementError& e) {
        EXPECT_EQ(e, AXElementError::notFound("menu for " + ok->description()));
        // rfind with position 0 tests for a prefix; the address after "0x" differs from run to
        // run.
        EXPECT_EQ(e.text().rfind("menu for <AXButton: 0x", 0), 0u);
    }
    // The same menu object is asked again: the earlier failure is not remembered, so a menu added
    // later is found.
    ui.okButton->addChild("AXMenu");
    EXPECT_EQ(menu->role(), "AXMenu");
}

TEST_F(ClassTreeTest, AGetterThatFindsNothingIsAnInvalidElementNotACrash) {
    auto nothing = std::make_shared<AXButton>([]() -> Element { return nullptr; });
    try {
        nothing->press();
        ADD_FAILURE() << "pressed nothing";
    } catch (const AXException& e) {
        // The null handle from the getter surfaces as an error code the caller can catch.
        EXPECT_EQ(e.code(), AXError::invalidUIElement);
    }
    EXPECT_FALSE(nothing->element());
}

// ---------------------------------------------------------------------------------------------
// The query shapes.

TEST_F(ClassTreeTest, AChildOfAStaleParentIsRepairedFromTheParentDown) {
    std::atomic<int> parentLookups{0}, childLookups{0};
    auto group =
        std::make_shared<AXInterfaceElement>(finder("AXGroup", "AXDescription", "Details", &parentLookups));
    // The search receives the parent's current element. An absent list and an empty one end in the
    // same notFound error, so front() is reached only with a label present.
    auto search = detail::childGetter(group, "group label", [](const Element& e) -> Element {
        auto labels = e->children("AXStaticText");
        if (!labels || labels->empty()) throw AXElementError::notFound("group label");
        return labels->front();
    });
    // Wraps the search only to count how often the label's own getter runs.
    auto label = std::make_shared<AXStaticText>([&] {
        ++childLookups;
        return search();
    });
    EXPECT_EQ(label->role(), "AXStaticText");

    ui.group = ui.group->rebuild();  // both the group and its label go stale
    EXPECT_EQ(label->role(), "AXStaticText");
    // One lookup each for the first role() and one each after the rebuild: the stale label runs
    // its getter, which finds the group stale and has that fetched again first.
    EXPECT_EQ(parentLookups, 2);
    EXPECT_EQ(childLookups, 2);
    // The repair happens at once, without a retry delay on the manual clock.
    EXPECT_TRUE(clock->sleeps().empty());

    ui.group->find("AXStaticText")->removeFromParent();
    try {
        label->role();
        ADD_FAILURE() << "a missing label answered";
    } catch (const AXElementError& e) {
        EXPECT_EQ(e, AXElementError::notFound("group label"));
    }

    // This drops the last owner, since the label's getter does not keep the group alive. The error
    // therefore changes from notFound to parentGone.
    group.reset();  // the parent object is gone
    try {
        label->role();
        ADD_FAILURE() << "a label without its group answered";
    } catch (const AXElementError& e) {
        EXPECT_EQ(e, AXElementError::parentGone("group label"));
    }
}

TEST_F(ClassTreeTest, ACachedDirectQueryAsksOnce) {
    struct PidReader : AXInterfaceElement {
        using AXInterfaceElement::AXInterfaceElement;
        pid_t pid() {
            // The lambda runs only while _pid holds no answer, so two reads make the single pid
            // request counted below.
            return detail::cachedQuery(*this, mutex(), _pid, [](const Element& e) { return e->pid(); });
        }
    };
    PidReader reader(finder("AXButton", "AXDescription", "OK"));
    EXPECT_EQ(reader.pid(), orvtest::desktop::BasicWindowFixture::kPid);
    EXPECT_EQ(reader.pid(), orvtest::desktop::BasicWindowFixture::kPid);
    EXPECT_EQ(desktop->calls(Call::pid), 1u);
}

TEST(Conversions, AbsentOrOtherTypesGiveTheFallback) {
    using namespace detail;
    const plat::Value nothing, number(3), text("x"), yes(true);
    // Qualified because the local variable text hides the function of that name.
    EXPECT_EQ(detail::text(number), "");
    EXPECT_EQ(detail::text(text), "x");
    EXPECT_FALSE(boolean(number));
    EXPECT_TRUE(boolean(yes));
    // Types are not converted into each other: a true boolean gives the fallback 0, not 1. Only
    // isTrueOrOne, below, accepts both true and the number 1.
    EXPECT_EQ(integer(yes), 0);
    EXPECT_EQ(integer(number), 3);
    EXPECT_EQ(optionalText(nothing), std::nullopt);
    EXPECT_EQ(optionalNumber(text), std::nullopt);
    EXPECT_EQ(optionalNumber(plat::Value(0.5)), 0.5);
    EXPECT_FALSE(optionalElement(text));
    // The array holds a string where an element is needed, so the result is empty, not an empty
    // list.
    EXPECT_FALSE(optionalElements(plat::Value(plat::Array{text})));
    EXPECT_TRUE(isTrueOrOne(yes));
    EXPECT_TRUE(isTrueOrOne(plat::Value(1)));
    EXPECT_FALSE(isTrueOrOne(plat::Value(2)));
    EXPECT_FALSE(isTrueOrOne(text));
    // The required forms have no fallback: a wrong type or an absent value throws.
    EXPECT_THROW(requiredBoolean(number), AXException);
    EXPECT_THROW(requiredRect(nothing), AXException);
    EXPECT_EQ(requiredRect(plat::ax::value(plat::Rect(1, 2, 3, 4))), plat::Rect(1, 2, 3, 4));
}

}  // namespace
}  // namespace marionet_test
