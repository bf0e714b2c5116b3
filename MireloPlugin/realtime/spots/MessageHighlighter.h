#pragma once
// The text of a chat message as the chat shows it: 12-point system font, mentions ("@name" not
// inside a word) in italics, web addresses blue, underlined in blue and linked.
#include <memory>
#include <string>

#include "graphics/AttributedString.h"
#include "utilities/MireloRegex.h"

namespace mirelo {

class MessageHighlighter {
public:
    static constexpr const char* kMentionPattern = "\\B@\\w+";
    // Addresses found in messages: "http://", "https://" and "www." (linked as "http://"), not
    // after a word character, "@" or "."; trailing punctuation stays outside.
    static constexpr const char* kLinkPattern =
        "(?<![\\w@.])(?:https?://|www\\.)[^\\s<>\"]*[^\\s<>\".,;:!?'()\\[\\]{}]";

    // Compiled once, case-insensitively; empty when the pattern does not compile.
    static const std::shared_ptr<MireloRegex>& mentionRegex();
    static const plat::TextAttributes& linkAttributes();

    // Any thread.
    static plat::AttributedString highlight(const std::string& text);
};

}  // namespace mirelo
