/*
 * Checks how element objects deal with failing accessibility queries: which errors are retried,
 * which make the object look its element up again, and which reach the caller unchanged. The tests
 * wrap nodes of a simulated desktop in objects whose getters may count their calls, then inject
 * failures or replace nodes. Where runs, sleeps or getter calls matter, the counters are reset
 * after the setup, so that its own lookups do not count. The later tests cover the polling loop
 * and its timing, the error objects, and equality between objects.
 */
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "MarionetTest.h"

namespace marionet_test {
namespace {

// The error a call ended with, as an error object: domain and code.
std::optional<std::pair<std::string, std::int64_t>> outcome(const std::function<void()>& call) {
    // Catching the base class lets one helper serve both wrapper and framework errors. A call that
    // returns normally gives nullopt, which the table uses for "no error"; exceptions of other
    // types pass through and fail the test.
    try {
        call();
    } catch (const plat::Exception& e) {
        return std::make_pair(e.error().domain, e.error().code);
    }
    return std::nullopt;
}

std::pair<std::string, std::int64_t> wrapperError(AXError code) { return {"AXError", std::int64_t(code)}; }
std::pair<std::string, std::int64_t> frameworkError(AXElementError::Case c) {
    return {AXElementError::domain, std::int64_t(c)};
}

// One row of the table below: how to prepare the field, whether the getter or the block throws,
// and the counts and error expected. The counts cover the call to safely alone, not the lookup
// that precedes it.
struct SafelyCase {
    const char* name;
    std::function<void(const NodePtr& field)> arrange;
    bool getterFails = false;
    bool blockFails = false;
    int runs, sleeps, getterCalls;
    std::optional<std::pair<std::string, std::int64_t>> error;
};

class SafelyTest : public MarionetTest {};

TEST_F(SafelyTest, RetriesRefreshesAndPassesErrorsOnAsTheTableSays) {
    using C = AXElementError::Case;
    // Two kinds of recovery show in the counts. "Cannot complete" is retried after a sleep without
    // asking the getter: two injected failures give three runs and two sleeps. An invalid element
    // is looked up again at once: one getter call, a second run and no sleep, and if that run
    // fails too its error is passed on.
    const std::vector<SafelyCase> cases = {
        {"cannot complete every time",
         [](const NodePtr& f) { f->inject(Call::copyAttribute, "AXTitle", AXError::cannotComplete, -1); },
         false, false, 4, 4, 0, wrapperError(AXError::cannotComplete)},
        {"cannot complete twice, then a value",
         [](const NodePtr& f) { f->inject(Call::copyAttribute, "AXTitle", AXError::cannotComplete, 2); },
         false, false, 3, 2, 0, std::nullopt},
        {"invalid element before and after the refresh",
         [](const NodePtr& f) { f->inject(Call::copyAttribute, "AXTitle", AXError::invalidUIElement, 2); },
         false, false, 2, 0, 1, wrapperError(AXError::invalidUIElement)},
        {"attribute unsupported",
         [](const NodePtr& f) {
             // A single injected failure is enough: a second run would read the real title and end
             // without an error, so the expected error also shows that there was no retry.
             f->inject(Call::copyAttribute, "AXTitle", AXError::attributeUnsupported, 1);
         },
         false, false, 1, 0, 0, wrapperError(AXError::attributeUnsupported)},
        {"notFound from the block", [](const NodePtr&) {}, false, true, 1, 0, 0, frameworkError(C::notFound)},
        {"failing getter", [](const NodePtr&) {}, true, false, 0, 0, 1, frameworkError(C::parentGone)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> getterCalls{0};
        auto lookUp = finder("AXTextField", "AXIdentifier", "name-field");
        auto field = std::make_shared<AXTextField>([&]() -> Element {
            ++getterCalls;
            if (c.getterFails) throw AXElementError::parentGone("inspector group");
            return lookUp();
        });
        // Resolving the element beforehand makes the object hold one, so a getter call counted
        // later can come only from a refresh. With a failing getter this step would throw, so it
        // is left out and safely starts without an element.
        if (!c.getterFails) {
            EXPECT_EQ(field->title(), "Name");  // resolves the element once
        }
        // The failures are injected after the title has been read, or that read could use up the
        // counted ones.
        getterCalls = 0;
        clock->clearSleeps();
        c.arrange(ui.textField);

        int runs = 0;
        std::string title;
        auto error = outcome([&] {
            title = field->safely([&](const Element& e) {
                ++runs;
                if (c.blockFails) throw AXElementError::notFound("row textField");
                return e->attribute("AXTitle").stringValue().value_or("");
            });
        });

        EXPECT_EQ(error, c.error);
        EXPECT_EQ(runs, c.runs);
        // The total and the number of 0.15 second sleeps must agree, which rules out an additional
        // sleep of another length.
        EXPECT_EQ(clock->sleeps().size(), std::size_t(c.sleeps));
        EXPECT_EQ(sleepsOf(0.15), std::size_t(c.sleeps));
        EXPECT_EQ(getterCalls, c.getterCalls);
        if (!error) {
            EXPECT_EQ(title, "Name");
        }
        // A failed lookup leaves no element behind, and the failure itself is not remembered:
        // safely asked the getter once and title() asks it again, which makes two.
        if (c.getterFails) {
            EXPECT_FALSE(field->element());
            EXPECT_THROW(field->title(), AXElementError);
            EXPECT_EQ(getterCalls, 2);  // the next call asks the getter again
        }
        // The node is shared by all rows, and the failure injected without a limit would otherwise
        // reach into the next one.
        ui.textField->clearInjections();
    }
}

TEST_F(SafelyTest, TwoThreadsMeetingOneStaleElementRunTheGetterOnce) {
    std::atomic<int> getterCalls{0};
    auto button = std::make_shared<AXButton>(finder("AXButton", "AXDescription", "OK", &getterCalls));
    ASSERT_EQ(button->title(), "OK");
    const Element stale = button->element();
    // The rebuilt node takes the old one's place, so the element the button still holds is stale
    // from here on.
    ui.okButton = ui.okButton->rebuild();
    getterCalls = 0;

    // Both threads copy the stale element and fail with it before either refreshes.
    std::mutex m;
    // Serves as a meeting point: a thread may go on with the stale element only once the other one
    // has arrived with it as well. Without it one thread could refresh before the other starts,
    // and the count of one getter call would prove nothing.
    std::condition_variable cv;
    int failing = 0;
    auto query = [&](std::string& out) {
        // Local to each thread's query. The block runs a second time after the refresh, and that
        // run must not count itself or wait again.
        bool first = true;
        out = button->safely([&](const Element& e) {
            if (first) {
                first = false;
                std::unique_lock<std::mutex> lock(m);
                ++failing;
                cv.notify_all();
                // The limit keeps the test from hanging if the other thread does not arrive; the
                // count of two is checked after the joins.
                cv.wait_for(lock, std::chrono::seconds(5), [&] { return failing == 2; });
            }
            return e->attribute("AXDescription").stringValue().value_or("");
        });
    };
    std::string a, b;
    std::thread t1([&] { query(a); });
    std::thread t2([&] { query(b); });
    // Both threads write to locals of this test by reference, so they have to end before the
    // results are read.
    t1.join();
    t2.join();

    EXPECT_EQ(failing, 2);
    EXPECT_EQ(a, "OK");
    EXPECT_EQ(b, "OK");
    // One thread refreshes and the other uses the element it found.
    EXPECT_EQ(getterCalls, 1);
    EXPECT_NE(button->element(), stale);
    EXPECT_TRUE(clock->sleeps().empty());
}

TEST_F(SafelyTest, AWindowBuiltWithItsElementAsksNoGetterOnItsFirstQuery) {
    auto window = AXWindow::create<AXWindow>(ui.window->handle(), ui.window->windowNumber());
    // Creating the window may itself query the desktop, so counting starts afterwards.
    desktop->resetCalls();
    EXPECT_EQ(window->role(), "AXWindow");
    EXPECT_EQ(desktop->calls(), 1u);  // the role, nothing else
    EXPECT_EQ(ui.app.element->calls(Call::copyAttribute, "AXWindows"), 0u);

    ui.window = ui.window->rebuild();  // found again by its number among the windows
    EXPECT_EQ(window->role(), "AXWindow");
    EXPECT_TRUE(plat::ax::AXUIElement::equal(window->element(), ui.window->handle()));
    // With the window gone from the application, the lookup by number finds nothing, and the error
    // names the number that was sought.
    ui.window->removeFromParent();
    try {
        window->role();
        ADD_FAILURE() << "a closed window answered";
    } catch (const AXElementError& e) {
        EXPECT_EQ(e, AXElementError::notFound("window for " + std::to_string(*ui.window->windowNumber())));
    }
}

// The getter calls safely on its own object, which holds no element yet and would have to ask the
// same getter again. The object detects this instead of recursing: with assertions compiled in the
// process dies, and with NDEBUG an exception is thrown.
TEST_F(SafelyTest, AGetterThatQueriesItsOwnObjectFailsAnAssertion) {
    // This style runs the test again in a fresh child process instead of continuing from a plain
    // fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Declared ahead of the object so that the getter can capture the variable by reference;
    // capturing a copy of the pointer would make the button own itself.
    std::shared_ptr<AXButton> button;
    button = std::make_shared<AXButton>(
        [&]() -> Element { return button->safely([](const Element& e) { return e; }); });
#ifdef NDEBUG
    EXPECT_THROW(button->press(), AXException);
#else
    EXPECT_DEATH(button->press(), "must not query the object it belongs to");
#endif
}

TEST_F(SafelyTest, RoleWithoutARoleIsTheNoValueError) {
    auto label = std::make_shared<AXStaticText>(finder("AXStaticText", "AXValue", "Details"));
    EXPECT_EQ(label->role(), "AXStaticText");
    // The element stays in place and just loses its role, so the error is about the missing value,
    // not about an element that was not found.
    ui.label->set("AXRole", plat::Value());
    EXPECT_EQ(outcome([&] { label->role(); }), wrapperError(AXError::noValue));
    EXPECT_FALSE(label->isValid());
}

// ---------------------------------------------------------------------------------------------

class LoopTest : public MarionetTest {};

TEST_F(LoopTest, RunsByTimeout) {
    // Each run that yields nothing is followed by a 0.15 second sleep, and a new run starts while
    // the elapsed time is below the timeout. For 0.5 the runs start at 0, 0.15, 0.3 and 0.45,
    // which makes four. A timeout of 0 still gets one run, and 0.15 gets no second one because
    // equality ends the loop. At 3.0 there are 21 runs, since twenty added sleeps fall just short
    // of 3.0 in doubles.
    const std::vector<std::pair<double, int>> cases = {{0.0, 1}, {0.1, 1}, {0.15, 1}, {0.3, 2},
                                                       {0.5, 4}, {1.0, 7}, {2.0, 14}, {3.0, 21}};
    SafeAXElement object([]() -> Element { throw AXElementError::notFound("unused"); });
    for (const auto& [timeout, expected] : cases) {
        SCOPED_TRACE(timeout);
        clock->clearSleeps();
        int runs = 0;
        EXPECT_THROW(object.loop(timeout,
                                 [&]() -> std::optional<int> {
                                     ++runs;
                                     return std::nullopt;
                                 }),
                     AXElementError);
        EXPECT_EQ(runs, expected);
        EXPECT_EQ(sleepsOf(0.15), std::size_t(expected));  // the last run is followed by a sleep too
    }
}

TEST_F(LoopTest, LogsPlainTextAndEndsWithTheLastRunsOutcome) {
    // The loop works without an element: this getter would throw, yet the call below returns its
    // value and logs no caught error.
    SafeAXElement object([]() -> Element { throw AXElementError::notFound("unused"); });
    EXPECT_EQ(object.loop(2.0, [] { return std::optional<int>(7); }), 7);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Loop ended after 0.0"});
    EXPECT_TRUE(clock->sleeps().empty());

    log.clear();
    int runs = 0;
    EXPECT_EQ(object.loop(2.0,
                          [&]() -> std::optional<std::string> {
                              // The percent signs would be replaced or misread if the message were
                              // used as a format string; the log must show them unchanged.
                              if (++runs < 4)
                                  throw plat::Exception(plat::Error{"test", 1, "100%@ of %s%n", {}});
                              return "done";
                          }),
              "done");
    EXPECT_EQ(logged("Caught error in loop: 100%@ of %s%n"), 3u);
    // Three failed runs mean three sleeps, and 0.15 added three times in doubles gives exactly
    // this number.
    EXPECT_EQ(logged("Loop ended after 0.44999999999999996"), 1u);

    // Errors in every run but the last, which yields nothing: timeout. The reverse: the error.
    runs = 0;
    EXPECT_EQ(outcome([&] {
                  object.loop(0.5, [&]() -> std::optional<int> {
                      if (++runs < 4) throw AXException(AXError::cannotComplete);
                      return std::nullopt;
                  });
              }),
              frameworkError(AXElementError::Case::timeout));
    runs = 0;
    EXPECT_EQ(outcome([&] {
                  object.loop(0.5, [&]() -> std::optional<int> {
                      // A timeout of 0.5 allows four runs, as in the table above, so the fourth is
                      // the last and its error decides the outcome.
                      if (++runs == 4) throw AXException(AXError::cannotComplete);
                      return std::nullopt;
                  });
              }),
              wrapperError(AXError::cannotComplete));
}

TEST_F(LoopTest, WaitToAppear) {
    std::atomic<int> checks{0};
    auto missing = std::make_shared<AXButton>(finder("AXButton", "AXDescription", "Apply", &checks));
    EXPECT_EQ(outcome([&] { missing->waitToAppear(0.5); }), frameworkError(AXElementError::Case::timeout));
    // The getter is asked afresh in each of the four runs, so a button that shows up during the
    // wait can be found.
    EXPECT_EQ(checks, 4);
    EXPECT_EQ(sleepsOf(0.15), 4u);

    clock->clearSleeps();
    log.clear();
    auto ok = std::make_shared<AXButton>(finder("AXButton", "AXDescription", "OK"));
    // The result is a reference to the object itself, which lets a caller chain the next call onto
    // it.
    EXPECT_EQ(&ok->waitToAppear(0.5), ok.get());
    EXPECT_TRUE(clock->sleeps().empty());
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Loop ended after 0.0"});
}

// ---------------------------------------------------------------------------------------------

TEST(AXElementErrorTest, ErrorObjectsCarryTheFrameworksDomainAndTheCasePosition) {
    // The codes follow the order of the error cases, so reordering the cases or inserting one
    // changes the codes that callers see.
    const std::vector<std::pair<AXElementError, std::int64_t>> cases = {
        {AXElementError::notFound("row textField"), 0},
        {AXElementError::parentGone("inspector group"), 1},
        {AXElementError::timeout(), 2},
        {AXElementError::noItems(), 3},
    };
    for (const auto& [error, code] : cases) {
        EXPECT_EQ(error.error().domain, "Marionet.AXElementError");
        EXPECT_EQ(error.error().code, code);
        EXPECT_TRUE(error.error().userInfo.empty());
    }
    EXPECT_EQ(AXElementError::notFound("row textField").text(), "row textField");
    EXPECT_EQ(AXElementError::noItems().error().description, "noItems");
}

class EqualityTest : public MarionetTest {};

TEST_F(EqualityTest, ComparesObjectsThenPlatformElements) {
    std::atomic<int> getterCalls{0};
    auto a = std::make_shared<AXButton>(finder("AXButton", "AXDescription", "OK", &getterCalls));
    desktop->resetCalls();
    // Comparing an object with itself is settled by identity, without a lookup or a platform call.
    EXPECT_TRUE(*a == *a);
    EXPECT_EQ(desktop->calls(), 0u);
    EXPECT_EQ(getterCalls, 0);

    auto b = std::make_shared<AXButton>(finder("AXButton", "AXDescription", "OK"));
    auto other = std::make_shared<AXButton>(finder("AXButton", "AXDescription", "Cancel"));
    auto gone = std::make_shared<AXButton>(finder("AXButton", "AXDescription", "Apply"));
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a == *other);
    // An object whose element cannot be found equals no existing one, and the failed lookup does
    // not escape as an exception, whichever side it is on.
    EXPECT_FALSE(*a == *gone);
    EXPECT_FALSE(*gone == *a);
}

}  // namespace
}  // namespace marionet_test
