// Events as the platform routes them: a click makes its window key and front, the keys go back
// to the window that had them when an alert, a sheet or a popover ends, a modal window refuses the
// clicks and keys of the others; popovers stay on the visible frame; a field's editing keys; a
// slider follows a drag; a scroll reaches the scroll view around the view under the pointer.
#include <gtest/gtest.h>

#include <thread>

#include "dispatch/Dispatch.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/Popover.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

using namespace plat;

namespace {

void clickAt(const WindowPtr& w, Point at) {
    auto& app = Application::shared();
    app.sendEvent(Event::mouse(EventType::LeftMouseDown, at, w));
    app.sendEvent(Event::mouse(EventType::LeftMouseUp, at, w));
}

void sendKey(const WindowPtr& w, int code, const std::string& chars, std::uint64_t flags = 0) {
    Application::shared().sendEvent(Event::key(EventType::KeyDown, code, chars, w, flags));
}

// A titled window with an editable field filling its content.
struct FieldWindow {
    WindowPtr window;
    std::shared_ptr<TextField> field;
    explicit FieldWindow(Rect frame, bool panel = false) {
        window = panel ? std::make_shared<Panel>(frame) : std::make_shared<Window>(frame);
        field = std::make_shared<TextField>(Rect(10, 10, 200, 22));
        window->contentView()->addSubview(field);
        window->makeFirstResponder(field);
    }
    ~FieldWindow() { window->orderOut(); }
};

}  // namespace

TEST(KeyWindow, AClickMakesTheWindowKeyAndFrontAndTheKeysGoBackWhenAnAlertOrPopoverEnds) {
    auto& app = Application::shared();
    FieldWindow main(Rect(100, 100, 400, 300)), other(Rect(150, 150, 400, 300));
    main.window->makeKeyAndOrderFront();
    other.window->makeKeyAndOrderFront();
    ASSERT_EQ(app.keyWindow(), other.window);

    // A click on the content (not on the field) of the window behind.
    clickAt(main.window, {300, 200});
    EXPECT_EQ(app.keyWindow(), main.window);
    EXPECT_EQ(app.orderedWindows().front(), main.window);
    sendKey(main.window, 0, "a");
    EXPECT_EQ(main.field->stringValue(), "a");

    // The application lost the keys (another application came to the front): a click gives
    // them back.
    app.setKeyWindow(nullptr);
    clickAt(main.window, {300, 200});
    EXPECT_EQ(app.keyWindow(), main.window);

    // A panel that becomes key only when needed: through its field, not through its background.
    FieldWindow picky(Rect(200, 200, 300, 200), true);
    std::static_pointer_cast<Panel>(picky.window)->setBecomesKeyOnlyIfNeeded(true);
    picky.window->orderFront();
    clickAt(picky.window, {250, 150});
    EXPECT_EQ(app.keyWindow(), main.window);
    clickAt(picky.window, {20, 20});
    EXPECT_EQ(app.keyWindow(), picky.window);
    picky.window->orderOut();
    EXPECT_EQ(app.keyWindow(), main.window) << "the keys go back to the window that had them";

    // An application-modal alert has them while it runs, then gives them back.
    auto alert = std::make_shared<Alert>();
    alert->setMessageText("Sure?");
    AlertScript script([](const std::string& failure) { ADD_FAILURE() << failure; });
    script.answer("OK");
    WindowPtr keyDuring;
    auto presenter = ModalPresenter::current();
    struct Watching : ModalPresenter {
        std::shared_ptr<ModalPresenter> inner;
        WindowPtr* seen;
        ModalAnswer present(const PresentedModal& m) override {
            *seen = Application::shared().keyWindow();
            return inner->present(m);
        }
    };
    auto watching = std::make_shared<Watching>();
    watching->inner = presenter;
    watching->seen = &keyDuring;
    ModalPresenter::setCurrent(watching);
    alert->runModal();
    ModalPresenter::setCurrent(presenter);
    EXPECT_EQ(keyDuring, alert->window());
    EXPECT_EQ(app.keyWindow(), main.window);

    // A popover with a text field takes the keys while it shows, its field first.
    auto content = std::make_shared<ViewController>();
    content->setView(std::make_shared<View>(Rect(0, 0, 200, 60)));
    auto tag = std::make_shared<TextField>(Rect(10, 10, 180, 22));
    content->view()->addSubview(tag);
    auto popover = std::make_shared<Popover>();
    popover->setContentViewController(content);
    popover->show(main.field->bounds(), main.field, RectEdge::MaxY);
    EXPECT_EQ(app.keyWindow(), popover->window());
    sendKey(popover->window(), 0, "t");
    EXPECT_EQ(tag->stringValue(), "t");
    popover->close();
    EXPECT_EQ(app.keyWindow(), main.window);
}

