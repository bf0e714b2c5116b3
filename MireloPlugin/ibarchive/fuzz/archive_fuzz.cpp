// Pasteboard archives from anywhere: reading one (binary or text) never crashes, whatever it holds;
// what reads back is written again.
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <sanitizer/lsan_interface.h>

#include "ibarchive/KeyedArchivers.h"
#include "ibarchive/ObjectContainer.h"
#include "runtime/Runtime.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The unarchiver reports odd entries on standard output; keep the fuzzer's output readable.
    std::freopen("/dev/null", "w", stdout);
    // A reference cycle made only of objects of unknown classes is not taken apart yet and leaks;
    // until it is, this target looks for crashes and reports, not leaks.
    __lsan_disable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plat::Data bytes(data, data + size);
    plat::Value root;
    try {
        root = mirelo::MyKeyedUnarchiver::unarchiveObjectWithData(bytes);
    } catch (const plat::runtime::RuntimeException&) {
        return 0;  // malformed archives raise the unarchiver's exceptions
    }
    if (auto container = root.objectAs<mirelo::IBObjectContainer>()) {
        (void)container->objectForObjectID("1");
        (void)mirelo::MyKeyedArchiver::archivedDataWithRootObject(root);
    } else if (auto storage = root.objectAs<mirelo::ArchiverStorageObject>()) {
        (void)mirelo::MyKeyedArchiver::archivedDataWithRootObject(root);
        storage->deepClear();
    }
    return 0;
}
