// The counts of a design's layer objects that hold it to the layer cap (kMaxDesignLayers).
//
// Three counts decide, and they must refuse the same files:
// - moreLayersThan, the reference decoder's: the objects in the "layers" lists below the root, each
//   object's last "layers" member (the one its parsed value keeps), those below adjustment layers
//   included (dropped unread, they still count);
// - countLayerTree, the on-demand reader's: the same objects counted over simdjson's index, where
//   an object with two "layers" members, or a root that is the file's top object with a "data"
//   member (whose root the layer source rule may put elsewhere), is left to the reference, so that
//   on every file the reader goes on to decode it counts the lists the reference counts;
// - OnDemandText::listedObjectsMoreThan: every object of the text that is an element of a list,
//   which no count of layer objects can exceed (a layer object below the root is an element of a
//   "layers" list). It only spares the reader the count of a text of no more such objects than the
//   cap, which cannot pass it: a realistic design holds three times as many objects as members
//   (fills, colours, offsets, bounds) as in lists, which the count would otherwise walk for a design
//   of a tenth of the cap's layers.
// The reader's walk (LayerWalk.cpp) counts nothing: it runs only on a file counted, or passed by
// the third count.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/LayerMembers.h"
#include "model/SimdjsonDecoding.h"

namespace mirelo {

namespace layerdecoding {

// Counted before anything is made, so that a file refused for its size costs nothing.
bool moreLayersThan(const JSONObject& object, std::size_t cap) {
    std::size_t count = 0;
    std::vector<const boost::json::array*> lists;
    if (auto children = r::list(r::member(object, "layers"))) lists.push_back(children);
    while (!lists.empty()) {
        const boost::json::array* list = lists.back();
        lists.pop_back();
        for (const auto& element : *list) {
            if (!element.is_object()) continue;
            if (++count > cap) return true;
            if (auto children = r::list(r::member(element.get_object(), "layers"))) lists.push_back(children);
        }
    }
    return false;
}

}  // namespace layerdecoding

namespace {

namespace ondemand = simdjson::ondemand;

// A layer object or the "layers" list of one, as the on-demand counter below goes through them.
struct OnDemandOpen {
    OnDemandOpen(bool isList, std::size_t depth) : isList(isList), depth(depth) {}

    bool isList;
    bool started = false;
    bool sawLayers = false;  // for a layer object: its "layers" member was reached
    std::size_t depth;
    // One of the two, as isList says. The on-demand front end's end iterators hold nothing: an
    // iterator is at its end when its container is no longer open.
    ondemand::object_iterator member;
    ondemand::array_iterator element;

    bool enter(ondemand::object& object) { return !object.begin().get(member); }
    bool enter(ondemand::value& value) {
        ondemand::array array;
        return !value.get_array().get(array) && !array.begin().get(element);
    }
    // Moves to the next child once the last one is read in full; false at the end.
    bool next() {
        if (started) {
            if (isList)
                ++element;
            else
                ++member;
        }
        started = true;
        return isList ? element != ondemand::array_iterator() : member != ondemand::object_iterator();
    }
};

bool isLayersKey(std::string_view key) { return key.size() == 6 && std::memcmp(key.data(), "layers", 6) == 0; }

bool isArray(ondemand::value& value) {
    ondemand::json_type type;
    return !value.type().get(type) && type == ondemand::json_type::array;
}

// The '{' bytes in [p, p + size), counted until they are more than `limit`.
std::size_t bracesUpTo(const char* p, std::size_t size, std::size_t limit) {
    std::size_t braces = 0;
    const char* end = p + size;
#if defined(__SSE2__)
    // Sixteen bytes at a time, counted in bytes for up to 255 steps, then summed.
    const __m128i brace = _mm_set1_epi8('{');
    constexpr std::size_t kRun = 255 * 16;
    while (static_cast<std::size_t>(end - p) >= 16 && braces <= limit) {
        const char* runEnd = p + std::min(kRun, static_cast<std::size_t>(end - p) / 16 * 16);
        __m128i counts = _mm_setzero_si128();
        for (; p < runEnd; p += 16)
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), brace));
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        braces += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                  static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; p < end && braces <= limit; ++p) braces += *p == '{';
    return braces;
}

// The '{' bytes in [p, p + size) right after a '[', a ',' or a byte up to the space (white space,
// and control bytes, which a well-formed text holds nowhere), counted until they are more than
// `limit`: no fewer than the objects in lists (each opens right after its list's '[' or a ',',
// white space between), and in a compact text only those and braces inside texts. An object that
// is a member's value follows its ':'.
std::size_t listedBracesUpTo(const char* p, std::size_t size, std::size_t limit) {
    // The first byte follows nothing.
    return size ? listedBracesBetween(p + 1, p + size, limit) : 0;
}

}  // namespace

