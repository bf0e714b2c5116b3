#include "foundation/Json.h"

#include <charconv>
#include <cmath>

#include "foundation/JsonParser.h"

namespace plat::json {

namespace bj = boost::json;

std::optional<bj::value> parse(std::string_view text, std::string* error) {
    bj::parse_options options;
    options.max_depth = kMaxDepth;
    boost::system::error_code ec;
    bj::value v = parse(text, ec, {}, options);
    if (ec) {
        if (error) *error = ec.message();
        return std::nullopt;
    }
    return v;
}

std::optional<std::string> textAt(const bj::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
}

namespace {

void writeString(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Runs that need no escape are copied whole; most texts are one such run.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

void writeReal(std::string& out, double d) {
    // JSON has no form for these; the value is written as null rather than as invalid text.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buffer[400];  // the largest double in fixed form has 309 digits
    auto r = std::trunc(d) == d ? std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed)
                                : std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string_view text(buffer, size_t(r.ptr - buffer));
    out += text == "-0" ? "0" : text;
}

// Pretty form when depth >= 0: a member or element per line, two spaces per level, " : " between
// key and value, empty containers as "[]" and "{}"; compact when depth < 0.
void writeValue(std::string& out, const bj::value& v, int depth = -1) {
    const bool pretty = depth >= 0;
    auto newline = [&](int level) {
        out.push_back('\n');
        out.append(std::size_t(2 * level), ' ');
    };
    switch (v.kind()) {
        case bj::kind::null: out += "null"; break;
        case bj::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
        case bj::kind::int64: out += std::to_string(v.get_int64()); break;
        case bj::kind::uint64: out += std::to_string(v.get_uint64()); break;
        case bj::kind::double_: writeReal(out, v.get_double()); break;
        case bj::kind::string: writeString(out, v.get_string()); break;
        case bj::kind::array: {
            out.push_back('[');
            bool first = true;
            for (auto& e : v.get_array()) {
                if (!first) out.push_back(',');
                first = false;
                if (pretty) newline(depth + 1);
                writeValue(out, e, pretty ? depth + 1 : -1);
            }
            if (pretty && !first) newline(depth);
            out.push_back(']');
            break;
        }
        case bj::kind::object: {
            out.push_back('{');
            bool first = true;
            for (auto& kv : v.get_object()) {
                if (!first) out.push_back(',');
                first = false;
                if (pretty) newline(depth + 1);
                writeString(out, kv.key());
                out += pretty ? " : " : ":";
                writeValue(out, kv.value(), pretty ? depth + 1 : -1);
            }
            if (pretty && !first) newline(depth);
            out.push_back('}');
            break;
        }
    }
}

Value toValueAt(const bj::value& v, std::size_t depth) {
    if (depth > kMaxDepth) return Value();
    switch (v.kind()) {
        case bj::kind::null: return Value::null();
        case bj::kind::bool_: return Value(v.get_bool());
        case bj::kind::int64: return Value(static_cast<long long>(v.get_int64()));
        case bj::kind::uint64: {
            std::uint64_t u = v.get_uint64();
            if (u <= std::uint64_t(INT64_MAX)) return Value(static_cast<long long>(u));
            return Value(double(u));
        }
        case bj::kind::double_: return Value(v.get_double());
        case bj::kind::string: return Value(std::string(v.get_string()));
        case bj::kind::array: {
            Array a;
            a.reserve(v.get_array().size());
            for (auto& e : v.get_array()) {
                Value item = toValueAt(e, depth + 1);
                if (item.isNothing()) return Value();
                a.push_back(std::move(item));
            }
            return Value(std::move(a));
        }
        case bj::kind::object: {
            Dictionary d;
            for (auto& kv : v.get_object()) {
                Value item = toValueAt(kv.value(), depth + 1);
                if (item.isNothing()) return Value();
                d[std::string(kv.key())] = std::move(item);
            }
            return Value(std::move(d));
        }
    }
    return Value();
}

std::optional<bj::value> fromValueAt(const Value& v, std::size_t depth) {
    if (depth > kMaxDepth) return std::nullopt;
    switch (v.kind()) {
        case Value::Kind::Null: return bj::value(nullptr);
        case Value::Kind::Bool: return bj::value(*v.boolValue());
        case Value::Kind::Integer: return bj::value(*v.integer());
        case Value::Kind::Real: return bj::value(*v.real());
        case Value::Kind::String: return bj::value(bj::string_view(*v.string()));
        case Value::Kind::Array: {
            bj::array a;
            a.reserve(v.array()->size());
            for (auto& e : *v.array()) {
                auto item = fromValueAt(e, depth + 1);
                if (!item) return std::nullopt;
                a.push_back(std::move(*item));
            }
            return bj::value(std::move(a));
        }
        case Value::Kind::Dictionary: {
            bj::object o;
            o.reserve(v.dictionary()->size());
            for (auto& [key, e] : *v.dictionary()) {
                auto item = fromValueAt(e, depth + 1);
                if (!item) return std::nullopt;
                o.emplace(key, std::move(*item));
            }
            return bj::value(std::move(o));
        }
        default: return std::nullopt;
    }
}

}  // namespace

void appendString(std::string& out, std::string_view text) { writeString(out, text); }

std::string write(const bj::value& value) {
    std::string out;
    writeValue(out, value);
    return out;
}

std::string writePretty(const bj::value& value) {
    std::string out;
    writeValue(out, value, 0);
    return out;
}

Value toValue(const bj::value& value) { return toValueAt(value, 0); }

std::optional<bj::value> fromValue(const Value& value) { return fromValueAt(value, 0); }

}  // namespace plat::json
