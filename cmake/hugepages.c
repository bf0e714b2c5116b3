// Preloaded into the compilers and linkers of this build only (CMakeLists.txt): asks the kernel to
// back their large anonymous mappings with huge pages. g++ takes its heap in 2 MiB mappings of its
// own rather than from malloc, and with the kernel's usual "madvise" setting those are faulted in
// 4 KiB at a time: a quarter of a million faults for one of our larger files, which on a virtual
// machine cost more than the compile's own work once several run at once. The advice is only a
// hint; where the kernel gives no huge pages nothing changes.
#define _GNU_SOURCE
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    long mapped = syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
    if (mapped == -1) return MAP_FAILED;
    if ((flags & MAP_ANONYMOUS) && (flags & MAP_PRIVATE) && length >= (size_t)2 << 20)
        madvise((void*)mapped, length, MADV_HUGEPAGE);
    return (void*)mapped;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));
