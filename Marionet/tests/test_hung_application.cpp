// Marionet's retries against an application that answers late or not at all: every call waits the
// messaging time-out on the manual clock, so nothing here sleeps for real.
#include "XcodeTest.h"

#include "Marionet/ActionBudget.h"
#include "Marionet/AXInterfaceElement.h"
#include "Marionet/AXWindow.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace marionet_test {
namespace {

constexpr double kDefaultTimeout = plat::ax::kDefaultMessagingTimeout;

class HungApplicationTest : public XcodeTest {
protected:
    std::shared_ptr<AXButton> okButton() {
        auto button = on<AXButton>(ui.okButton);
        EXPECT_EQ(button->title(), "OK");  // the element is found before the application hangs
        clock->clearSleeps();
        return button;
    }
    // Two budgets of one event (two outlines reporting one click), before the main thread runs
    // its queue again, with the application answering in 4 s: 6 s in all.
    void expectOneTurnsTwoBudgetsShareItsDeadline(const std::shared_ptr<AXButton>& button) {
        ui.app.element->setResponseTime(4);
        {
            ActionBudget first;
            EXPECT_EQ(button->title(), "OK");
        }
        {
            ActionBudget second;
            EXPECT_THROW(button->title(), AXException);
        }
        EXPECT_EQ(clock->sleeps(), (std::vector<double>{4, 2}));
    }
    // Seconds of the manual clock the calls waited, in all.
    double waited() const {
        double sum = 0;
        for (double s : clock->sleeps()) sum += s;
        return sum;
    }
};

TEST_F(HungApplicationTest, SafelyGivesUpWithCannotCompleteAfterItsRetries) {
    auto button = okButton();
    ui.app.element->hang();
    const std::size_t before = ui.okButton->calls(Call::copyAttribute, "AXTitle");
    int runs = 0;
    try {
        button->safely([&](const Element& e) {
            ++runs;
            return e->attribute("AXTitle");
        });
        ADD_FAILURE() << "a hung application answered";
    } catch (const AXException& e) {
        EXPECT_EQ(e.code(), AXError::cannotComplete);
    }
    // Four attempts, each waiting the platform's time-out, with 0.15 s between them until 0.5 s
    // of waiting between attempts is reached.
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(clock->sleeps(), (std::vector<double>{kDefaultTimeout, 0.15, kDefaultTimeout, 0.15,
                                                    kDefaultTimeout, 0.15, kDefaultTimeout, 0.15}));
    EXPECT_EQ(ui.okButton->calls(Call::copyAttribute, "AXTitle") - before, 4u);
}

TEST_F(HungApplicationTest, TheTimeOutIsTheHandlesElseTheSystemWideOne) {
    auto button = okButton();
    ui.okButton->hang();  // one element hangs; the rest of the application answers
    EXPECT_EQ(on<AXButton>(ui.cancelButton)->title(), "Cancel");

    plat::ax::AXUIElement::systemWide()->setMessagingTimeout(1.0f);
    EXPECT_THROW(button->title(), AXException);
    EXPECT_EQ(clock->sleeps().front(), 1.0);
    clock->clearSleeps();

    EXPECT_THROW(button->safely([](const Element& e) {
        e->setMessagingTimeout(0.25f);
        return e->attribute("AXTitle");
    }),
                 AXException);
    EXPECT_EQ(clock->sleeps().front(), 0.25);
}

TEST_F(HungApplicationTest, ASlowApplicationIsWaitedForAndAnswers) {
    auto button = okButton();
    ui.app.element->setResponseTime(0.4);
    EXPECT_EQ(button->title(), "OK");
    EXPECT_EQ(clock->sleeps(), std::vector<double>{0.4});
}

TEST_F(HungApplicationTest, AWaitRunsOutAfterItsPasses) {
    auto button = okButton();
    ui.app.element->hang();
    // Each pass asks whether the element is valid, which gives up after its own four attempts.
    expectError([&] { button->waitToAppear(0.5); }, AXElementError::timeout());
    EXPECT_EQ(sleepsOf(kDefaultTimeout), 16u);
    EXPECT_EQ(sleepsOf(0.15), 16u + 4u);
    EXPECT_EQ(ui.okButton->calls(Call::copyAttribute, "AXRole"), 16u);
    EXPECT_DOUBLE_EQ(waited(), 16 * kDefaultTimeout + 20 * 0.15);
}

TEST_F(HungApplicationTest, APopoverOfAHungApplicationEndsWithItsError) {
    auto app = xcodeApp();
    xcode.app.element->hang();
    clock->clearSleeps();
    try {
        app->popover({400, 300});
        ADD_FAILURE() << "a popover of a hung application";
    } catch (const AXException& e) {
        EXPECT_EQ(e.code(), AXError::cannotComplete);  // the last error of the loop
    }
    // 2.0 s of 0.15 s waits between passes: 14 passes of four attempts each.
    EXPECT_EQ(xcode.app.element->calls(Call::elementAtPosition), 56u);
    EXPECT_EQ(sleepsOf(kDefaultTimeout), 56u);
    EXPECT_EQ(sleepsOf(0.15), 56u + 14u);
    EXPECT_EQ(logged("Caught error in loop: kAXErrorCannotComplete"), 14u);

    // Once the application answers again, the popover is found on the next call.
    xcode.app.element->setResponseTime(0);
    auto popover = xcode.window->addChild("AXPopover")->setFrame({380, 280, 100, 80});
    auto found = app->popover({400, 300});
    EXPECT_EQ(found->role(), "AXPopover");
    EXPECT_TRUE(stands(found, popover));
}

TEST_F(HungApplicationTest, WithinOneActionAHungApplicationCostsOneTimeOutAndIsAskedAgainInTheNext) {
    auto button = okButton();
    auto cancel = on<AXButton>(ui.cancelButton);
    ui.app.element->hang();
    const std::string gaveUp = "did not answer accessibility requests within 6 s";
    auto cannotComplete = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "a hung application answered";
        } catch (const AXException& e) {
            EXPECT_EQ(e.code(), AXError::cannotComplete);
        }
    };
    {
        ActionBudget action;
        cannotComplete([&] { button->title(); });
        EXPECT_EQ(clock->sleeps(), std::vector<double>{kDefaultTimeout}) << "one time-out, no retries after it";
        EXPECT_EQ(logged(gaveUp), 0u) << "the line names the application first";
        EXPECT_TRUE(log.contains(gaveUp));
        clock->clearSleeps();
        // Every further request to it in the action, and every loop over it, ends at once.
        cannotComplete([&] { cancel->title(); });
        {
            ActionBudget inner;  // joins the open action
            cannotComplete([&] { button->title(); });
        }
        expectError([&] { cancel->waitToAppear(2.0); }, AXElementError::timeout());
        EXPECT_TRUE(clock->sleeps().empty());
        // Another application still answers.
        EXPECT_EQ(xcodeApp()->role(), "AXApplication");
    }
    // The next action (once the main thread ran its queue: another event) asks the application
    // again.
    plat::RunLoop::drain();
    clock->clearSleeps();
    {
        ActionBudget action;
        cannotComplete([&] { button->title(); });
        EXPECT_EQ(clock->sleeps(), std::vector<double>{kDefaultTimeout});
    }
    // Outside an action the requests keep the platform's retries.
    clock->clearSleeps();
    cannotComplete([&] { button->title(); });
    EXPECT_EQ(sleepsOf(kDefaultTimeout), 4u);
}

