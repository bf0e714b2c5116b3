#pragma once
// The program's one JSON parser: Boost.JSON's, with every number that is no integer of up to 64
// bits read from its own text to the nearest double. Boost.JSON 1.81 reads such a number exactly
// only when its digits make an integer below 2^53 scaled by at most 10^22; beyond that it rounds
// twice, and what it gives even depends on how much text follows the number in its buffer. A
// double written in its shortest round-trip form, as the service writes what it computes, has 16
// or 17 digits; about one in twelve of those read otherwise (975.7619047619047 as
// 975.7619047619048). Read here, a number is the same whichever reply or file it comes from, and
// the same as the design decoder's simdjson reads it.
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::json {

// The double nearest to `text`, a JSON number (its grammar already checked): ties to even, signed
// infinity beyond the largest double, signed zero below half the smallest.
double numberFromText(std::string_view text);

// What a handler of Boost.JSON's basic_parser declares: the sizes of the values it may make, which
// its parser checks, as boost::json::parser's does; the types its calls take.
struct HandlerLimits {
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();
    using Error = boost::json::error_code;
    using Text = boost::json::string_view;
};

// boost::json::parser's interface and rules (options, storage, errors), numbers as above.
class Parser {
public:
    // `buffer`, when given, holds the values made before they need memory of the storage's.
    explicit Parser(boost::json::storage_ptr storage = {}, const boost::json::parse_options& options = {},
                    unsigned char* buffer = nullptr, std::size_t bufferSize = 0);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    ~Parser();

    // Starts a new value, made with `storage`.
    void reset(boost::json::storage_ptr storage = {}) noexcept;
    // Parses one whole value and the white space after it; returns the bytes read.
    std::size_t write_some(const char* data, std::size_t size, boost::json::error_code& error);
    // The same, an error (extra_data) where anything but white space follows the value.
    std::size_t write(const char* data, std::size_t size, boost::json::error_code& error);
    bool done() const noexcept;
    // The value made; throws when none was.
    boost::json::value release();

private:
    struct Handler : HandlerLimits {
        Handler(boost::json::storage_ptr storage, unsigned char* buffer, std::size_t bufferSize)
            : stack(std::move(storage), buffer, bufferSize) {}

        bool on_document_begin(Error&) { return true; }
        bool on_document_end(Error&) { return true; }
        bool on_object_begin(Error&) { return true; }
        bool on_object_end(std::size_t n, Error&) {
            stack.push_object(n);
            return true;
        }
        bool on_array_begin(Error&) { return true; }
        bool on_array_end(std::size_t n, Error&) {
            stack.push_array(n);
            return true;
        }
        bool on_key_part(Text text, std::size_t, Error&) {
            stack.push_chars(text);
            return true;
        }
        bool on_key(Text text, std::size_t, Error&) {
            stack.push_key(text);
            return true;
        }
        bool on_string_part(Text text, std::size_t, Error&) {
            stack.push_chars(text);
            return true;
        }
        bool on_string(Text text, std::size_t, Error&) {
            stack.push_string(text);
            return true;
        }
        bool on_number_part(Text text, Error&) {
            numberParts.append(text.data(), text.size());
            return true;
        }
        bool on_int64(std::int64_t i, Text, Error&) {
            numberParts.clear();
            stack.push_int64(i);
            return true;
        }
        bool on_uint64(std::uint64_t u, Text, Error&) {
            numberParts.clear();
            stack.push_uint64(u);
            return true;
        }
        bool on_double(double read, Text text, Error&);
        bool on_bool(bool b, Error&) {
            stack.push_bool(b);
            return true;
        }
        bool on_null(Error&) {
            stack.push_null();
            return true;
        }
        bool on_comment_part(Text, Error&) { return true; }
        bool on_comment(Text, Error&) { return true; }

        boost::json::value_stack stack;
        // The start of a number split across two writes.
        std::string numberParts;
    };
    boost::json::basic_parser<Handler> parser_;
};

// boost::json::parse through Parser: the whole text one value, white space around it allowed.
boost::json::value parse(std::string_view text, boost::json::error_code& error,
                         boost::json::storage_ptr storage = {},
                         const boost::json::parse_options& options = {});

}  // namespace plat::json
