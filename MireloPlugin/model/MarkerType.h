#pragma once
// The view class a layer is marked as. The layer inspector owns the marking; the decoder only
// sets the first mark from the layer's type.
#include <optional>
#include <string>
#include <string_view>

namespace mirelo {

enum class MarkerType { UILabel, UIButton, UITextField, UIImageView, UITextView, UIView };

std::string markerTypeName(MarkerType type);

}  // namespace mirelo