TEST_F(HungApplicationTest, AnApplicationFoundHungStaysSoUntilAnActionHearsItAndAModalSessionRunsActionsOfItsOwn) {
    auto button = okButton();
    const pid_t pid = ui.app.pid;
    ui.app.element->hang();
    {
        ActionBudget action;
        // A wait over the hung application ends with the pass that spent its budget, without
        // waiting out a step after it.
        expectError([&] { button->waitToAppear(2.0); }, AXElementError::timeout());
        EXPECT_EQ(clock->sleeps(), std::vector<double>{kDefaultTimeout});
        EXPECT_GT(ActionBudget::stops(), 0u);
        EXPECT_TRUE(ActionBudget::foundHung(pid)) << "known within the action already";
        {
            // A window the action waits for runs actions of its own, which ask again.
            ActionBudget::Interlude modal;
            EXPECT_FALSE(ActionBudget::isOpen());
            clock->clearSleeps();
            ActionBudget inModal;
            EXPECT_THROW(button->title(), AXException);
            EXPECT_EQ(clock->sleeps(), std::vector<double>{kDefaultTimeout});
        }
        // Back in the action that showed it, the application is still spent.
        EXPECT_TRUE(ActionBudget::isSpent(pid));
        clock->clearSleeps();
        EXPECT_THROW(button->title(), AXException);
        EXPECT_TRUE(clock->sleeps().empty());
    }
    // Between actions the record stays; a request outside any action leaves it alone.
    plat::RunLoop::drain();
    EXPECT_TRUE(ActionBudget::foundHung(pid));
    ui.app.element->setResponseTime(0);
    EXPECT_EQ(button->title(), "OK");
    EXPECT_TRUE(ActionBudget::foundHung(pid));
    {
        ActionBudget action;
        EXPECT_EQ(button->title(), "OK");
    }
    EXPECT_FALSE(ActionBudget::foundHung(pid)) << "the next action heard it answer";
}

