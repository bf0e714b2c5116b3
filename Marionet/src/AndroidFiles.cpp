// The Android emulator's files: the virtual device's pointer and configuration files and the
// skin's layout, read the way the emulator window needs them.
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <memory>

#include "Marionet/AXAndroidEmulatorWindow.h"
#include "OutsideFiles.h"
#include "SkinLayoutTokens.h"
#include "foundation/Files.h"

namespace Marionet::AndroidFiles {

namespace {

// The prefix ends with a space, so the device name starts right behind it.
constexpr std::string_view kTitlePrefix = "Android Emulator - ";
// The emulator's pointer, configuration and skin layout files are a few kilobytes; the layout is
// read on every content measurement, so anything far larger is refused rather than read.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// readSkinLayout applies this limit itself, because it may be given text that did not come through
// readUTF8.
constexpr std::size_t kMaxLayoutBytes = kMaxFileBytes;

// The size is checked first because U8_NEXT works with 32-bit indexes. It sets c to a negative
// value on a malformed sequence, and that ends the check. Empty text is valid.
bool isUTF8(std::string_view s) {
    if (s.size() > std::size_t(INT32_MAX)) return false;
    const auto n = std::int32_t(s.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

// Valid UTF-8 only.
std::u32string decode(std::string_view s) {
    // The callers check isUTF8 first: a malformed sequence would make c negative and put a huge,
    // meaningless code point into the result.
    std::u32string out;
    out.reserve(s.size());
    const auto n = std::int32_t(s.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        out.push_back(char32_t(c));
    }
    return out;
}

std::string encode(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        char buf[U8_MAX_LENGTH];
        std::int32_t n = 0;
        // This macro does not check the buffer's bounds; U8_MAX_LENGTH bytes hold any single code
        // point.
        U8_APPEND_UNSAFE(buf, n, UChar32(c));
        out.append(buf, std::size_t(n));
    }
    return out;
}

// The platform's white space and line separators.
bool isWhitespaceOrNewline(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || c == U' ') return true;
    if (c < 0x80) return false;
    const auto type = u_charType(UChar32(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// White space as the platform's regular expressions mean it by \s.
bool isPatternSpace(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

// Each character counts as a line end of its own, so CR LF leaves an empty line between two real
// ones. iniValue skips it because it has no equals sign.
bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::u32string_view trim(std::u32string_view s) {
    while (!s.empty() && isWhitespaceOrNewline(s.front())) s.remove_prefix(1);
    while (!s.empty() && isWhitespaceOrNewline(s.back())) s.remove_suffix(1);
    return s;
}

std::string trimmed(std::string_view utf8) { return encode(trim(decode(utf8))); }

// Every separator splits, so neighbouring separators leave empty pieces between them.
template <class IsSeparator>
std::vector<std::u32string_view> split(std::u32string_view s, IsSeparator isSeparator) {
    // The pieces are views into s, so its text must outlive them. There is at least one piece,
    // even for empty text, so callers may use front() and back() without a check: "a=b" gives two
    // pieces, "a=" gives "a" and an empty one.
    std::vector<std::u32string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isSeparator(s[i])) {
            pieces.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(s.substr(start));
    return pieces;
}

// Patterns compiled once; matchers made from them are per call.
const icu::RegexPattern* compiled(const char* pattern, std::uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    icu::RegexPattern* p =
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parse, status);
    // A pattern that does not compile gives null, which readSkinLayout turns into "no layout".
    if (U_FAILURE(status)) {
        delete p;
        return nullptr;
    }
    return p;
}

const icu::RegexPattern* leadingComment() {
    // Without the multiline flag ^ matches only at the start of the text, and the dot stops at a
    // line end. So at most one comment goes, the one that heads the file, with any blank lines in
    // front of it: "\n# a\nparts {" becomes "\nparts {".
    static const icu::RegexPattern* p = compiled(R"(^\s*#.*)", 0);
    return p;
}

// Text that matches itself literally in a pattern.
std::string escapedPattern(std::string_view text) {
    // Only ASCII punctuation gets a backslash: "a.b" becomes "a\.b". Letters and digits must stay
    // bare, since a backslash would give some of them a special meaning, and the bytes of longer
    // UTF-8 sequences must stay together.
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        // std::ispunct is undefined for negative values, which a plain char can hold.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::ispunct(u)) out += '\\';
        out += c;
    }
    return out;
}

std::string joinPath(const std::string& folder, const std::string& component) {
    if (folder.empty()) return component;
    if (folder.back() == '/') return folder + component;
    return folder + "/" + component;
}

std::optional<std::string> readUTF8(const std::string& path) {
    auto text = detail::readRegularFile(path, kMaxFileBytes);
    // Checked here so that whatever decodes the text later can rely on it.
    if (!text || !isUTF8(*text)) return std::nullopt;
    return text;
}

std::optional<double> numberAt(const SkinLayout& layout, const std::string& keyPath) {
    // A missing key and a value that is not a number look the same to the caller: no value.
    auto it = layout.values.find(keyPath);
    return it == layout.values.end() ? std::nullopt : number(it->second);
}

// The key path of the layout's part named "device", without its last piece.
std::optional<std::string> devicePart(const SkinLayout& layout, const std::string& layoutName) {
    // For the layout "portrait" the key "layouts.portrait.part2.name" with the value "device"
    // matches, and the result is "layouts.portrait.part2", to which findSkin appends ".x" and
    // ".y". The name is escaped because it comes from the file and may hold pattern characters.
    const std::string pattern = R"(layouts\.)" + escapedPattern(layoutName) + R"(\.part\d+\.name)";
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    std::unique_ptr<icu::RegexPattern> compiledPart(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parse, status));
    if (U_FAILURE(status)) return std::nullopt;
    for (const auto& [keyPath, value] : layout.values) {
        if (value != "device") continue;
        // The matcher refers to this string instead of copying it, so the string has to be
        // declared first and live longer.
        const icu::UnicodeString key = icu::UnicodeString::fromUTF8(keyPath);
        std::unique_ptr<icu::RegexMatcher> matcher(compiledPart->matcher(key, status));
        if (U_FAILURE(status)) return std::nullopt;
        if (matcher->find(status) && U_SUCCESS(status)) {
            const auto dot = keyPath.rfind('.');
            return keyPath.substr(0, dot);
        }
    }
    return std::nullopt;
}

}  // namespace

// The name runs from the prefix to the last colon, so it may hold colons itself: "Android Emulator
// - Pixel_3:5554" gives "Pixel_3", and "Android Emulator - a:b:5554" gives "a:b".
std::optional<std::string> deviceName(std::string_view title) {
    const auto start = title.find(kTitlePrefix);
    const auto colon = title.rfind(':');
    if (start == std::string_view::npos || colon == std::string_view::npos) return std::nullopt;
    const auto from = start + kTitlePrefix.size();
    // A colon only in front of the prefix names no device.
    if (colon < from) return std::nullopt;
    return std::string(title.substr(from, colon - from));
}

// The first line with the key wins. A line counts only if it holds exactly one equals sign, and
// white space around key and value is dropped. A key with nothing behind the sign gives an empty
// string, not a missing value.
std::optional<std::string> iniValue(std::string_view text, std::string_view key) {
    if (!isUTF8(text)) return std::nullopt;
    const std::u32string all = decode(text);
    for (auto line : split(all, isNewline)) {
        auto pieces = split(line, [](char32_t c) { return c == U'='; });
        if (pieces.size() != 2) continue;
        if (encode(trim(pieces[0])) == key) return encode(trim(pieces[1]));
    }
    return std::nullopt;
}

// Flattens the nested sections into one table keyed by dotted paths, and collects the names of the
// layouts on the way.
std::optional<SkinLayout> readSkinLayout(std::string_view text) {
    const icu::RegexPattern* comment = leadingComment();
    if (!comment || !isUTF8(text) || text.size() > kMaxLayoutBytes) return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    // The cast cannot overflow, because text above kMaxLayoutBytes has been refused by now.
    icu::UnicodeString all =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    std::unique_ptr<icu::RegexMatcher> stripper(comment->matcher(all, status));
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString rest = stripper->replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status) || rest.isEmpty()) return std::nullopt;

