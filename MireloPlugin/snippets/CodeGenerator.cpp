/*
 * Turns a layer's properties into source text by filling Mustache templates taken from a property
 * list. A generator is made from the bundle's resource, whose last parsed form is shared between
 * generators; generating then picks a template for each property by class, kind and notation, and
 * renders it with that property's values. The template engine asks a context object for names
 * during rendering, and the context answers by walking platform dictionaries and objects, so no
 * full copy of the values in the engine's own types is built beforehand. Numbers get their text
 * when they are looked up, while escaping for the target language happens as the engine writes a
 * value out.
 */
#include "snippets/CodeGenerator.h"

#include <kainjow/mustache.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "graphics/Geometry.h"
#include "model/MireloTextModel.h"
#include "model/ModelRuntime.h"
#include "runtime/KeyValue.h"
#include "snippets/CodeProperties.h"

namespace mirelo {

namespace {

namespace mstch = kainjow::mustache;

// A resource of templates is a few kilobytes; far more is no resource of ours.
constexpr std::size_t kMaxResourceBytes = 4 << 20;
// A template walks at most this many steps of a dotted name.
constexpr std::size_t kMaxPathSteps = 16;

// Fields of the platform's geometry values, which have no key-value names of their own.
plat::Value geometryField(const plat::Value& value, const std::string& key) {
    // The box's type decides which names exist, and an unknown name falls through to the empty
    // value at the end. Origin and size come back boxed, so a path such as "frame.origin.x" can
    // pass through here again for its last step.
    if (auto rect = unboxed<plat::Rect>(value)) {
        if (key == "x") return rect->origin.x;
        if (key == "y") return rect->origin.y;
        if (key == "width") return rect->size.width;
        if (key == "height") return rect->size.height;
        if (key == "origin") return plat::Value(boxed(rect->origin));
        if (key == "size") return plat::Value(boxed(rect->size));
    } else if (auto point = unboxed<plat::Point>(value)) {
        if (key == "x") return point->x;
        if (key == "y") return point->y;
    } else if (auto size = unboxed<plat::Size>(value)) {
        if (key == "width") return size->width;
        if (key == "height") return size->height;
    } else if (auto range = unboxed<TextRange>(value)) {
        if (key == "location") return plat::Value(static_cast<long long>(range->location));
        if (key == "length") return plat::Value(static_cast<long long>(range->length));
    }
    return {};
}

// One step of a name lookup, used both for plain names and for each part of a dotted path. A
// missing key and a value that has no members both give the empty value, which callers read as
// "not found here".
plat::Value member(const plat::Value& value, const std::string& key) {
    if (auto* dictionary = value.dictionary()) {
        auto it = dictionary->find(key);
        return it == dictionary->end() ? plat::Value() : it->second;
    }
    // Geometry boxes are tried first because they have no key-value names; other objects fall
    // through to key-value reading.
    if (auto object = value.object()) {
        if (auto field = geometryField(value, key)) return field;
        return plat::runtime::valueForKey(*object, key);
    }
    return {};
}

// Splits at dots: "a.b.c" gives three steps, and "a..b" gives an empty middle one. The loop stops
// at one step over the limit (17 for a limit of 16), so the caller can tell a path that is too
// long from one that just fits, without splitting all of a huge name.
std::vector<std::string> pathSteps(const std::string& name) {
    std::vector<std::string> steps;
    std::size_t from = 0;
    while (steps.size() <= kMaxPathSteps) {
        std::size_t dot = name.find('.', from);
        steps.push_back(name.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    return steps;
}

// The engine asks for names; answers are made from the platform values on demand and kept for
// the rendering, together with the value each section it opens stands for.
class ValueContext final : public mstch::basic_context<std::string> {
public:
    // The root stays at the bottom of the stack, so the stack is never empty as long as the engine
    // pairs its pushes and pops.
    explicit ValueContext(const plat::Dictionary& root) { stack_.push_back(plat::Value(root)); }

    // Translates the engine's pointer back to the platform value it was made from. An unknown
    // pointer still pushes an empty value: the matching pop needs an entry to remove, and lookups
    // simply pass through it to the outer levels.
    void push(const mstch::data* data) override {
        auto it = sources_.find(data);
        stack_.push_back(it == sources_.end() ? plat::Value() : it->second);
    }
    void pop() override { stack_.pop_back(); }

    const mstch::data* get(const std::string& name) const override {
        if (name == ".") return made(stack_.back());
        if (name.find('.') == std::string::npos) {
            // Innermost section first, so an inner name hides the same name further out.
            for (auto level = stack_.rbegin(); level != stack_.rend(); ++level)
                if (plat::Value found = member(*level, name)) return made(found);
            return nullptr;
        }
        auto steps = pathSteps(name);
        if (steps.size() > kMaxPathSteps) return nullptr;
        for (auto level = stack_.rbegin(); level != stack_.rend(); ++level) {
            plat::Value found = member(*level, steps.front());
            if (!found) continue;
            // The first level that knows the first step settles the search. If "a" is found in the
            // inner section but has no "b", then "a.b" is not found, even when an outer "a" has
            // one.
            for (std::size_t i = 1; i < steps.size() && found; ++i) found = member(found, steps[i]);
            return found ? made(found) : nullptr;
        }
        return nullptr;
    }

    const mstch::data* get_partial(const std::string&) const override { return nullptr; }

private:
    // Makes a new engine node for each successful lookup and keeps it until the context is
    // destroyed. The engine holds the raw pointer and the source table uses it as a key, so a node
    // must neither move nor be freed during rendering; the owning pointers keep its address fixed.
    const mstch::data* made(const plat::Value& value) const {
        if (value.isNothing()) return nullptr;
        auto& data = made_.emplace_back(dataOf(value));
        remember(data.get(), value);
        return data.get();
    }

    static std::unique_ptr<mstch::data> dataOf(const plat::Value& value) {
        using Kind = plat::Value::Kind;
        switch (value.kind()) {
        // Null counts as false, so a section on it is skipped and an inverted section is shown.
        case Kind::Null: return std::make_unique<mstch::data>(mstch::data::type::bool_false);
        case Kind::Bool:
            return std::make_unique<mstch::data>(*value.boolValue() ? mstch::data::type::bool_true
                                                                    : mstch::data::type::bool_false);
        case Kind::Integer: return std::make_unique<mstch::data>(std::to_string(*value.integer()));
        case Kind::Real: return std::make_unique<mstch::data>(templateNumberText(*value.real()));
        case Kind::String: return std::make_unique<mstch::data>(*value.string());
        case Kind::Array: {
            auto list = std::make_unique<mstch::data>(mstch::data::type::list);
            // Placeholders: they give the engine the right number of rounds, and their contents
            // are found through the source table when the engine pushes them.
            for (std::size_t i = 0; i < value.array()->size(); ++i) list->push_back(mstch::data(mstch::data::type::object));
            return list;
        }
        // An empty object is enough to open a section, since names inside it are answered from the
        // value stack and not from this node.
        default: return std::make_unique<mstch::data>(mstch::data::type::object);
        }
    }

    // A list's elements stand for the array's elements; the engine opens them in place.
    void remember(const mstch::data* data, const plat::Value& value) const {
        // Must run after the list is complete: the addresses of its elements become keys, and
        // another push_back could move them.
        sources_[data] = value;
        if (const plat::Array* array = value.array()) {
            const auto& elements = data->list_value();
            for (std::size_t i = 0; i < array->size(); ++i) sources_[&elements[i]] = (*array)[i];
        }
    }

    std::vector<plat::Value> stack_;
    // Mutable because the engine's lookup is const, yet each answer has to be stored.
    mutable std::deque<std::unique_ptr<mstch::data>> made_;
    mutable std::unordered_map<const mstch::data*, plat::Value> sources_;
};

}  // namespace

std::string templateNumberText(double value) {
    // Infinity and NaN have no number literal in the generated code, so they are written as zero.
    if (!std::isfinite(value)) return "0";
    // The bound keeps the cast within range and the integers exact: 17.0 prints "17", while 1e15
    // goes on to the shortest form below.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
    char buffer[64];
    // A 32-bit field read as a double prints as the 32-bit number it was.
    const float narrow = static_cast<float>(value);
    // For example, 0.1f widened to double is 0.10000000149011612; it survives the trip through
    // float, so it prints "0.1". The double 0.1 does not survive it and prints "0.1" from its own
    // digits.
    auto result = static_cast<double>(narrow) == value
                      ? std::to_chars(buffer, buffer + sizeof buffer, narrow)
                      : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {
// The bidirectional control character (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069) whose UTF-8 bytes start at `at`, with their count in `length`; else 0.
char32_t bidiControlAt(std::string_view text, std::size_t at, std::size_t& length) {
    // Unsigned, because a plain char may be signed and would then never equal 0xD8 or 0xE2.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // U+061C, the Arabic letter mark: D8 9C.
    if (at + 1 < text.size() && byte(0) == 0xD8 && byte(1) == 0x9C) {
        length = 2;
        return 0x061C;
    }
    if (at + 2 >= text.size() || byte(0) != 0xE2) return 0;
    const auto second = byte(1), third = byte(2);
    if ((third & 0xC0) != 0x80) return 0;
    // Joins the payload bits: E2 80 AE gives 0x2000, 0 and 0x2E, so U+202E; E2 81 A6 gives 0x2000,
    // 0x40 and 0x26, so U+2066.
    const char32_t c = 0x2000 | char32_t(second & 0x3F) << 6 | char32_t(third & 0x3F);
    if ((second & 0xC0) != 0x80) return 0;
    const bool reorders = c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    // Set even when the character is an ordinary one, so the length means something only with a
    // nonzero result.
    length = 3;
    return reorders ? c : 0;
}
}  // namespace

// Works byte by byte, and the order of the branches matters: the multi-byte controls must be
// caught before their bytes pass as ordinary text, and the Objective-C backslash before the
// general one.
std::string literalText(std::string_view text, SnippetLanguage language) {
    std::string out;
    out.reserve(text.size());
    const bool css = language == SnippetLanguage::css;
    const bool objc = language == SnippetLanguage::objC;
    char buffer[16];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto code = static_cast<unsigned char>(c);
        std::size_t width = 0;
        if (const char32_t reordering = bidiControlAt(text, i, width)) {
            // Shown, these would reorder the line on screen against the order it compiles in.
            std::snprintf(buffer, sizeof buffer, css ? "\\%X " : objc ? "\\u%04X" : "\\u{%X}", unsigned(reordering));
            out += buffer;
            // The loop adds the last one: a three-byte character advances by two here.
            i += width - 1;
        } else if (objc && c == '\\') {
            // In octal: a backslash that ends a line comment ("// Blend mode: ...") would join
            // the next line to the comment.
            out += "\\134";
        } else if (c == '\\' || c == '"' || (css && (c == '\'' || c == ';' || c == '{' || c == '}')) ||
            (objc && c == '?' && i > 0 && text[i - 1] == '?')) {
            out += '\\';
            out += c;
        } else if (code >= 0x20 && code != 0x7f) {
            // Bytes from 0x80 up pass too, which keeps other UTF-8 characters whole.
            out += c;
        } else if (css) {
            // Comes before the line feed case because CSS has no "\n" escape; there it would read
            // as the letter n. The space ends the hexadecimal digits, so a following "a" is not
            // taken into the number.
            std::snprintf(buffer, sizeof buffer, "\\%X ", code);
            out += buffer;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Octal is padded to three digits, the most such an escape takes, so a digit that
            // follows stays text: 0x1B then "7" is "\0337".
            std::snprintf(buffer, sizeof buffer, objc ? "\\%03o" : "\\u{%X}", code);
            out += buffer;
        }
    }
    return out;
}

// An escape function is set in both cases, since the engine's default one escapes for HTML and
// would turn "&" into "&amp;".
TemplateRendering renderTemplate(const std::string& templateText, const plat::Dictionary& context,
                                 std::optional<SnippetLanguage> escapeFor) {
    mstch::mustache engine(templateText);
    if (!engine.is_valid()) return {std::nullopt, engine.error_message()};
    // Design texts (a title, a font name, a blend mode) go into string literals and comments of
    // code a user pastes: escaped, a text stays one literal whatever it holds.
    if (escapeFor)
        engine.set_custom_escape([language = *escapeFor](const std::string& text) { return literalText(text, language); });
    else
        engine.set_custom_escape([](const std::string& text) { return text; });
    ValueContext values(context);
    std::string out = engine.render(values);
    // Checked a second time because rendering can fail on a template that parsed.
    if (!engine.is_valid()) return {std::nullopt, engine.error_message()};
    return {std::move(out), {}};
}

std::optional<CodeGenerator> CodeGenerator::make(const std::shared_ptr<plat::Bundle>& bundle) {
    auto from = bundle ? bundle : plat::Bundle::main();
    auto path = from ? from->pathForResource("codegen", "plist") : std::nullopt;
    if (!path) return std::nullopt;
    auto bytes = plat::fs::readRegularFile(*path, kMaxResourceBytes);
    if (!bytes) return std::nullopt;
    // The CSS inspector makes a generator for every generation: parsing the same resource each
    // time would cost more than all the rendering.
    static std::mutex mutex;
    static plat::Data lastBytes;
    static std::shared_ptr<const plat::Dictionary> lastPlist;
    // Held through the parsing as well, so the bytes and the dictionary always change as a pair.
    std::lock_guard lock(mutex);
    if (!lastPlist || *bytes != lastBytes) {
        auto parsed = plat::plist::parse(*bytes);
        // Returns before either cached value is touched, so a bad resource leaves the last good
        // pair in place.
        if (!parsed || !parsed->dictionary()) return std::nullopt;
        lastPlist = std::make_shared<const plat::Dictionary>(std::move(*parsed->dictionary()));
        lastBytes = std::move(*bytes);
    }
    // Shares the constant dictionary; when the cache later moves to a new one, generators made
    // earlier keep theirs.
    return CodeGenerator(lastPlist);
}

// Finds each template in two steps: "Classes" maps the class and the property kind to a template
// key, and "Code" maps that key and the notation to the text.
std::optional<std::string> CodeGenerator::generate(const std::vector<CodeGenerationProperty>& properties,
                                                   const std::optional<std::string>& variableName,
                                                   const std::optional<std::string>& className,
                                                   const std::optional<std::string>& units,
                                                   SnippetLanguage notation) const {
    registerCodePropertyNames();
    const plat::Dictionary& plist = *plist_;
    auto classes = plist.find("Classes");
    if (classes == plist.end()) return std::nullopt;
    // The default serves the lookup only; without a class name the template still sees no "type".
    const std::string lookupClass = className.value_or("UILabel");
    const plat::Dictionary* classTable = classes->second.dictionary();
    if (!classTable) return std::nullopt;
    auto kinds = classTable->find(lookupClass);
    if (kinds == classTable->end() || !kinds->second.dictionary()) return std::nullopt;
    const plat::Dictionary& templateKeys = *kinds->second.dictionary();
    // Checks all kinds of the class, including those not asked for, which is what allows the
    // unchecked string access in the loop below.
    for (const auto& [kind, key] : templateKeys)
        if (!key.string()) return std::nullopt;
    auto code = plist.find("Code");
    if (code == plist.end() || !code->second.dictionary()) return std::nullopt;
    const plat::Dictionary& templates = *code->second.dictionary();
    const std::string notationKey = notationName(notation);

    std::string result;
    for (const auto& property : properties) {
        // Stays null if any step of the lookup misses, so all misses share one message.
        const std::string* text = nullptr;
        if (auto key = templateKeys.find(rawValue(property.type)); key != templateKeys.end()) {
            auto entry = templates.find(*key->second.string());
            if (entry != templates.end())
                if (auto* byNotation = entry->second.dictionary())
                    if (auto found = byNotation->find(notationKey); found != byNotation->end()) text = found->second.string();
        }
        if (!text) {
            std::printf("CodeGen: No %s for %s in %s notation\n", caseName(property.type).c_str(), lookupClass.c_str(),
                        caseName(notation).c_str());
            std::fflush(stdout);
            continue;
        }
        // Starts from the property's own extras, and the entries set below replace any of the same
        // name. An absent argument removes its entry, so an extra called "var" cannot stand in for
        // a missing variable name.
        plat::Dictionary context = property.userInfo.value_or(plat::Dictionary{});
        auto setOrRemove = [&context](const char* key, const std::optional<std::string>& value) {
            if (value) context[key] = plat::Value(*value);
            else context.erase(key);
        };
        setOrRemove("var", variableName);
        setOrRemove("type", className);
        setOrRemove("units", units);
        context["value"] = property.value;
        auto rendered = renderTemplate(*text, context, notation);
        if (!rendered.text) {
            plat::log("CodeGen error: " + rendered.error);
            continue;
        }
        result += *rendered.text;
        result += '\n';
    }
    // With no properties, or none that rendered, this is an empty string, distinct from the empty
    // optional for an unusable resource.
    return result;
}

}  // namespace mirelo