TEST_F(HungApplicationTest, OnTheMainThreadAnActionWaitsOneTimeOutInAllForASlowApplication) {
    auto button = okButton();
    auto cancel = on<AXButton>(ui.cancelButton);
    EXPECT_EQ(cancel->title(), "Cancel");
    clock->clearSleeps();
    const std::string gaveUp = "did not answer accessibility requests within 6 s: its further requests in this action";
    auto gaveUpLines = [&] {
        std::size_t n = 0;
        for (const auto& m : log.messages()) n += m.find(gaveUp) != std::string::npos;
        return n;
    };
    auto cannotComplete = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "answered";
        } catch (const AXException& e) {
            EXPECT_EQ(e.code(), AXError::cannotComplete);
        }
    };
    // Each answer after 2 s: the third uses the action's 6 s up, and the application is given up.
    ui.app.element->setResponseTime(2);
    {
        ActionBudget action;
        EXPECT_EQ(button->title(), "OK");
        EXPECT_EQ(cancel->title(), "Cancel");
        EXPECT_EQ(gaveUpLines(), 0u);
        EXPECT_EQ(button->title(), "OK");
        EXPECT_EQ(gaveUpLines(), 1u) << log.text();
        cannotComplete([&] { cancel->title(); });
        expectError([&] { cancel->waitToAppear(2.0); }, AXElementError::timeout());
        EXPECT_EQ(clock->sleeps(), (std::vector<double>{2, 2, 2}));
        // Another application still answers; one that takes any time would end at once.
        EXPECT_EQ(xcodeApp()->role(), "AXApplication");
        xcode.app.element->setResponseTime(0.5);
        cannotComplete([&] { xcodeApp()->role(); });
        xcode.app.element->setResponseTime(0);
    }
    EXPECT_EQ(gaveUpLines(), 1u) << "once per action";
    // Each answer after 5 s: the second request ends when the action's time runs out, 1 s in.
    plat::RunLoop::drain();
    clock->clearSleeps();
    ui.app.element->setResponseTime(5);
    {
        ActionBudget action;
        EXPECT_EQ(button->title(), "OK");
        cannotComplete([&] { cancel->title(); });
        EXPECT_EQ(clock->sleeps(), (std::vector<double>{5, 1}));
    }
    EXPECT_EQ(gaveUpLines(), 2u) << log.text();
    // On a queue of its own an action waits as long as the application takes (a command batch).
    clock->clearSleeps();
    ui.app.element->setResponseTime(2);
    std::thread([&] {
        ActionBudget batch;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(button->title(), "OK");
    }).join();
    EXPECT_EQ(sleepsOf(2), 5u);
    EXPECT_EQ(gaveUpLines(), 2u);
}

