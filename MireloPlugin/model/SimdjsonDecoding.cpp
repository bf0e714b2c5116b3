#include "model/SimdjsonDecoding.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace mirelo {

namespace ondemand = simdjson::ondemand;

namespace {

// The parser's index of the text is its own; the one way to reach it is through an explicit
// instantiation, which may name a private member. Read only to advise and give back its pages.
struct ParserImplementation {
    friend auto implementationOf(ParserImplementation);
};
template <auto Member>
struct Reach {
    friend auto implementationOf(ParserImplementation) { return Member; }
};
template struct Reach<&ondemand::parser::implementation>;

// Gives back the whole pages of the buffer at `base` below `upTo` not given back yet. Small pages,
// so that no more than a page is left at either end of what was passed; the calls are few (see
// passedBefore).
void releaseBelow(const void* base, const void* upTo, std::uintptr_t& released) {
    constexpr std::uintptr_t kPage = 4096;
    auto first = (reinterpret_cast<std::uintptr_t>(base) + kPage - 1) & ~(kPage - 1);
    auto end = reinterpret_cast<std::uintptr_t>(upTo) & ~(kPage - 1);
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

OnDemandText::OnDemandText(const char* data, std::size_t size, std::size_t maxDepth, bool giveBackText)
    : data_(data), size_(size), maxDepth_(maxDepth), giveBackText_(giveBackText), nextRelease_(data) {}

bool OnDemandText::iterate(ondemand::document& into) {
    if (parser_.allocate(size_, maxDepth_)) return false;
    auto& implementation = parser_.*implementationOf(ParserImplementation{});
    // The bound simdjson allocates its index by: one entry per byte.
    adviseHugePages(implementation->structural_indexes.get(), (size_ + 64) * sizeof(std::uint32_t));
    if (parser_.iterate(data_, size_, size_ + simdjson::SIMDJSON_PADDING).get(into)) return false;
    index_ = implementation->structural_indexes.get();
    indexSize_ = implementation->n_structural_indexes;
    return true;
}

bool OnDemandText::text(ondemand::raw_json_string raw, std::string_view& into) {
    const char* at = raw.raw();
    const char* end = data_ + size_;
    // Control characters are refused here rather than trusted to the index, as Boost.JSON refuses them.
    const char* p = at;
    while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
    if (p == end || static_cast<unsigned char>(*p) < 0x20) return false;
    if (*p == '"') {
        into = std::string_view(at, static_cast<std::size_t>(p - at));
        return true;
    }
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

bool OnDemandText::open(ondemand::value value, boost::json::value* into, std::size_t depth) {
    if (depth >= maxDepth_) return false;
    ondemand::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
        case ondemand::json_type::array: {
            ondemand::array array;
            Frame frame{true, false, {}, {}, {}, {}, into, depth};
            if (value.get_array().get(array) || array.begin().get(frame.element) ||
                array.end().get(frame.elementsEnd))
                return false;
            if (into) into->emplace_array();
            stack_.push_back(frame);
            return true;
        }
        case ondemand::json_type::object: {
            ondemand::object object;
            Frame frame{false, false, {}, {}, {}, {}, into, depth};
            if (value.get_object().get(object) || object.begin().get(frame.member) || object.end().get(frame.membersEnd))
                return false;
            if (into) into->emplace_object();
            stack_.push_back(frame);
            return true;
        }
        case ondemand::json_type::number: {
            ondemand::number number;
            if (value.get_number().get(number)) return false;
            switch (number.get_number_type()) {
                case ondemand::number_type::signed_integer:
                    if (into) into->emplace_int64() = number.get_int64();
                    return true;
                case ondemand::number_type::unsigned_integer:
                    if (into) into->emplace_uint64() = number.get_uint64();
                    return true;
                case ondemand::number_type::floating_point_number:
                    if (into) into->emplace_double() = number.get_double();
                    return true;
            }
            return false;
        }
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

bool OnDemandText::read(ondemand::value value, boost::json::value* into, std::size_t depth) {
    stack_.clear();
    if (!open(value, into, depth)) return false;
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        // A child is passed once it is read in full: only then does its container move on.
        if (frame.started) {
            if (frame.isArray)
                ++frame.element;
            else
                ++frame.member;
        }
        frame.started = true;
        if (frame.isArray ? !(frame.element != frame.elementsEnd) : !(frame.member != frame.membersEnd)) {
            stack_.pop_back();
            continue;
        }
        const std::size_t childDepth = frame.depth + 1;
        boost::json::value* target = nullptr;
        ondemand::value child;
        if (frame.isArray) {
            if ((*frame.element).get(child)) return false;
            if (frame.into) target = &frame.into->get_array().emplace_back(nullptr);
        } else {
            ondemand::field member;
            std::string_view key;
            if ((*frame.member).get(member) || !text(member.key(), key)) return false;
            child = member.value();
            if (frame.into) target = &frame.into->get_object().insert_or_assign(key, nullptr).first->value();
        }
        if (!open(child, target, childDepth)) return false;
    }
    return true;
}

void OnDemandText::passedBefore(const char* at) {
    // Given back every 512 KiB of text passed: a few calls for a large design.
    if (!index_ || at < nextRelease_ || at > data_ + size_) return;
    nextRelease_ = at + kHugePage / 4;
    auto offset = static_cast<std::uint32_t>(at - data_);
    // Searched only from the last place reached: a look at an entry given back would bring its
    // page back.
    const std::uint32_t* reached = std::lower_bound(index_ + indexReached_, index_ + indexSize_, offset);
    indexReached_ = static_cast<std::size_t>(reached - index_);
    // A margin behind the place reached, for the containers still open around it.
    constexpr std::size_t kMargin = 1 << 16;
    if (reached - index_ > static_cast<std::ptrdiff_t>(kMargin)) releaseBelow(index_, reached - kMargin, indexReleased_);
    if (giveBackText_ && at - data_ > static_cast<std::ptrdiff_t>(kMargin)) releaseBelow(data_, at - kMargin, textReleased_);
}

}  // namespace mirelo
