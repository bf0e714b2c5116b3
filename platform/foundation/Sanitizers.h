#pragma once
// Whether this build runs under AddressSanitizer: g++ says so by a macro, clang by a feature test.
// What the sanitizer does better itself is left to it there: memory kept for reuse is let go, so
// that it still sees every read of memory given up; a crash is reported by it, not by our printer.

namespace plat {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace plat
