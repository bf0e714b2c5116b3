/*
 * Keeps a text in UTF-8 and UTF-16 with its attributes as runs of UTF-16 positions, and measures
 * and draws it through pango. A run names its attribute set by index into a table shared within
 * the string, and the runs lie in text order in blocks, so that a local edit moves few of them.
 * Range edits split runs at both ends, change what lies between, join equal neighbours and then
 * drop sets no longer named. Drawing and measuring turn the runs into a pango layout, built on a
 * context that belongs to the calling thread.
 */
#include "graphics/AttributedString.h"

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include "foundation/Text.h"
#include "graphics/CairoSupport.h"
#include "graphics/GraphicsContext.h"
#include "graphics/TextSupport.h"

namespace plat {

// ---- attributes ------------------------------------------------------------------------------

void TextAttributes::merge(const TextAttributes& o) {
    // A field that is absent in the other set leaves ours as it is, so merging can add or replace
    // a value but cannot clear one. The entries of the open-ended map are merged key by key.
    if (o.font) font = o.font;
    if (o.foregroundColor) foregroundColor = o.foregroundColor;
    if (o.backgroundColor) backgroundColor = o.backgroundColor;
    if (o.paragraphStyle) paragraphStyle = o.paragraphStyle;
    if (o.kern) kern = o.kern;
    if (o.baselineOffset) baselineOffset = o.baselineOffset;
    if (o.underlineStyle) underlineStyle = o.underlineStyle;
    if (o.strikethroughStyle) strikethroughStyle = o.strikethroughStyle;
    if (o.link) link = o.link;
    for (auto& [k, v] : o.other) other[k] = v;
}

bool TextAttributes::empty() const { return *this == TextAttributes{}; }

// ---- attributed string -----------------------------------------------------------------------

AttributedString::AttributedString(std::string_view text, TextAttributes attributes)
    : text_(text), utf16_(text::toUTF16(text)) {
    // An empty text has no runs and no sets, so the lookups below find nothing in it and return
    // the end place.
    if (utf16_.empty()) return;
    intern(std::move(attributes));
    // The table was empty, so the set just interned has index 0.
    pushRun({{0, utf16_.size()}, 0});
}

// Stepping past the last run gives the block count and index 0, which the loops compare with the
// end place. No block is ever left empty, so index 0 of a following block is a run.
AttributedString::Place AttributedString::after(Place at) const {
    if (++at.index < blocks_[at.block].size()) return at;
    return {at.block + 1, 0};
}

// Must not be called with the very first place, where the block number would wrap. From the end
// place it gives the last run of the last block.
AttributedString::Place AttributedString::before(Place at) const {
    if (at.index > 0) return {at.block, at.index - 1};
    return {at.block - 1, blocks_[at.block - 1].size() - 1};
}

// Walks the blocks and takes their sizes off the index: with blocks of 3 and 4 runs, run 5 becomes
// 5 - 3 = 2, the place {1, 2}.
AttributedString::Place AttributedString::placeOf(std::size_t runIndex) const {
    for (std::size_t block = 0; block < blocks_.size(); ++block) {
        if (runIndex < blocks_[block].size()) return {block, runIndex};
        runIndex -= blocks_[block].size();
    }
    return endPlace();
}

// Two binary searches, which need the runs in text order and every block non-empty, since the
// first search reads the front run of a block.
AttributedString::Place AttributedString::placeHolding(std::size_t index) const {
    // The last block that starts at or before the index, and in it the last run that does, is
    // the only run that may hold it.
    auto block = std::upper_bound(blocks_.begin(), blocks_.end(), index, [](std::size_t at, const auto& runs) {
        return at < runs.front().range.location;
    });
    if (block == blocks_.begin()) return endPlace();
    --block;
    // The block found starts at or before the index, so the search passes at least its first run
    // and there is one to step back to.
    auto run = std::prev(std::upper_bound(block->begin(), block->end(), index, [](std::size_t at, const IndexedRun& r) {
        return at < r.range.location;
    }));
    // The last run starts before any index past the text too, so its end has to be checked.
    if (index >= run->range.end()) return endPlace();
    return {std::size_t(block - blocks_.begin()), std::size_t(run - block->begin())};
}

// Past the end of the text the answer is no attributes, with an empty effective range at the index
// asked for.
TextAttributes AttributedString::attributesAt(std::size_t index, Range* effective) const {
    if (const Place at = placeHolding(index); at != endPlace()) {
        if (effective) *effective = run(at).range;
        return sets_[run(at).set];
    }
    if (effective) *effective = {index, 0};
    return {};
}

namespace {
// A hash of the attributes that most often tell sets apart; equal sets have equal hashes.
std::size_t hashOf(const TextAttributes& a) {
    // This only sorts out candidates before the full comparison in intern and setRuns. A field may
    // be left out or hashed coarsely, but nothing may be mixed in that can differ between equal
    // sets.
    std::size_t hash = 0;
    const auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15u + (hash << 6) + (hash >> 2); };
    const std::hash<double> number;
    // The length of the name stands in for the name: two fonts of one size with names of equal
    // length collide here, and the full comparison tells them apart.
    if (a.font) mix(number(a.font->pointSize()) ^ a.font->fontName().size());
    if (a.foregroundColor && !a.foregroundColor->isPattern())
        mix(number(a.foregroundColor->redComponent()) ^ number(a.foregroundColor->greenComponent()) * 3 ^
            number(a.foregroundColor->blueComponent()) * 5 ^ number(a.foregroundColor->alphaComponent()) * 7);
    mix(a.kern ? number(*a.kern) : 1);
    mix(a.underlineStyle ? std::size_t(*a.underlineStyle) : 2);
    mix(a.link ? std::hash<std::string>{}(*a.link) : 3);
    // Presence bits in the low four places and the count of other attributes above them: a
    // background, a baseline offset and two others give 1 | 4 | 32 = 37.
    mix(std::size_t(a.backgroundColor.has_value()) | std::size_t(a.paragraphStyle.has_value()) << 1 |
        std::size_t(a.baselineOffset.has_value()) << 2 | std::size_t(a.strikethroughStyle.has_value()) << 3 |
        a.other.size() << 4);
    return hash;
}
}  // namespace

