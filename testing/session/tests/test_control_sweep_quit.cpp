// An application that quits while its workers run (an overlay's layout pass, the conflicts check's
// Interface Builder batch against an Xcode that answers each request after 2 s): its work ends with
// it, and nothing of it runs once the next application of the process has started. The sweep
// starts one application per control, and work of an ended one ran on into the next (a hang).
#include "testing/session/tests/ControlSweep.h"

#include "dispatch/WorkSession.h"
#include "foundation/Log.h"
#include "shell/AppDelegate.h"

using namespace sweeptest;

TEST(ControlSweep, NothingOfAQuitApplicationRunsInTheNextOne) {
    // The mode is the test's own: one run of the sweep program is enough.
    if (!sweepMode().quick()) GTEST_SKIP() << "runs in the quick sweep";
    Mode slow;
    slow.xcode = slow.simulator = Mode::Answering::slow;
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 3, true, slow);
    ASSERT_TRUE(window) << (s ? s->printed() : std::string());
    const std::uint64_t ended = s->session().delegate()->workSession();

    plat::LogCapture log;
    // The Conflicts switch: the check's batch asks Xcode, step by step, 2 s an answer.
    ASSERT_TRUE(clickTitled(*s, window, "tip: Conflicts"));
    ASSERT_TRUE(s->waitUntil([&] { return log.contains("Starting sendCommands operation"); }, 60)) << log.text();
    // The overlays' update loops and their passes run meanwhile.
    EXPECT_FALSE(plat::workOfSession(ended).empty());

    // Quit; the next application starts at once, as the sweep's next control does.
    s.reset();
    const auto leftAtQuit = plat::workOfSession(ended);
    EXPECT_TRUE(leftAtQuit.empty()) << "still running after the quit: " << testing::PrintToString(leftAtQuit);
    log.clear();
    s = std::make_unique<Sweep>(true, Mode{});
    ASSERT_TRUE(s->ready()) << s->printed();
    s->waitUntil([] { return false; }, 3.0);
    const auto leftInNext = plat::workOfSession(ended);
    EXPECT_TRUE(leftInNext.empty()) << "ran in the next application: " << testing::PrintToString(leftInNext);
    // The old batch's steps and the old passes' refusals name no Xcode of the new application.
    for (const char* line : {"Show outline", "Couldn't proceed using XML commands", "in this layout pass"})
        EXPECT_FALSE(log.contains(line)) << "the quit application's work logged \"" << line << "\":\n" << log.text();
}
