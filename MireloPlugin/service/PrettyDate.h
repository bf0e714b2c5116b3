#pragma once
#include <optional>
#include <string>

namespace mirelo {

// The display text of a service timestamp ("yyyy-MM-dd'T'HH:mm:ss.SSSz"): "N/A" when absent or
// unreadable; with `relative`, the relative-time text for a moment less than 60 seconds ago (or
// ahead); otherwise the date in the local time zone as "MM/dd/yy" (`isShort`) or
// "MMM dd, hh:mm:ss a".
std::string prettyDate(const std::optional<std::string>& text, bool isShort, bool relative);

}  // namespace mirelo
