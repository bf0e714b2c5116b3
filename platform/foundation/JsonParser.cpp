#include "foundation/JsonParser.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace plat::json {

namespace bj = boost::json;

namespace {

// A JSON number beyond the doubles, which from_chars reports without a value: infinity where its
// first significant digit stands at 10^1 or above (nothing that large is below the largest
// double's half step), else zero; signed as written.
double beyondTheDoubles(std::string_view text) {
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    i += negative;
    auto isDigit = [&text](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    // The power of ten of the first digit that is not 0, before the exponent is added.
    long power = -1;
    bool found = false;
    for (; isDigit(i); ++i) {
        if (found)
            ++power;
        else if (text[i] != '0')
            found = true, power = 0;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; isDigit(i); ++i)
            if (!found) {
                --power;
                if (text[i] != '0') found = true;
            }
    }
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negativeExponent = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        // Held below a billion: the text's own digits cannot move it back past that.
        for (; isDigit(i); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        if (negativeExponent) exponent = -exponent;
    }
    const double magnitude = found && power + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

}  // namespace

double numberFromText(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return beyondTheDoubles(text);
    if (error != std::errc() || end != text.data() + text.size())
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

bj::value parse(std::string_view text, bj::error_code& error, bj::storage_ptr storage,
                const bj::parse_options& options) {
    unsigned char buffer[BOOST_JSON_STACK_BUFFER_SIZE];
    Parser parser(bj::storage_ptr(), options, buffer, sizeof buffer);
    parser.reset(std::move(storage));
    parser.write(text.data(), text.size(), error);
    if (error) return nullptr;
    return parser.release();
}

}  // namespace plat::json
