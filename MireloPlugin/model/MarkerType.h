#pragma once
// The view class a layer is marked as. The layer inspector owns the marking; the decoder only
// sets the first mark from the layer's type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirelo {

enum class MarkerType : std::uint8_t { UILabel, UIButton, UITextField, UIImageView, UITextView, UIView };

// The case name, as log lines print it: "UILabel".
std::string markerTypeName(MarkerType type);
// The class name Interface Builder's archives give the view: "IBUILabel", "IBUIButton",
// "IBUITextField", "IBUIImageView", "IBUITextView", "IBUIView".
std::string_view markerRawValue(MarkerType type);
// The type whose raw value is exactly the text (case-sensitive); none for any other text.
std::optional<MarkerType> markerTypeFromRawValue(std::string_view raw);

}  // namespace mirelo
