// The on-demand reader's walk over a design's layer tree: simdjson's index read by the decoder
// itself, every token checked as simdjson's on-demand front end checks it, each layer made as its
// object is reached and its own members decoded as the reference decoder decodes them
// (LayerMembers.h).
#include <bit>
#include <boost/json.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/LayerMembers.h"
#include "model/LayerSlab.h"
#include "model/RGBAColorModel.h"
#include "model/SimdjsonDecoding.h"

namespace mirelo {

namespace layerdecoding {

namespace {

namespace ondemand = simdjson::ondemand;

// A layer object or the "layers" list of one, open in the decoder's walk over the index. Made with
// only what is set at once: an entry is made per layer.
struct IndexOpen {
    IndexOpen(bool isList, std::size_t depth) : isList(isList), depth(depth) {}

    bool isList;
    bool started = false;    // a member or element was reached
    bool sawLayers = false;  // for a layer object: its "layers" member was reached
    bool kept = true;        // false for an adjustment layer
    // For a layer object, whether it or an ancestor is an asset, once its own members are decoded;
    // for a list, the same of the layer whose children it holds.
    bool insideAsset = false;
    std::size_t depth;
    LayerPtr layer;             // for a layer object, its layer; a list's is the entry's below it
    std::size_t firstDone = 0;  // for a list: where its finished layers start
};

// One walk over a layer tree, from the root layer object the document's iterator is inside, at its
// first member, to past its end (see decodeLayerTree). Made and run once.
//
// What it goes by is read into members once: a reading through the document's iterators or the
// reader's own members loads each again from memory at every step. Every reading is inline, and a
// place in the index is passed and returned by value rather than kept in a member, so that the
// walk's place stays in a register rather than in memory a call could change.
class LayerTreeWalk {
public:
    LayerTreeWalk(OnDemandText& text, const std::string& designFolder, LayerPtr& root, std::size_t depth,
                  boost::json::value& layout)
        : text_(text),
          designFolder_(designFolder),
          rootOut_(root),
          root_(root),
          bytes_(text.data()),
          bytesEnd_(text.data() + text.size()),
          index_(text.index()),
          tokens_(text.indexSize()),
          maxDepth_(text.maxDepth()),
          rootDepth_(depth),
          iteratorDepth_(text.iteratorDepth()),
          layout_(layout),
          buffer_(new unsigned char[kBufferSize]),
          resource_(buffer_.get(), kBufferSize, boost::json::storage_ptr()) {
        // Reserved for the nesting designs reach, so that an entry is rarely moved.
        open_.reserve(64);
    }
    LayerTreeWalk(const LayerTreeWalk&) = delete;
    LayerTreeWalk& operator=(const LayerTreeWalk&) = delete;

    OnDemandTree run();

private:
    enum class Step { next, refused, done };

    // Reading the index. Entries past the last read as a byte no value starts with.
    [[gnu::always_inline]] char charAt(std::size_t token) const { return token < tokens_ ? bytes_[index_[token]] : '\0'; }
    bool readText(const char* p, std::string_view& into);
    template <class Tell>
    auto readKey(std::size_t token, Tell tell);
    bool readScalar(const char* p, Member& slot, std::string_view* digits);
    std::size_t readEdges(std::size_t token, Edges& edges, std::size_t depth);
    std::size_t readMember(std::size_t token, int at, std::size_t depth);
    // The members of one layer object.
    void startMembers();
    JSONValue* valueFor(Member& slot);
    void decodeOwn();
    // One turn of the walk: the next element of a list, or a layer object's members up to its
    // "layers" list or its end.
    Step listStep(std::size_t& at);
    Step objectStep(std::size_t& at);

    OnDemandText& text_;
    const std::string& designFolder_;
    LayerPtr& rootOut_;
    const LayerPtr root_;
    const LayerSlab::Scope slab_;
    const DecimalFormatter::ThreadPin formatters_;
    const char* const bytes_;
    const char* const bytesEnd_;
    const std::uint32_t* const index_;
    const std::size_t tokens_;
    const std::size_t maxDepth_;
    // The root object's depth; one level down, it is the file's top object.
    const std::size_t rootDepth_;
    const std::uint32_t iteratorDepth_;
    // The root's "layout" member, for the caller.
    boost::json::value& layout_;