TEST_F(HungApplicationTest, ActionsOfOneTurnOfTheMainThreadShareItsDeadline) {
    auto button = okButton();
    expectOneTurnsTwoBudgetsShareItsDeadline(button);
    // The next event, a block of the main queue, has its own.
    plat::RunLoop::drain();
    clock->clearSleeps();
    plat::DispatchQueue::main()->async([&] {
        ActionBudget next;
        EXPECT_EQ(button->title(), "OK");
    });
    plat::RunLoop::drain();
    EXPECT_EQ(clock->sleeps(), std::vector<double>{4});
}

// Workers open budgets of their own (an overlay's layout pass) while the main thread's turns come
// and go: the main thread's turn is its alone, so a worker's budget neither resets nor reads it
// (a worker that did freed the turn's shared refusal flag twice: a crash at a session's start).
TEST_F(HungApplicationTest, AWorkersBudgetLeavesTheMainThreadsTurnAlone) {
    std::atomic<bool> done{false};
    std::atomic<long> workerBudgets{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] {
            while (!done) {
                ActionBudget pass("layout pass");
                ++workerBudgets;
            }
        });
    while (workerBudgets < 100) std::this_thread::yield();
    for (int turn = 0; turn < 20000; ++turn) {
        { ActionBudget action; }
        plat::RunLoop::drain();
    }
    done = true;
    for (auto& w : workers) w.join();
    // The main thread's turns still share their deadline as before.
    expectOneTurnsTwoBudgetsShareItsDeadline(okButton());
}

// Events the user queued while an action waited out its deadline (two clicks during one wait)
// each start with a deadline of their own: they ask the application again.
TEST_F(HungApplicationTest, EventsQueuedBehindAnActionThatSpentItsDeadlineHaveTheirOwn) {
    auto button = okButton();
    ui.app.element->setResponseTime(4);
    const std::string gaveUp = "did not answer accessibility requests within 6 s";
    auto click = [&] {
        ActionBudget action;
        try {
            button->title();
            button->title();
        } catch (const AXException&) {
        }
    };
    plat::DispatchQueue::main()->async(click);
    plat::DispatchQueue::main()->async(click);
    plat::RunLoop::drain();
    EXPECT_EQ(clock->sleeps(), (std::vector<double>{4, 2, 4, 2}));
    std::size_t lines = 0;
    for (const auto& m : log.messages()) lines += m.find(gaveUp) != std::string::npos;
    EXPECT_EQ(lines, 2u) << log.text();
}