TEST(KeyWindow, AModalWindowRefusesClicksAndKeysOfTheOthersUntilItsSessionEnds) {
    auto& app = Application::shared();
    FieldWindow main(Rect(100, 100, 400, 300)), modal(Rect(200, 200, 300, 200));
    main.window->makeKeyAndOrderFront();
    auto session = app.beginModalSessionForWindow(modal.window);
    ASSERT_EQ(app.keyWindow(), modal.window);
    EXPECT_EQ(app.refusingModalWindow(*main.window), modal.window);
    EXPECT_EQ(app.refusingModalWindow(*modal.window), nullptr);

    clickAt(main.window, {20, 20});
    sendKey(main.window, 0, "x");
    EXPECT_EQ(main.field->stringValue(), "");
    EXPECT_EQ(app.keyWindow(), modal.window);
    sendKey(modal.window, 0, "y");
    EXPECT_EQ(modal.field->stringValue(), "y");

    // The modal window closes first, then its session ends: the keys go back once it is over.
    modal.window->orderOut();
    EXPECT_EQ(app.keyWindow(), nullptr);
    app.endModalSession(session);
    EXPECT_EQ(app.keyWindow(), main.window);
    EXPECT_EQ(app.refusingModalWindow(*main.window), nullptr);
    sendKey(main.window, 0, "x");
    EXPECT_EQ(main.field->stringValue(), "x");
}

TEST(KeyWindow, AFieldsEditingKeysWorkAtTheInsertionPointAndOnTheSelection) {
    FieldWindow w(Rect(100, 100, 400, 300));
    const int left = KeyCode::LeftArrow, right = KeyCode::RightArrow, del = KeyCode::Delete,
              forward = KeyCode::ForwardDelete;
    struct Step {
        int code;
        std::string chars;
        std::uint64_t flags;
        std::string text;
    };
    // "é" is two bytes: the keys move and delete whole characters.
    const std::vector<Step> steps{
        {0, "w\xc3\xa9rong", 0, "w\xc3\xa9rong"},
        {del, "\x7f", 0, "w\xc3\xa9ron"},
        {left, "", 0, "w\xc3\xa9ron"},
        {left, "", 0, "w\xc3\xa9ron"},
        {left, "", 0, "w\xc3\xa9ron"},
        {del, "\x7f", 0, "wron"},
        {forward, "", 0, "won"},
        {right, "", 0, "won"},
        {0, "a", 0, "woan"},
        {0, "a", ModifierFlags::Command, "woan"},
        {0, "right", 0, "right"},
        {0, "a", ModifierFlags::Command, "right"},
        {del, "\x7f", 0, ""},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        sendKey(w.window, steps[i].code, steps[i].chars, steps[i].flags);
        EXPECT_EQ(w.field->stringValue(), steps[i].text) << "step " << i;
    }
    w.field->setStringValue("set");
    EXPECT_EQ(w.field->selectedRange().location, 3u) << "set text puts the insertion point at its end";
}

