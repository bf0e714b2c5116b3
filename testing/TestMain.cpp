// Every test program runs with HOME in a temporary folder of its own, so no test can touch the
// user's real data folder, and opens no link in the user's browser; a fault the program survives
// (plat::fault) fails the test that caused it.
#include <gtest/gtest.h>

#include <memory>

#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "testing/CrashStacks.h"
#include "testing/TestSupport.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    orvtest::printStacksOnCrash();
    auto home = std::make_unique<orvtest::TempHome>();
    // Links the application opens go to a silent opener first on PATH, never the desktop's browser.
    orvtest::installSilentLinkOpener(home->path());
    // The faults the program survives but must not commit fail the test that caused them: a request
    // to another application or a wait on work it does not own on the main thread outside an
    // action, a main thread blocked too long.
    plat::setFaultHandler([](const std::string& kind, const std::string& message) {
        if ((kind == "main-thread request" || kind == "main-thread wait") &&
            orvtest::AllowMainThreadRequests::allowed())
            return;
        plat::log(message);
        ADD_FAILURE() << message;
    });
    int rc = RUN_ALL_TESTS();
    // A pass or cover a test's last step queued may still run against the simulated desktop; it
    // ends before the desktop's statics go (it ran at exit against freed memory, 1 run in 180).
    // Such passes take milliseconds; a second bounds the wait for programs whose timers keep
    // queueing work (a 10 s bound cost 35 test programs 10 s each).
    plat::waitForBackgroundWork(1);
    home.reset();
    return rc;
}
