// CRC-32 of 16 MiB against zlib's crc32() over the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "utilities/CRC.h"

namespace {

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
    struct Collect : benchmark::ConsoleReporter {
        std::map<std::string, double> time;
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const auto& r : runs) time[r.benchmark_name()] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    input();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.time.count("BM_ZlibCrc32") && reporter.time.count("BM_CrcChecksum")) {
        std::printf("ratio: %.2f (CRC.checksum / zlib crc32 on 16 MiB; target <= 2)\n",
                    reporter.time["BM_CrcChecksum"] / reporter.time["BM_ZlibCrc32"]);
    }
    benchmark::Shutdown();
    return 0;
}