// Those of [p, end), each beside the byte before it (p[-1] is read).
std::size_t listedBracesBetween(const char* p, const char* end, std::size_t limit) {
    std::size_t braces = 0;
    auto listed = [](char before) {
        return before == '[' || before == ',' || static_cast<unsigned char>(before) <= ' ';
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time, each beside the byte before it, counted in bytes for up to 255
    // steps, then summed. The bytes up to the space in one unsigned comparison rather than one
    // for each kind of white space: the pass reads the whole text, its instructions are its time.
    const __m128i brace = _mm_set1_epi8('{');
    const __m128i open = _mm_set1_epi8('['), comma = _mm_set1_epi8(','), space = _mm_set1_epi8(' ');
    constexpr std::size_t kRun = 255 * 16;
    while (end - p >= 16 && braces <= limit) {
        const char* runEnd = p + std::min(kRun, static_cast<std::size_t>(end - p) / 16 * 16);
        __m128i counts = _mm_setzero_si128();
        for (; p < runEnd; p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
            const __m128i after =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(before, open), _mm_cmpeq_epi8(before, comma)),
                             _mm_cmpeq_epi8(_mm_min_epu8(before, space), before));
            counts = _mm_sub_epi8(counts, _mm_and_si128(_mm_cmpeq_epi8(bytes, brace), after));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        braces += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                  static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; p < end && braces <= limit; ++p) braces += *p == '{' && listed(p[-1]);
    return braces;
}

void ListedBraceCount::add(const char* text, std::size_t from, std::size_t to) {
    // The text's first byte follows nothing.
    from = std::max<std::size_t>(from, 1);
    if (from >= to) return;
    if (!listing_) {
        braces_ += bracesUpTo(text + from, to - from, cap_ - braces_);
        if (braces_ <= cap_) return;
        // Past the cap: from here on those that may open an object in a list, the text read so far
        // counted once (a file of more braces than the cap comes to that early).
        listing_ = true;
        listed_ = listedBracesBetween(text + 1, text + to, cap_);
        return;
    }
    if (listed_ <= cap_) listed_ += listedBracesBetween(text + from, text + to, cap_ - listed_);
}

OnDemandTree countLayerTree(OnDemandText& text, ondemand::object object, std::size_t depth, std::size_t maxLayers) {
    std::vector<OnDemandOpen> open;
    open.emplace_back(false, depth);
    if (!open.back().enter(object)) return OnDemandTree::leftToReference;
    std::size_t count = 0;
    while (!open.empty()) {
        OnDemandOpen& current = open.back();
        if (!current.next()) {
            open.pop_back();
            continue;
        }
        if (current.depth + 1 >= text.maxDepth()) return OnDemandTree::leftToReference;
        if (current.isList) {
            // Anything but an object is passed over when the list moves on.
            ondemand::value element;
            ondemand::json_type type;
            if ((*current.element).get(element) || element.type().get(type)) return OnDemandTree::leftToReference;
            if (type != ondemand::json_type::object) continue;
            // Counted on past the cap: the rest of the file must still be of the shape read here.
            ++count;
            ondemand::object child;
            if (element.get_object().get(child)) return OnDemandTree::leftToReference;
            const std::size_t below = current.depth + 1;
            if (!open.emplace_back(false, below).enter(child)) return OnDemandTree::leftToReference;
            continue;
        }
        ondemand::field member;
        std::string_view key;
        if ((*current.member).get(member) || !text.text(member.key(), key)) return OnDemandTree::leftToReference;
        // A root one level down is the file's top object: with a "data" member, the layer source
        // rule may take its root from there instead (the reference decides).
        if (open.size() == 1 && depth == 1 && key == "data") return OnDemandTree::leftToReference;
        if (!isLayersKey(key)) continue;
        // Of two, the decoder over Boost.JSON values reads the last: that reader decides.
        if (current.sawLayers) return OnDemandTree::leftToReference;
        current.sawLayers = true;
        ondemand::value value = member.value();
        if (!isArray(value)) continue;
        const std::size_t below = current.depth + 1;
        if (!open.emplace_back(true, below).enter(value)) return OnDemandTree::leftToReference;
    }
    return count > maxLayers ? OnDemandTree::tooManyLayers : OnDemandTree::decoded;
}

bool OnDemandText::listedObjectsMoreThan(std::size_t count) const {
    // Counted first from the bytes, at several bytes an instruction, rather than entry by entry
    // through the index (which reads the whole text and index once more): most texts hold no more
    // braces than the cap at all (told in the fewest instructions), and most others no more braces
    // that may open an object in a list. Pages given back read as zeros, so then only the index
    // counts. A count the file's reader made as it read the text stands for the bytes' (it was
    // counted alike, until past its cap: then it tells only of counts up to the cap).
    const bool readersCount = listedBraces_ && (*listedBraces_ <= listedBracesCap_ || count <= listedBracesCap_);
    if (readersCount) {
        if (*listedBraces_ <= count) return false;
    } else if (!gaveBackText() &&
               (bracesUpTo(data_, size_, count) <= count || listedBracesUpTo(data_, size_, count) <= count)) {
        return false;
    }
    // In the index an element of a list follows the list's '[' or a ','; a member's value follows
    // its ':', and a ',' in an object is followed by a key. A malformed text is counted alike: the
    // walk refuses it.
    // Counted without a branch per entry, the count tested every 64 entries.
    std::size_t objects = 0;
    char before = '\0';
    for (std::size_t i = 0; i < indexSize_;) {
        const std::size_t end = std::min(indexSize_, i + 64);
        for (; i < end; ++i) {
            const char c = data_[index_[i]];
            objects += static_cast<std::size_t>(c == '{') & static_cast<std::size_t>(before == '[' || before == ',');
            before = c;
        }
        if (objects > count) return true;
    }
    return false;
}

}  // namespace mirelo
