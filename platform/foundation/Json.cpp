/*
 * Turns JSON text into a Boost.JSON tree, and turns such trees into text or into the program's own
 * Value and back. Each of the three walks over a tree keeps its open containers in a vector: a
 * container is pushed when it is met, the loop handles one child per turn, and the container is
 * closed once its children run out. A push may move the vector's storage, so no walk uses its
 * reference to the top frame after one. Parsing and both conversions are bound by kMaxDepth;
 * writing has no depth limit of its own.
 */
#include "foundation/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <vector>

#include "foundation/JsonParser.h"

namespace plat::json {

namespace bj = boost::json;

// Text nested deeper than kMaxDepth fails just as malformed text does. `error` may be null and is
// written on failure only, so an old message in it survives a success.
std::optional<bj::value> parse(std::string_view text, std::string* error) {
    bj::parse_options options;
    options.max_depth = kMaxDepth;
    boost::system::error_code ec;
    // Four arguments select Boost.JSON's parse, found through the types of `ec` and `options`; the
    // function around this call takes two.
    bj::value v = parse(text, ec, {}, options);
    if (ec) {
        if (error) *error = ec.message();
        return std::nullopt;
    }
    return v;
}

// A missing key and a value of another type both give nullopt, while an empty string counts as
// present. The result is a copy, so it may outlive `object`.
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
        // Where plain char is signed, a UTF-8 byte such as 0xC3 would be negative, pass for a
        // control character and index `hex` out of range. As unsigned it is above 0x20 and stays
        // in the run unchanged.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
        // Ends the run before the byte to escape and starts the next one after it. For a, line
        // feed, b: at i = 1 the a is copied, run becomes 2, the escape is written, and the append
        // after the loop adds the b.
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
    // Whole numbers take the fixed form, with no exponent or decimal point: 3.0 gives 3, and 1e21
    // gives a one with 21 zeros. Others take the shortest form that reads back as the same double,
    // so 0.1 stays 0.1.
    auto r = std::trunc(d) == d ? std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed)
                                : std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string_view text(buffer, size_t(r.ptr - buffer));
    out += text == "-0" ? "0" : text;
}

void writeScalar(std::string& out, const bj::value& v) {
    switch (v.kind()) {
        case bj::kind::null: out += "null"; break;
        case bj::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
        case bj::kind::int64: out += std::to_string(v.get_int64()); break;
        case bj::kind::uint64: out += std::to_string(v.get_uint64()); break;
        case bj::kind::double_: writeReal(out, v.get_double()); break;
        case bj::kind::string: writeString(out, v.get_string()); break;
        case bj::kind::array:
        case bj::kind::object: break;
    }
}

// Pretty form with `pretty`: a member or element per line, two spaces per level up to
// kMaxPrettyIndent levels (deeper levels are indented as that one, so that the text grows with the
// value, not with the square of its depth), " : " between key and value, empty containers as "[]"
// and "{}". An explicit stack rather than recursion: a value may be kMaxDepth deep on a worker's
// small stack.
void writeValue(std::string& out, const bj::value& root, bool pretty = false) {
    // `next` is the index of the child to write next. `container` points into the tree being
    // written, which must stay unchanged during the walk.
    struct Open {
        const bj::value* container;
        std::size_t next;
    };
    std::vector<Open> stack;
    auto newline = [&](std::size_t level) {
        out.push_back('\n');
        out.append(2 * std::min(level, kMaxPrettyIndent), ' ');
    };
    // Writes a value, or opens it when it is a container that is not empty.
    auto begin = [&](const bj::value& v) {
        if (v.is_array()) {
            if (v.get_array().empty()) return void(out += "[]");
            out.push_back('[');
            stack.push_back({&v, 0});
        } else if (v.is_object()) {
            if (v.get_object().empty()) return void(out += "{}");
            out.push_back('{');
            stack.push_back({&v, 0});
        } else {
            writeScalar(out, v);
        }
    };
    begin(root);
    while (!stack.empty()) {
        Open& top = stack.back();
        const std::size_t level = stack.size();
        const bool isArray = top.container->is_array();
        const std::size_t size = isArray ? top.container->get_array().size() : top.container->get_object().size();
        // A closing bracket stands one level further out than its children. For {"a":[1]} in
        // pretty form, the 1 is written with two containers open and gets four spaces, its ] gets
        // two, and the final } none.
        if (top.next == size) {
            stack.pop_back();
            if (pretty) newline(level - 1);
            out.push_back(isArray ? ']' : '}');
            continue;
        }
        if (top.next > 0) out.push_back(',');
        if (pretty) newline(level);
        // Advanced before begin runs, since begin may push a frame and leave `top` dangling. Once
        // that frame is popped, the loop goes on with the following child.
        const std::size_t index = top.next++;
        if (isArray) {
            begin(top.container->get_array()[index]);
        } else {
            const auto& member = *(top.container->get_object().begin() + index);
            writeString(out, member.key());
            out += pretty ? " : " : ":";
            begin(member.value());
        }
    }
}

