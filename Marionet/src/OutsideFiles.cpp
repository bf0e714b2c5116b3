#include "OutsideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Marionet::detail {

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
    // Not blocking on open: a named pipe without a writer would otherwise hold the caller here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) > maxBytes)
        return std::nullopt;
    std::string out;
    out.reserve(std::size_t(st.st_size));
    char buffer[1 << 16];
    // The file may grow while it is read: more than the cap is refused all the same.
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        if (out.size() + std::size_t(n) > maxBytes) return std::nullopt;
        out.append(buffer, std::size_t(n));
    }
    return out;
}

}  // namespace Marionet::detail
