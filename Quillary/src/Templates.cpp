#include "Templates.h"

#include <kainjow/mustache.hpp>

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "CodeForms.h"

namespace Quillary {

namespace {

namespace mstch = kainjow::mustache;

// Templates are a few lines each; anything far larger is not one of ours.
constexpr std::uintmax_t kMaxTemplateBytes = 1 << 20;

// Variable tags are renamed with this mark in front, so that a Boolean can print "true" or
// "false" where a section tag of the same name still sees a Boolean.
constexpr char kPrintMark = '\x1e';
// A name no value has: its lambda renders nothing and makes the engine start a new line.
constexpr const char* kLineBreakName = "\x1d";

bool isUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t code = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; code = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; code = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; code = c & 0x07; }
        else return false;
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool isLineSpace(const std::string& text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

// Prepares a template for the engine, following delimiter changes the way its parser does:
// - kPrintMark goes before the name of every variable tag, and each is made unescaped;
// - a line that holds only one section, inverted, end, comment or delimiter tag and blanks is
//   cut down to the tag, as the Mustache standard has it (the engine keeps such lines when the
//   section is skipped).
//   The engine would then drop a line of blanks that follows such a section tag (it still counts
//   the line as the tag's), so a kLineBreakName tag follows each: its empty lambda ends that count.
// Text it cannot follow is left for the parser to refuse.
std::string prepareTemplate(const std::string& text) {
    struct Token {
        std::string text;
        char kind;  // 0 text, 'v' variable (already marked), or the tag's sigil
        std::string lineBreak;  // for section tags: a tag of kLineBreakName in the delimiters of the time
    };
    std::vector<Token> tokens;
    auto addText = [&](size_t from, size_t to) {
        while (from < to) {
            size_t nl = text.find('\n', from);
            size_t end = nl == std::string::npos || nl >= to ? to : nl + 1;
            tokens.push_back({text.substr(from, end - from), 0, {}});
            from = end;
        }
    };
    std::string open = "{{", close = "}}";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = text.find(open, pos);
        if (start == std::string::npos) break;
        size_t contents = start + open.size();
        bool braces = open == "{{" && close == "}}";
        bool triple = braces && contents < text.size() && text[contents] == '{';
        if (triple) ++contents;
        size_t end = text.find(triple ? "}}}" : close, contents);
        if (end == std::string::npos) break;
        addText(pos, start);
        std::string inner = trimmed(text.substr(contents, end - contents));
        size_t after = end + (triple ? 3 : close.size());
        char sigil = !triple && !inner.empty() && std::string_view("#^/>!=").find(inner[0]) != std::string_view::npos ? inner[0] : 'v';
        if (sigil == '=' && inner.back() == '=' && inner.size() >= 5) {
            std::string pair = trimmed(inner.substr(1, inner.size() - 2));
            size_t space = pair.find(' ');
            size_t next = space == std::string::npos ? space : pair.find_first_not_of(' ', space + 1);
            if (next != std::string::npos) {
                open = pair.substr(0, space);
                close = pair.substr(next);
            }
        }
        std::string tag;
        if (sigil == 'v') {
            // Escaping is off, so every variable is written as an unescaped one: the engine then
            // inserts the value without passing it through a copy.
            size_t nameAt = contents;
            if (!triple && !inner.empty() && inner[0] == '&') nameAt = text.find('&', contents) + 1;
            tag = text.substr(start, nameAt - start) + (triple || nameAt != contents ? "" : "&") + kPrintMark +
                  text.substr(nameAt, after - nameAt);
        } else {
            tag = text.substr(start, after - start);
        }
        std::string lineBreak = std::string_view("#^/").find(sigil) != std::string_view::npos ? open + "&" + kLineBreakName + close : "";
        tokens.push_back({std::move(tag), sigil, std::move(lineBreak)});
        pos = after;
    }
    addText(pos, text.size());

    std::string out;
    out.reserve(text.size() + 16);
    size_t lineStart = 0;
    while (lineStart < tokens.size()) {
        size_t lineEnd = lineStart;
        while (lineEnd < tokens.size() && !(tokens[lineEnd].kind == 0 && tokens[lineEnd].text.back() == '\n')) ++lineEnd;
        if (lineEnd < tokens.size()) ++lineEnd;  // the token that ends the line
        int standaloneTags = 0, otherTags = 0;
        size_t tagAt = 0;
        bool blank = true;
        for (size_t i = lineStart; i < lineEnd; ++i) {
            const Token& t = tokens[i];
            if (t.kind == 0) blank = blank && isLineSpace(t.text);
            else if (std::string_view("#^/!=").find(t.kind) != std::string_view::npos) ++standaloneTags, tagAt = i;
            else ++otherTags;
        }
        if (blank && standaloneTags == 1 && otherTags == 0) {
            out += tokens[tagAt].text;
            out += tokens[tagAt].lineBreak;
        } else {
            for (size_t i = lineStart; i < lineEnd; ++i) out += tokens[i].text;
        }
        lineStart = lineEnd;
    }
    return out;
}

// The values of one rendering; sections push what they open.
class ValuesContext : public mstch::basic_context<std::string> {
public:
    explicit ValuesContext(TemplateValues values) {
        for (auto& [key, value] : values.entries()) {
            Entry entry;
            if (auto b = std::get_if<bool>(&value)) {
                entry.section = std::make_unique<mstch::data>(*b ? mstch::data::type::bool_true : mstch::data::type::bool_false);
                entry.printed = std::make_unique<mstch::data>(*b ? "true" : "false");
            } else if (auto s = std::get_if<std::string>(&value)) {
                entry.section = std::make_unique<mstch::data>(std::move(*s));
            } else {
                entry.section = std::make_unique<mstch::data>(templateValueText(value));
            }
            entries_[key] = std::move(entry);
        }
    }

