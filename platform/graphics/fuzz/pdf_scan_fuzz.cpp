// Bytes from anywhere as a PDF: the pre-scan never crashes, reads in time linear in the input,
// and admits nothing past the caps it was given.
#include <cstdint>
#include <cstdlib>

#include "graphics/PDFScan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plat::pdfscan::Limits limits;
    limits.decodedBytes = std::size_t(1) << 20;
    limits.operations = 100'000;
    const auto verdict = plat::pdfscan::scan(data, size, limits);
    if (verdict.admitted && (verdict.decodedBytes > limits.decodedBytes || verdict.operations > limits.operations))
        std::abort();
    if (!verdict.admitted && verdict.refusal.empty()) std::abort();
    return 0;
}
