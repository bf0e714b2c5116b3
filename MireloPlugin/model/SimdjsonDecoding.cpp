#include "model/SimdjsonDecoding.h"

#include <sys/mman.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <boost/json/basic_parser_impl.hpp>
#include <cstdint>
#include <optional>

#include "foundation/JsonParser.h"

namespace mirelo {

namespace ondemand = simdjson::ondemand;

namespace {

// The parser's index of the text and the document's iterator are their own; the one way to reach
// them is through an explicit instantiation, which may name a private member. The index is lent
// our memory and read by the layer reader's walk; the iterator is only read and moved on past what
// that walk read, as the iterator would move itself.
struct ParserImplementation {
    friend auto memberOf(ParserImplementation);
};
struct DocumentIterator {
    friend auto memberOf(DocumentIterator);
};
template <class Tag, auto Member>
struct Reach {
    friend auto memberOf(Tag) { return Member; }
};
template struct Reach<ParserImplementation, &ondemand::parser::implementation>;
template struct Reach<DocumentIterator, &ondemand::document::iter>;
auto& implementationOf(ondemand::parser& parser) { return parser.*memberOf(ParserImplementation{}); }
auto& iteratorOf(ondemand::document& document) { return document.*memberOf(DocumentIterator{}); }

// Gives back the pages of the buffer at `base` below `upTo` not given back yet, where `last` is
// the end of what is read of it. Whole huge pages: giving back part of one splits it into small
// pages, and the reader would go through the rest of it one small page at a time (on these virtual
// machines each costs a miss of the processor's address cache, several times the reading).
// Within a huge page of the end, which nothing reads far past, small pages, so that little is
// held at the end, when the layers made are the most. The calls are few (see passedBefore).
void releaseBelow(const void* base, const void* upTo, const void* last, std::uintptr_t& released) {
    constexpr std::uintptr_t kPage = 4096;
    auto first = (reinterpret_cast<std::uintptr_t>(base) + kPage - 1) & ~(kPage - 1);
    auto end = reinterpret_cast<std::uintptr_t>(upTo) & ~(kPage - 1);
    if (end + kHugePage < reinterpret_cast<std::uintptr_t>(last)) end &= ~std::uintptr_t(kHugePage - 1);
    std::uintptr_t begin = std::max(released, first);
    if (end <= begin) return;
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    released = end;
}

}  // namespace

void adviseHugePages(void* data, std::size_t size) {
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~std::uintptr_t(kHugePage - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

MappedBuffer::MappedBuffer(std::size_t capacity) {
    void* mapped = ::mmap(nullptr, capacity + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    mapped_ = mapped;
    length_ = capacity + kHugePage;
    auto at = (reinterpret_cast<std::uintptr_t>(mapped) + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    data_ = reinterpret_cast<char*>(at);
    adviseHugePages(data_, capacity);
}

MappedBuffer::~MappedBuffer() {
    if (mapped_) ::munmap(mapped_, length_);
}

OnDemandText::OnDemandText(const char* data, std::size_t size, std::size_t maxDepth, bool giveBackText)
    : data_(data), size_(size), maxDepth_(maxDepth), giveBackText_(giveBackText), nextRelease_(data) {}

bool OnDemandText::iterate(ondemand::document& into) {
    if (parser_.allocate(size_, maxDepth_)) return false;
    auto& implementation = implementationOf(parser_);
    // The index in memory of its own rather than where the heap puts it: its pages are given back
    // as the walk passes them (passedBefore), and after a large tree was freed the heap holds the
    // index in memory it keeps, which the next load then touches afresh one small page at a time.
    // Sized as simdjson sizes its own (one entry per byte, rounded up to 64, and a few more), with
    // room to spare; the parser's capacity never changes afterwards, so it never frees it.
    if (!indexMemory_.data()) {
        const std::size_t entries = ((size_ + 63) & ~std::size_t(63)) + 64;
        MappedBuffer memory(entries * sizeof(std::uint32_t));
        if (memory.data()) {
            auto* index = reinterpret_cast<std::uint32_t*>(memory.data());
            index[0] = 0;
            implementation->structural_indexes.reset(index);
            indexMemory_ = std::move(memory);
        }
    }
    if (parser_.iterate(data_, size_, size_ + simdjson::SIMDJSON_PADDING).get(into)) return false;
    index_ = implementation->structural_indexes.get();
    indexSize_ = implementation->n_structural_indexes;
    document_ = &into;
    return true;
}

std::size_t OnDemandText::iteratorAt() const {
    return static_cast<std::size_t>(iteratorOf(*document_).position() - index_);
}

std::uint32_t OnDemandText::iteratorDepth() const { return iteratorOf(*document_).depth(); }

void OnDemandText::resumeAt(std::size_t token, std::uint32_t depth) {
    // The iterator moves to a place only as it enters a child there, a level down; it then leaves
    // level by level for the one asked, each step as it would take it.
    auto& iterator = iteratorOf(*document_);
    const std::uint32_t from = static_cast<std::uint32_t>(iterator.depth());
    iterator.reenter_child(index_ + token, static_cast<ondemand::depth_t>(from + 1));
    for (std::uint32_t at = from + 1; at > depth; --at) iterator.ascend_to(static_cast<ondemand::depth_t>(at - 1));
}

bool OnDemandText::textWithEscapes(ondemand::raw_json_string raw, const char* p, std::string_view& into) {
    const char* at = raw.raw();
    const char* end = data_ + size_;
    while (p < end && *p != '"') {
        if (static_cast<unsigned char>(*p) < 0x20) return false;
        p += *p == '\\' ? 2 : 1;
    }
    if (p >= end) return false;
    // Unescaping never lengthens a text; simdjson writes whole blocks past its end.
    std::size_t room = static_cast<std::size_t>(p - at) + simdjson::SIMDJSON_PADDING;
    if (unescapedSize_ < room) {
        unescapedSize_ = std::max(room, 2 * unescapedSize_);
        unescaped_.reset(new std::uint8_t[unescapedSize_]);
    }
    std::uint8_t* written = unescaped_.get();
    return !parser_.unescape(raw, written).get(into);
}

namespace {

// Boost.JSON's parser without values: what a member the decoder does not read must be, the
// parser that would make it being the judge.
struct Checked : plat::json::HandlerLimits {
    bool on_document_begin(Error&) { return true; }
    bool on_document_end(Error&) { return true; }
    bool on_object_begin(Error&) { return true; }
    bool on_object_end(std::size_t, Error&) { return true; }
    bool on_array_begin(Error&) { return true; }
    bool on_array_end(std::size_t, Error&) { return true; }
    bool on_key_part(Text, std::size_t, Error&) { return true; }
    bool on_key(Text, std::size_t, Error&) { return true; }
    bool on_string_part(Text, std::size_t, Error&) { return true; }
    bool on_string(Text, std::size_t, Error&) { return true; }
    bool on_number_part(Text, Error&) { return true; }
    bool on_int64(std::int64_t, Text, Error&) { return true; }
    bool on_uint64(std::uint64_t, Text, Error&) { return true; }
    bool on_double(double, Text, Error&) { return true; }
    bool on_bool(bool, Error&) { return true; }
    bool on_null(Error&) { return true; }
    bool on_comment_part(Text, Error&) { return true; }
    bool on_comment(Text, Error&) { return true; }
};

boost::json::parse_options nestingUpTo(std::size_t levels) {
    boost::json::parse_options options;
    options.max_depth = levels;
    return options;
}

// Parses `whole` from the start as one whole value, nothing after it. Numbers are read from their
// own text (plat::json::Parser), so that what follows a value in the file does not change it.
boost::json::error_code parseWhole(boost::json::basic_parser<Checked>& parser, std::string_view whole) {
    boost::json::error_code error;
    const std::size_t used = parser.write_some(false, whole.data(), whole.size(), error);
    if (!error && used != whole.size()) error = boost::json::error::extra_data;
    return error;
}
boost::json::error_code parseWhole(plat::json::Parser& parser, std::string_view whole) {
    boost::json::error_code error;
    parser.write(whole.data(), whole.size(), error);
    return error;
}

}  // namespace

// Boost.JSON's parsers, made once for a text: their options hold the depth cap, so they are made
// for the nesting members reach in practice, and a member the decoder reads nested deeper is parsed
// again with its own cap.
struct OnDemandText::Parsers {
    static constexpr std::size_t kUsualNesting = 64;
    unsigned char stack[4096];  // the value parser's own, before it allocates
    boost::json::basic_parser<Checked> checked{nestingUpTo(kUsualNesting)};
    plat::json::Parser made{boost::json::storage_ptr(), nestingUpTo(kUsualNesting), stack, sizeof stack};
    // The values built from the index (build), in the order the parser's handler makes them.
    unsigned char built[4096];
    boost::json::value_stack values{boost::json::storage_ptr(), built, sizeof built};
};

OnDemandText::~OnDemandText() {
    // The index's memory is ours, not the parser's to delete.
    if (indexMemory_.data()) (void)implementationOf(parser_)->structural_indexes.release();
}

bool OnDemandText::parse(std::string_view whole, boost::json::value* into, std::size_t depth) {
    if (!parsers_) parsers_ = std::make_unique<Parsers>();
    // A container `depth` levels down is the parser's first level.
    const std::size_t nesting = maxDepth_ - depth;
    const bool usual = nesting >= Parsers::kUsualNesting;
    if (!into) {
        // The checking parser recurses as deep as what it reads nests, in frames of this program's
        // own: a member nested deeper than usual is left to the reference decoder, whose parser
        // decides with the whole text's cap.
        if (!usual) return false;
        parsers_->checked.reset();
        return !parseWhole(parsers_->checked, whole);
    }
    if (usual) {
        parsers_->made.reset(into->storage());
        auto error = parseWhole(parsers_->made, whole);
        if (!error) {
            *into = parsers_->made.release();
            return true;
        }
        if (error != boost::json::error::too_deep || nesting == Parsers::kUsualNesting) return false;
    }
    plat::json::Parser made(boost::json::storage_ptr(), nestingUpTo(nesting));
    made.reset(into->storage());
    if (parseWhole(made, whole)) return false;
    *into = made.release();
    return true;
}

bool OnDemandText::read(ondemand::value& value, boost::json::value* into, std::size_t depth) {
    if (depth >= maxDepth_) return false;
    ondemand::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
        case ondemand::json_type::array: {
            ondemand::array array;
            std::string_view whole;
            return !value.get_array().get(array) && !array.raw_json().get(whole) && parse(whole, into, depth);
        }
        case ondemand::json_type::object: {
            ondemand::object object;
            std::string_view whole;
            return !value.get_object().get(object) && !object.raw_json().get(whole) && parse(whole, into, depth);
        }
        case ondemand::json_type::number:
            return readNumber(value, [into](auto number) {
                if (into) *into = boost::json::value(number, into->storage());
            });
        case ondemand::json_type::string: {
            ondemand::raw_json_string raw;
            std::string_view read;
            if (value.get_raw_json_string().get(raw) || !text(raw, read)) return false;
            if (into) into->emplace_string() = read;
            return true;
        }
        case ondemand::json_type::boolean: {
            bool flag = false;
            if (value.get_bool().get(flag)) return false;
            if (into) into->emplace_bool() = flag;
            return true;
        }
        case ondemand::json_type::null: {
            bool isNull = false;
            if (value.is_null().get(isNull) || !isNull) return false;
            if (into) into->emplace_null();
            return true;
        }
    }
    return false;
}

namespace {

// What build() checks without making anything: the value stack's calls, doing nothing.
struct CheckedOnly {
    void push_key(std::string_view) {}
    void push_string(std::string_view) {}
    void push_int64(std::int64_t) {}
    void push_uint64(std::uint64_t) {}
    void push_double(double) {}
    void push_bool(bool) {}
    void push_null() {}
    void push_array(std::size_t) {}
    void push_object(std::size_t) {}
};

// Whether `c`, the byte after a literal, may end a value (as simdjson reads literals).
[[gnu::always_inline]] inline bool endsLiteral(char c) {
    switch (c) {
        case ',': case ':': case '[': case ']': case '{': case '}': case ' ': case '\t': case '\n': case '\r':
            return true;
        default:
            return false;
    }
}

}  // namespace

// A member's array or object is made here from the index rather than by the parser from its text:
// the text is read once, by simdjson, and the parser's reading of it again (its bytes one by one,
// its doubles a second time from their text) took about a third of a realistic design's load. The
// values go onto a Boost.JSON value stack in the order the parser's handler pushes them (so that
// duplicate keys, order and storage come out as the parser makes them), every token checked as
// the parser checks it: a key or text without escapes or control characters, a number as
// readNumberAt reads it, true, false and null, commas and colons where the grammar puts them. What
// this reading does not decide (a text with an escape, a number the two readers read apart, nesting
// past `levels`, anything malformed) leaves the whole container to the parser, which then makes or
// refuses it as the reference decoder does.
namespace {

// A text's bytes where it holds no escape or control character (else nothing); `quote` opens it.
[[gnu::always_inline]] inline bool plainTextAt(const char* quote, const char* end, std::string_view& into) {
    const char* first = quote + 1;
    const char* last = textEnd(first, end);
    if (last >= end || *last != '"') return false;
    into = std::string_view(first, static_cast<std::size_t>(last - first));
    return true;
}

// The text, number, true, false or null whose first byte is `p` onto `sink`; false for anything
// else and for what is left to the parser.
template <class Sink>
[[gnu::always_inline]] inline bool buildScalar(const char* p, const char* end, Sink& sink) {
    switch (*p) {
        case '"': {
            std::string_view read;
            if (!plainTextAt(p, end, read)) return false;
            sink.push_string(read);
            return true;
        }
        case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
            std::int64_t integer;
            std::string_view digits;
            if (plainInteger(p, integer, digits)) {
                sink.push_int64(integer);
                return true;
            }
            struct Push {
                Sink& sink;
                void operator()(std::int64_t n) const { sink.push_int64(n); }
                void operator()(std::uint64_t n) const { sink.push_uint64(n); }
                void operator()(double n) const { sink.push_double(n); }
            };
            return readNumberAt(p, Push{sink});
        }
        case 't':
            if (std::memcmp(p, "true", 4) != 0 || !endsLiteral(p[4])) return false;
            sink.push_bool(true);
            return true;
        case 'f':
            if (std::memcmp(p, "false", 5) != 0 || !endsLiteral(p[5])) return false;
            sink.push_bool(false);
            return true;
        case 'n':
            if (std::memcmp(p, "null", 4) != 0 || !endsLiteral(p[4])) return false;
            sink.push_null();
            return true;
        default:
            return false;
    }
}

}  // namespace

template <class Sink>
std::size_t OnDemandText::buildValue(std::size_t token, Sink& sink, std::size_t levels) {
    // What the reading goes by, in locals: the sink's writes could otherwise change them for all the
    // compiler knows, and they would be loaded again from memory at every token.
    const char* const data = data_;
    const std::uint32_t* const index = index_;
    const std::size_t tokens = indexSize_;
    if (token >= tokens) return 0;
    const char* p = data + index[token];
    const char* const end = data + size_;
    if (*p != '{' && *p != '[') return buildScalar(p, end, sink) ? token + 1 : 0;
    if (levels == 0) return 0;
    const bool isObject = *p == '{';
    // A sink laying values out before what they hold is told where each container starts.
    if constexpr (requires { sink.open(isObject); }) sink.open(isObject);
    const char close = isObject ? '}' : ']';
    std::size_t k = token + 1;
    std::size_t count = 0;
    if (k < tokens && data[index[k]] == close) {
        k += 1;
    } else {
        for (;;) {
            if (isObject) {
                if (k + 1 >= tokens) return 0;
                const char* key = data + index[k];
                std::string_view read;
                if (*key != '"' || data[index[k + 1]] != ':' || !plainTextAt(key, end, read)) return 0;
                sink.push_key(read);
                k += 2;
            }
            // Scalars here, containers a level down.
            if (k >= tokens) return 0;
            const char* item = data + index[k];
            if (*item == '{' || *item == '[')
                k = buildValue(k, sink, levels - 1);
            else
                k = buildScalar(item, end, sink) ? k + 1 : 0;
            if (k == 0 || k >= tokens) return 0;
            ++count;
            const char after = data[index[k]];
            ++k;
            if (after == close) break;
            if (after != ',') return 0;
        }
    }
    if (isObject)
        sink.push_object(count);
    else
        sink.push_array(count);
    return k;
}

std::size_t OnDemandText::build(std::size_t token, boost::json::value* into, std::size_t depth) {
    // Within the parser's usual nesting, a level short of it; where the text's cap leaves less
    // room, or the container nests deeper, the parser decides.
    if (maxDepth_ - depth < Parsers::kUsualNesting) return 0;
    const std::size_t levels = Parsers::kUsualNesting - 1;
    if (!into) {
        CheckedOnly checked;
        return buildValue(token, checked, levels);
    }
    if (!parsers_) parsers_ = std::make_unique<Parsers>();
    boost::json::value_stack& values = parsers_->values;
    values.reset(into->storage());
    const std::size_t past = buildValue(token, values, levels);
    if (past)
        *into = values.release();
    else
        // What was made before the container was left to the parser goes now, while its storage
        // (the reader's, released layer by layer) still holds it.
        values.reset();
    return past;
}

namespace {

// build()'s values laid out as IndexedValues, each container before what it holds.
class IndexedSink {
public:
    explicit IndexedSink(IndexedValueList& values) : values_(values) {}
    void open(bool isObject) {
        // build() nests no deeper than the parser's usual nesting, within the stack here.
        open_[depth_++] = static_cast<std::uint32_t>(values_.size());
        push(isObject ? IndexedValue::Kind::object : IndexedValue::Kind::array, 0).count = 0;
    }
    void push_key(std::string_view key) { pushText(IndexedValue::Kind::key, key); }
    void push_string(std::string_view text) { pushText(IndexedValue::Kind::string, text); }
    void push_int64(std::int64_t n) { push(IndexedValue::Kind::signedInteger, 0).signedInteger = n; }
    void push_uint64(std::uint64_t n) { push(IndexedValue::Kind::unsignedInteger, 0).unsignedInteger = n; }
    void push_double(double n) { push(IndexedValue::Kind::real, 0).real = n; }
    void push_bool(bool b) { push(IndexedValue::Kind::boolean, 0).boolean = b; }
    void push_null() { push(IndexedValue::Kind::null, 0).signedInteger = 0; }
    void push_array(std::size_t count) { close(count); }
    void push_object(std::size_t count) { close(count); }

    static constexpr std::size_t kLevels = 64;

private:
    [[gnu::always_inline]] IndexedValue& push(IndexedValue::Kind kind, std::uint32_t size) {
        IndexedValue& value = values_.add();
        value.kind = kind;
        value.size = size;
        return value;
    }
    void pushText(IndexedValue::Kind kind, std::string_view text) {
        push(kind, static_cast<std::uint32_t>(text.size())).text = text.data();
    }
    void close(std::size_t count) {
        const std::uint32_t at = open_[--depth_];
        IndexedValue& container = values_[at];
        container.size = static_cast<std::uint32_t>(values_.size() - at);
        container.count = static_cast<std::uint32_t>(count);
    }

    IndexedValueList& values_;
    std::uint32_t open_[kLevels];
    std::size_t depth_ = 0;
};

}  // namespace

std::size_t OnDemandText::indexedAt(std::size_t token, IndexedValueList& into, std::size_t depth) {
    static_assert(Parsers::kUsualNesting <= IndexedSink::kLevels);
    // As build(): within the parser's usual nesting, a level short of it.
    if (depth >= maxDepth_ || maxDepth_ - depth < Parsers::kUsualNesting || token >= indexSize_) return 0;
    const char first = data_[index_[token]];
    if (first != '{' && first != '[') return 0;
    const std::size_t start = into.size();
    IndexedSink sink(into);
    const std::size_t past = buildValue(token, sink, Parsers::kUsualNesting - 1);
    if (!past) into.truncate(start);
    return past;
}

std::size_t OnDemandText::readAt(std::size_t token, boost::json::value* into, std::size_t depth) {
    if (depth >= maxDepth_ || token >= indexSize_) return 0;
    const char* p = data_ + index_[token];
    switch (*p) {
        case '{':
        case '[': {
            if (const std::size_t past = build(token, into, depth)) return past;
            // To the entry closing it; what lies between is the parser's to check.
            const std::size_t past = pastValue(token);
            if (past == 0) return 0;
            return parse(std::string_view(p, data_ + index_[past - 1] + 1 - p), into, depth) ? past : 0;
        }
        case '"': {
            std::string_view read;
            if (!text(ondemand::raw_json_string(reinterpret_cast<const std::uint8_t*>(p + 1)), read)) return 0;
            if (into) into->emplace_string() = read;
            return token + 1;
        }
        case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
            const bool read = readNumberAt(p, [into](auto number) {
                if (into) *into = boost::json::value(number, into->storage());
            });
            return read ? token + 1 : 0;
        }
        default: {
            boost::json::value literal;
            if (!readLiteral(p, literal)) return 0;
            if (into) *into = boost::json::value(std::move(literal), into->storage());
            return token + 1;
        }
    }
}

std::size_t OnDemandText::pastValue(std::size_t token) const {
    if (token >= indexSize_) return 0;
    const char first = data_[index_[token]];
    if (first != '{' && first != '[') return token + 1;
    // Brackets are counted, not matched: a mismatched pair is the parser's to refuse.
    std::size_t open = 0;
    for (std::size_t at = token; at < indexSize_; ++at) {
        const char c = data_[index_[at]];
        if (c == '{' || c == '[') {
            ++open;
        } else if ((c == '}' || c == ']') && --open == 0) {
            return at + 1;
        }
    }
    return 0;
}

void OnDemandText::giveBackBefore(const char* at) {
    if (!index_ || at < nextRelease_ || at > data_ + size_) return;
    nextRelease_ = at + kHugePage / 4;
    auto offset = static_cast<std::uint32_t>(at - data_);
    // Searched only from the last place reached: a look at an entry given back would bring its
    // page back.
    const std::uint32_t* reached = std::lower_bound(index_ + indexReached_, index_ + indexSize_, offset);
    indexReached_ = static_cast<std::size_t>(reached - index_);
    // A margin behind the place reached, for the containers still open around it.
    constexpr std::size_t kMargin = 1 << 16;
    if (reached - index_ > static_cast<std::ptrdiff_t>(kMargin)) releaseBelow(index_, reached - kMargin, index_ + indexSize_, indexReleased_);
    if (giveBackText_ && at - data_ > static_cast<std::ptrdiff_t>(kMargin)) releaseBelow(data_, at - kMargin, data_ + size_, textReleased_);
}

}  // namespace mirelo
