/*
 * Counts and cuts text by character through a table of byte offsets, built on first need and kept
 * in the shared buffer; text without a table is measured through prefixes instead.
 */
#include "model/SharedText.h"

#include "foundation/Text.h"

namespace mirelo {

SharedText::SharedText() {
    // One buffer serves all default-made texts, so only the first allocates.
    static const auto empty = std::make_shared<const Buffer>();
    buffer_ = empty;
}

SharedText::SharedText(std::string text) {
    auto buffer = std::make_shared<Buffer>();
    buffer->text = std::move(text);
    buffer_ = std::move(buffer);
}

const std::optional<std::vector<std::size_t>>& SharedText::starts() const {
    std::call_once(buffer_->indexed, [&] { buffer_->starts = plat::text::characterStarts(buffer_->text); });
    return buffer_->starts;
}

std::size_t SharedText::characterCount() const {
    const auto& index = starts();
    // The last entry is the end offset: "abc" has 0, 1, 2, 3 and counts 3.
    return index ? index->size() - 1 : plat::text::characterCount(str());
}

std::optional<std::string> SharedText::characters(std::size_t location, std::size_t length) const {
    const std::size_t count = characterCount();
    // Subtracting, once location is known to fit, avoids overflow in location + length.
    if (location > count || length > count - location) return std::nullopt;
    if (const auto& index = starts()) {
        return str().substr((*index)[location], (*index)[location + length] - (*index)[location]);
    }
    // Text that is not valid UTF-8 is cut as the platform reads it, with its faults replaced.
    const std::string head = plat::text::prefixCharacters(str(), location);
    return plat::text::prefixCharacters(str(), location + length).substr(head.size());
}

}  // namespace mirelo
