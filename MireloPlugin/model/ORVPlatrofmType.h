#pragma once
// A design's platform. The projects browser owns the type; the design record reads it.
#include <optional>
#include <string>
#include <string_view>

namespace mirelo {

enum class ORVPlatrofmType { iOS, android, web, all };

// Exact, case-sensitive: "ios", "android", "web" and the empty text; nothing for any other text.
std::optional<ORVPlatrofmType> platformTypeFromRawValue(std::string_view raw);
std::string rawValue(ORVPlatrofmType type);

}  // namespace mirelo
