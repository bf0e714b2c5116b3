// CRC-32 of 16 MiB against zlib's crc32() over the same bytes.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "utilities/CRC.h"

namespace {

// Times zlib's crc32() and CRC::checksum over one shared buffer, so both do their work on the same
// bytes. The buffer is filled once, with the low byte of each value from a generator of fixed
// seed, and then kept; main asks for it before the run, so the filling falls outside both timings.
// The ratio is printed once both have run.
const plat::Data& input() {
    static const plat::Data bytes = [] {
        plat::Data b(16u << 20);
        std::mt19937 generator(42);
        for (auto& byte : b) byte = std::uint8_t(generator());
        return b;
    }();
    return bytes;
}

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& bytes = input();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, bytes.data(), uInt(bytes.size())));
    // Widened to 64 bits before multiplying: 16,777,216 bytes times 128 iterations is already
    // 2,147,483,648, one more than a 32-bit int holds.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

void BM_CrcChecksum(benchmark::State& state) {
    const auto& bytes = input();
    for (auto _ : state) {
        mirelo::CRC crc;
        benchmark::DoNotOptimize(crc.checksum(bytes));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_CrcChecksum)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    input();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_CrcChecksum", "BM_ZlibCrc32", "CRC.checksum / zlib crc32 on 16 MiB; target <= 2");
    benchmark::Shutdown();
    return 0;
}