TEST(Popover, PlacedOnThePreferredEdgeThenFlippedOrMovedIntoTheVisibleFrame) {
    // The main screen: 1440 x 900, its visible frame 0..877 high.
    Screen::setScreens({std::make_shared<Screen>(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 877), 1, 1)});
    auto w = std::make_shared<Window>(Rect(0, 0, 1440, 877), WindowStyle::Borderless);
    w->orderFront();
    struct Case {
        const char* what;
        Rect anchor;  // in the window, from its bottom left
        RectEdge edge;
        Rect expected;
    };
    const Size size{200, 76};
    const std::vector<Case> cases{
        {"room above", Rect(600, 400, 50, 20), RectEdge::MaxY, Rect(525, 433, 200, 76)},
        {"no room above: below", Rect(600, 850, 50, 20), RectEdge::MaxY, Rect(525, 761, 200, 76)},
        {"past the right edge: moved left", Rect(1400, 400, 40, 20), RectEdge::MaxY, Rect(1240, 433, 200, 76)},
        {"no room right: left", Rect(1300, 400, 40, 20), RectEdge::MaxX, Rect(1087, 372, 200, 76)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto content = std::make_shared<ViewController>();
        content->setView(std::make_shared<View>(Rect(Point{}, size)));
        auto popover = std::make_shared<Popover>();
        popover->setContentViewController(content);
        popover->show(c.anchor, w->contentView(), c.edge);
        EXPECT_EQ(popover->window()->frame(), c.expected);
        popover->close();
    }
    w->orderOut();
}

TEST(Events, ASliderFollowsADragAndAScrollReachesTheScrollViewAroundTheViewUnderThePointer) {
    auto w = std::make_shared<Window>(Rect(0, 0, 400, 300), WindowStyle::Borderless);
    auto slider = std::make_shared<Slider>(Rect(10, 250, 208, 20));
    slider->setMaxValue(100);
    std::vector<double> sent;
    slider->setAction([&](const ObjectPtr&) { sent.push_back(slider->doubleValue()); });
    w->contentView()->addSubview(slider);
    auto& app = Application::shared();
    // Down at a quarter of the track, dragged past its end (the knob stops there), up outside.
    app.sendEvent(Event::mouse(EventType::LeftMouseDown, {14 + 50, 260}, w));
    app.sendEvent(Event::mouse(EventType::LeftMouseDragged, {14 + 150, 260}, w));
    app.sendEvent(Event::mouse(EventType::LeftMouseDragged, {390, 100}, w));
    app.sendEvent(Event::mouse(EventType::LeftMouseUp, {390, 100}, w));
    EXPECT_EQ(sent, (std::vector<double>{100})) << "not continuous: the action at the release";
    slider->setContinuous(true);
    sent.clear();
    app.sendEvent(Event::mouse(EventType::LeftMouseDown, {14, 260}, w));
    app.sendEvent(Event::mouse(EventType::LeftMouseDragged, {14 + 100, 260}, w));
    app.sendEvent(Event::mouse(EventType::LeftMouseUp, {14 + 100, 260}, w));
    EXPECT_EQ(sent, (std::vector<double>{0, 50, 50}));

    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 200, 200));
    auto document = std::make_shared<View>(Rect(0, 0, 200, 1000));
    document->setFlipped(true);
    auto label = TextField::label("line", Rect(0, 0, 200, 20));
    document->addSubview(label);
    scroll->setDocumentView(document);
    w->contentView()->addSubview(scroll);
    app.sendEvent(Event::scroll({50, 190}, w, 0, -300));
    EXPECT_EQ(scroll->documentVisibleRect().minY(), 300);
}

// A window controller's last reference may drop on a worker (an overlay's layout pass held it):
// its window still ends on the main thread, where the application's order of windows is kept,
// and leaves that order then.
TEST(WindowController, ItsLastReferenceDroppedOnAWorkerEndsItsWindowOnTheMainThread) {
    auto window = std::make_shared<Window>(Rect(0, 0, 200, 100), WindowStyle::Borderless);
    window->orderFront();
    const Window* shown = window.get();
    std::weak_ptr<Window> weak = window;
    auto controller = std::make_shared<WindowController>(std::move(window));
    std::thread([controller = std::move(controller)]() mutable { controller.reset(); }).join();
    EXPECT_FALSE(weak.expired()) << "the window ended on the worker";
    RunLoop::drain();
    EXPECT_TRUE(weak.expired());
    for (const auto& w : Application::shared().orderedWindows()) EXPECT_NE(w.get(), shown);
}
