#include "foundation/JsonParser.h"

#include <boost/json/basic_parser_impl.hpp>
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
        if (found) ++power;
        else if (text[i] != '0') found = true, power = 0;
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
    if (error != std::errc() || end != text.data() + text.size()) return std::numeric_limits<double>::quiet_NaN();
    return value;
}

bool Parser::Handler::on_double(double read, Text text, Error&) {
    if (!numberParts.empty()) {
        numberParts.append(text.data(), text.size());
        stack.push_double(numberFromText(numberParts));
        numberParts.clear();
        return true;
    }
    // Up to 15 digits and no exponent: digits below 2^53 scaled by at most 10^15, which Boost.JSON
    // reads exactly (one division by an exact power of ten), as it does most numbers; the text is
    // read again only beyond that.
    bool exact = text.size() <= 16;
    for (std::size_t i = 1; exact && i < text.size(); ++i) exact = (text[i] | 0x20) != 'e';
    stack.push_double(exact ? read : numberFromText(std::string_view(text.data(), text.size())));
    return true;
}

Parser::Parser(bj::storage_ptr storage, const bj::parse_options& options, unsigned char* buffer, std::size_t bufferSize)
    : parser_(options, std::move(storage), buffer, bufferSize) {
    reset();
}

Parser::~Parser() = default;

void Parser::reset(bj::storage_ptr storage) noexcept {
    parser_.reset();
    parser_.handler().stack.reset(std::move(storage));
    parser_.handler().numberParts.clear();
}

std::size_t Parser::write_some(const char* data, std::size_t size, bj::error_code& error) {
    return parser_.write_some(false, data, size, error);
}

std::size_t Parser::write(const char* data, std::size_t size, bj::error_code& error) {
    const std::size_t used = write_some(data, size, error);
    if (!error && used < size) {
        error = bj::error::extra_data;
        parser_.fail(error);
    }
    return used;
}

bool Parser::done() const noexcept { return parser_.done(); }

bj::value Parser::release() {
    if (!parser_.done()) {
        bj::error_code error = parser_.last_error();
        if (!error) error = bj::error::incomplete;
        parser_.fail(error);
        throw boost::system::system_error(error);
    }
    return parser_.handler().stack.release();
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
