// Edit transactions: opening and joining, the one commit when the last holder lets go, cancelling,
// and the programming errors of proxies and transactions.
#include <optional>
#include <regex>

#include "IBAutomationTest.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IdentificationCommands.h"
#include "ibautomation/commands/AttributedTextCommand.h"
#include "ibautomation/commands/TextCommands.h"

namespace ibautomation_test {
namespace {

using mirelo::AXIBService;
using mirelo::AXIBViewProxy;

// Null stands for a transaction without a URL, so the tables below can hold plain text or nullptr.
std::optional<plat::URL> urlOf(const char* text) {
    if (!text) return std::nullopt;
    return plat::URL::fromString(text);
}

class TransactionTest : public IBAutomationTest {
protected:
    // Set after the base class is constructed, so open can rely on the base fixture.
    std::shared_ptr<Marionet::XCIDEWindow> window = open("10.3");
};

TEST_F(TransactionTest, JoinedByEqualURLAndWindowCommitsOnceWhenTheLastHolderLetsGo) {
    auto first = AXIBService::service(urlOf("file:///p/Main.storyboard"), window, delegate, false);
    // Another model of the same window element joins too.
    auto second = AXIBService::service(urlOf("file:///p/Main.storyboard"), newWindowModel(), delegate, false);
    EXPECT_EQ(first, second);
    // Letting go of one of two holders commits nothing. The commit runs inside the second reset,
    // so the batch can be read right after it, without waiting.
    first.reset();
    EXPECT_TRUE(delegate->batches.empty());
    second.reset();
    ASSERT_EQ(delegate->batches.size(), 1u);
    // A transaction without commands still commits, as one empty batch.
    EXPECT_TRUE(delegate->batches[0].commands.empty());
    // Once ended, the next call opens a new transaction.
    auto third = AXIBService::service(urlOf("file:///p/Main.storyboard"), window, delegate, false);
    // The current transaction is asked for on the service queue, not straight from the test's
    // thread.
    EXPECT_EQ(mirelo::ibServiceQueue()->syncResult([] { return mirelo::currentIBService(); }), third);
}

TEST_F(TransactionTest, JoinsOnlyWhenTheCurrentHasNoURLOrTheSameOne) {
    struct Case {
        const char* current;
        const char* requested;
        bool joins;
    };
    // The rule is not symmetric: a current transaction without a URL takes in a request for B.xib,
    // but one for A.xib refuses a request without a URL.
    const Case cases[] = {
        {"file:///p/A.xib", "file:///p/A.xib", true},  {nullptr, "file:///p/B.xib", true},
        {nullptr, nullptr, true},                        {"file:///p/A.xib", nullptr, false},
        {"file:///p/A.xib", "file:///p/B.xib", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current ? c.current : "none") + " / " + (c.requested ? c.requested : "none"));
        // Both holders go at the end of each round, so every case starts with no transaction open.
        auto current = AXIBService::service(urlOf(c.current), window, delegate, false);
        auto requested = AXIBService::service(urlOf(c.requested), window, delegate, false);
        EXPECT_EQ(current == requested, c.joins);
        if (!c.joins) {
            // The newer one is current; the older lives on with its holder.
            EXPECT_EQ(mirelo::ibServiceQueue()->syncResult([] { return mirelo::currentIBService(); }), requested);
            // The refused request must not have changed the older transaction's URL.
            EXPECT_EQ(current->url, urlOf(c.current));
        }
    }
}

TEST_F(TransactionTest, AnotherWindowOpensANewTransaction) {
    auto other = orvtest::desktop::BasicWindowFixture::make();
    auto otherWindow = Marionet::AXWindow::create<Marionet::XCIDEWindow>(other.window->handle());
    // Neither has a URL, which by itself would let b join a, so only the window can keep them
    // apart.
    auto a = AXIBService::service(std::nullopt, window, delegate, false);
    auto b = AXIBService::service(std::nullopt, otherWindow, delegate, false);
    EXPECT_NE(a, b);
}

TEST_F(TransactionTest, AJoinerCannotMakeAReadonlyTransactionWriting) {
    // A second delegate shows whose settings count. The joiner's delegate and its readonly value
    // of false are both ignored in favour of those the transaction was opened with.
    auto other = std::make_shared<RecordingDelegate>();
    auto reader = AXIBService::service(urlOf("file:///p/A.xib"), window, delegate, true);
    auto writer = AXIBService::service(urlOf("file:///p/A.xib"), window, other, false);
    ASSERT_EQ(reader, writer);
    EXPECT_TRUE(writer->readonly);
    reader.reset();
    writer.reset();
    ASSERT_EQ(delegate->batches.size(), 1u);
    EXPECT_TRUE(delegate->batches[0].readonly);
    EXPECT_TRUE(other->batches.empty());
}

TEST_F(TransactionTest, CommandsReachTheDelegateInQueuedOrderThroughProxiesOfTheCurrentTransaction) {
    // A proxy from an earlier transaction queues on the current one.
    auto proxy = std::make_shared<AXIBViewProxy>("8bC-Xf-vdC");
    {
        // The block ends this transaction and commits "Card" as batch 0, which is why the commands
        // checked later are in batch 1. The proxy outlives it, so it cannot be tied to the
        // transaction it was first used in.
        auto t = AXIBService::service(std::nullopt, window, delegate, false);
        proxy->setExplicitLabel("Card");
    }
    auto t = AXIBService::service(std::nullopt, window, delegate, false);
    proxy->setAccessibilityIdentifier("layer-1");
    // Queued straight on the transaction after a command that came through the proxy, so the batch
    // shows one common order for both routes.
    t->setExplicitLabel(std::nullopt, proxy);
    t.reset();
    ASSERT_EQ(delegate->batches.size(), 2u);
    const auto& commands = delegate->batches[1].commands;
    ASSERT_EQ(commands.size(), 2u);
    auto identifier = std::dynamic_pointer_cast<mirelo::SetAccessibilityIdentifierAXIBCommand>(commands[0]);
    auto label = std::dynamic_pointer_cast<mirelo::SetExplicitLabelAXIBCommand>(commands[1]);
    ASSERT_TRUE(identifier && label);
    EXPECT_EQ(identifier->identifier, "layer-1");
    EXPECT_EQ(identifier->view, proxy);
    // A missing label is queued as an empty string.
    EXPECT_EQ(label->label, "");
}

TEST_F(TransactionTest, TextAndAttributedTextQueueTheirCommandsTheAttributedOneWithoutCallback) {
    auto proxy = std::make_shared<AXIBViewProxy>("Lbl-tt-01a");
    // Declared before the transaction because the queued callback refers to it and is called after
    // the commit.
    std::vector<mirelo::BubbleState> heard;
    plat::AttributedString styled("Hello");
    {
        auto t = AXIBService::service(std::nullopt, window, delegate, false);
        proxy->setText("Title", [&](mirelo::BubbleState state) { heard.push_back(state); });
        proxy->setAttributedText(styled);
    }
    ASSERT_EQ(delegate->batches.size(), 1u);
    const auto& commands = delegate->batches[0].commands;
    ASSERT_EQ(commands.size(), 2u);
    auto text = std::dynamic_pointer_cast<mirelo::SetTextAXIBCommand>(commands[0]);
    auto attributed = std::dynamic_pointer_cast<mirelo::SetAttributedTextAXIBCommand>(commands[1]);
    ASSERT_TRUE(text && attributed);
    EXPECT_EQ(text->view, proxy);
    EXPECT_EQ(text->text, "Title");
    ASSERT_TRUE(text->callback);
    // The recording delegate keeps commands without running them, so the test calls the callback
    // by hand. That heard then holds exactly one state shows that the commit itself had not called
    // it.
    text->callback(mirelo::BubbleState::Applied);
    EXPECT_EQ(heard, std::vector<mirelo::BubbleState>{mirelo::BubbleState::Applied});
    EXPECT_EQ(attributed->view, proxy);
    EXPECT_EQ(attributed->attributedText.string(), "Hello");
    // setAttributedText takes no callback, so its command carries an empty one, and code that runs
    // the command has to test it before calling.
    EXPECT_FALSE(attributed->callback);
}

TEST_F(TransactionTest, ACancelledTransactionHandsNothingOn) {
    int callbacks = 0;
    {
        auto t = AXIBService::service(std::nullopt, window, delegate, false);
        // perform catches the cancellation itself and marks the transaction, so nothing is thrown
        // at the test. The command is queued before the throw, to show that work already queued is
        // given up as well.
        t->perform([&](AXIBService& s) {
            s.commands.push_back(std::make_shared<mirelo::FindViewWithExplicitLabelAXIBCommand>(
                "Card", [&](const std::optional<std::string>&) { ++callbacks; }));
            throw mirelo::ORVIBDocumentEditError::cancelled;
        });
        EXPECT_TRUE(t->isCancelled);
    }
    // Read after the block, when the last holder has gone and a transaction that was not cancelled
    // would have committed.
    EXPECT_TRUE(delegate->batches.empty());
    EXPECT_EQ(callbacks, 0);
}

TEST_F(TransactionTest, FindViewGivesAProvisionalProxyThatTakesTheFoundIdentifier) {
    auto t = AXIBService::service(std::nullopt, window, delegate, false);
    auto view = std::dynamic_pointer_cast<AXIBViewProxy>(t->findView("Card"));
    ASSERT_TRUE(view);
    // The form of a random UUID in capitals: a 4 opens the third group and 8, 9, A or B the
    // fourth.
    EXPECT_TRUE(std::regex_match(view->id(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << view->id();
    // findView returns its proxy before any search has run. The queued command's callback is what
    // later gives that same proxy its real identifier.
    auto find = std::dynamic_pointer_cast<mirelo::FindViewWithExplicitLabelAXIBCommand>(t->commands.at(0));
    ASSERT_TRUE(find);
    EXPECT_EQ(find->label, "Card");
    const std::string provisional = view->id();
    // A search without a result leaves the provisional identifier, so the proxy is never without
    // one.
    find->callback(std::nullopt);
    EXPECT_EQ(view->id(), provisional);
    find->callback(std::string("Lbl-tt-01a"));
    EXPECT_EQ(view->id(), "Lbl-tt-01a");
}

// Not a proxy.
class OtherView : public mirelo::ORVIBView {
public:
    // Empty bodies are enough: the death test needs only an ORVIBView that is not an
    // AXIBViewProxy, and the transaction stops on its type before it would use it.
    void setAccessibilityIdentifier(const std::string&) override {}
    void setExplicitLabel(const std::string&) override {}
    void getClass(std::function<void(const std::optional<std::string>&)>) override {}
    void setTextColor(const plat::Color&, std::function<void(mirelo::BubbleState)>) override {}
    void setStroke(const plat::Color&, double, std::function<void(mirelo::BubbleState)>) override {}
    void setAsset(const std::string&, std::function<void(mirelo::BubbleState)>) override {}
    void setText(const std::string&, std::function<void(mirelo::BubbleState)>) override {}
    void setAttributedText(const plat::AttributedString&) override {}
};

using TransactionDeathTest = TransactionTest;

TEST_F(TransactionDeathTest, ProgrammingErrorsStopTheProgramWithTheirMessage) {
    // In this style the child process starts the test again from the beginning instead of going on
    // from a bare fork, which matters in a program with other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto proxy = std::make_shared<AXIBViewProxy>("8bC-Xf-vdC");
    // Has to come before a transaction is opened below, because the proxy looks for the current
    // one and would then find it.
    EXPECT_DEATH(proxy->setAccessibilityIdentifier("x"),
                 "Accessibility view proxy is modified without transaction being active");
    auto t = AXIBService::service(std::nullopt, window, delegate, false);
    EXPECT_DEATH(t->setExplicitLabel("x", std::make_shared<OtherView>()), "Wrong type of view");
    // The base command has no action of its own; a derived command that does not override run
    // would end here.
    mirelo::AXIBViewCommand command(proxy);
    auto container = mirelo::IBObjectContainer::init();
    EXPECT_DEATH(command.run(*container), "Not implemented");
}

}  // namespace
}  // namespace ibautomation_test
