#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "dispatch/Dispatch.h"

// Small pieces every overlay panel controller uses the same way.
namespace mirelo::overlay {

// Runs on main and waits; inline when already there, since main may not be draining its queue.
inline void onMainWaiting(const std::function<void()>& block) {
    if (plat::isMainThread()) block();
    else plat::DispatchQueue::main()->sync(block);
}

// A coordinate's whole-number part; nothing for one that has none (NaN, infinite, out of range).
inline std::optional<std::int64_t> whole(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= 9.0e18) return std::nullopt;
    return std::int64_t(v);
}

}  // namespace mirelo::overlay
