/*
 * Converts between UTF-8 and UTF-16 through ICU and builds the text rules on that conversion:
 * counting and cutting by user-perceived character, canonical equivalence, case mapping and a
 * display order. Counting and cutting first try a shortcut for plain ASCII, where a byte is a
 * UTF-16 unit, and otherwise convert and walk ICU's character breaks. The break iterator and the
 * collator are kept per thread, so calls on different threads share no mutable state. When ICU
 * cannot supply one of them, the functions fall back to code points or byte order.
 */
#include "foundation/Text.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace plat::text {

namespace {

bool isPlainASCII(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Creating a break iterator is costly; each thread keeps one.
icu::BreakIterator* characterIterator() {
    // A failed creation leaves null here for the rest of the thread's life, so callers must check.
    // The iterator carries the text and position of its last user; each use has to begin with
    // setText.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

icu::UnicodeString unicode(std::string_view utf8) {
    std::u16string u = toUTF16(utf8);
    return icu::UnicodeString(u.data(), int32_t(u.size()));
}

std::string utf8Of(const icu::UnicodeString& s) {
    return fromUTF16(std::u16string_view(s.getBuffer(), size_t(s.length())));
}

}  // namespace

std::u16string toUTF16(std::string_view utf8) {
    if (utf8.empty()) return {};
    // ASCII fills this exactly, while a four-byte character needs only two units, so the real
    // length is cut back afterwards.
    std::u16string out(utf8.size(), u'\0');  // never more UTF-16 units than UTF-8 bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Malformed bytes become U+FFFD instead of failing the call, so text that passes through here
    // may not convert back to the same bytes.
    u_strFromUTF8WithSub(out.data(), int32_t(out.size()), &length, utf8.data(), int32_t(utf8.size()), 0xFFFD,
                         nullptr, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(size_t(length));
    return out;
}

std::string fromUTF16(std::u16string_view utf16) {
    if (utf16.empty()) return {};
    // The euro sign is one unit and three bytes; a surrogate pair is two units and only four
    // bytes. A lone surrogate is replaced by U+FFFD, also three bytes.
    std::string out(utf16.size() * 3, '\0');  // at most three bytes per UTF-16 unit
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), int32_t(out.size()), &length, utf16.data(), int32_t(utf16.size()), 0xFFFD,
                       nullptr, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(size_t(length));
    return out;
}

// "aé" followed by an emoji outside the BMP is 1 + 2 + 4 = 7 bytes but 1 + 1 + 2 = 4 units.
std::size_t utf16Length(std::string_view utf8) {
    if (isPlainASCII(utf8)) return utf8.size();
    return toUTF16(utf8).size();
}

std::size_t characterCount(std::string_view utf8) {
    // CR LF is two bytes but one character, so ASCII text containing it has to take the slow path.
    if (isPlainASCII(utf8) && utf8.find("\r\n") == std::string_view::npos) return utf8.size();
    auto* it = characterIterator();
    icu::UnicodeString s = unicode(utf8);
    if (!it) return size_t(s.countChar32());
    // The iterator refers to s rather than copying it, so s must stay alive and unchanged during
    // the walk.
    it->setText(s);
    std::size_t count = 0;
    // Each break after the start ends one character: "e", U+0301, "x" breaks at 2 and 3, giving 2.
    for (int32_t pos = it->next(); pos != icu::BreakIterator::DONE; pos = it->next()) ++count;
    return count;
}

std::string prefixCharacters(std::string_view utf8, std::size_t count) {
    if (isPlainASCII(utf8) && utf8.find("\r\n") == std::string_view::npos)
        return std::string(utf8.substr(0, std::min(count, utf8.size())));
    auto* it = characterIterator();
    icu::UnicodeString s = unicode(utf8);
    int32_t end = 0;
    if (it) {
        it->setText(s);
        // The end only moves on a real break, so a count beyond the text yields the whole text and
        // a count of 0 yields an empty string.
        for (std::size_t i = 0; i < count; ++i) {
            int32_t pos = it->next();
            if (pos == icu::BreakIterator::DONE) break;
            end = pos;
        }
    } else {
        // Without an iterator the cut falls between code points, which still never splits a
        // surrogate pair. The count is clamped because ICU's index is 32-bit.
        end = s.moveIndex32(0, int32_t(std::min<std::size_t>(count, INT32_MAX)));
    }
    return utf8Of(s.tempSubString(0, end));
}

std::optional<std::vector<std::size_t>> characterStarts(std::string_view utf8) {
    std::vector<std::size_t> starts;
    if (isPlainASCII(utf8)) {
        // Among ASCII only CR LF is one character.
        starts.reserve(utf8.size() + 1);
        // "a\r\nb" gives 0, 1, 3, and the size 4 is added below; empty text gives just the single
        // entry 0.
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            if (i > 0 && utf8[i] == '\n' && utf8[i - 1] == '\r') continue;
            starts.push_back(i);
        }
        starts.push_back(utf8.size());
        return starts;
    }
    if (utf8.size() > std::size_t(INT32_MAX)) return std::nullopt;
    std::u16string u(utf8.size(), u'\0');
    int32_t length = 0, substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(u.data(), int32_t(u.size()), &length, utf8.data(), int32_t(utf8.size()), 0xFFFD,
                         &substitutions, &status);
    // A replaced byte would be counted below as the three bytes of U+FFFD, shifting every later
    // offset, so such text is refused.
    if ((U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) || substitutions > 0) return std::nullopt;
    u.resize(std::size_t(length));
    // Walks the UTF-16 units up to each break, counting the UTF-8 bytes they came from.
    std::size_t unit = 0, byte = 0;
    // Moves forward only, keeping unit and byte at the same place in both encodings. For "é" and
    // then an emoji stored as a surrogate pair, the breaks at units 1 and 3 become bytes 2 and 6.
    const auto advanceTo = [&](std::size_t end) {
        while (unit < end) {
            const char16_t c = u[unit];
            if (c >= 0xD800 && c <= 0xDBFF && unit + 1 < u.size()) {
                unit += 2;
                byte += 4;
            } else {
                unit += 1;
                byte += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            }
        }
    };
    icu::UnicodeString s(u.data(), int32_t(u.size()));
    starts.push_back(0);
    if (auto* it = characterIterator()) {
        it->setText(s);
        // The end of one character is the start of the next, and the last break gives the text's
        // size, which closes the list.
        for (int32_t pos = it->next(); pos != icu::BreakIterator::DONE; pos = it->next()) {
            advanceTo(std::size_t(pos));
            starts.push_back(byte);
        }
    } else {
        // At the end of the text moveIndex32 stays where it is, so pos no longer exceeds unit and
        // the loop stops.
        for (int32_t pos = s.moveIndex32(0, 1); std::size_t(pos) <= u.size() && pos > int32_t(unit);
             pos = s.moveIndex32(pos, 1)) {
            advanceTo(std::size_t(pos));
            starts.push_back(byte);
        }
    }
    if (starts.back() != utf8.size()) starts.push_back(utf8.size());
    return starts;
}

// A precomposed "é" equals "e" followed by U+0301. Equal bytes skip the normalizing, and an ICU
// failure counts as not equal.
bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return false;
    // ICU calls do nothing once status holds a failure, so one check after both is enough.
    icu::UnicodeString na = nfd->normalize(unicode(a), status);
    icu::UnicodeString nb = nfd->normalize(unicode(b), status);
    return U_SUCCESS(status) && na == nb;
}