// A scalar's value; nothing for a container.
Value scalarValue(const bj::value& v) {
    switch (v.kind()) {
        case bj::kind::null: return Value::null();
        case bj::kind::bool_: return Value(v.get_bool());
        case bj::kind::int64: return Value(static_cast<long long>(v.get_int64()));
        case bj::kind::uint64: {
            std::uint64_t u = v.get_uint64();
            // Value's integer is signed, so larger numbers become the nearest double and may lose
            // their low digits: 18446744073709551615 turns into 18446744073709551616.
            if (u <= std::uint64_t(INT64_MAX)) return Value(static_cast<long long>(u));
            return Value(double(u));
        }
        case bj::kind::double_: return Value(v.get_double());
        case bj::kind::string: return Value(std::string(v.get_string()));
        case bj::kind::array:
        case bj::kind::object: break;
    }
    return Value();
}

// Built from the leaves up with an explicit stack: a value kMaxDepth deep converts on a worker's
// 512 KiB stack. Nothing for a value nested deeper than kMaxDepth.
Value toValueIteratively(const bj::value& root) {
    if (!root.is_array() && !root.is_object()) return scalarValue(root);
    // A container under construction: `source` is what is read, `next` the child to read next.
    // Either `array` or `dictionary` is filled, depending on the kind of `source`; the other stays
    // empty.
    struct Open {
        const bj::value* source = nullptr;
        std::size_t next = 0;
        Array array;
        Dictionary dictionary;
    };
    std::vector<Open> stack;
    auto open = [&](const bj::value& v) {
        Open opened;
        opened.source = &v;
        if (v.is_array()) opened.array.reserve(v.get_array().size());
        stack.push_back(std::move(opened));
    };
    open(root);
    Value finished;
    while (!stack.empty()) {
        Open& top = stack.back();
        const bool isArray = top.source->is_array();
        const std::size_t size = isArray ? top.source->get_array().size() : top.source->get_object().size();
        if (top.next == size) {
            // The built container has to be moved out before pop_back destroys the frame that
            // `top` refers to.
            finished = isArray ? Value(std::move(top.array)) : Value(std::move(top.dictionary));
            stack.pop_back();
            if (stack.empty()) return finished;
            Open& parent = stack.back();
            if (parent.source->is_array()) {
                parent.array.push_back(std::move(finished));
            } else {
                // The parent's `next` was already advanced when this child was opened, so the
                // child's own key is at next - 1: for the first member, next is 1 and the key is
                // at 0.
                const auto& member = *(parent.source->get_object().begin() + (parent.next - 1));
                parent.dictionary[std::string(member.key())] = std::move(finished);
            }
            continue;
        }
        const std::size_t index = top.next++;
        const bj::value& child = isArray ? top.source->get_array()[index]
                                         : (top.source->get_object().begin() + index)->value();
        // The top value is at depth 0; a child of the innermost open one at stack.size().
        if (stack.size() > kMaxDepth) return Value();
        // Nothing is stored in the parent yet; the child is added when its own frame is finished.
        // `child` refers to the source tree, not to the stack, so a push does not invalidate it.
        if (child.is_array() || child.is_object()) {
            open(child);
            continue;
        }
        Value item = scalarValue(child);
        if (isArray) {
            top.array.push_back(std::move(item));
        } else {
            const auto& member = *(top.source->get_object().begin() + index);
            top.dictionary[std::string(member.key())] = std::move(item);
        }
    }
    return finished;
}

