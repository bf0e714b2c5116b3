#pragma once
// The design data file's second parser: simdjson's on-demand front end, read in place. Only the
// design data file goes through it (see README); every other JSON the application reads stays with
// Boost.JSON.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/Layer.h"
#include "model/SimdjsonContract.h"
#include "model/ValueReadings.h"

namespace mirelo {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages when
// first touched. On these virtual machines a page fault costs as much as parsing some kilobytes, so
// the large buffers a design is parsed and decoded into, touched once from start to end, fault a
// 512th as often. Best effort: nothing happens where the kernel declines.
void adviseHugePages(void* data, std::size_t size);
inline constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The first quote, backslash or control character at or after `p` (a text's first character), or
// `end` or beyond when there is none before `end`. Reads up to 15 bytes past `end`, within the
// padding the text is followed by.
[[gnu::always_inline]] inline const char* textEnd(const char* p, const char* end) {
    static_assert(simdjson::SIMDJSON_PADDING >= 16);
#if defined(__SSE2__)
    // Sixteen bytes at a time (SSE2 is part of every x86-64): a name or identifier is told in one
    // or two steps rather than a comparison per byte.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    for (; p < end; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Unsigned: a byte is a control character where the smaller of it and 0x1f is itself.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        if (const int mask = _mm_movemask_epi8(found)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    return p;
#else
    while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
    return p;
#endif
}

// Memory mapped apart from the heap, 2 MiB aligned and advised onto huge pages, for the large
// buffers a design is read through (its text, the parser's index): their pages are given back as
// the layers are decoded, and pages given back inside the heap would be touched afresh, 4 KiB at a
// time, by whatever the heap hands out there next. data() is null where the mapping failed.
class MappedBuffer {
public:
    MappedBuffer() = default;
    explicit MappedBuffer(std::size_t capacity);
    MappedBuffer(MappedBuffer&& other) noexcept { swap(other); }
    MappedBuffer& operator=(MappedBuffer&& other) noexcept {
        MappedBuffer gone(std::move(other));
        swap(gone);
        return *this;
    }
    ~MappedBuffer();
    char* data() const { return data_; }
    void swap(MappedBuffer& other) noexcept {
        std::swap(mapped_, other.mapped_);
        std::swap(length_, other.length_);
        std::swap(data_, other.data_);
    }

private:
    void* mapped_ = nullptr;
    std::size_t length_ = 0;
    char* data_ = nullptr;
};

// IndexedValues made one after another (OnDemandText::indexedAt), in memory reused from layer to
// layer. Inline: a value is added for nearly every token of a layer's arrays and objects.
class IndexedValueList {
public:
    const IndexedValue* data() const { return values_.get(); }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }
    // Drops the values from `size` on.
    void truncate(std::size_t size) { size_ = size; }
    IndexedValue& operator[](std::size_t at) { return values_[at]; }
    [[gnu::always_inline]] IndexedValue& add() {
        if (size_ == capacity_) [[unlikely]]
            grow();
        return values_[size_++];
    }

private:
    [[gnu::noinline]] void grow() {
        const std::size_t capacity = capacity_ ? 2 * capacity_ : 1024;
        std::unique_ptr<IndexedValue[]> values(new IndexedValue[capacity]);
        if (size_) std::memcpy(static_cast<void*>(values.get()), values_.get(), size_ * sizeof(IndexedValue));
        values_ = std::move(values);
        capacity_ = capacity;
    }

    std::unique_ptr<IndexedValue[]> values_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// One text read through simdjson's on-demand front end, every value checked as it is passed, so
// that what this reader accepts Boost.JSON's parser accepts alike. A reading that returns false
// met something simdjson refuses (malformed text, integers beyond 64 bits, numbers beyond the
// doubles, nesting at `maxDepth`), a number the two parsers read apart (readNumberAt) or a text it
// does not read: the caller then leaves the text to the decoder over Boost.JSON values, which
// decides.
class OnDemandText {
public:
    // `size` bytes at `data`, followed by SIMDJSON_PADDING more that may be read. With
    // `giveBackText`, passedBefore gives back the text's pages too.
    OnDemandText(const char* data, std::size_t size, std::size_t maxDepth, bool giveBackText = false);
    ~OnDemandText();
    OnDemandText(const OnDemandText&) = delete;
    OnDemandText& operator=(const OnDemandText&) = delete;

    // The whole text indexed; false where simdjson refuses it.
    bool iterate(simdjson::ondemand::document& into);

    // The text of a key or string: its own bytes when it holds no escape, else its unescaped
    // text in a buffer of the reader's, valid until the next call.
    // Inline: it reads every key of the text.
    [[gnu::always_inline]] bool text(simdjson::ondemand::raw_json_string raw, std::string_view& into) {
        const char* at = raw.raw();
        const char* end = data_ + size_;
        // Control characters are refused here rather than trusted to the index, as Boost.JSON
        // refuses them.
        const char* p = textEnd(at, end);
        if (p >= end || static_cast<unsigned char>(*p) < 0x20) return false;
        if (*p == '"') {
            into = std::string_view(at, static_cast<std::size_t>(p - at));
            return true;
        }
        return textWithEscapes(raw, p, into);
    }

    // Reads `value`, `depth` levels down, as Boost.JSON's parser would make it into `into` (on
    // `into`'s storage): an array or object is passed to that parser whole, so that it is made
    // (duplicate keys, numbers, escapes, depth) as the reference makes it; a text or number is read
    // here, integers as signed, else unsigned, 64-bit numbers, any other number to the nearest
    // double (readNumberAt). Only checks it when `into` is null,
    // and then returns false for a container that nests more than 64 levels.
    bool read(simdjson::ondemand::value& value, boost::json::value* into, std::size_t depth);

    // The same of the value at entry `token` of the index, `depth` levels down: the entry after it,
    // 0 where read() would return false. An array or object is made (or checked) straight from the
    // index where every value in it is one the index reads as the parser reads it, and passed to
    // the parser whole otherwise, which then decides.
    std::size_t readAt(std::size_t token, boost::json::value* into, std::size_t depth);
    // The array or object at entry `token`, `depth` levels down, made from the index onto the end
    // of `into` (IndexedValue, for the decoders to read in place of the value the parser would
    // make): the entry after it, 0 where the index does not decide it as the parser would (readAt
    // then leaves it to the parser), `into` then as it was.
    std::size_t indexedAt(std::size_t token, IndexedValueList& into, std::size_t depth);
    // The entry after the value at entry `token` (an array or object to the entry closing it), 0
    // where the index ends first; nothing in it is checked.
    std::size_t pastValue(std::size_t token) const;

    std::size_t maxDepth() const { return maxDepth_; }

    // The parser's index of the text, for a walk of the reader's own where the document's
    // iterators would cost more than the reading: entry k is the place in the text of a
    // structural character ({ } [ ] : ,) or of a value's first byte, indexSize() of them. A walk
    // starts where the document's iterator is (iteratorAt) and hands it back past what it read
    // (resumeAt), as the iterator itself would have left it there.
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    const std::uint32_t* index() const { return index_; }
    std::size_t indexSize() const { return indexSize_; }
    // The entry the document's iterator is at, and its depth (simdjson's count).
    std::size_t iteratorAt() const;
    std::uint32_t iteratorDepth() const;
    // `depth` is below the iterator's own.
    void resumeAt(std::size_t token, std::uint32_t depth);

    // Whether the indexed text holds more than `count` objects that are elements of a list (every
    // layer object below the root is one).
    bool listedObjectsMoreThan(std::size_t count) const;
    // A ListedBraceCount's bound over the whole text and the cap it counted to: counted by the
    // file's reader as it read the text rather than in a pass over the whole text from memory once
    // more. Past its cap the bound says only that there are more than the cap.
    void setListedBraces(std::size_t braces, std::size_t cap) {
        listedBraces_ = braces;
        listedBracesCap_ = cap;
    }

    // Gives back to the kernel the parser's index of the text before `at` (a place in the text),
    // and the text itself when it may, in whole pages: a reader going through the text in
    // order never reads them again, so that a design's layers take the place of the text and index
    // they are made from rather than adding to them. Given back pages read as zeros.
    void passedBefore(const char* at) {
        // Given back every 512 KiB of text passed: asked at every layer, done a few times for a
        // large design.
        if (at >= nextRelease_) giveBackBefore(at);
    }
    // Whether any of the text was given back.
    bool gaveBackText() const { return textReleased_ != 0; }

private:
    void giveBackBefore(const char* at);
    bool parse(std::string_view whole, boost::json::value* into, std::size_t depth);
    // The array or object at entry `token` made into `into` (checked only where `into` is null)
    // from the index, as the parser would make it; the entry after it, 0 where it is left to the
    // parser (see SimdjsonDecoding.cpp).
    std::size_t build(std::size_t token, boost::json::value* into, std::size_t depth);
    template <class Sink>
    std::size_t buildValue(std::size_t token, Sink& sink, std::size_t levels);
    // text() past the first escape, at `p`: apart, so that the common text is read by a leaf.
    [[gnu::noinline]] bool textWithEscapes(simdjson::ondemand::raw_json_string raw, const char* p, std::string_view& into);

    simdjson::ondemand::parser parser_;
    simdjson::ondemand::document* document_ = nullptr;
    const char* data_;
    std::size_t size_;
    std::size_t maxDepth_;
    bool giveBackText_;
    std::uintptr_t textReleased_ = 0;
    std::optional<std::size_t> listedBraces_;
    std::size_t listedBracesCap_ = 0;
    const char* nextRelease_ = nullptr;
    // The parser's index, lent to it for the text's reading (see iterate).
    MappedBuffer indexMemory_;
    std::unique_ptr<std::uint8_t[]> unescaped_;
    std::size_t unescapedSize_ = 0;
    const std::uint32_t* index_ = nullptr;
    std::size_t indexSize_ = 0;
    std::size_t indexReached_ = 0;
    std::uintptr_t indexReleased_ = 0;
    // Boost.JSON's parsers for arrays and objects, made at the first and kept for the text.
    struct Parsers;
    std::unique_ptr<Parsers> parsers_;
};

// Whether the number whose text starts at `p` has an exponent of ten digits or more, leading zeros
// aside. Reads no further than the number's end and the byte after it, within the padding.
inline bool hasHugeExponent(const char* p) {
    if (*p == '-') ++p;
    while ((*p >= '0' && *p <= '9') || *p == '.') ++p;
    if (*p != 'e' && *p != 'E') return false;
    ++p;
    if (*p == '-' || *p == '+') ++p;
    while (*p == '0') ++p;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p) ++digits;
    return digits >= 10;
}

// A number as simdjson's reading writes it (parse_number's writer). Written through a pointer: for
// a number of more than 19 significant digits that reading hands a copy of its writer to its slow
// path, and what that path writes to simdjson's own number (3.0.1) is lost with the copy.
struct NumberRead {
    enum class Kind { signedInteger, unsignedInteger, real } kind = Kind::signedInteger;
    std::int64_t signedInteger = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0;
};
struct NumberWriter {
    NumberRead* into;
    void append_s64(std::int64_t value) noexcept {
        into->kind = NumberRead::Kind::signedInteger;
        into->signedInteger = value;
    }
    void append_u64(std::uint64_t value) noexcept {
        into->kind = NumberRead::Kind::unsignedInteger;
        into->unsignedInteger = value;
    }
    void append_double(double value) noexcept {
        into->kind = NumberRead::Kind::real;
        into->real = value;
    }
    // After the slow path wrote through its copy.
    void skip_double() noexcept { into->kind = NumberRead::Kind::real; }
};

// The number at `p`, a value's first byte in the text, read once by simdjson's reading (as its
// values read numbers), given to `into` as a signed 64-bit integer, else an unsigned one, else the
// double nearest to it: as the reference decoder's parser reads it (plat::json::Parser). What the
// two would read apart is refused, for the reference decoder to decide: an integer beyond 64 bits
// or a number beyond the doubles, which simdjson refuses and the parser reads to a double, and an
// exponent of a billion or more, which the parser refuses and simdjson reads (to zero: with any
// other digits so scaled a number is beyond the doubles, as a design's text is too short for its
// digits to make up for it).
template <class Into>
bool readNumberAt(const char* p, Into&& into) {
    NumberRead read;
    NumberWriter writer{&read};
    if (simdjson::builtin::numberparsing::parse_number(reinterpret_cast<const std::uint8_t*>(p), writer))
        return false;
    switch (read.kind) {
        case NumberRead::Kind::signedInteger:
            into(read.signedInteger);
            return true;
        case NumberRead::Kind::unsignedInteger:
            into(read.unsignedInteger);
            return true;
        case NumberRead::Kind::real:
            if (read.real == 0 && hasHugeExponent(p)) return false;
            into(read.real);
            return true;
    }
    return false;
}

// The same of a number value met through the on-demand front end.
template <class Into>
bool readNumber(simdjson::ondemand::value& value, Into&& into) {
    const std::string_view token = value.raw_json_token();
    return !token.empty() && readNumberAt(token.data(), into);
}

// A number written as a plain integer of up to 18 digits (no fraction, no exponent, no leading
// zero, not minus zero), read from its text: every parser reads it as this signed integer, and its
// text is the one the integer's decimal form would be. Anything else is left to the number reader,
// as is a number not followed by what may end it. `start` is the number's first byte in the text.
[[gnu::always_inline]] inline bool plainInteger(const char* start, std::int64_t& into, std::string_view& text) {
    const bool negative = *start == '-';
    const char* first = start + negative;
    // Up to eight digits at once, the first eight bytes read as one number (within the padding the
    // text is followed by): a byte is no digit where adding 0x46 or taking 0x30 sets its top bit.
    // A carry or borrow reaches only the bytes after the first that is no digit.
    std::uint64_t chunk;
    std::memcpy(&chunk, first, sizeof chunk);
    const std::uint64_t notDigit = ((chunk + 0x4646464646464646) | (chunk - 0x3030303030303030)) & 0x8080808080808080;
    const char* p = first;
    std::uint64_t read = 0;
    if (std::endian::native == std::endian::little && notDigit) {
        const int count = std::countr_zero(notDigit) / 8;
        if (count == 0) return false;
        // The digits to the top bytes, zeros before them, then summed in pairs, fours and eights.
        std::uint64_t v = (chunk & 0x0F0F0F0F0F0F0F0F) << (8 * (8 - count));
        v = (v * 2561) >> 8;
        v = ((v & 0x00FF00FF00FF00FF) * 6553601) >> 16;
        read = ((v & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
        p += count;
    } else {
        // At most 19 digits are looked at.
        while (p - first < 19 && static_cast<unsigned char>(*p - '0') < 10)
            read = read * 10 + static_cast<unsigned>(*p++ - '0');
    }
    const std::size_t digits = static_cast<std::size_t>(p - first);
    if (digits == 0 || digits > 18 || (*first == '0' && (digits > 1 || negative))) return false;
    switch (*p) {
        case ',': case '}': case ']': case ' ': case '\t': case '\n': case '\r':
            break;
        default:
            return false;
    }
    into = negative ? -static_cast<std::int64_t>(read) : static_cast<std::int64_t>(read);
    text = std::string_view(start, static_cast<std::size_t>(p - start));
    return true;
}

// true, false or null at `p`, a value's first byte in the text, followed by what may end a value,
// as simdjson reads them; false for anything else. Reads up to 5 bytes past it, within the
// padding the text is followed by.
inline bool readLiteral(const char* p, boost::json::value& into) {
    auto endsValue = [](char c) {
        switch (c) {
            case ',': case ':': case '[': case ']': case '{': case '}': case ' ': case '\t': case '\n': case '\r':
                return true;
            default:
                return false;
        }
    };
    if (std::memcmp(p, "true", 4) == 0 && endsValue(p[4])) {
        into = true;
        return true;
    }
    if (std::memcmp(p, "false", 5) == 0 && endsValue(p[5])) {
        into = false;
        return true;
    }
    if (std::memcmp(p, "null", 4) == 0 && endsValue(p[4])) {
        into = nullptr;
        return true;
    }
    return false;
}

// The '{' bytes in [p, end) right after a '[', a ',' or a byte up to the space, each beside the
// byte before it (p[-1] is read), counted until they are more than `limit`: no fewer than the
// objects in lists they may open (LayerCount.cpp).
std::size_t listedBracesBetween(const char* p, const char* end, std::size_t limit);

// The bound on a text's objects in lists that OnDemandText::setListedBraces takes, counted by the
// text's reader piece by piece as it reads them, while each is in the processor's caches: all its
// braces while they are no more than `cap` (the cheaper count, which most texts stay within),
// then those that may open an object in a list, from the text's start.
class ListedBraceCount {
public:
    explicit ListedBraceCount(std::size_t cap) : cap_(cap) {}
    // The bytes [from, to) of `text` were just read after those before `from`.
    void add(const char* text, std::size_t from, std::size_t to);
    // No fewer than the objects in lists of the bytes added, and more than the cap where those are.
    std::size_t bound() const { return listing_ ? listed_ : braces_; }

private:
    std::size_t cap_;
    std::size_t braces_ = 0;
    std::size_t listed_ = 0;
    bool listing_ = false;
};

// What reading a layer tree through simdjson's on-demand front end came to.
enum class OnDemandTree { decoded, tooManyLayers, leftToReference };

// Whether the layer objects below `object`, `depth` levels down, number more than `maxLayers`
// (counted as the decoder over Boost.JSON values counts them, see LayerCount.cpp), or a shape this
// reader does not decode: a layer object whose "layers" key comes twice, a root that is the file's
// top object with a "data" member.
OnDemandTree countLayerTree(OnDemandText& text, simdjson::ondemand::object object, std::size_t depth,
                            std::size_t maxLayers);

// decodeLayerTree over simdjson's index of the text, from the root layer object the document's
// iterator is inside, at its first member, `depth` levels down: the same layers, read in one pass,
// every value checked as the on-demand front end checks it (what is read into values, as
// Boost.JSON's parser reads it); the iterator is left past the object. Decodes a layer's own
// members when its "layers" member is reached, so a layer object with a member the decoder reads
// after it is left to the reference, as are texts refused. The root object's last "layout" member
// goes to `layout`; `layer` becomes null when the root is an adjustment layer. A root one level
// down is the file's top object: one with a "data" member is left to the reference (the layer
// source rule may take the root from there). The caller counts the layers first where the text
// might hold more than it takes (LayerCount.cpp).
OnDemandTree decodeLayerTree(OnDemandText& text, const std::string& designFolder, LayerPtr& layer, std::size_t depth,
                             boost::json::value& layout);

}  // namespace mirelo