    void push(const mstch::data* data) override { stack_.push_back(data); }
    void pop() override { stack_.pop_back(); }

    const mstch::data* get(const std::string& name) const override {
        if (name == kLineBreakName) return &lineBreak_;
        bool printed = !name.empty() && name[0] == kPrintMark;
        std::string key = printed ? trimmed(name.substr(1)) : name;
        if (key == ".") {
            if (stack_.empty()) return nullptr;
            const mstch::data* top = stack_.back();
            if (printed && top->is_bool()) return top->is_true() ? &trueText_ : &falseText_;
            return top;
        }
        auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        return printed && it->second.printed ? it->second.printed.get() : it->second.section.get();
    }

    const mstch::data* get_partial(const std::string&) const override { return nullptr; }

private:
    struct Entry {
        std::unique_ptr<mstch::data> section;
        std::unique_ptr<mstch::data> printed;
    };
    std::map<std::string, Entry> entries_;
    std::vector<const mstch::data*> stack_;
    mstch::data lineBreak_{mstch::lambda([](const std::string&) { return std::string(); })};
    mstch::data trueText_{"true"};
    mstch::data falseText_{"false"};
};

}  // namespace

class TemplateRepository::Parsed {
public:
    explicit Parsed(const std::string& text) : textHasMark_(text.find(kPrintMark) != std::string::npos), template_(prepareTemplate(text)) {
        template_.set_custom_escape([](const std::string& s) { return s; });
    }
    bool isValid() const { return template_.is_valid(); }
    std::optional<std::string> render(TemplateValues values) {
        std::string out;
        if (!appendRendered(out, std::move(values), nullptr)) return std::nullopt;
        return out;
    }

