#pragma once
// A ratio measured so that load on the machine moves both sides alike: the subject and its
// reference run in turns (which goes first alternates), each turn timed on its own, and the ratio
// is that of the two medians. One helper for every benchmark that prints a ratio this way.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orvbench {

struct InterleavedTimes {
    double subjectMs = 0;    // median of the subject's turns
    double referenceMs = 0;  // median of the reference's turns
    int turns = 0;
    double ratio() const { return referenceMs > 0 ? subjectMs / referenceMs : 0; }
};

inline double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds one call of `work` takes.
inline double timedMs(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// `turns` turns of each, alternating which goes first; one untimed call of each first warms
// caches and the allocator, unless `warm` is false (as for work that starts a fresh process).
// `afterSubject`, when given, runs untimed after every call of the subject: what the subject's
// result costs to let go of, where that is not the subject's own work.
inline InterleavedTimes interleaved(const std::function<void()>& subject, const std::function<void()>& reference,
                                    int turns, bool warm = true, const std::function<void()>& afterSubject = {}) {
    auto timedSubject = [&] {
        double ms = timedMs(subject);
        if (afterSubject) afterSubject();
        return ms;
    };
    if (warm) {
        timedSubject();
        reference();
    }
    std::vector<double> s, r;
    for (int i = 0; i < turns; ++i) {
        if (i % 2 == 0) {
            s.push_back(timedSubject());
            r.push_back(timedMs(reference));
        } else {
            r.push_back(timedMs(reference));
            s.push_back(timedSubject());
        }
    }
    return {medianOf(s), medianOf(r), turns};
}

// "ratio: X (note; medians of N interleaved turns, a / b ms)".
inline void printInterleaved(const InterleavedTimes& times, const std::string& note) {
    std::printf("ratio: %.2f (%s; medians of %d interleaved turns, %.1f / %.1f ms)\n", times.ratio(), note.c_str(),
                times.turns, times.subjectMs, times.referenceMs);
}

}  // namespace orvbench