std::uint32_t AttributedString::intern(TextAttributes attributes) {
    // Compared with the latest sets only, so that a text of many different sets costs linear
    // time: past them an equal set may be held twice, which merging and equality still see as
    // equal (they compare sets, not indices).
    constexpr std::size_t kSearched = 64;
    const std::size_t hash = hashOf(attributes);
    // From the newest set back: with 100 sets, indices 99 down to 36 are looked at.
    for (std::size_t i = sets_.size(), seen = 0; i-- > 0 && seen < kSearched; ++seen)
        if (hashes_[i] == hash && sets_[i] == attributes) return std::uint32_t(i);
    // Appending leaves the indices held by runs valid, but it may move the table in memory, so no
    // reference into sets_ may be held across this call. hashes_ grows in step, one hash per set.
    sets_.push_back(std::move(attributes));
    hashes_.push_back(hash);
    return std::uint32_t(sets_.size() - 1);
}

void AttributedString::dropUnusedSets(bool always) {
    // Waiting until the table is well over the number of runs spreads the cost of the full walk
    // over many edits: with 100 runs nothing is done until there are more than 264 sets.
    if (!always && sets_.size() <= 2 * runCount_ + 64) return;
    // Only the sets some run names stay, in their order; when every set is named, nothing moves
    // (a set is some 400 bytes, and a text may hold tens of thousands).
    constexpr auto kUnused = std::uint32_t(-1);
    // Used twice: first as a mark that a set is named, then as its new index.
    std::vector<std::uint32_t> moved(sets_.size(), kUnused);
    std::size_t named = 0;
    for (const auto& block : blocks_)
        for (const auto& r : block)
            if (moved[r.set] == kUnused) {
                // Any value but kUnused serves as the mark; the real index is given in the loop
                // over the sets.
                moved[r.set] = 0;
                ++named;
            }
    if (named == sets_.size()) return;
    std::size_t kept = 0;
    // Sets move only towards the front, so none is overwritten before it is read. Of four sets
    // with the second unused, the new indices are 0, unused, 1 and 2. The test on kept avoids
    // moving a set onto itself.
    for (std::size_t i = 0; i < sets_.size(); ++i) {
        if (moved[i] == kUnused) continue;
        moved[i] = std::uint32_t(kept);
        if (kept != i) {
            sets_[kept] = std::move(sets_[i]);
            hashes_[kept] = hashes_[i];
        }
        ++kept;
    }
    sets_.resize(kept);
    hashes_.resize(kept);
    // Each set named by a run was marked above, so no run can receive kUnused here.
    for (auto& block : blocks_)
        for (auto& r : block) r.set = moved[r.set];
}

// Runs must be handed over in text order, right after the last one held; nothing here sorts or
// joins them.
void AttributedString::pushRun(const IndexedRun& r) {
    // Blocks made whole are left half full, so that edits inside them seldom split one.
    if (blocks_.empty() || blocks_.back().size() >= kBlockRuns / 2) blocks_.emplace_back();
    blocks_.back().push_back(r);
    ++runCount_;
}

