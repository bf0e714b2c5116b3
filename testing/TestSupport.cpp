/*
 * Gives tests a private HOME, a stubbed link opener, external tools, child processes with limits,
 * and a scan of the source tree. The picture readers go through runTool, which runs the process on
 * a thread of its own by way of offMainThread, and then parse the tool's text output. Failures
 * come back as values rather than exceptions in most helpers: a text per point, -1 pixels, an
 * empty optional or a default ChildRun. HOME, PATH and the count of allowed main-thread requests
 * belong to the whole process, so changes to them reach every thread.
 */
#include "testing/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Process.h"

namespace orvtest {

namespace {
// A count rather than a flag, so that with nested or overlapping objects the permission lasts
// until the last one is gone.
std::atomic<int> mainThreadRequestsAllowed{0};
}

AllowMainThreadRequests::AllowMainThreadRequests() { ++mainThreadRequestsAllowed; }
AllowMainThreadRequests::~AllowMainThreadRequests() { --mainThreadRequestsAllowed; }
bool AllowMainThreadRequests::allowed() { return mainThreadRequestsAllowed > 0; }


TempHome::TempHome() {
    if (const char* home = std::getenv("HOME")) {
        previous_ = home;
        // Kept apart from the text, so that a HOME that was unset is unset again, not set to an
        // empty string.
        hadPrevious_ = true;
    }
    path_ = plat::fs::makeTemporaryDirectory("orvelt-home");
    setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    if (hadPrevious_) {
        setenv("HOME", previous_.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    plat::fs::removeItem(path_);
}

void installSilentLinkOpener(const std::string& folder) {
    const std::string bin = folder + "/bin";
    plat::fs::createDirectory(bin, true, 0755);
    // The mode makes the script executable, which a PATH lookup needs. When the write fails, PATH
    // stays as it was.
    if (!plat::fs::writeAtomically(bin + "/xdg-open", "#!/bin/sh\nexit 0\n", 0755)) return;
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
}

std::string pngPixel(const std::string& file, int x, int y) { return pngPixelsAt(file, {{x, y}}).front(); }

std::vector<std::string> pngPixelsAt(const std::string& file, const std::vector<std::array<int, 2>>& points) {
    // pngPixel's front() relies on one result per point; only an empty list gives an empty result.
    if (points.empty()) return {};
    // One line of "r,g,b,a" per point.
    std::string format;
    for (const auto& [x, y] : points) {
        const std::string p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
        // A backslash and an n, not a line break: convert itself turns the pair into the new line
        // between two points.
        if (!format.empty()) format += "\\n";
        const char* separator = "";
        for (const char* channel : {".r", ".g", ".b", ".a"}) {
            // Channels run from 0 to 1 in fx expressions, and adding 0.5 before int() rounds to
            // the nearest: 0.5 gives int(127.5 + 0.5) = 128.
            format += std::string(separator) + "%[fx:int(255*" + p + channel + "+0.5)]";
            separator = ",";
        }
    }
    auto r = runTool("/usr/bin/convert", {file, "-format", format, "info:"});
    if (!r) return std::vector<std::string>(points.size(), "convert failed");
    std::vector<std::string> pixels;
    std::stringstream lines(r->output);
    std::string line;
    while (pixels.size() < points.size() && std::getline(lines, line)) pixels.push_back(line);
    // If convert printed fewer lines than points, the rest get the failure text, so that indexes
    // still match the points.
    pixels.resize(points.size(), "convert failed");
    return pixels;
}

PngRows pngPixels(const std::string& file, int width, int height) {
    // Negative sizes become 0 here; cast to size_t directly they would ask for a huge vector.
    PngRows rows(std::size_t(std::max(height, 0)),
                 std::vector<std::array<int, 4>>(std::size_t(std::max(width, 0)), {-1, -1, -1, -1}));
    auto r = runTool("/usr/bin/convert", {file, "-depth", "8", "txt:-"});
    if (!r) return rows;
    std::stringstream lines(r->output);
    std::string line;
    while (std::getline(lines, line)) {
        int x = 0, y = 0;
        std::array<int, 4> p{0, 0, 0, 255};
        // "x,y: (r,g,b,a)  ..." (the alpha is left out for opaque pictures).
        const int read = std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d,%d", &x, &y, &p[0], &p[1], &p[2], &p[3]);
        // Five values read means no alpha, which then keeps its preset 255: "2,1: (10,20,30)"
        // stores {10, 20, 30, 255} in rows[1][2]. The heading line of the output reads no values
        // and is skipped, as are pixels outside the asked size.
        if (read >= 5 && x >= 0 && x < width && y >= 0 && y < height) rows[std::size_t(y)][std::size_t(x)] = p;
    }
    return rows;
}

bool pumpUntil(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so work already done succeeds even with a limit of
    // 0 seconds.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        plat::RunLoop::drain();
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// An exception that leaves `work` ends the process, since it would escape the thread's function.
void offMainThread(const std::function<void()>& work) { std::thread(work).join(); }

std::optional<plat::ProcessResult> runTool(const std::string& path, const std::vector<std::string>& args,
                                           const std::optional<std::string>& workingDirectory) {
    std::optional<plat::ProcessResult> result;
    offMainThread([&] { result = plat::runProcess(path, args, workingDirectory); });
    return result;
}

void recordRelaxedBounds() {
    const char* file = std::getenv("ORV_RELAXED_BOUNDS_FILE");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!file || !*file || !test) return;
    // One write of one line: the tests of several processes add to the file at once.
    const std::string line = std::string(test->test_suite_name()) + "." + test->name() + "\n";
    // O_APPEND puts each write at the file's current end, so processes sharing the file do not
    // overwrite one another's names.
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

ChildRun runLimitedChild(const std::function<int()>& work, int cpuSeconds, int wallSeconds) {
    (void)boundsRelaxed();
    ChildRun run;
    // Output still buffered here would be copied into the child and printed a second time by its
    // own flush.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return run;
    if (child == 0) {
        const rlimit cpu{rlim_t(cpuSeconds), rlim_t(cpuSeconds)};
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::alarm(unsigned(wallSeconds));
        const int status = work();
        // _exit skips the exit handlers and static destructors copied from the parent, and also
        // stdio's flush, hence the explicit one. Only the low 8 bits of the status reach the
        // parent.
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return run;
    run.exited = WIFEXITED(status);
    // A child whose work returns 3 gives exited = true and status 3; one ended by the alarm gives
    // exited = false and status 14 (SIGALRM).
    run.status = run.exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    // User and system time together: 1.25 s and 0.5 s give 1.75.
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.maxResidentKilobytes = usage.ru_maxrss;
    return run;
}

// Uses pthreads directly because std::thread cannot set a stack size. `call` lives on this
// function's stack, and the join before returning keeps it alive for as long as the thread uses
// it.
bool onStackOf(std::size_t stackBytes, const std::function<bool()>& work) {
    struct Call {
        const std::function<bool()>* work;
        bool result = false;
    } call{&work};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    const int made = pthread_create(
        &thread, &attributes,
        [](void* p) -> void* {
            auto* c = static_cast<Call*>(p);
            c->result = (*c->work)();
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attributes);
    if (made != 0) return false;
    pthread_join(thread, nullptr);
    return call.result;
}

std::vector<std::string> applicationSourcesMatching(const std::string& pattern, const std::vector<std::string>& allowed) {
    // A malformed pattern throws std::regex_error here, before any file is read.
    const std::regex expression(pattern);
    const std::filesystem::path root = sourceDir();
    std::vector<std::string> found;
    for (const char* folder : {"MireloPlugin", "Marionet/src", "Marionet/include", "Quillary", "Vectrine", "Pictavo"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const auto path = entry.path();
            const auto text = path.string();
            if ((path.extension() != ".cpp" && path.extension() != ".h") || text.find("/tests/") != std::string::npos ||
                text.find("/fuzz/") != std::string::npos)
                continue;
            std::ifstream in(path);
            std::stringstream source;
            source << in.rdbuf();
            // Relative with forward slashes, the form entries of `allowed` must have to match,
            // such as "Quillary/name.cpp". A file is listed once however often the pattern
            // matches, in the order the directory walk meets it.
            const auto relative = std::filesystem::relative(path, root).generic_string();
            if (std::regex_search(source.str(), expression) &&
                std::find(allowed.begin(), allowed.end(), relative) == allowed.end())
                found.push_back(relative);
        }
    }
    return found;
}

}  // namespace orvtest