// A scalar's JSON value; nothing for a container or a kind JSON lacks.
std::optional<bj::value> scalarJSON(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: return bj::value(nullptr);
        case Value::Kind::Bool: return bj::value(*v.boolValue());
        case Value::Kind::Integer: return bj::value(*v.integer());
        case Value::Kind::Real: return bj::value(*v.real());
        case Value::Kind::String: return bj::value(bj::string_view(*v.string()));
        default: return std::nullopt;
    }
}

// As toValueIteratively, the other way.
std::optional<bj::value> fromValueIteratively(const Value& root) {
    if (!root.array() && !root.dictionary()) return scalarJSON(root);
    struct Open {
        const Value* source = nullptr;
        // The next member to read, set for a dictionary alone and stepped in place of `next`,
        // which counts array elements. The source must not change while these iterators are held.
        Dictionary::const_iterator member;
        std::size_t next = 0;
        bj::value built;
    };
    std::vector<Open> stack;
    auto open = [&](const Value& v) {
        Open opened;
        opened.source = &v;
        if (const auto* a = v.array()) {
            opened.built = bj::array();
            opened.built.get_array().reserve(a->size());
        } else {
            opened.built = bj::object();
            opened.built.get_object().reserve(v.dictionary()->size());
            opened.member = v.dictionary()->begin();
        }
        stack.push_back(std::move(opened));
    };
    // Adds a finished value to the innermost open container, under the key it came from.
    auto place = [&](Open& parent, bj::value&& item, const std::string* key) {
        if (key)
            parent.built.get_object().emplace(*key, std::move(item));
        else
            parent.built.get_array().push_back(std::move(item));
    };
    open(root);
    while (!stack.empty()) {
        Open& top = stack.back();
        const Value* child = nullptr;
        // Stays null for an array element, which is how `place` tells an append from an insert
        // under a key.
        const std::string* key = nullptr;
        if (const auto* a = top.source->array()) {
            if (top.next < a->size()) child = &(*a)[top.next++];
        } else if (top.member != top.source->dictionary()->end()) {
            key = &top.member->first;
            child = &top.member->second;
            ++top.member;
        }
        if (!child) {
            bj::value finished = std::move(top.built);
            stack.pop_back();
            if (stack.empty()) return finished;
            Open& parent = stack.back();
            const std::string* parentKey = nullptr;
            // `member` was stepped past this child before the child was opened, so its key is one
            // position back.
            if (parent.source->dictionary()) parentKey = &std::prev(parent.member)->first;
            place(parent, std::move(finished), parentKey);
            continue;
        }
        // Too deep a value fails as a whole; no part of what was built is returned.
        if (stack.size() > kMaxDepth) return std::nullopt;
        if (child->array() || child->dictionary()) {
            open(*child);
            continue;
        }
        auto item = scalarJSON(*child);
        // A single value of a kind JSON lacks, at whatever depth, makes the whole conversion fail
        // rather than being skipped or written as null.
        if (!item) return std::nullopt;
        place(top, std::move(*item), key);
    }
    return std::nullopt;
}

}  // namespace

// Adds the quotes and escapes to what `out` already holds, so a caller can assemble JSON text
// piece by piece.
void appendString(std::string& out, std::string_view text) { writeString(out, text); }

std::string write(const bj::value& value) {
    std::string out;
    writeValue(out, value);
    return out;
}

std::string writePretty(const bj::value& value) {
    std::string out;
    writeValue(out, value, true);
    return out;
}

// A value that is too deep gives a default-constructed Value, whereas JSON null gives
// Value::null().
Value toValue(const bj::value& value) { return toValueIteratively(value); }

std::optional<bj::value> fromValue(const Value& value) { return fromValueIteratively(value); }

}  // namespace plat::json
