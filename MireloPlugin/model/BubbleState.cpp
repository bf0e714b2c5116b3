/*
 * Converts between the states of the result bubble and their texts through one table, read by
 * index one way and searched the other.
 */
#include "model/BubbleState.h"

#include <array>

namespace mirelo {

namespace {
// Must keep the enum's order, as a state's number is its index: Missing is 4 and gives the font
// file sentence.
constexpr std::array<const char*, 7> kBubbleStateRawValues{
    "Applied",
    "AlreadyApplied",
    "Failed",
    "Copied",
    "Font file is not attached to a project, please ask your designer to upload it in project's summary tab",
    "Asset can't applied to this type of view",
    "NotAnswered",
};
}  // namespace

std::string rawValue(BubbleState state) { return kBubbleStateRawValues[static_cast<std::size_t>(state)]; }

std::optional<BubbleState> bubbleStateFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kBubbleStateRawValues.size(); ++i)
        if (raw == kBubbleStateRawValues[i]) return static_cast<BubbleState>(i);
    return std::nullopt;
}

}  // namespace mirelo
