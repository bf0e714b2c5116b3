#pragma once
// simdjson as the design decoder was written against. The decoder relies on internals of this one
// release (listed in docs/performance.md under "What the design decoder relies on in simdjson"):
// another release may move or change them without a word, and in an optimised build a broken
// precondition of theirs is undefined behaviour rather than an error. The decoder's own headers
// include simdjson through this one.
#include <simdjson.h>

// The on-demand types change their layout with the development checks (simdjson turns them on
// wherever the compiler does not optimise): the decoder, its tests and its benchmark must share one
// layout, and the decoder's own walk moves the document's iterator in ways those checks would
// refuse. The model library sets the macro to 0 on its interface; nothing may turn it on.
#if !defined(SIMDJSON_DEVELOPMENT_CHECKS) || SIMDJSON_DEVELOPMENT_CHECKS
#error "the design decoder needs SIMDJSON_DEVELOPMENT_CHECKS=0 (the model library's interface sets it)"
#endif

namespace mirelo::simdjsoncontract {

inline constexpr int kMajor = 3, kMinor = 0, kRevision = 1;

static_assert(simdjson::SIMDJSON_VERSION_MAJOR == kMajor && simdjson::SIMDJSON_VERSION_MINOR == kMinor &&
                  simdjson::SIMDJSON_VERSION_REVISION == kRevision,
              "the design decoder was written against simdjson 3.0.1: before moving to another release, "
              "re-check each simdjson internal listed in docs/performance.md against it, then run "
              "DesignDecoders.* and the design_fuzz target, and change the version here");

}  // namespace mirelo::simdjsoncontract
