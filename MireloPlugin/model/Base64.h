#pragma once
// Base64 as the design data file carries archived paths.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mirelo {

// RFC 4648 base64 with the standard alphabet and padding, nothing else allowed (no line breaks).
std::optional<std::vector<std::uint8_t>> decodeBase64Strict(std::string_view text);

}  // namespace mirelo