// The main thread's action that needs an element another thread is fetching waits for that
// getter only as long as the action may wait: then the request ends as one the application did not
// answer, naming it, and the action says who refused it.
TEST_F(HungApplicationTest, ARefreshBehindAnotherThreadsGetterEndsWithTheActionsDeadline) {
    const pid_t pid = ui.app.pid;
    std::atomic<bool> slow{false}, fetching{false}, release{false};
    auto getter = handleOf(ui.window);
    auto window = std::make_shared<AXInterfaceElement>(Getter([&, getter]() -> Element {
        if (slow) {
            // The other thread's getter: the application takes its time (real time here).
            fetching = true;
            for (int i = 0; i < 5000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return getter();
    }));
    EXPECT_EQ(window->pid(), pid);  // a cached answer: known without asking again
    // The window's element goes stale under the other thread's next read: that thread fetches it
    // again, slowly.
    slow = true;
    ui.window->inject(plat::ax::Call::copyAttribute, "AXRole", AXError::invalidUIElement);
    std::thread other([&] {
        ActionBudget pass("layout pass");
        window->role();
    });
    while (!fetching) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    pid_t refusedBy = 0;
    {
        ActionBudget action;
        plat::ax::threadAction().waitLeft = 0.3;  // what is left of the action's 6 s
        try {
            window->frame();
            ADD_FAILURE() << "answered";
        } catch (const AXException& e) {
            EXPECT_EQ(e.code(), AXError::cannotComplete);
        }
        refusedBy = ActionBudget::refusedBy();
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    release = true;
    other.join();
    EXPECT_GE(took, 0.29);
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(refusedBy, pid);
    EXPECT_TRUE(log.contains("did not answer accessibility requests within 6 s")) << log.text();
}

TEST_F(HungApplicationTest, ARequestOnTheMainThreadOutsideAnActionIsAFault) {
    std::vector<std::string> faults;
    std::mutex mutex;
    auto previous = plat::setFaultHandler([&](const std::string& kind, const std::string& message) {
        std::lock_guard lock(mutex);
        if (kind == "main-thread request") faults.push_back(message);
    });
    // A getter that asks the application: it runs on its object's queue, for the main thread.
    auto app = ui.app.element;
    auto window = std::make_shared<AXInterfaceElement>(Getter([app]() -> Element {
        const plat::Value list = app->handle()->attribute("AXWindows");
        const plat::Array* windows = list.array();
        if (!windows || windows->empty()) throw AXElementError::notFound("window");
        return windows->front().template objectAs<plat::ax::AXUIElement>();
    }));
    EXPECT_EQ(window->role(), "AXWindow");
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0], "Accessibility request AXUIElementCopyAttributeValue AXWindows on the main thread outside an action");
    EXPECT_EQ(faults[1], "Accessibility request AXUIElementCopyAttributeValue AXRole on the main thread outside an action");
    faults.clear();
    {
        ActionBudget action;
        window->role();
    }
    std::thread([&] { window->role(); }).join();
    EXPECT_TRUE(faults.empty());
    plat::setFaultHandler(previous);
}

TEST_F(HungApplicationTest, AWindowsNumberIsARequestAskedOffTheMainThreadOrInAnActionThenKnown) {
    std::vector<std::string> faults;
    std::mutex mutex;
    auto previous = plat::setFaultHandler([&](const std::string& kind, const std::string& message) {
        std::lock_guard lock(mutex);
        if (kind == "main-thread request") faults.push_back(message);
    });
    const std::int64_t number = ui.window->windowNumber().value_or(0);
    ASSERT_NE(number, 0);
    auto asked = [&] { return ui.window->calls(Call::windowId); };
    // Made on the main thread outside an action: nothing asked, nothing known yet.
    auto early = AXWindow::create<AXWindow>(ui.window->handle());
    EXPECT_EQ(early->knownWindowId(), std::nullopt);
    EXPECT_EQ(asked(), 0u);
    EXPECT_TRUE(faults.empty());
    // Asked there after all, it is the fault, as every other request.
    EXPECT_EQ(ui.window->handle()->windowId(), number);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], "Accessibility request _AXUIElementGetWindow on the main thread outside an action");
    faults.clear();
    // Made on a worker it is asked once; made with the number a monitor asked, not at all. The
    // main thread then reads it without a request.
    std::shared_ptr<AXWindow> made;
    std::thread([&] { made = AXWindow::create<AXWindow>(ui.window->handle()); }).join();
    auto told = AXWindow::create<AXWindow>(ui.window->handle(), number);
    const std::size_t before = asked();
    EXPECT_EQ(made->knownWindowId(), number);
    EXPECT_EQ(made->windowId(), number);
    EXPECT_EQ(told->windowId(), number);
    EXPECT_EQ(asked(), before);
    EXPECT_TRUE(faults.empty());
    // Within an action a hung application costs the number what the action has left.
    ui.app.element->hang();
    clock->clearSleeps();
    {
        ActionBudget action;
        plat::ax::threadAction().waitLeft = 0.3;
        try {
            ui.window->handle()->windowId();
            ADD_FAILURE() << "answered";
        } catch (const AXException& e) {
            EXPECT_EQ(e.code(), AXError::cannotComplete);
        }
    }
    EXPECT_EQ(clock->sleeps(), std::vector<double>{0.3});
    EXPECT_TRUE(faults.empty());
    plat::setFaultHandler(previous);
}

}  // namespace
}  // namespace marionet_test
