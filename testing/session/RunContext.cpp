/*
 * Prints whole lines, one caller at a time, to a duplicate of the given descriptor, or to stdout
 * when no stream could be opened on it.
 */
#include "testing/session/RunContext.h"

#include <unistd.h>

namespace orvtest::run {

Terminal::Terminal(int fd) {
    const int copy = dup(fd);
    out_ = copy >= 0 ? fdopen(copy, "w") : nullptr;
    if (out_) setvbuf(out_, nullptr, _IOLBF, 0);
}

Terminal::~Terminal() {
    if (out_) std::fclose(out_);
}

void Terminal::say(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::FILE* out = out_ ? out_ : stdout;
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

}  // namespace orvtest::run
