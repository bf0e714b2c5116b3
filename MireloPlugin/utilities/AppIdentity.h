#pragma once
// The application's reverse-domain prefix: the start of every queue label, error domain and
// identifier the application makes up.
namespace mirelo {
inline constexpr const char* kReverseDomainPrefix = "io.orvelt";
// Where the error texts shown to users ask them to write.
inline constexpr const char* kSupportEmailAddress = "support@orvelt.io";
}  // namespace mirelo