// Cuts an oversized block into pieces of half the limit: were the limit 8, ten runs would become
// 4, 4 and 2. Places in this block and in later ones no longer hold afterwards.
void AttributedString::cutBlock(std::size_t block) {
    auto& runs = blocks_[block];
    if (runs.size() <= kBlockRuns) return;
    std::vector<std::vector<IndexedRun>> pieces;
    pieces.reserve(runs.size() / (kBlockRuns / 2) + 1);
    for (std::size_t from = 0; from < runs.size(); from += kBlockRuns / 2)
        pieces.emplace_back(runs.begin() + std::ptrdiff_t(from),
                            runs.begin() + std::ptrdiff_t(std::min(from + kBlockRuns / 2, runs.size())));
    // The pieces are copies, made before this line, because runs refers to the very block that is
    // erased.
    blocks_.erase(blocks_.begin() + std::ptrdiff_t(block));
    blocks_.insert(blocks_.begin() + std::ptrdiff_t(block), std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
}

// Makes a run begin at the given position and returns its place, or the end place when the
// position is at or past the end of the text. A split can move runs to another index or block, so
// places taken earlier at or after this point must be looked up again.
AttributedString::Place AttributedString::splitAt(std::size_t at) {
    Place place = placeHolding(at);
    if (place == endPlace()) return place;
    // assignRuns may leave all runs in one large block. It is cut before the insertion, which
    // would otherwise shift a long tail, and the place is then looked up anew.
    if (blocks_[place.block].size() > kBlockRuns) {
        cutBlock(place.block);
        place = placeHolding(at);
    }
    if (run(place).range.location == at) return place;
    IndexedRun& held = run(place);
    // Both halves keep the set: {10, 20} split at 15 becomes {10, 5} and {15, 15}. The second half
    // is built before the first is shortened, as its length comes from the old end, and held is
    // not used after the insertion, which may move the block.
    const IndexedRun rest{{at, held.range.end() - at}, held.set};
    held.range.length = at - held.range.location;
    auto& block = blocks_[place.block];
    block.insert(block.begin() + std::ptrdiff_t(place.index) + 1, rest);
    ++runCount_;
    Place made{place.block, place.index + 1};
    if (block.size() > kBlockRuns) {
        std::vector<IndexedRun> upper(block.begin() + std::ptrdiff_t(kBlockRuns / 2), block.end());
        block.resize(kBlockRuns / 2);
        blocks_.insert(blocks_.begin() + std::ptrdiff_t(place.block) + 1, std::move(upper));
        // The new run may have gone to the upper half, now the next block, so its place is
        // corrected to follow it.
        if (made.index >= kBlockRuns / 2) made = {made.block + 1, made.index - kBlockRuns / 2};
    }
    return made;
}

// Removes the runs from first up to but not including last. The text is not touched, so the caller
// must already have another run cover the gap.
void AttributedString::erase(Place first, Place last) {
    if (first == last) return;
    // The end place names a block past the last one. It is held to the last block here, and since
    // that differs from last.block, the loop takes that block to its end.
    const std::size_t lastBlock = std::min(last.block, blocks_.size() - 1);
    for (std::size_t block = first.block; block <= lastBlock; ++block) {
        auto& runs = blocks_[block];
        const std::size_t from = block == first.block ? first.index : 0;
        const std::size_t to = block == last.block ? last.index : runs.size();
        runs.erase(runs.begin() + std::ptrdiff_t(from), runs.begin() + std::ptrdiff_t(to));
        runCount_ -= to - from;
    }
    const auto begin = blocks_.begin() + std::ptrdiff_t(first.block), end = blocks_.begin() + std::ptrdiff_t(lastBlock) + 1;
    // Only the blocks just edited can have become empty; taking those out keeps the rule that no
    // block is.
    blocks_.erase(std::remove_if(begin, end, [](const auto& runs) { return runs.empty(); }), end);
}

// Looks from the run before the given one up to the run that starts at the given position, because
// both outer neighbours of an edited range may now equal what lies inside it. The starting place
// must be that of a real run.
void AttributedString::joinRuns(Place from, std::size_t to) {
    // Joined runs are marked empty, then taken out of their blocks in one pass each.
    const Place first = from == Place{0, 0} ? from : before(from);
    Place keep = first, next = after(first);
    bool joined = false;
    while (next != endPlace() && run(next).range.location <= to) {
        if (sameSet(run(keep).set, run(next).set)) {
            run(keep).range.length += run(next).range.length;
            // Marking instead of erasing keeps the places keep and next valid during the walk. The
            // kept run grows over its neighbour: {0, 5} and {5, 3} become {0, 8}.
            run(next).range.length = 0;
            joined = true;
        } else {
            keep = next;
        }
        next = after(next);
    }
    if (!joined) return;
    // Only the blocks that hold a joined run, from the one after the first to the last read.
    const std::size_t firstBlock = after(first).block, lastBlock = before(next).block;
    for (std::size_t block = firstBlock; block <= lastBlock; ++block)
        runCount_ -= std::erase_if(blocks_[block], [](const IndexedRun& r) { return r.range.length == 0; });
    const auto begin = blocks_.begin() + std::ptrdiff_t(firstBlock), end = blocks_.begin() + std::ptrdiff_t(lastBlock) + 1;
    blocks_.erase(std::remove_if(begin, end, [](const auto& runs) { return runs.empty(); }), end);
}

// Takes a complete list in text order that covers the text. The sets its runs name must already be
// in the table, since joining compares them.
void AttributedString::assignRuns(std::vector<IndexedRun> runs) {
    // Joined in place and kept as one block, which the first edit inside it cuts.
    std::size_t kept = 0;
    // The write position never passes the one being read, so the list can be compacted in place.
    for (const auto& r : runs) {
        if (r.range.length == 0) continue;
        if (kept > 0 && sameSet(runs[kept - 1].set, r.set))
            runs[kept - 1].range.length += r.range.length;
        else
            runs[kept++] = r;
    }
    runs.resize(kept);
    runCount_ = kept;
    blocks_.clear();
    if (kept > 0) blocks_.push_back(std::move(runs));
    dropUnusedSets(true);
}

void AttributedString::setAttributes(const TextAttributes& a, Range range) {
    // The length is held against what is left after the location, not by adding the two, so a huge
    // length cannot overflow. A range that starts at or past the end changes nothing.
    if (range.location >= length()) return;
    range.length = std::min(range.length, length() - range.location);
    if (range.length == 0) return;
    // The end first, so that the place of the range's first run, made last, stays valid.
    splitAt(range.end());
    const Place first = splitAt(range.location);
    Place last = first;
    while (last != endPlace() && run(last).range.location < range.end()) last = after(last);
    // The first run is widened over the whole range before the others are erased, so no gap
    // remains. On one run {0, 10}, setting {3, 4} gives {0, 3}, {3, 4} and {7, 3}, the middle one
    // with the new set.
    run(first) = {range, intern(a)};
    erase(after(first), last);
    joinRuns(first, range.end());
    dropUnusedSets();
}

void AttributedString::addAttributes(const TextAttributes& a, Range range) {
    if (range.location >= length()) return;
    range.length = std::min(range.length, length() - range.location);
    if (range.length == 0) return;
    // The end first, so that the place of the range's first run, made last, stays valid.
    splitAt(range.end());
    const Place first = splitAt(range.location);
    // Runs that shared a set share the merged one: each of the first few sets is merged once.
    constexpr std::size_t kRemembered = 16;
    // Pairs of the old index and the merged one. Past the first sixteen different sets a run is
    // still merged, through its own copy and search.
    std::pair<std::uint32_t, std::uint32_t> merged[kRemembered];
    std::size_t remembered = 0;
    for (Place at = first; at != endPlace() && run(at).range.location < range.end(); at = after(at)) {
        const std::uint32_t old = run(at).set;
        auto known = std::find_if(merged, merged + remembered, [old](const auto& m) { return m.first == old; });
        if (known != merged + remembered) {
            run(at).set = known->second;
            continue;
        }
        // A copy, because the original must stay as it is for runs outside the range, and because
        // intern may move the table.
        TextAttributes set = sets_[old];
        set.merge(a);
        run(at).set = intern(std::move(set));
        if (remembered < kRemembered) merged[remembered++] = {old, run(at).set};
    }
    // Runs that differed only in what was just overwritten are equal now and join.
    joinRuns(first, range.end());
    dropUnusedSets();
}

// The runs must follow each other from 0 to the end of the text with no gap or overlap; empty ones
// are accepted and dropped. All of this is checked before anything changes, so a refused list
// leaves the string as it was.
bool AttributedString::setRuns(std::vector<Run> runs) {
    std::size_t next = 0;
    for (auto& r : runs) {
        // next never exceeds the length, so the subtraction cannot wrap.
        if (r.range.location != next || r.range.length > length() - next) return false;
        next = r.range.end();
    }
    if (next != length()) return false;
    // The old runs still name the old sets until assignRuns replaces them, so nothing may read
    // them in between.
    sets_.clear();
    hashes_.clear();
    std::vector<IndexedRun> indexed;
    indexed.reserve(runs.size());
    for (auto& r : runs)
        if (r.range.length > 0) indexed.push_back({r.range, intern(std::move(r.attributes))});
    assignRuns(std::move(indexed));
    return true;
}

// As above, but the runs name sets by index into the given list. Those indices are checked along
// with the ranges, since they are used to look up below.
bool AttributedString::setRuns(std::vector<TextAttributes> sets, std::vector<IndexedRun> runs) {
    std::size_t next = 0;
    for (const auto& r : runs) {
        if (r.range.location != next || r.range.length > length() - next || r.set >= sets.size()) return false;
        next = r.range.end();
    }
    if (next != length()) return false;
    // The sets are kept as given; one equal to a set given shortly before is named by that one,
    // so that runs of equal sets share one and merge where they meet.
    constexpr std::size_t kSearched = 64;
    hashes_.resize(sets.size());
    std::vector<std::uint32_t> named(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        hashes_[i] = hashOf(sets[i]);
        named[i] = std::uint32_t(i);
        // Only a set that stands for itself is matched, so a name leads straight to the set kept,
        // with no chain to follow. Sets A, B, A get the names 0, 1, 0, and the third is dropped by
        // assignRuns, as no run names it any more.
        for (std::size_t j = i, seen = 0; j-- > 0 && seen < kSearched; ++seen)
            if (named[j] == j && hashes_[j] == hashes_[i] && sets[j] == sets[i]) {
                named[i] = std::uint32_t(j);
                break;
            }
    }
    sets_ = std::move(sets);
    for (auto& r : runs) r.set = named[r.set];
    assignRuns(std::move(runs));
    return true;
}

void AttributedString::append(const AttributedString& o) {
    if (&o == this) {
        // Appending changes the blocks and sets being read, so a string appended to itself is read
        // from a copy.
        const AttributedString copy = o;
        return append(copy);
    }
    // Taken before the text grows: it is the shift for the positions of the appended runs.
    const std::size_t base = length();
    utf16_ += o.utf16_;
    text_ += o.text_;
    constexpr auto kUnused = std::uint32_t(-1);
    // Maps the other string's set indices to ours, so a set shared by many of its runs is interned
    // once.
    std::vector<std::uint32_t> interned(o.sets_.size(), kUnused);
    for (const auto& block : o.blocks_)
        for (const auto& r : block) {
            auto& set = interned[r.set];
            if (set == kUnused) set = intern(o.sets_[r.set]);
            // Only where the texts meet may two runs join.
            if (r.range.location == 0 && runCount_ > 0 && sameSet(blocks_.back().back().set, set))
                blocks_.back().back().range.length += r.range.length;
            else
                pushRun({{base + r.range.location, r.range.length}, set});
        }
    dropUnusedSets();
}

void AttributedString::replaceCharacters(Range range, std::string_view text) {
    // A location past the end is drawn back to it, so the text is then added at the end.
    range.location = std::min(range.location, length());
    range.length = std::min(range.length, length() - range.location);
    // The new characters take the attributes of the first replaced one (or the one before).
    std::u16string ins = text::toUTF16(text);
    std::optional<std::uint32_t> set;
    // When nothing is replaced, this is the character that follows the insertion point, and at the
    // end of the text the last one. In an empty text there is none, and the new characters get an
    // empty set.
    if (length() > 0)
        if (const Place at = placeHolding(range.location < length() ? range.location : range.location - 1);
            at != endPlace())
            set = run(at).set;
    if (!set && !ins.empty()) set = intern({});
    // Every later run moves: the runs are laid anew, as the text is.
    std::vector<IndexedRun> out;
    // Two more at most: one for the new text and one for a run that the range cuts in two.
    out.reserve(runCount_ + 2);
    bool inserted = false;
    // Runs once in effect, before the first piece that lies past the range; the call after the
    // loop serves a range that reaches the end of the text.
    auto insert = [&] {
        if (!inserted && !ins.empty()) out.push_back({{range.location, ins.size()}, *set});
        inserted = true;
    };
    for (const auto& block : blocks_)
        for (const auto& r : block) {
            if (r.range.location < range.location)
                out.push_back({{r.range.location, std::min(r.range.end(), range.location) - r.range.location}, r.set});
            if (r.range.end() > range.end()) {
                insert();
                // In a single run {0, 10}, replacing {3, 4} with two units leaves {0, 3}, adds {3,
                // 2}, and moves the tail from 7 to 7 - 4 + 2 = 5 with length 3. The new piece has
                // the same set, so assignRuns joins all three into {0, 8}.
                const std::size_t from = std::max(r.range.location, range.end());
                out.push_back({{from - range.length + ins.size(), r.range.end() - from}, r.set});
            }
        }
    insert();
    utf16_.replace(range.location, range.length, ins);
    text_ = text::fromUTF16(utf16_);
    assignRuns(std::move(out));
}

AttributedString AttributedString::substring(Range range) const {
    AttributedString out;
    // A location equal to the length is let through and gives an empty string.
    if (range.location > length()) return out;
    range.length = std::min(range.length, length() - range.location);
    out.utf16_ = utf16_.substr(range.location, range.length);
    out.text_ = text::fromUTF16(out.utf16_);
    if (range.length == 0) return out;
    // Only the sets of the runs it keeps.
    std::vector<std::uint32_t> moved(sets_.size(), std::uint32_t(-1));
    for (Place at = placeHolding(range.location); at != endPlace() && run(at).range.location < range.end();
         at = after(at)) {
        const IndexedRun& r = run(at);
        // Cuts the run to the range and then shifts it to start from the range: run {4, 6} in the
        // range {6, 10} becomes {0, 4}.
        const std::size_t b = std::max(r.range.location, range.location), e = std::min(r.range.end(), range.end());
        if (moved[r.set] == std::uint32_t(-1)) {
            moved[r.set] = std::uint32_t(out.sets_.size());
            out.sets_.push_back(sets_[r.set]);
            out.hashes_.push_back(hashes_[r.set]);
        }
        out.pushRun({{b - range.location, e - b}, moved[r.set]});
    }
    return out;
}

bool operator==(const AttributedString& a, const AttributedString& b) {
    // Equal run counts let the loop below step both strings together while testing the end of one.
    // Set indices mean something only within their own string, so the sets themselves are
    // compared.
    if (a.utf16_ != b.utf16_ || a.runCount_ != b.runCount_) return false;
    for (auto x = a.runs().begin(), y = b.runs().begin(); x != a.runs().end(); ++x, ++y) {
        const auto ours = *x, theirs = *y;
        if (ours.range != theirs.range || ours.attributes != theirs.attributes) return false;
    }
    return true;
}

// A width of 0 stands for no wrapping, here and in the layout functions below.
Size AttributedString::size() const { return textlayout::size(*this, 0); }

Rect AttributedString::boundingRect(Size s, unsigned) const {
    // Only the width given limits the layout; the result may be higher than the height passed in.
    Size m = textlayout::size(*this, s.width);
    return Rect(0, 0, m.width, m.height);
}

void AttributedString::drawAtPoint(GraphicsContext& ctx, Point p) const {
    ctx.record("drawText", {p.x, p.y}, text_);
    auto rec = ctx.recorder();
    // The text has been recorded as one operation; the recorder is taken off so that the drawing
    // calls beneath are not recorded as well, and put back at the end.
    ctx.setRecorder(nullptr);
    double h = textlayout::height(*this, 0);
    // The point is the corner with the smallest y. Where y grows upwards the layout's top lies one
    // text height above it: y 100 and height 14 give a top of 114.
    textlayout::draw(ctx, *this, {p.x, ctx.isFlipped() ? p.y : p.y + h}, 0);
    ctx.setRecorder(rec);
}

void AttributedString::drawInRect(GraphicsContext& ctx, const Rect& r) const {
    ctx.record("drawTextInRect", {r.x(), r.y(), r.size.width, r.size.height}, text_);
    // No room (an inset past its size): nothing shows, and the null rectangle's infinite origin
    // would leave the context unable to draw anything after.
    if (r.isNull()) return;
    auto rec = ctx.recorder();
    ctx.setRecorder(nullptr);
    ctx.saveGState();
    ctx.clipToRect(r);
    // A rectangle may have a negative width or height; in standard form its edges can be used as
    // left and top.
    Rect s = r.standardized();
    textlayout::draw(ctx, *this, {s.minX(), ctx.isFlipped() ? s.minY() : s.maxY()}, s.width());
    ctx.restoreGState();
    ctx.setRecorder(rec);
}

// ---- pango -----------------------------------------------------------------------------------

cairo_font_options_t* sharedFontOptions() {
    // Made once, on first use, and kept for the life of the process; callers must not destroy it.
    // Without hinting, glyph metrics are not rounded to pixels, which the linear scaling in
    // metrics relies on.
    static cairo_font_options_t* options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        return o;
    }();
    return options;
}

