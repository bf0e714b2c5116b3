#pragma once
// Keeps each benchmark's real time per iteration, so a program can print its figure as a ratio
// against a reference measured in the same run. The ratio comes from interleaved turns: after the
// program's own run, the measured benchmark and its reference run again in turns, which goes first
// alternating, and the ratio is that of the two sides' medians, so that load on the machine moves
// both sides alike (the same rule as Interleaved.h, for programs written as Google Benchmarks).
// Call printRatio before benchmark::Shutdown.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Interleaved.h"

namespace orvbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Turns after the program's own run; with it, five times of each side.
    static constexpr int kExtraTurns = 4;

    bool ReportContext(const Context& context) override {
        return quiet_ || ConsoleReporter::ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) time_[run.benchmark_name()] = run.GetAdjustedRealTime();
        if (!quiet_) ConsoleReporter::ReportRuns(runs);
    }

    // "ratio: X (note; medians of N interleaved turns, a / b)" for measured / reference; nothing
    // when either did not run.
    void printRatio(const std::string& measured, const std::string& reference, const char* note) {
        auto m = time_.find(measured);
        auto r = time_.find(reference);
        if (m == time_.end() || r == time_.end() || r->second <= 0) return;
        std::vector<double> ms{m->second}, rs{r->second};
        for (int turn = 0; turn < kExtraTurns; ++turn) {
            // The program's own run took them in its order; the turns alternate from the other.
            bool referenceFirst = turn % 2 == 0;
            const std::string& first = referenceFirst ? reference : measured;
            const std::string& second = referenceFirst ? measured : reference;
            double a = rerun(first), b = rerun(second);
            if (a <= 0 || b <= 0) break;
            (referenceFirst ? rs : ms).push_back(a);
            (referenceFirst ? ms : rs).push_back(b);
        }
        InterleavedTimes times{medianOf(ms), medianOf(rs), static_cast<int>(ms.size())};
        std::printf("ratio: %.2f (%s; medians of %d interleaved turns)\n", times.ratio(), note, times.turns);
    }

private:
    // One more run of the benchmark of that exact name, unprinted; its time, or 0 when it did not run.
    double rerun(const std::string& name) {
        std::string pattern = "^";
        for (char c : name) {
            if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
            pattern += c;
        }
        pattern += '$';
        time_.erase(name);
        quiet_ = true;
        benchmark::RunSpecifiedBenchmarks(this, pattern);
        quiet_ = false;
        auto found = time_.find(name);
        return found == time_.end() ? 0 : found->second;
    }

    std::map<std::string, double> time_;
    bool quiet_ = false;
};

}  // namespace orvbench