    std::string restText;
    rest.toUTF8String(restText);
    const std::u32string all32 = decode(restText);

    SkinLayout layout;
    std::vector<std::string> open;  // the open sections, outermost first
    // With the sections parts, device and display open, the key "width" becomes
    // "parts.device.display.width".
    auto keyPath = [&open](const std::string& key) {
        std::string path;
        for (const auto& section : open) path += section + ".";
        return path + key;
    };
    for (const auto token : detail::layoutTokens(all32, isPatternSpace)) {
        const std::string t = encode(token);
        if (const auto brace = t.rfind('{'); brace != std::string::npos) {
            std::string name = trimmed(std::string_view(t).substr(0, brace));
            // Exactly one open section, "layouts", means that this one is a layout itself. The
            // names keep the file's order, which decides which layout findSkin takes.
            if (open.size() == 1 && open.front() == "layouts") layout.layoutNames.push_back(name);
            open.push_back(std::move(name));
        } else if (t == "}") {
            // A closing brace too many is ignored, since pop_back on an empty vector is undefined.
            if (!open.empty()) open.pop_back();
        } else {
            // The trimmed text is copied, because the pieces below are views into it and the
            // decoded temporary ends with this line.
            const std::u32string pair(trim(decode(t)));
            const auto pieces = split(pair, isWhitespaceOrNewline);
            // The first and last pieces are taken because several spaces between key and value
            // leave empty pieces in the middle. A lone word becomes its own value, and a repeated
            // key overwrites the earlier one.
            layout.values[keyPath(encode(pieces.front()))] = encode(pieces.back());
        }
    }
    return layout;
}

