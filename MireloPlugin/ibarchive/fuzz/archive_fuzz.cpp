// Pasteboard archives from anywhere: reading one (binary or text) never crashes, whatever it holds;
// what reads back is written again.
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "ibarchive/KeyedArchivers.h"
#include "ibarchive/ObjectContainer.h"
#include "runtime/Runtime.h"
#include "utilities/RuntimeMessages.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The unarchiver reports odd entries on standard output; keep the fuzzer's output readable.
    std::freopen("/dev/null", "w", stdout);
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
    auto object = root.object();
    if (!object) return 0;
    if (auto container = root.objectAs<mirelo::IBObjectContainer>()) (void)container->objectForObjectID("1");
    if (root.objectAs<mirelo::ArchiverStorageObject>()) (void)mirelo::MyKeyedArchiver::archivedDataWithRootObject(root);
    // The root's graph is the caller's to take apart, cycles included (a container's own, too:
    // one that a cycle holds is never destroyed).
    mirelo::deepClear(*object);
    return 0;
}
