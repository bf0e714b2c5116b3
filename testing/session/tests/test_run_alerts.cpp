// The run's alerts at a terminal: an alert shown while another waits for its answer (a command run
// meanwhile showed it) is answered first, then the one before it, each with the button typed for
// it; keys typed while one waits are said to go nowhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "dispatch/Dispatch.h"
#include "testing/TestSupport.h"
#include "testing/session/RunContext.h"
#include "testing/session/TerminalPresenter.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

plat::PresentedModal alert(const std::string& message, std::vector<std::string> buttons) {
    plat::PresentedModal m;
    m.messageText = message;
    m.buttons = std::move(buttons);
    return m;
}

}  // namespace

TEST(RunAlerts, ASecondAlertShownWhileOneWaitsIsAnsweredInTurn) {
    orvtest::TempHome home;
    const std::string out = home.path() + "/run.txt";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    orvtest::run::Terminal terminal(fd);
    // A quit after 10 s at the latest, so that an alert no answer can reach ends the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    orvtest::run::TerminalPresenter presenter(terminal, true, [&] { return std::chrono::steady_clock::now() > deadline; });
    std::string inner, innerWaiting, outerWaitingAfter;
    auto main = plat::DispatchQueue::main();
    // While the first alert waits, a command shows the second; the answers come as typed lines.
    main->async([&] {
        inner = presenter.present(alert("Second", {"Replace", "Skip"})).button;
        outerWaitingAfter = presenter.waitingAlert();
    });
    main->async([&] {
        innerWaiting = presenter.waitingAlert();
        EXPECT_TRUE(presenter.answer("Skip"));
    });
    main->async([&] { EXPECT_TRUE(presenter.answer("Cancel")); });
    const std::string outer = presenter.present(alert("First", {"OK", "Cancel"})).button;
    ::close(fd);
    EXPECT_EQ(innerWaiting, "Second") << "`answer` answers the alert shown last";
    EXPECT_EQ(inner, "Skip");
    EXPECT_EQ(outerWaitingAfter, "First") << "the first alert waits again";
    EXPECT_EQ(outer, "Cancel") << readFile(out);
    EXPECT_EQ(presenter.waitingAlert(), "");
    const std::string printed = readFile(out);
    EXPECT_NE(printed.find("Alert \"First\" [OK] [Cancel] -- still waiting: answer <button>"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("to quit"), std::string::npos) << printed;
}
