#pragma once
// Number reading shared by the path data parser and the attribute getters.
#include <locale.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace Vectrine::detail {

// The C locale, made once: no locale of the user changes how a number reads.
inline locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// strtod in the C locale over a text that need not end in NUL.
inline double strtodC(std::string_view text) {
    std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, cLocale());
}

// The longest numeric prefix of a token made of "-.0123456789eE"; NaN when there is none.
inline double readToken(const char* begin, const char* end) {
    double value = std::numeric_limits<double>::quiet_NaN();
    auto [next, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error == std::errc()) return value;
    if (error ==
        std::errc::result_out_of_range)  // from_chars leaves the value alone: strtod rounds to inf or 0
        return strtodC(std::string_view(begin, std::size_t(next - begin)));
    return std::numeric_limits<double>::quiet_NaN();
}

inline bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Calls emit(value) for every token of `text`, the (possibly empty) last one included. Bytes of a
// multi-byte character are separators, as the character is, and none of them is "e" or "E".
template <class Emit>
void scanNumbers(std::string_view text, Emit&& emit) {
    const char* data = text.data();
    std::size_t start = 0, length = 0;
    char previous = 0;
    bool hasPrevious = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = data[i];
        if (c == '-' && hasPrevious && previous != 'e' && previous != 'E') {
            if (length > 0) emit(readToken(data + start, data + start + length));
            start = i;
            length = 1;
        } else if (isNumberChar(c)) {
            if (length == 0) start = i;
            ++length;
        } else if (length > 0) {
            emit(readToken(data + start, data + start + length));
            length = 0;
        }
        previous = c;
        hasPrevious = true;
    }
    emit(length > 0 ? readToken(data + start, data + start + length)
                    : std::numeric_limits<double>::quiet_NaN());
}

}  // namespace Vectrine::detail
