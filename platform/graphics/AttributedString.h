#pragma once
// Text with attributes over UTF-16 ranges (the platform's string positions), measured and drawn
// by pango.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/Geometry.h"

namespace plat {

class GraphicsContext;

struct Range {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    friend bool operator==(const Range&, const Range&) = default;
};

// NSTextAlignment values of the platform.
enum class TextAlignment { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode { WordWrapping = 0, CharWrapping = 1, Clipping = 2, TruncatingHead = 3,
                           TruncatingTail = 4, TruncatingMiddle = 5 };

// NSWritingDirection values of the platform.
enum class WritingDirection { Natural = -1, LeftToRight = 0, RightToLeft = 1 };

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrapping;
    double lineSpacing = 0;
    double paragraphSpacing = 0;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double lineHeightMultiple = 0;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double tailIndent = 0;
    WritingDirection baseWritingDirection = WritingDirection::Natural;
    // Single precision, as the platform keeps it.
    float tighteningFactorForTruncation = 0.05f;
    bool allowsDefaultTighteningForTruncation = false;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// The attributes the Parts use, plus any other by name.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<double> kern;
    std::optional<double> baselineOffset;
    std::optional<int> underlineStyle;
    std::optional<int> strikethroughStyle;
    std::optional<std::string> link;
    Dictionary other;

    static TextAttributes withFont(const Font& f) { TextAttributes a; a.font = f; return a; }
    static TextAttributes withFont(const Font& f, const Color& c) { TextAttributes a; a.font = f; a.foregroundColor = c; return a; }
    static TextAttributes withColor(const Color& c) { TextAttributes a; a.foregroundColor = c; return a; }
    // Attributes set in `over` replace those here.
    void merge(const TextAttributes& over);
    bool empty() const;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

// String drawing options (NSStringDrawingOptions).
enum StringDrawingOptions : unsigned { UsesLineFragmentOrigin = 1, UsesFontLeading = 2 };

class AttributedString {
    // Where a run is kept: its block and its index in it (the end: one block past the last).
    struct Place {
        std::size_t block = 0;
        std::size_t index = 0;
        friend bool operator==(const Place&, const Place&) = default;
    };

public:
    AttributedString() = default;
    explicit AttributedString(std::string_view text, TextAttributes attributes = {});

    const std::string& string() const { return text_; }
    const std::u16string& utf16() const { return utf16_; }
    std::size_t length() const { return utf16_.size(); }

    // Attributes at a UTF-16 index and the range of the run that holds them.
    TextAttributes attributesAt(std::size_t index, Range* effectiveRange = nullptr) const;
    // Each costs the logarithm of the text's runs and the runs of the range: highlighting a text
    // range by range costs no more than the ranges' number times that logarithm.
    void setAttributes(const TextAttributes& attributes, Range range);
    void addAttributes(const TextAttributes& attributes, Range range);
    void append(const AttributedString& other);
    void replaceCharacters(Range range, std::string_view text);
    AttributedString substring(Range range) const;
    // Runs of equal attributes, in order, covering the whole text.
    struct Run {
        Range range;
        TextAttributes attributes;
    };
    // A run as the text keeps it: a range and the text's own attribute set, which every run of
    // equal attributes shares (a set is some 440 bytes; a run of a highlighted text is often a
    // few characters). Valid until the text changes, as a reference into it would be.
    struct RunRef {
        Range range;
        const TextAttributes& attributes;
        operator Run() const { return {range, attributes}; }
        friend bool operator==(const RunRef& a, const Run& b) { return a.range == b.range && a.attributes == b.attributes; }
    };
    // The runs read in place, each made as it is read.
    class RunList {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = RunRef;
            using reference = RunRef;
            using pointer = void;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            RunRef operator*() const { return text_->runAt(at_); }
            iterator& operator++() { at_ = text_->after(at_); return *this; }
            iterator operator++(int) { iterator before = *this; at_ = text_->after(at_); return before; }
            friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

        private:
            friend class RunList;
            iterator(const AttributedString* text, Place at) : text_(text), at_(at) {}
            const AttributedString* text_ = nullptr;
            Place at_;
        };
        using const_iterator = iterator;
        using value_type = RunRef;
        using size_type = std::size_t;

        std::size_t size() const { return text_->runCount_; }
        bool empty() const { return text_->runCount_ == 0; }
        // Counts through the blocks of runs: many runs are read in order through the iterators.
        RunRef operator[](std::size_t i) const { return text_->runAt(text_->placeOf(i)); }
        RunRef front() const { return text_->runAt({0, 0}); }
        RunRef back() const { return text_->runAt({text_->blocks_.size() - 1, text_->blocks_.back().size() - 1}); }
        iterator begin() const { return {text_, {0, 0}}; }
        iterator end() const { return {text_, text_->endPlace()}; }
        friend bool operator==(const RunList& a, const std::vector<Run>& b) {
            if (a.size() != b.size()) return false;
            auto run = b.begin();
            for (const RunRef ours : a)
                if (!(ours == *run++)) return false;
            return true;
        }

