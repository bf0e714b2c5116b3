/*
 * Decodes four characters at a time into a 24-bit group and cuts that into bytes, giving up at the
 * first character out of place; empty text gives an empty vector.
 */
#include "model/Base64.h"

namespace mirelo {

std::optional<std::vector<std::uint8_t>> decodeBase64Strict(std::string_view text) {
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            int v;
            // Only the counted trailing '=' stand for zero bits; one anywhere else reaches sextet,
            // gets -1 and rejects the text.
            if (c == '=' && last && j >= 4 - padding)
                v = 0;
            else if ((v = sextet(c)) < 0)
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        // "TQ==" has padding 2, so its group 0x4D0000 yields one byte, 0x4D.
        std::size_t count = last ? 3 - padding : 3;
        for (std::size_t j = 0; j < count; ++j)
            bytes.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * j)));
    }
    return bytes;
}

}  // namespace mirelo
