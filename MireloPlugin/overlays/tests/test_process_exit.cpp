// An overlay's layout pass runs on a worker that outlives main: as the process exits, such a
// worker may still ask an element of Xcode's for its process. The process-wide objects it reaches
// are never destroyed, so the exit's destructors free nothing under it (the sanitizer tree sees
// any read of freed memory and fails the child).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "accessibility/AX.h"

TEST(ProcessExit, AWorkerAskingAnElementAsTheProcessExitsReadsNothingFreed) {
    const pid_t child = ::fork();
    if (child == 0) {
        auto element = plat::ax::AXUIElement::application(::getpid());
        std::atomic<bool> asking{false};
        std::thread([element, &asking] {
            for (;;) {
                // No such application on this desktop: the element is invalid, which the layer
                // says by throwing after it has looked.
                try {
                    volatile pid_t pid = element->pid();
                    (void)pid;
                } catch (const plat::ax::AXException&) {
                }
                asking = true;
            }
        }).detach();
        while (!asking) std::this_thread::yield();
        // The static destructors run while the worker goes on asking.
        std::exit(0);
    }
    ASSERT_GT(child, 0);
    // A child that hangs in its exit (as freed memory may make it) is ended after 60 s.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 600 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i) ::usleep(100'000);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not end its exit in 60 s";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
