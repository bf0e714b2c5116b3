#include "testing/CrashStacks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "foundation/Sanitizers.h"

namespace testing::internal {
bool InDeathTestChild();
}

namespace orvtest {
namespace {

using plat::kAddressSanitizer;

// Only async-signal-safe calls from here on: the crashed thread may hold the allocator's lock.
void say(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Writes `value` in decimal into `text` (room for 24 characters).
void formatNumber(long value, char* text) {
    char digits[24];
    int n = 0;
    if (value < 0) value = -value;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 23);
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
}

void sayNumber(long value) {
    char text[24];
    formatNumber(value, text);
    say(text);
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

std::atomic<bool> crashing{false};

void onFatalSignal(int signal, siginfo_t*, void*) {
    // A second thread's crash waits for the first one's stacks rather than ending the process
    // under gdb.
    if (crashing.exchange(true))
        for (;;) pause();
    if (!::testing::internal::InDeathTestChild()) {
        say("\nFatal signal ");
        sayNumber(signal);
        say(" (");
        say(signalName(signal));
        say(") in thread ");
        sayNumber(long(syscall(SYS_gettid)));
        say("; every thread's stack follows\n");
        char pid[24];
        formatNumber(long(getpid()), pid);
        // The crashed thread first, then every thread's innermost frames.
        char first[160] = "python [t.switch() for t in gdb.selected_inferior().threads() if t.ptid[1] == ";
        formatNumber(long(syscall(SYS_gettid)), first + std::strlen(first));
        std::strcat(first, "]");
        // Yama, where it is on, lets only a process's declared tracer attach.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        pid_t child = fork();
        if (child == 0) {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            execlp("gdb", "gdb", "-nx", "-batch", "-iex", "set print thread-events off", "-p", pid, "-ex", "set print frame-arguments none", "-ex",
                   "set print entry-values no", "-ex", first, "-ex", "echo The crashed thread:\\n", "-ex", "bt 40",
                   "-ex", "echo Every thread:\\n", "-ex", "thread apply all bt 12", static_cast<char*>(nullptr));
            say("(no gdb to print the stacks)\n");
            _exit(127);
        }
        if (child > 0) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

void printStacksOnCrash() {
    if (kAddressSanitizer) return;
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

}  // namespace orvtest
