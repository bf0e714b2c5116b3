// Boost.JSON's parser made with plat::json::Parser's handler. A file of its own: it is compiled as
// Boost.JSON's own library is (see platform/CMakeLists.txt).
#include <boost/json/basic_parser_impl.hpp>

#include "foundation/JsonParser.h"

namespace plat::json {

namespace bj = boost::json;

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

Parser::Parser(bj::storage_ptr storage, const bj::parse_options& options, unsigned char* buffer,
               std::size_t bufferSize)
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

}  // namespace plat::json
