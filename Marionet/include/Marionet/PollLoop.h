#pragma once
// The one polling loop of the program: the element model's waits and the Interface Builder
// document's waits take the same steps and write the same log lines; only the error thrown when
// time runs out with nothing to show differs.
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "Marionet/Export.h"

namespace Marionet {

// Runs `pass` until it answers true, sleeping 0.15 s of the current clock after each run without
// a result, while the time slept stays below `timeout`; `pass` runs at least once and never after
// the last sleep. Logs "Loop ended after <seconds>" on success (the seconds slept, shortest exact
// decimal text) and "Caught error in loop: <error>" for each run that threw. When time runs out it
// rethrows the last run's error, or calls `throwTimeout` when the last run simply had no result.
MARIONET_EXPORT void pollUntil(double timeout, const std::function<bool()>& pass,
                               const std::function<void()>& throwTimeout);

// pollUntil over a step that yields a std::optional; returns the first value yielded.
template <class F>
auto pollForValue(double timeout, F&& step, const std::function<void()>& throwTimeout) ->
    typename std::invoke_result_t<F&>::value_type {
    using T = typename std::invoke_result_t<F&>::value_type;
    std::optional<T> out;
    pollUntil(
        timeout,
        [&]() -> bool {
            auto value = step();
            if (!value) return false;
            out.emplace(std::move(*value));
            return true;
        },
        throwTimeout);
    return std::move(*out);
}

}  // namespace Marionet