namespace textsupport {

namespace {
// Raised by fontsChanged and compared by each thread in context, so a thread renews its own pango
// context when it next needs one and no other thread has to touch it.
std::atomic<int> gFontGeneration{0};

struct ThreadState {
    PangoContext* ctx = nullptr;
    // Differs from the counter's first value, 0.
    int generation = -1;
    ~ThreadState() {
        if (ctx) g_object_unref(ctx);
    }
};
thread_local ThreadState tls;

// Guards the cache in metrics, which all threads share.
std::mutex gMetricsMutex;
}  // namespace

void fontsChanged() { gFontGeneration.fetch_add(1); }

// The context returned belongs to the thread's state: callers must not release it, and a later
// call may replace it after a font change.
PangoContext* context() {
    // Read once, so that a change arriving during the rebuild leaves an older number stored and
    // the next call rebuilds again.
    int gen = gFontGeneration.load();
    if (tls.ctx && tls.generation == gen) return tls.ctx;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (tls.ctx) {
        // Makes the font map forget the fonts it has looked up; a new context on the same map
        // would otherwise still find the old ones.
        if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
        g_object_unref(tls.ctx);
    }
    tls.ctx = pango_font_map_create_context(map);
    // At 72 dots per inch a point of font size is one unit of user space.
    pango_cairo_context_set_resolution(tls.ctx, 72);
    pango_cairo_context_set_font_options(tls.ctx, sharedFontOptions());
    tls.generation = gen;
    return tls.ctx;
}

Metrics metrics(const Font& font) {
    // Per face and unit size; metrics scale linearly with the size.
    static std::map<std::string, Metrics> cache;
    std::string key = font.fontName() + "|" + font.filePath() + "|" + font.familyName();
    {
        // The lock covers the lookup and later the store, not the measuring. Two threads may
        // therefore measure the same face at once, and the later one stores its result over the
        // other's.
        std::lock_guard lock(gMetricsMutex);
        if (auto it = cache.find(key); it != cache.end()) {
            const Metrics& m = it->second;
            return {m.ascent * font.pointSize(), m.descent * font.pointSize(), m.height * font.pointSize()};
        }
    }
    // Measured at size 100 and divided by it: an ascent of 95232 pango units is 95232 / 1024 / 100
    // = 0.93 per unit of size, so 11.16 at size 12.
    Font big = font.withSize(100);
    PangoFontMetrics* pm = pango_context_get_metrics(context(), big.pangoDescription(), nullptr);
    Metrics unit{pango_font_metrics_get_ascent(pm) / double(PANGO_SCALE) / 100,
                 pango_font_metrics_get_descent(pm) / double(PANGO_SCALE) / 100,
                 pango_font_metrics_get_height(pm) / double(PANGO_SCALE) / 100};
    pango_font_metrics_unref(pm);
    // Some fonts report no line height; ascent and descent together stand in for it.
    if (unit.height <= 0) unit.height = unit.ascent + unit.descent;
    {
        std::lock_guard lock(gMetricsMutex);
        cache[key] = unit;
    }
    return {unit.ascent * font.pointSize(), unit.descent * font.pointSize(), unit.height * font.pointSize()};
}

namespace {
// Pango's colour channels run from 0 to 65535; values outside 0 to 1 are clamped before scaling,
// and 0.5 gives 32768.
guint16 c16(double v) { return guint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// Must come after the layout's width and wrapping are set, because clipping takes the width away
// again and the default case keeps the wrapping chosen there.
void applyParagraph(PangoLayout* layout, const ParagraphStyle& p, double width) {
    switch (p.alignment) {
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Justified: pango_layout_set_justify(layout, TRUE); break;
    default: break;
    }
    if (p.lineSpacing > 0) pango_layout_set_spacing(layout, int(p.lineSpacing * PANGO_SCALE));
    if (p.lineHeightMultiple > 0) pango_layout_set_line_spacing(layout, float(p.lineHeightMultiple));
    // Pango takes a negative indent as a hanging one: a first line at 0 with the rest at 18 gives
    // -18, which moves the lines after the first inwards.
    if (p.firstLineHeadIndent != p.headIndent) pango_layout_set_indent(layout, int((p.firstLineHeadIndent - p.headIndent) * PANGO_SCALE));
    if (width > 0) {
        switch (p.lineBreakMode) {
        case LineBreakMode::CharWrapping: pango_layout_set_wrap(layout, PANGO_WRAP_CHAR); break;
        case LineBreakMode::Clipping: pango_layout_set_width(layout, -1); break;
        case LineBreakMode::TruncatingHead: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_START); break;
        case LineBreakMode::TruncatingTail: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END); break;
        case LineBreakMode::TruncatingMiddle: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE); break;
        default: break;
        }
    }
}
}  // namespace

