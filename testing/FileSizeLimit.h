#pragma once
// A full disk without root: while a FileSizeLimit lives, no file this process (or a child it
// starts) writes may grow past `bytes` (RLIMIT_FSIZE). A write beyond fails with EFBIG, as one on
// a full disk fails with ENOSPC, instead of raising SIGXFSZ, which is ignored meanwhile (and so
// in the children too).
#include <sys/resource.h>

#include <csignal>

namespace orvtest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit small = previous_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace orvtest