    // The members read of the one layer object whose own members are not decoded yet: a layer's
    // own members are decoded once its children are reached, before any child is read.
    static constexpr std::size_t kBufferSize = 1 << 14;
    std::unique_ptr<unsigned char[]> buffer_;
    boost::json::monotonic_resource resource_;
    // Made only for a layer with a member that is an object or a list, or a text with escapes:
    // most layers hold texts and numbers only, read in place.
    std::optional<boost::json::array> values_;
    bool resourceUsed_ = false;
    // The arrays and objects among them made from the index, reused layer by layer.
    IndexedValueList indexed_;
    LayerMembers members_;
    // The layer objects and lists open, the innermost last: below a layer object the lists and
    // layers holding it (the root's ancestors are the caller's).
    std::vector<IndexOpen> open_;
    // The layers of the lists open, each finished, in order: a list's go to its layer at once when
    // it ends, in a list made at its length rather than grown layer by layer.
    std::vector<LayerPtr> done_;
};

// The text whose opening quote is at `p`: read at once when it holds no escape, else through the
// reader (unescaped into its buffer, valid until the next; refused for a control character).
[[gnu::always_inline]] inline bool LayerTreeWalk::readText(const char* p, std::string_view& into) {
    const char* first = p + 1;
    const char* end = textEnd(first, bytesEnd_);
    if (end < bytesEnd_ && *end == '"') {
        into = std::string_view(first, static_cast<std::size_t>(end - first));
        return true;
    }
    return text_.text(ondemand::raw_json_string(reinterpret_cast<const std::uint8_t*>(first)), into);
}

// The key at entry `token`, its colon checked, as `tell` tells it (a slot, an edge...). Most keys
// end right before their colon: a key told from the bytes as written is one of the names read,
// which hold no escape, and needs no reading of its own; any other is read whole and told again.
template <class Tell>
[[gnu::always_inline]] inline auto LayerTreeWalk::readKey(std::size_t token, Tell tell) {
    using Told = decltype(tell(std::string_view()));
    if (token + 1 >= tokens_) return std::optional<Told>();
    const std::uint32_t start = index_[token], colon = index_[token + 1];
    if (bytes_[start] != '"' || bytes_[colon] != ':') return std::optional<Told>();
    if (bytes_[colon - 1] == '"' && colon > start + 1) {
        Told told = tell(std::string_view(bytes_ + start + 1, colon - start - 2));
        if (told != Told()) return std::optional<Told>(told);
    }
    std::string_view key;
    if (!readText(bytes_ + start, key)) return std::optional<Told>();
    return std::optional<Told>(tell(key));
}

[[gnu::always_inline]] inline void LayerTreeWalk::startMembers() {
    if (resourceUsed_) {
        values_.reset();
        resource_.release();
        resourceUsed_ = false;
    }
    members_.clear();
    indexed_.clear();
}

// At most one value per slot, reused when a key repeats: the list never grows past its first
// block, so the slots' pointers into it hold.
JSONValue* LayerTreeWalk::valueFor(Member& slot) {
    if (slot.held) return slot.held;
    if (!values_) {
        values_.emplace(&resource_);
        values_->reserve(LayerMembers::kSlots);
    }
    resourceUsed_ = true;
    slot.held = &values_->emplace_back(nullptr);
    return slot.held;
}

// A text, number, true/false or null whose first byte is at `p`; false for a container or what the
// reader refuses. `digits`, where given, gets the text of an integer read as plainInteger reads it.
[[gnu::always_inline]] inline bool LayerTreeWalk::readScalar(const char* p, Member& slot, std::string_view* digits) {
    switch (*p) {
        case '"': {
            std::string_view read;
            if (!readText(p, read)) return false;
            // A text with escapes was unescaped into the reader's buffer, which the next one
            // overwrites.
            if (read.data() != p + 1) {
                resourceUsed_ = true;
                auto* copy = static_cast<char*>(resource_.allocate(read.size() + 1, 1));
                std::memcpy(copy, read.data(), read.size());
                read = std::string_view(copy, read.size());
            }
            slot.setText(read);
            return true;
        }
        case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
            std::int64_t integer;
            std::string_view integerText;
            if (plainInteger(p, integer, integerText)) {
                slot.setNumber(integer);
                if (digits) *digits = integerText;
                return true;
            }
            return readNumberAt(p, [&slot](auto number) { slot.setNumber(number); });
        }
        default: {
            JSONValue scalar;
            if (!readLiteral(p, scalar)) return false;
            slot.setBooleanOrNull(scalar);
            return true;
        }
    }
}

// An object's edges at `token`, walked in place: nearly every layer has bounds, and a value made of
// them would cost more than the rest of the layer. What the object holds besides is checked as the
// value's parser would check it. The entry after the object, 0 where refused.
std::size_t LayerTreeWalk::readEdges(std::size_t token, Edges& edges, std::size_t depth) {
    edges = Edges();
    std::size_t k = token + 1;
    if (charAt(k) == '}') return k + 1;
    for (;;) {
        auto edge = readKey(k, [&edges](std::string_view key) __attribute__((always_inline)) { return edges.edge(key); });
        if (!edge) return 0;
        const std::size_t item = k + 2;
        const char c = charAt(item);
        if (c == '{' || c == '[') {
            // Reads as no number.
            k = text_.readAt(item, nullptr, depth + 1);
            if (k == 0) return 0;
            if (*edge) **edge = 0.0;
        } else {
            if (c == '\0') return 0;
            // An edge is nearly always a plain integer, read at once.
            const char* p = bytes_ + index_[item];
            std::int64_t integer;
            std::string_view digits;
            if (plainInteger(p, integer, digits)) {
                if (*edge) **edge = static_cast<double>(integer);
            } else {
                Member scalar;
                if (!readScalar(p, scalar, nullptr)) return 0;
                if (*edge) **edge = numberOrZero(scalar);
            }
            k = item + 1;
        }
        const char after = charAt(k);
        if (after == '}') return k + 1;
        if (after != ',') return 0;
        ++k;
    }
}

// The member at `token` into the slot `at`: the entry after it, 0 where refused.
[[gnu::always_inline]] inline std::size_t LayerTreeWalk::readMember(std::size_t token, int at, std::size_t depth) {
    Member& slot = members_.slot(at);
    const bool isId = at == LayerMembers::kId;
    // A later "id" replaces what an earlier one gave.
    if (isId) members_.idDigits = {};
    const char c = charAt(token);
    if (c == '{' || c == '[') {
        if (c == '{' && (at == LayerMembers::kBounds || at == LayerMembers::kBoundsActual)) {
            Edges& edges = at == LayerMembers::kBounds ? members_.boundsEdges : members_.boundsActualEdges;
            const std::size_t next = readEdges(token, edges, depth);
            if (next) slot.setEdges(&edges);
            return next;
        }
        // Made from the index where it decides it, else by the parser, as a Boost.JSON value.
        const std::size_t first = indexed_.size();
        if (const std::size_t next = text_.indexedAt(token, indexed_, depth)) {
            slot.setIndexed(first);
            return next;
        }
        JSONValue* into = valueFor(slot);
        const std::size_t next = text_.readAt(token, into, depth);
        if (next) slot.setValue(into);
        return next;
    }
    return c != '\0' && readScalar(bytes_ + index_[token], slot, isId ? &members_.idDigits : nullptr) ? token + 1 : 0;
}

// The own members of the layer object innermost on the stack.
[[gnu::always_inline]] inline void LayerTreeWalk::decodeOwn() {
    IndexOpen& layer = open_.back();
    layer.sawLayers = true;
    const bool isRoot = open_.size() == 1;
    TextStore* store = isRoot ? nullptr : &slab_.slab();
    std::optional<bool> ancestorIsAsset;
    if (!isRoot) ancestorIsAsset = open_[open_.size() - 2].insideAsset;
    // Most layers hold no array or object the reader made values of.
    if (indexed_.size()) members_.placeIndexed(indexed_.data());
    layer.kept = decodeOwnMembers(designFolder_, *layer.layer, members_, root_, store, ancestorIsAsset);
    layer.insideAsset = isRoot ? Layer::isInsideAsset(*root_) : isAssetType(layer.layer->type) || *ancestorIsAsset;
}

[[gnu::always_inline]] inline LayerTreeWalk::Step LayerTreeWalk::listStep(std::size_t& at) {
    IndexOpen& current = open_.back();
    const std::size_t below = current.depth + 1;
    // After an element a comma or the list's end; at its start an element or its end.
    char c = charAt(at);
    if (c == ']') {
        ++at;
        // The list's layers join its layer, the entry's below it.
        auto& layers = open_[open_.size() - 2].layer->layers;
        const auto first = done_.begin() + static_cast<std::ptrdiff_t>(current.firstDone);
        layers.reserve(layers.size() + static_cast<std::size_t>(done_.end() - first));
        layers.insert(layers.end(), std::make_move_iterator(first), std::make_move_iterator(done_.end()));
        done_.erase(first, done_.end());
        open_.pop_back();
        return Step::next;
    }
    if (current.started) {
        if (c != ',') return Step::refused;
        c = charAt(++at);
    }
    current.started = true;
    if (below >= maxDepth_) return Step::refused;
    if (c != '{') {
        at = text_.readAt(at, nullptr, below);
        return at == 0 ? Step::refused : Step::next;
    }
    ++at;
    LayerPtr made = LayerSlab::makeShared<Layer>();
    // The list's layer is the entry's below it.
    made->ancestor = open_[open_.size() - 2].layer;
    // `current` is not read again: the entry may move the stack.
    open_.emplace_back(false, below).layer = std::move(made);
    startMembers();
    return Step::next;
}

[[gnu::always_inline]] inline LayerTreeWalk::Step LayerTreeWalk::objectStep(std::size_t& at) {
    IndexOpen& current = open_.back();
    const std::size_t below = current.depth + 1;
    const bool isRoot = open_.size() == 1;
    bool started = current.started;
    // Nothing before a layer object is read again once it is reached.
    if (!started && !isRoot && at < tokens_) text_.passedBefore(bytes_ + index_[at]);
    for (;;) {
        char c = charAt(at);
        if (c == '}') {
            ++at;
            break;
        }
        if (started) {
            if (c != ',') return Step::refused;
            ++at;
        }
        started = true;
        if (below >= maxDepth_) return Step::refused;
        const auto told = readKey(at, [](std::string_view key) __attribute__((always_inline)) { return LayerMembers::slotFor(key) + 1; });
        if (!told) return Step::refused;
        const int slot = *told - 1;
        const std::size_t value = at + 2;
        if (slot == LayerMembers::kLayers) {
            if (current.sawLayers) return Step::refused;
            current.started = true;
            decodeOwn();
            if (!current.kept || charAt(value) != '[') {
                at = text_.readAt(value, nullptr, below);
                if (at == 0) return Step::refused;
                continue;
            }
            at = value + 1;
            const bool insideAsset = current.insideAsset;
            // `current` is not read again: the entry may move the stack.
            IndexOpen& list = open_.emplace_back(true, below);
            list.firstDone = done_.size();
            list.insideAsset = insideAsset;
            return Step::next;
        }
        if (slot == LayerMembers::kLayout) {
            if (isRoot) {
                at = text_.readAt(value, &layout_, below);
                if (at == 0) return Step::refused;
                continue;
            }
        } else if (slot == LayerMembers::kData) {
            // The file's top object as the root, with a "data" member: the layer source rule may take
            // the root from there instead, which the reference decides.
            if (isRoot && rootDepth_ == 1) return Step::refused;
        } else if (slot >= 0) {
            // A member the decoder reads after the layer's children: that reader decides.
            if (current.sawLayers) return Step::refused;
            at = readMember(value, slot, below);
            if (at == 0) return Step::refused;
            continue;
        }
        at = text_.readAt(value, nullptr, below);
        if (at == 0) return Step::refused;
    }
    // The object has ended.
    if (!current.sawLayers) decodeOwn();
    if (isRoot) {
        if (!current.kept) rootOut_ = nullptr;
        return Step::done;
    }
    // A layer joins its parent once everything below it is decoded.
    if (current.kept) done_.push_back(std::move(current.layer));
    open_.pop_back();
    return Step::next;
}

OnDemandTree LayerTreeWalk::run() {
    std::size_t at = text_.iteratorAt();
    // The root object is entered: its first member is next.
    open_.emplace_back(false, rootDepth_).layer = root_;
    startMembers();
    for (;;) {
        const Step step = open_.back().isList ? listStep(at) : objectStep(at);
        if (step == Step::refused) return OnDemandTree::leftToReference;
        if (step == Step::done) break;
    }
    // The document's iterator where its own reading of the object would have left it: past the
    // object, back at the depth of the object holding it.
    text_.resumeAt(at, iteratorDepth_ - 1);
    return OnDemandTree::decoded;
}

}  // namespace

}  // namespace layerdecoding

OnDemandTree decodeLayerTree(OnDemandText& text, const std::string& designFolder, LayerPtr& layerPtr,
                             std::size_t depth, boost::json::value& layout) {
    layerdecoding::LayerTreeWalk walk(text, designFolder, layerPtr, depth, layout);
    return walk.run();
}

}  // namespace mirelo
