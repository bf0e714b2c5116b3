#include "realtime/spots/MessageHighlighter.h"

#include "foundation/Text.h"
#include "net/URL.h"

namespace mirelo {

namespace {

plat::Font italicMessageFont() {
    // The system font's oblique face; the upright one where it is not installed.
    static const std::optional<plat::Font> oblique = plat::Font::named("DejaVuSans-Oblique", 12);
    return oblique.value_or(plat::Font::systemFont(12));
}

const std::shared_ptr<const RegularExpression>& messageLinkExpression() {
    static const auto expression = RegularExpression::compile(MessageHighlighter::kLinkPattern, RegularExpression::CaseInsensitive);
    return expression;
}

}  // namespace

const std::shared_ptr<MireloRegex>& MessageHighlighter::mentionRegex() {
    static const auto regex = MireloRegex::create(kMentionPattern, RegularExpression::CaseInsensitive);
    return regex;
}

const plat::TextAttributes& MessageHighlighter::linkAttributes() {
    static const plat::TextAttributes attributes = [] {
        plat::TextAttributes a;
        a.foregroundColor = plat::Color::blue();
        a.underlineStyle = 1;
        // The platform's text attributes have no underline colour of their own.
        a.other["NSUnderlineColor"] = plat::Value(plat::Color::blue().description());
        return a;
    }();
    return attributes;
}

plat::AttributedString MessageHighlighter::highlight(const std::string& text) {
    plat::AttributedString styled(text, plat::TextAttributes::withFont(plat::Font::systemFont(12)));
    const std::u16string utf16 = plat::text::toUTF16(text);
    if (const auto& mentions = mentionRegex(); mentions && mentions->internalExpression()) {
        mentions->internalExpression()->forEachMatch(utf16, [&](MatchRange match) {
            styled.addAttributes(plat::TextAttributes::withFont(italicMessageFont()), {match.location, match.length});
        });
    }
    const auto& links = messageLinkExpression();
    if (!links) return styled;
    links->forEachMatch(utf16, [&](MatchRange match) {
        plat::TextAttributes attributes = linkAttributes();
        std::string address = plat::text::fromUTF16(std::u16string_view(utf16).substr(match.location, match.length));
        if (address.size() >= 4 && plat::text::lowercased(address.substr(0, 4)) == "www.") address = "http://" + address;
        if (auto url = plat::URL::fromString(address)) attributes.link = url->absoluteString();
        styled.addAttributes(attributes, {match.location, match.length});
    });
    return styled;
}

}  // namespace mirelo