std::string decomposed(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    icu::UnicodeString out = nfd->normalize(unicode(utf8), status);
    return U_SUCCESS(status) ? utf8Of(out) : std::string(utf8);
}

// Like decomposed(), hands back the input unchanged when ICU fails, so callers cannot tell a
// failure from text already in this form.
std::string composed(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    icu::UnicodeString out = nfc->normalize(unicode(utf8), status);
    return U_SUCCESS(status) ? utf8Of(out) : std::string(utf8);
}

std::string lowercased(std::string_view utf8) {
    icu::UnicodeString s = unicode(utf8);
    // The root locale keeps the result independent of the user's language: "I" becomes "i" even on
    // a Turkish system.
    s.toLower(icu::Locale::getRoot());
    return utf8Of(s);
}

// Bytes from 0x80 up are left alone, so multi-byte UTF-8 sequences stay intact.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string uppercased(std::string_view utf8) {
    icu::UnicodeString s = unicode(utf8);
    // The length may change, as "ß" becomes "SS"; offsets into the input do not carry over.
    s.toUpper(icu::Locale::getRoot());
    return utf8Of(s);
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    // A collator is not shared between threads: each thread gets its own, made once.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        // Secondary strength ignores case but still tells accents apart. With numeric collation
        // "file2" sorts before "file10", which byte order would reverse.
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    // A collator that could not be made stays null for this thread, which then compares by bytes,
    // with regard to case.
    if (!collator) return a < b ? -1 : a == b ? 0 : 1;
    UErrorCode status = U_ZERO_ERROR;
    auto result = collator->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                        icu::StringPiece(b.data(), int32_t(b.size())), status);
    return result == UCOL_LESS ? -1 : result == UCOL_EQUAL ? 0 : 1;
}

}  // namespace plat::text
