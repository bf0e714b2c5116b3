#pragma once
// The document engine's wait: a step polled every 0.15 s until it yields a value or the time
// limit is used up (then the last attempt's error, or AXIBDocumentError.timeout).
#include "Marionet/PollLoop.h"
#include "ibautomation/AXIBDocumentError.h"

namespace mirelo {

// `step` returns a std::optional and may throw; a step that wants its errors ignored catches
// them itself and yields nothing. Blocks the calling thread (never the main thread).
template <class F>
auto loop(double timeoutSeconds, F&& step) -> typename std::invoke_result_t<F&>::value_type {
    return Marionet::pollForValue(timeoutSeconds, std::forward<F>(step),
                                  [] { throw AXIBDocumentError::timeout(); });
}

}  // namespace mirelo