// The caller owns the layout returned and must unref it. Pango holds alignment, spacing and line
// breaking per layout, so the first run's paragraph style serves for the whole text.
PangoLayout* makeLayout(const AttributedString& text, double width) {
    PangoLayout* layout = pango_layout_new(context());
    const std::string& s = text.string();
    pango_layout_set_text(layout, s.data(), int(s.size()));
    if (width > 0) {
        pango_layout_set_width(layout, int(std::max(1.0, width) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    const auto& runs = text.runs();
    const Font defaultFont = runs.empty() || !runs.front().attributes.font ? Font::systemFont(12) : *runs.front().attributes.font;
    pango_layout_set_font_description(layout, defaultFont.pangoDescription());
    if (!runs.empty() && runs.front().attributes.paragraphStyle)
        applyParagraph(layout, *runs.front().attributes.paragraphStyle, width);
    // A single run whose font and paragraph style are already on the layout needs no attribute
    // list, which spares building the position table.
    bool plain = runs.size() <= 1 && (runs.empty() || (!runs[0].attributes.foregroundColor && !runs[0].attributes.backgroundColor &&
                                                       !runs[0].attributes.kern && !runs[0].attributes.baselineOffset &&
                                                       !runs[0].attributes.underlineStyle && !runs[0].attributes.strikethroughStyle));
    if (plain) return layout;
    // UTF-16 positions to byte offsets.
    const std::u16string& u = text.utf16();
    // One entry more than there are units, preset to the byte length, so a range ending at the end
    // of the text finds its byte there.
    std::vector<std::size_t> byteAt(u.size() + 1, s.size());
    std::size_t b = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        byteAt[i] = b;
        char16_t c = u[i];
        // Both halves of a surrogate pair map to the start of its four bytes. Characters of 2, 4
        // and 1 bytes, the second a pair, give the offsets 0, 2, 2, 6 and the end 7.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size()) {
            byteAt[++i] = b;
            b += 4;
        } else {
            b += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    PangoAttrList* list = pango_attr_list_new();
    auto add = [&](PangoAttribute* a, const Range& r) {
        // The list takes over the attribute when it is inserted, so it is not freed here.
        a->start_index = guint(byteAt[r.location]);
        a->end_index = guint(byteAt[std::min(r.end(), u.size())]);
        pango_attr_list_insert(list, a);
    };
    for (const auto& run : runs) {
        const auto& a = run.attributes;
        if (a.font && !(*a.font == defaultFont)) add(pango_attr_font_desc_new(a.font->pangoDescription()), run.range);
        if (a.foregroundColor && !a.foregroundColor->isPattern()) {
            const Color& c = *a.foregroundColor;
            add(pango_attr_foreground_new(c16(c.redComponent()), c16(c.greenComponent()), c16(c.blueComponent())), run.range);
            // Pango reads an alpha of 0 as none set, which would draw a fully transparent colour
            // opaque; 1 is the least it accepts as a value.
            if (c.alphaComponent() < 1) add(pango_attr_foreground_alpha_new(std::max<guint16>(1, c16(c.alphaComponent()))), run.range);
        }
        if (a.backgroundColor && !a.backgroundColor->isPattern()) {
            const Color& c = *a.backgroundColor;
            add(pango_attr_background_new(c16(c.redComponent()), c16(c.greenComponent()), c16(c.blueComponent())), run.range);
        }
        if (a.kern) add(pango_attr_letter_spacing_new(int(*a.kern * PANGO_SCALE)), run.range);
        if (a.baselineOffset) add(pango_attr_rise_new(int(*a.baselineOffset * PANGO_SCALE)), run.range);
        // A style may be present and zero, which means no line is drawn.
        if (a.underlineStyle && *a.underlineStyle) add(pango_attr_underline_new(*a.underlineStyle == 9 ? PANGO_UNDERLINE_DOUBLE : PANGO_UNDERLINE_SINGLE), run.range);
        if (a.strikethroughStyle && *a.strikethroughStyle) add(pango_attr_strikethrough_new(TRUE), run.range);
    }
    pango_layout_set_attributes(layout, list);
    // The layout keeps its own reference to the list.
    pango_attr_list_unref(list);
    return layout;
}

void drawLayout(GraphicsContext& ctx, PangoLayout* layout, Point topLeft, double width) {
    // Unwrapped (clipped) text has no layout width for pango to align it in: a centred or
    // right-aligned line is moved within the given width here.
    double dx = 0;
    if (width > 0 && pango_layout_get_width(layout) < 0 && pango_layout_get_alignment(layout) != PANGO_ALIGN_LEFT) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        // With a width of 200 and a line of 120 the room is 80: a centred line moves by 40, a
        // right-aligned one by 80. Text wider than the width gives negative room and moves to the
        // left.
        const double room = width - logical.width / double(PANGO_SCALE);
        dx = pango_layout_get_alignment(layout) == PANGO_ALIGN_CENTER ? room / 2 : room;
    }
    cairo_t* cr = ctx.cairo();
    bool flipped = ctx.isFlipped();
    ctx.drawWithEffects([&] {
        cairo_translate(cr, topLeft.x + dx, topLeft.y);
        // Pango lays lines out downwards; where the context's y grows upwards the axis is turned
        // over at the text's top left corner, or the glyphs would stand on their heads.
        if (!flipped) cairo_scale(cr, 1, -1);
        // The colour for text that has no foreground attribute of its own.
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_layout(cr, layout);
        // Drops the current point set for the text, so that a path begun afterwards does not start
        // from it.
        cairo_new_path(cr);
    });
}

}  // namespace textsupport

namespace textlayout {

Size size(const AttributedString& text, double width) {
    PangoLayout* layout = textsupport::makeLayout(text, width);
    PangoRectangle logical;
    // The logical extents count full line heights and spaces, not just the inked area, so lines of
    // text can be stacked by them.
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

double height(const AttributedString& text, double width) { return size(text, width).height; }

std::size_t lineCount(const AttributedString& text, double width) {
    // Pango gives even an empty text one line.
    if (text.length() == 0) return 0;
    // Widths that are infinite, not a number, zero or negative mean no wrapping. Large ones are
    // capped before they are scaled to pango's integer units.
    const double w = std::isfinite(width) && width > 0 ? std::min(width, kMaxLayoutWidth) : 0;
    PangoLayout* layout = textsupport::makeLayout(text, w);
    // Word wrapping whatever the text's own paragraph style says (no truncation, no clipping).
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    if (w > 0) {
        // Set again, because a clipping style has taken the width off the layout.
        pango_layout_set_width(layout, int(std::max(1.0, w) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(layout, -1);
    }
    int lines = pango_layout_get_line_count(layout);
    // pango opens an empty last line after a final line break; the platform's layout does not.
    if (lines > 1) {
        PangoLayoutLine* last = pango_layout_get_line_readonly(layout, lines - 1);
        // A text of one letter and a line break has two lines in pango and counts as one here;
        // with two breaks at its end it has three and counts as two. The line belongs to the
        // layout, so it is read before the layout is released.
        if (last && last->length == 0) --lines;
    }
    g_object_unref(layout);
    return lines > 0 ? static_cast<std::size_t>(lines) : 0;
}

// The point is the top left corner whichever way y grows; callers work it out from the context's
// orientation. The same width goes to both steps, since drawLayout needs it to align unwrapped
// lines.
void draw(GraphicsContext& ctx, const AttributedString& text, Point topLeft, double width) {
    PangoLayout* layout = textsupport::makeLayout(text, width);
    textsupport::drawLayout(ctx, layout, topLeft, width);
    g_object_unref(layout);
}

}  // namespace textlayout

}  // namespace plat
