// OrveltXcode8: makes the data folder and its log, opens the shared preferences and runs the main
// run loop until asked to quit.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "shell/defaults/OrveltUserDefaults.h"
#include "utilities/FilesystemUtils.h"

namespace {

bool isTraced() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
    }
    return false;
}

int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto n = write(quitPipe[1], &byte, 1);
}

void redirectOutputToLog() {
    std::string path = plat::fs::homeFolder() + "/.orvelt/orvelt_xcode.log";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
    setvbuf(stdout, nullptr, _IOLBF, 0);
}

}  // namespace

int main() {
    // A quit signal may land on any thread; the handler only wakes a thread that stops the run loop.
    if (pipe2(quitPipe, O_CLOEXEC) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    if (!isTraced()) {
        mirelo::FilesystemUtils::ensureHomeFolder(".orvelt");
        redirectOutputToLog();
    }

    auto bundle = plat::Bundle::main();
    std::string shortVersion = bundle ? mirelo::shortVersion(*bundle).value_or("") : "";
    std::string build = bundle ? bundle->objectForInfoDictionaryKey("CFBundleVersion").stringValue().value_or("") : "";
    plat::log("Started! v." + shortVersion + " " + build);

    mirelo::OrveltUserDefaults& defaults = mirelo::OrveltUserDefaults::standard();

    std::thread([] {
        char byte;
        while (read(quitPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        plat::DispatchQueue::main()->async([] { plat::RunLoop::stop(); });
    }).detach();

    plat::RunLoop::run();

    defaults.synchronize();
    return 0;
}
