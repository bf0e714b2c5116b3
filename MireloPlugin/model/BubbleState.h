#pragma once
// The outcome of applying a design value to an Interface Builder view, as the inspector shows it
// in its result bubble. Made from its raw text; any other text is no state.
#include <optional>
#include <string>
#include <string_view>

namespace mirelo {

// NotAnswered: the apply's action gave up on an Xcode that did not answer in time; nothing was
// applied.
enum class BubbleState { Applied, AlreadyApplied, Failed, Copied, Missing, ApplyImpossible, NotAnswered };

std::string rawValue(BubbleState state);
std::optional<BubbleState> bubbleStateFromRawValue(std::string_view raw);

}  // namespace mirelo
