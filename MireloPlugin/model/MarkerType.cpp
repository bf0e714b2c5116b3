/*
 * Converts marker types to text and back by scanning one table, so both directions agree.
 */
#include "model/MarkerType.h"

#include <array>
#include <utility>

namespace mirelo {

namespace {
constexpr std::array<std::pair<MarkerType, std::string_view>, 6> kMarkerRawValues{{
    {MarkerType::UILabel, "IBUILabel"},
    {MarkerType::UIButton, "IBUIButton"},
    {MarkerType::UITextField, "IBUITextField"},
    {MarkerType::UIImageView, "IBUIImageView"},
    {MarkerType::UITextView, "IBUITextView"},
    {MarkerType::UIView, "IBUIView"},
}};
}  // namespace

std::string_view markerRawValue(MarkerType type) {
    for (const auto& [marker, raw] : kMarkerRawValues)
        if (marker == type) return raw;
    // Reached only by a type without a row above; its text then reads back as UIView.
    return "IBUIView";
}

std::optional<MarkerType> markerTypeFromRawValue(std::string_view raw) {
    // The match is exact: "UILabel" without its "IB" gives nullopt.
    for (const auto& [marker, text] : kMarkerRawValues)
        if (text == raw) return marker;
    return std::nullopt;
}

}  // namespace mirelo
