#include "realtime/spots/MessageHighlighter.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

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
    const plat::TextAttributes plain = plat::TextAttributes::withFont(plat::Font::systemFont(12));
    plat::AttributedString styled(text, plain);
    const std::u16string_view utf16 = styled.utf16();
    // A message another member posts is styled on every member's main queue: the mentions are
    // found first, then the runs are laid in one pass along the addresses as they are found,
    // however many ranges the message holds.
    std::vector<MatchRange> mentions;
    if (const auto& expression = mentionRegex(); expression && expression->internalExpression())
        expression->internalExpression()->forEachMatch(utf16, [&](MatchRange match) { mentions.push_back(match); });
    const auto& links = messageLinkExpression();
    if (mentions.empty() && !links) return styled;

    // Sets: the plain text and a mention, then each address in the plain or the mention's font,
    // made once for all its links (a set is some 400 bytes).
    std::vector<plat::TextAttributes> sets{plain, plat::TextAttributes::withFont(italicMessageFont())};
    // Every address holds "://" or starts with "www.": room for two sets each is reserved (and
    // touched only as far as it is used), so that the sets are never moved.
    std::size_t addresses = 0;
    for (std::size_t i = 0; i + 3 < utf16.size(); ++i)
        addresses += (utf16[i] == u':' && utf16[i + 1] == u'/' && utf16[i + 2] == u'/') ||
                     ((utf16[i] | 0x20) == u'w' && (utf16[i + 1] | 0x20) == u'w' && (utf16[i + 2] | 0x20) == u'w' &&
                      utf16[i + 3] == u'.');
    sets.reserve(2 + 2 * addresses);
    constexpr auto kNone = std::uint32_t(-1);
    std::unordered_map<std::u16string_view, std::array<std::uint32_t, 2>> addressSets;
    std::vector<plat::AttributedString::IndexedRun> runs;
    // At most two runs a mention and two an address (of five characters or more) and one more:
    // reserved, not touched, so that the runs are never moved.
    runs.reserve(2 * mentions.size() + 2 * (utf16.size() / 5) + 1);
    std::size_t at = 0, mention = 0;
    // Lays the runs up to `end`: plain or a mention's, or the set `linked` gives for each.
    const auto layUpTo = [&](std::size_t end, const std::function<std::uint32_t(bool inMention)>& linked) {
        while (at < end) {
            while (mention < mentions.size() && mentions[mention].location + mentions[mention].length <= at) ++mention;
            const bool inMention = mention < mentions.size() && mentions[mention].location <= at;
            std::size_t next = end;
            if (mention < mentions.size())
                next = std::min(next, inMention ? mentions[mention].location + mentions[mention].length
                                                : mentions[mention].location);
            runs.push_back({{at, next - at}, linked ? linked(inMention) : std::uint32_t(inMention)});
            at = next;
        }
    };
    // A mention inside an address takes the address's set in the mention's font, made when first needed.
    const auto addressSet = [&](std::array<std::uint32_t, 2>& made, bool inMention) {
        if (made[inMention] == kNone) {
            plat::TextAttributes attributes = sets[made[0]];
            attributes.font = sets[1].font;
            made[1] = std::uint32_t(sets.size());
            sets.push_back(std::move(attributes));
        }
        return made[inMention];
    };
    if (links) {
        links->forEachMatch(utf16, [&](MatchRange match) {
            layUpTo(match.location, nullptr);
            const auto emplaced = addressSets.try_emplace(utf16.substr(match.location, match.length), std::array{kNone, kNone});
            const auto found = emplaced.first;
            if (emplaced.second) {
                std::string address = plat::text::fromUTF16(found->first);
                if (address.size() >= 4 && plat::text::lowercased(address.substr(0, 4)) == "www.") address = "http://" + address;
                plat::TextAttributes attributes = plain;
                attributes.merge(linkAttributes());
                if (const auto url = plat::URL::fromString(address)) attributes.link = url->absoluteString();
                found->second[0] = std::uint32_t(sets.size());
                sets.push_back(std::move(attributes));
            }
            layUpTo(match.location + match.length, [&](bool inMention) { return addressSet(found->second, inMention); });
        });
    }
    layUpTo(utf16.size(), nullptr);
    styled.setRuns(std::move(sets), std::move(runs));
    return styled;
}

}  // namespace mirelo
