#pragma once
// Keeps each benchmark's real time per iteration, so a program can print its figure as a ratio
// against a reference measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace orvbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) time_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // "ratio: X (note)" for measured / reference; nothing when either did not run.
    void printRatio(const std::string& measured, const std::string& reference, const char* note) const {
        auto m = time_.find(measured);
        auto r = time_.find(reference);
        if (m == time_.end() || r == time_.end() || r->second <= 0) return;
        std::printf("ratio: %.2f (%s)\n", m->second / r->second, note);
    }

private:
    std::map<std::string, double> time_;
};

}  // namespace orvbench