std::optional<double> number(std::string_view text) {
    std::string_view digits = text;
    // std::from_chars takes no plus sign, so one is dropped: "+5" gives 5. A second sign behind it
    // stays, so "+-5" fails instead of giving -5.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+')
        digits.remove_prefix(1);
    double value = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, ec] = std::from_chars(digits.data(), end, value);
    // The whole text must be a number: "12px" stops at "p" and gives no value.
    if (ec != std::errc() || stop != end || digits.empty()) return std::nullopt;
    return value;
}

// Follows the files from one to the next: the title names the device, the device's pointer file
// its folder, config.ini there the skin's folder, and the layout file in that folder the measures.
// Apart from the pointer file and the background image, any missing step ends the search without a
// skin.
std::optional<Skin> findSkin(std::string_view title, const std::optional<std::string>& androidDirectory) {
    // The name comes from another program's window and becomes a file name.
    const auto device = deviceName(title);
    if (!device || !plat::fs::isSafePathComponent(*device) || !androidDirectory) return std::nullopt;

    const std::string devices = joinPath(*androidDirectory, "avd");
    std::optional<std::string> deviceFolder;
    if (auto pointer = readUTF8(joinPath(devices, *device + ".ini")))
        deviceFolder = iniValue(*pointer, "path");
    // Used both when the pointer file cannot be read and when it has no "path" line.
    if (!deviceFolder) deviceFolder = joinPath(devices, *device + ".avd");

    const auto config = readUTF8(joinPath(*deviceFolder, "config.ini"));
    const auto skinFolder = config ? iniValue(*config, "skin.path") : std::nullopt;
    if (!skinFolder) return std::nullopt;
    const auto text = readUTF8(joinPath(*skinFolder, "layout"));
    const auto layout = text ? readSkinLayout(*text) : std::nullopt;
    if (!layout) return std::nullopt;

    Skin skin;
    skin.folder = *skinFolder;
    const auto dW = numberAt(*layout, "parts.device.display.width");
    const auto dH = numberAt(*layout, "parts.device.display.height");
    const auto dX = numberAt(*layout, "parts.device.display.x");
    const auto dY = numberAt(*layout, "parts.device.display.y");
    if (!dW || !dH || !dX || !dY) return std::nullopt;
    skin.displayX = *dX;
    skin.displayY = *dY;
    skin.displayWidth = *dW;
    skin.displayHeight = *dH;

    bool found = false;
    // The first layout in file order that has both a width and a height is taken; those lacking
    // either are passed over.
    for (const auto& name : layout->layoutNames) {
        const auto w = numberAt(*layout, "layouts." + name + ".width");
        const auto h = numberAt(*layout, "layouts." + name + ".height");
        if (w && h) {
            skin.layoutName = name;
            skin.layoutWidth = *w;
            skin.layoutHeight = *h;
            found = true;
            break;
        }
    }
    if (!found) return std::nullopt;

    const auto part = devicePart(*layout, skin.layoutName);
    if (!part) return std::nullopt;
    const auto pX = numberAt(*layout, *part + ".x");
    const auto pY = numberAt(*layout, *part + ".y");
    if (!pX || !pY) return std::nullopt;
    skin.partX = *pX;
    skin.partY = *pY;

    // The image is optional: without it the skin is still returned, with its background left as it
    // was constructed.
    auto background = layout->values.find("parts." + skin.layoutName + ".background.image");
    if (background != layout->values.end()) skin.background = joinPath(skin.folder, background->second);
    return skin;
}

}  // namespace Marionet::AndroidFiles
