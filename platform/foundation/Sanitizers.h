#pragma once
// Whether this build runs under AddressSanitizer: g++ says so by a macro, clang by a feature test.
// Code that keeps memory for reuse lets it go instead there, so that the sanitizer still sees
// every read of memory that was given up.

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
