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
public:
    AttributedString() = default;
    explicit AttributedString(std::string_view text, TextAttributes attributes = {});

    const std::string& string() const { return text_; }
    const std::u16string& utf16() const { return utf16_; }
    std::size_t length() const { return utf16_.size(); }

    // Attributes at a UTF-16 index and the range of the run that holds them.
    TextAttributes attributesAt(std::size_t index, Range* effectiveRange = nullptr) const;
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
            RunRef operator*() const { return text_->runAt(index_); }
            iterator& operator++() { ++index_; return *this; }
            iterator operator++(int) { iterator before = *this; ++index_; return before; }
            friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

        private:
            friend class RunList;
            iterator(const AttributedString* text, std::size_t index) : text_(text), index_(index) {}
            const AttributedString* text_ = nullptr;
            std::size_t index_ = 0;
        };
        using const_iterator = iterator;
        using value_type = RunRef;
        using size_type = std::size_t;

        std::size_t size() const { return text_->runs_.size(); }
        bool empty() const { return text_->runs_.empty(); }
        RunRef operator[](std::size_t i) const { return text_->runAt(i); }
        RunRef front() const { return text_->runAt(0); }
        RunRef back() const { return text_->runAt(size() - 1); }
        iterator begin() const { return {text_, 0}; }
        iterator end() const { return {text_, size()}; }
        friend bool operator==(const RunList& a, const std::vector<Run>& b) {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < b.size(); ++i)
                if (!(a[i] == b[i])) return false;
            return true;
        }

    private:
        friend class AttributedString;
        explicit RunList(const AttributedString* text) : text_(text) {}
        const AttributedString* text_;
    };
    RunList runs() const { return RunList(this); }
    // Replaces every attribute in one pass (for texts of many runs, where a call per range would
    // cost the square of their number): `runs` in order, each starting where the one before
    // ended, together covering the text. Anything else changes nothing and returns false.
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
    RunRef runAt(std::size_t i) const { return {runs_[i].range, sets_[runs_[i].set]}; }
    const IndexedRun* runHolding(std::size_t index) const;
    std::uint32_t intern(TextAttributes attributes);
    bool sameSet(std::uint32_t a, std::uint32_t b) const { return a == b || sets_[a] == sets_[b]; }
    void normalise();
    std::string text_;
    std::u16string utf16_;
    // Every run names its set in sets_; normalise() keeps only the sets some run names.
    std::vector<IndexedRun> runs_;
    std::vector<TextAttributes> sets_;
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