    private:
        friend class AttributedString;
        explicit RunList(const AttributedString* text) : text_(text) {}
        const AttributedString* text_;
    };
    RunList runs() const { return RunList(this); }
    // Replaces every attribute in one pass (for texts of many runs made at once): `runs` in
    // order, each starting where the one before ended, together covering the text. Anything else
    // changes nothing and returns false.
    bool setRuns(std::vector<Run> runs);
    // The same with each run naming its attributes by index into `sets`, so that a text of many
    // runs and few kinds of them holds each kind once. An index outside `sets` is refused too.
    struct IndexedRun {
        Range range;
        std::uint32_t set = 0;
    };
    bool setRuns(std::vector<TextAttributes> sets, std::vector<IndexedRun> runs);

    // Unwrapped size of the text.
    Size size() const;
    // Size when wrapped at `size.width` (0 or less: unwrapped), origin (0, 0).
    Rect boundingRect(Size size, unsigned options = UsesLineFragmentOrigin) const;
    // From the point: the bottom left of the text in an unflipped context, the top left in a
    // flipped one.
    void drawAtPoint(GraphicsContext& ctx, Point p) const;
    // Wrapped at the rect's width from its top, clipped to it.
    void drawInRect(GraphicsContext& ctx, const Rect& r) const;

    friend bool operator==(const AttributedString& a, const AttributedString& b);
    friend bool operator==(const Run& a, const Run& b) { return a.range == b.range && a.attributes == b.attributes; }

private:
    // The runs in order, in blocks of at most kBlockRuns (and none empty): an edit inside a long
    // text moves the runs of one block, not all that follow. Runs set at once are kept as they
    // come, in one block, which an edit inside cuts first.
    static constexpr std::size_t kBlockRuns = 256;
    IndexedRun& run(Place at) { return blocks_[at.block][at.index]; }
    const IndexedRun& run(Place at) const { return blocks_[at.block][at.index]; }
    RunRef runAt(Place at) const { return {run(at).range, sets_[run(at).set]}; }
    Place endPlace() const { return {blocks_.size(), 0}; }
    Place after(Place at) const;
    Place before(Place at) const;
    Place placeOf(std::size_t runIndex) const;
    // The place of the run that holds the index, or the end.
    Place placeHolding(std::size_t index) const;
    // Cuts a block longer than kBlockRuns into blocks of half that.
    void cutBlock(std::size_t block);
    // Makes a run start at `at` and gives its place (its block cut first when it is too long);
    // the end for a position past the text.
    Place splitAt(std::size_t at);
    // Removes the runs from `first` up to `last`, which are in order.
    void erase(Place first, Place last);
    // Joins neighbours of equal attributes from the run before `first` (when there is one) to the
    // run that starts at `to`.
    void joinRuns(Place first, std::size_t to);
    // Replaces every run by `runs`, which cover the text in order.
    void assignRuns(std::vector<IndexedRun> runs);
    // Adds a run at the end of the text.
    void pushRun(const IndexedRun& run);
    std::uint32_t intern(TextAttributes attributes);
    bool sameSet(std::uint32_t a, std::uint32_t b) const {
        return a == b || (hashes_[a] == hashes_[b] && sets_[a] == sets_[b]);
    }
    // Drops the sets no run names once they outnumber the runs twice (or `always`), so that
    // edits cost constant time for them on average.
    void dropUnusedSets(bool always = false);
    std::string text_;
    std::u16string utf16_;
    // Every run names its set in sets_, which may also hold sets no run names any more. Beside
    // each set, a hash of some of its attributes: sets of different hashes differ, and are told
    // apart without comparing all their attributes.
    std::vector<std::vector<IndexedRun>> blocks_;
    std::size_t runCount_ = 0;
    std::vector<TextAttributes> sets_;
    std::vector<std::size_t> hashes_;
};

// The text layout engine's measurement and drawing, for views that lay out text themselves.
namespace textlayout {
// Height of the text wrapped at `width` (0 or less: unwrapped); an empty text has the height of
// one line of its first font (or the system font).
double height(const AttributedString& text, double width);
Size size(const AttributedString& text, double width);
// Lines the text takes wrapped at `width` with word wrapping (a word wider than the width is
// broken), no line limit and no padding: the line fragments that hold characters, so a final line
// break opens no line of its own and an empty text has none. A width of 0 or less, or one that is
// not finite, lays the text out unwrapped; widths beyond kMaxLayoutWidth count as that.
std::size_t lineCount(const AttributedString& text, double width);
inline constexpr double kMaxLayoutWidth = 1e6;
// Draws with the text's top left at `topLeft` in the context's current space, upright.
void draw(GraphicsContext& ctx, const AttributedString& text, Point topLeft, double width);
}  // namespace textlayout

}  // namespace plat
