#include "model/SimdjsonDecoding.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

namespace mirelo {

namespace dom = simdjson::dom;

namespace {

// A scalar as its value, a container as an empty one of its kind, to be filled by the caller.
boost::json::value shallow(dom::element e, const boost::json::storage_ptr& storage) {
    switch (e.type()) {
        case dom::element_type::ARRAY:
            return boost::json::array(storage);
        case dom::element_type::OBJECT:
            return boost::json::object(storage);
        case dom::element_type::INT64:
            return boost::json::value(e.get_int64().value_unsafe(), storage);
        case dom::element_type::UINT64:
            return boost::json::value(e.get_uint64().value_unsafe(), storage);
        case dom::element_type::DOUBLE:
            return boost::json::value(e.get_double().value_unsafe(), storage);
        case dom::element_type::STRING:
            return boost::json::value(boost::json::string_view(e.get_string().value_unsafe()), storage);
        case dom::element_type::BOOL:
            return boost::json::value(e.get_bool().value_unsafe(), storage);
        case dom::element_type::NULL_VALUE:
            break;
    }
    return boost::json::value(nullptr, storage);
}

struct ArrayFrame {
    boost::json::array* target;
    dom::array::iterator next, end;
};
struct ObjectFrame {
    boost::json::object* target;
    dom::object::iterator next, end;
};
using Frame = std::variant<ArrayFrame, ObjectFrame>;

// Fills the empty container `target` made by shallow() from `source`, depth first.
void fill(dom::element source, boost::json::value& target, std::vector<Frame>& stack) {
    auto open = [&stack](dom::element from, boost::json::value& into) {
        if (into.is_array()) {
            dom::array a = from.get_array().value_unsafe();
            into.get_array().reserve(a.size());
            stack.push_back(ArrayFrame{&into.get_array(), a.begin(), a.end()});
        } else if (into.is_object()) {
            dom::object o = from.get_object().value_unsafe();
            stack.push_back(ObjectFrame{&into.get_object(), o.begin(), o.end()});
        }
    };
    open(source, target);
    while (!stack.empty()) {
        if (auto* a = std::get_if<ArrayFrame>(&stack.back())) {
            if (a->next == a->end) {
                stack.pop_back();
                continue;
            }
            dom::element e = *a->next;
            ++a->next;
            boost::json::value& added = a->target->emplace_back(shallow(e, a->target->storage()));
            open(e, added);
        } else {
            auto& o = std::get<ObjectFrame>(stack.back());
            if (o.next == o.end) {
                stack.pop_back();
                continue;
            }
            std::string_view key = o.next.key();
            dom::element e = o.next.value();
            ++o.next;
            auto placed = o.target->insert_or_assign(key, shallow(e, o.target->storage()));
            open(e, placed.first->value());
        }
    }
}

}  // namespace

boost::json::value boostValue(dom::element element, boost::json::storage_ptr storage) {
    boost::json::value result = shallow(element, storage);
    std::vector<Frame> stack;
    fill(element, result, stack);
    return result;
}

void boostMembers(dom::object object, boost::json::object& into, bool (*keep)(std::string_view)) {
    std::vector<Frame> stack;
    for (auto member : object) {
        std::string_view key = member.key;
        if (!keep(key)) continue;
        auto placed = into.insert_or_assign(key, shallow(member.value, into.storage()));
        fill(member.value, placed.first->value(), stack);
    }
}

void adviseHugePages(void* data, std::size_t size) {
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~std::uintptr_t(kHugePage - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

namespace {

// Gives back the whole huge pages of the buffer at `base` below `upTo` not given back yet.
void releaseBelow(const void* base, const void* upTo, std::uintptr_t& released) {
    auto first = (reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    auto end = reinterpret_cast<std::uintptr_t>(upTo) & ~std::uintptr_t(kHugePage - 1);
    std::uintptr_t begin = std::max(released, first);
    if (end <= begin) return;
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    released = end;
}

}  // namespace

void DocumentRelease::passedBefore(dom::element element) {
    // An element is its document and its index in the document's tape; simdjson keeps the index
    // to itself, so it is read from the element's bytes, and only when they hold this document.
    struct TapeRef {
        const dom::document* document;
        std::size_t index;
    };
    static_assert(sizeof(dom::element) == sizeof(TapeRef) && std::is_trivially_copyable_v<dom::element>);
    auto ref = std::bit_cast<TapeRef>(element);
    if (ref.document != &document_) return;
    releaseBelow(document_.tape.get(), document_.tape.get() + ref.index, tapeReleased_);
    // The texts lie in the order they are met; an object's first is its first key, after its length.
    if (!element.is_object()) return;
    dom::object object = element.get_object().value_unsafe();
    auto first = object.begin();
    if (first == object.end()) return;
    releaseBelow(document_.string_buf.get(), first.key_c_str() - sizeof(std::uint32_t), textsReleased_);
}

std::optional<dom::element> lastMember(dom::object object, std::string_view key) {
    std::optional<dom::element> found;
    for (auto member : object)
        if (member.key == key) found = member.value;
    return found;
}

}  // namespace mirelo