    // False, with `out` as it was, when the template does not render.
    bool appendRendered(std::string& out, TemplateValues values, const WrittenValue* written) {
        // Long texts (path statements run to megabytes) stay out of the engine, which would copy
        // them several times: it renders a stand-in, replaced in one pass afterwards. Stand-ins
        // are used only while no other text holds the mark, so none can be mistaken for one.
        if (written && !values.find(written->key)) values.set(written->key, std::string());
        bool markFree = !textHasMark_;
        for (const auto& entry : values.entries()) {
            if (written && entry.first == written->key) continue;
            if (auto s = std::get_if<std::string>(&entry.second); s && s->size() < kHeldBytes && s->find(kPrintMark) != std::string::npos)
                markFree = false;
        }
        if (written && !markFree) {
            std::string text;
            written->write(text);
            values.set(written->key, std::move(text));
            written = nullptr;
        }
        // The held texts; the written value, when there is one, is the one with no text.
        std::vector<std::optional<std::string>> held;
        if (markFree) {
            for (auto& entry : values.entries()) {
                auto s = std::get_if<std::string>(&entry.second);
                bool isWritten = written && entry.first == written->key;
                if (!isWritten && (!s || s->size() < kHeldBytes)) continue;
                if (isWritten)
                    held.emplace_back();
                else
                    held.emplace_back(std::move(*s));
                entry.second = std::string(1, kPrintMark) + std::to_string(held.size() - 1) + kPrintMark;
            }
        }
        ValuesContext context(std::move(values));
        std::string text;
        Appender appender{text};
        template_.render(context, appender);
        if (!template_.is_valid()) return false;
        if (held.empty()) {
            if (out.empty())
                out = std::move(text);
            else
                out += text;
            return true;
        }
        size_t total = out.size() + text.size();
        for (const auto& h : held) total += h ? h->size() : 0;
        if (total > out.capacity()) out.reserve(total);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t mark = text.find(kPrintMark, pos);
            if (mark == std::string::npos) break;
            size_t end = text.find(kPrintMark, mark + 1);
            out.append(text, pos, mark - pos);
            size_t index = held.size();
            std::from_chars(text.data() + mark + 1, text.data() + end, index);
            if (index < held.size()) {
                if (held[index])
                    out += *held[index];
                else
                    written->write(out);
            }
            pos = end + 1;
        }
        out.append(text, pos, std::string::npos);
        return true;
    }

private:
    // Collects the rendered text without a string stream in between (paths run to megabytes).
    struct Appender {
        std::string& text;
        Appender& operator<<(const std::string& piece) {
            text += piece;
            return *this;
        }
    };

public:

private:
    static constexpr size_t kHeldBytes = 1024;
    bool textHasMark_;
    mstch::mustache template_;
};

void TemplateValues::set(std::string key, TemplateValue value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

const TemplateValue* TemplateValues::find(const std::string& key) const {
    for (const auto& entry : entries_)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

std::string templateValueText(const TemplateValue& value) {
    if (auto s = std::get_if<std::string>(&value)) return *s;
    if (auto d = std::get_if<double>(&value)) return numberCode(*d);
    if (auto n = std::get_if<long long>(&value)) return std::to_string(*n);
    return std::get<bool>(value) ? "true" : "false";
}

TemplateRepository::TemplateRepository(std::filesystem::path folder, std::string extension)
    : folder_(std::move(folder)), extension_(std::move(extension)) {}
TemplateRepository::TemplateRepository(TemplateRepository&&) noexcept = default;
TemplateRepository::~TemplateRepository() = default;

std::optional<TemplateRepository> TemplateRepository::open(const std::filesystem::path& folder, std::string extension) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return std::nullopt;
    return TemplateRepository(folder, std::move(extension));
}

TemplateRepository::Parsed* TemplateRepository::load(const std::string& name) const {
    auto found = loaded_.find(name);
    if (found != loaded_.end()) return found->second.get();
    std::unique_ptr<Parsed> parsed;
    std::filesystem::path file = folder_ / (name + "." + extension_);
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    if (!error && size <= kMaxTemplateBytes) {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.good() || in.eof()) {
            if (text.size() <= kMaxTemplateBytes && isUtf8(text)) {
                parsed = std::make_unique<Parsed>(text);
                if (!parsed->isValid()) parsed.reset();
            }
        }
    }
    return (loaded_[name] = std::move(parsed)).get();
}

namespace {
thread_local RenderObserver tRenderObserver;
}  // namespace

void setRenderObserver(RenderObserver observer) { tRenderObserver = std::move(observer); }

std::string renderTemplate(const std::string& name, TemplateValues values, const TemplateRepository& repository) {
    auto* parsed = repository.load(name);
    if (tRenderObserver) {
        std::string text = parsed ? parsed->render(values).value_or(std::string()) : std::string();
        tRenderObserver(name, values, text);
        return text;
    }
    return parsed ? parsed->render(std::move(values)).value_or(std::string()) : std::string();
}

void appendTemplate(std::string& out, const std::string& name, TemplateValues values,
                    const TemplateRepository& repository, const WrittenValue* written) {
    if (tRenderObserver) {
        // Observers see every value as a text.
        if (written) {
            std::string text;
            written->write(text);
            values.set(written->key, std::move(text));
        }
        out += renderTemplate(name, std::move(values), repository);
        return;
    }
    if (auto* parsed = repository.load(name)) parsed->appendRendered(out, std::move(values), written);
}

}  // namespace Quillary
