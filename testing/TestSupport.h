#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Process.h"

namespace orvtest {

// Points HOME at a new empty folder for the life of the object, then restores it and removes the
// folder.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Puts `folder`/bin first on PATH with an `xdg-open` that does nothing, so that links opened by
// a test reach no browser.
void installSilentLinkOpener(const std::string& folder);

// Every test program fails a test whose code asks another application (accessibility), or waits
// on work it does not own (a sync onto a work queue, a lock held across work, a process), on the
// main thread outside an action (testing/TestMain.cpp). Tests of the platform, the accessibility
// layer and the framework over it, which call them from the test's body as a library's client
// does, allow both while one of these lives.
class AllowMainThreadRequests {
public:
    AllowMainThreadRequests();
    ~AllowMainThreadRequests();
    AllowMainThreadRequests(const AllowMainThreadRequests&) = delete;
    AllowMainThreadRequests& operator=(const AllowMainThreadRequests&) = delete;
    static bool allowed();
};

// Runs the main queue on this thread until done() holds, for at most `seconds` of real time:
// for work that other threads or processes finish, not for timers of our own.
bool pumpUntil(const std::function<bool()>& done, double seconds = 10);

// Runs `work` on a thread of its own and waits for it: for code that must not run on the main
// thread (decoding pictures from outside), called from a test's body.
void offMainThread(const std::function<void()>& work);

// A tool of the tests (ImageMagick, tesseract, python3, cmp) run to its end on a thread of its own:
// the test's wait, never the program's, wherever the test calls it from (a block of the main queue
// included, where the program's own waits are checked).
std::optional<plat::ProcessResult> runTool(const std::string& path, const std::vector<std::string>& args,
                                           const std::optional<std::string>& workingDirectory = std::nullopt);

// How a child process ran: whether it exited (else a signal ended it), its exit status or that
// signal, and the processor time and peak memory it took.
struct ChildRun {
    bool exited = false;
    int status = -1;
    double cpuSeconds = 0;
    long maxResidentKilobytes = 0;
};
// Runs `work` in a child process (a copy of this one) limited to `cpuSeconds` of processor time,
// and ended after `wallSeconds` of real time in any case, so that a child that waits forever ends
// too. `work`'s result is the child's exit status. A cost claim made by the processor time a
// child may take holds on a loaded machine, where real time does not.
ChildRun runLimitedChild(const std::function<int()>& work, int cpuSeconds, int wallSeconds = 60);
// Runs `work` on a thread of its own with a stack of `stackBytes`, as the program's workers have,
// and gives its result (false when no such thread could be made).
bool onStackOf(std::size_t stackBytes, const std::function<bool()>& work);
// What processor-time bounds of tests are multiplied by: the sanitizers slow every access.
#ifdef ORV_SANITIZED
inline constexpr int kCpuScale = 10;
#else
inline constexpr int kCpuScale = 1;
#endif

// Under the sanitizers, which multiply processor time and memory, a test's bounds on them do not
// hold. A test that relaxes or skips such a bound says so through boundsRelaxed() (true under the
// sanitizers), and runLimitedChild does it for its callers: the running test's name is then added
// to the file ORV_RELAXED_BOUNDS_FILE names, and CI runs every test listed there once more in the
// g++ tree, where the bounds hold (.ci/run). Tests use this rather than testing ORV_SANITIZED.
void recordRelaxedBounds();
inline bool boundsRelaxed() {
#ifdef ORV_SANITIZED
    recordRelaxedBounds();
    return true;
#else
    return false;
#endif
}

// Red, green, blue and alpha (0 to 255) of the pixel at (x, y) from the top left of a PNG file,
// as ImageMagick reads it: "r,g,b,a", or a text saying what failed.
std::string pngPixel(const std::string& file, int x, int y);
// The same for several pixels ({x, y} each) in one reading of the file, in the order given: for
// many points of a large picture, where starting ImageMagick once per pixel is most of the time.
std::vector<std::string> pngPixelsAt(const std::string& file, const std::vector<std::array<int, 2>>& points);

// Every pixel of a PNG of `width` x `height` as ImageMagick reads it, row by row from the top:
// red, green, blue and alpha (0 to 255). A pixel it did not report stays {-1, -1, -1, -1}.
using PngRows = std::vector<std::vector<std::array<int, 4>>>;
PngRows pngPixels(const std::string& file, int width, int height);

// The application's own sources (MireloPlugin and the libraries, their tests and fuzz targets
// aside) in which `pattern` (an ECMAScript regular expression) matches, by their paths from the
// source tree, less those of `allowed`: what a source scan finds.
std::vector<std::string> applicationSourcesMatching(const std::string& pattern, const std::vector<std::string>& allowed);

// Folders of the source tree, the build and the application bundle of this build.
std::string sourceDir();
std::string buildDir();
std::string bundleDir();

}  // namespace orvtest
