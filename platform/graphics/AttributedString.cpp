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
    if (utf16_.empty()) return;
    sets_.push_back(std::move(attributes));
    runs_.push_back({{0, utf16_.size()}, 0});
}

const AttributedString::IndexedRun* AttributedString::runHolding(std::size_t index) const {
    // Runs are in order: the last one starting at or before the index is the only one that may hold it.
    auto after = std::upper_bound(runs_.begin(), runs_.end(), index,
                                  [](std::size_t at, const IndexedRun& r) { return at < r.range.location; });
    if (after == runs_.begin() || index >= std::prev(after)->range.end()) return nullptr;
    return &*std::prev(after);
}

TextAttributes AttributedString::attributesAt(std::size_t index, Range* effective) const {
    if (const IndexedRun* run = runHolding(index)) {
        if (effective) *effective = run->range;
        return sets_[run->set];
    }
    if (effective) *effective = {index, 0};
    return {};
}

std::uint32_t AttributedString::intern(TextAttributes attributes) {
    // Compared with the latest sets only, so that a text of many different sets costs linear
    // time: past them an equal set may be held twice, which merging and equality still see as
    // equal (they compare sets, not indices).
    constexpr std::size_t kSearched = 64;
    for (std::size_t i = sets_.size(), seen = 0; i-- > 0 && seen < kSearched; ++seen)
        if (sets_[i] == attributes) return std::uint32_t(i);
    sets_.push_back(std::move(attributes));
    return std::uint32_t(sets_.size() - 1);
}

void AttributedString::normalise() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const IndexedRun r = runs_[i];
        if (r.range.length == 0) continue;
        if (kept > 0 && sameSet(runs_[kept - 1].set, r.set) && runs_[kept - 1].range.end() == r.range.location)
            runs_[kept - 1].range.length += r.range.length;
        else
            runs_[kept++] = r;
    }
    runs_.resize(kept);
    // Only the sets some run names stay, in the order runs first name them.
    constexpr auto kUnused = std::uint32_t(-1);
    std::vector<std::uint32_t> moved(sets_.size(), kUnused);
    std::vector<TextAttributes> sets;
    for (auto& r : runs_) {
        if (moved[r.set] == kUnused) {
            moved[r.set] = std::uint32_t(sets.size());
            sets.push_back(std::move(sets_[r.set]));
        }
        r.set = moved[r.set];
    }
    sets_ = std::move(sets);
}

namespace {
// Splits runs so that a run boundary falls at `at`.
void splitAt(std::vector<AttributedString::IndexedRun>& runs, std::size_t at) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto r = runs[i];
        if (at > r.range.location && at < r.range.end()) {
            runs[i].range.length = at - r.range.location;
            runs.insert(runs.begin() + long(i) + 1, {{at, r.range.end() - at}, r.set});
            return;
        }
    }
}
}  // namespace

void AttributedString::setAttributes(const TextAttributes& a, Range range) {
    if (range.location >= length()) return;
    range.length = std::min(range.length, length() - range.location);
    splitAt(runs_, range.location);
    splitAt(runs_, range.end());
    const std::uint32_t set = intern(a);
    for (auto& r : runs_)
        if (r.range.location >= range.location && r.range.end() <= range.end()) r.set = set;
    normalise();
}

void AttributedString::addAttributes(const TextAttributes& a, Range range) {
    if (range.location >= length()) return;
    range.length = std::min(range.length, length() - range.location);
    splitAt(runs_, range.location);
    splitAt(runs_, range.end());
    for (auto& r : runs_) {
        if (r.range.location >= range.location && r.range.end() <= range.end()) {
            TextAttributes merged = sets_[r.set];
            merged.merge(a);
            r.set = intern(std::move(merged));
        }
    }
    normalise();
}

bool AttributedString::setRuns(std::vector<Run> runs) {
    std::size_t next = 0;
    for (auto& r : runs) {
        if (r.range.location != next || r.range.length > length() - next) return false;
        next = r.range.end();
    }
    if (next != length()) return false;
    sets_.clear();
    runs_.clear();
    runs_.reserve(runs.size());
    for (auto& r : runs) {
        if (r.range.length == 0) continue;
        if (!runs_.empty() && sets_[runs_.back().set] == r.attributes)
            runs_.back().range.length += r.range.length;
        else
            runs_.push_back({r.range, intern(std::move(r.attributes))});
    }
    return true;
}

bool AttributedString::setRuns(std::vector<TextAttributes> sets, std::vector<IndexedRun> runs) {
    std::size_t next = 0;
    for (const auto& r : runs) {
        if (r.range.location != next || r.range.length > length() - next || r.set >= sets.size()) return false;
        next = r.range.end();
    }
    if (next != length()) return false;
    // Equal sets given twice become one, so their runs merge where they meet.
    sets_.clear();
    std::vector<std::uint32_t> interned;
    interned.reserve(sets.size());
    for (auto& set : sets) interned.push_back(intern(std::move(set)));
    for (auto& r : runs) r.set = interned[r.set];
    runs_ = std::move(runs);
    normalise();
    return true;
}

void AttributedString::append(const AttributedString& o) {
    std::size_t base = length();
    utf16_ += o.utf16_;
    text_ += o.text_;
    std::vector<std::uint32_t> interned;
    interned.reserve(o.sets_.size());
    for (const auto& set : o.sets_) interned.push_back(intern(set));
    for (auto r : o.runs_) {
        r.range.location += base;
        r.set = interned[r.set];
        runs_.push_back(r);
    }
    normalise();
}

void AttributedString::replaceCharacters(Range range, std::string_view text) {
    range.location = std::min(range.location, length());
    range.length = std::min(range.length, length() - range.location);
    // The new characters take the attributes of the first replaced one (or the one before).
    std::u16string ins = text::toUTF16(text);
    std::optional<std::uint32_t> set;
    if (length() > 0)
        if (const IndexedRun* run = runHolding(range.location < length() ? range.location : range.location - 1))
            set = run->set;
    if (!set && !ins.empty()) set = intern({});
    splitAt(runs_, range.location);
    splitAt(runs_, range.end());
    std::vector<IndexedRun> out;
    bool inserted = false;
    auto insert = [&] {
        if (!inserted && !ins.empty()) out.push_back({{range.location, ins.size()}, *set});
        inserted = true;
    };
    for (auto& r : runs_) {
        if (r.range.end() <= range.location) {
            out.push_back(r);
        } else if (r.range.location >= range.end()) {
            insert();
            IndexedRun m = r;
            m.range.location = m.range.location - range.length + ins.size();
            out.push_back(m);
        }
    }
    insert();
    utf16_.replace(range.location, range.length, ins);
    text_ = text::fromUTF16(utf16_);
    runs_ = std::move(out);
    normalise();
}

AttributedString AttributedString::substring(Range range) const {
    AttributedString out;
    if (range.location > length()) return out;
    range.length = std::min(range.length, length() - range.location);
    out.utf16_ = utf16_.substr(range.location, range.length);
    out.text_ = text::fromUTF16(out.utf16_);
    // Only the sets of the runs it keeps.
    std::vector<std::uint32_t> moved(sets_.size(), std::uint32_t(-1));
    for (auto& r : runs_) {
        std::size_t b = std::max(r.range.location, range.location), e = std::min(r.range.end(), range.end());
        if (b >= e) continue;
        if (moved[r.set] == std::uint32_t(-1)) {
            moved[r.set] = std::uint32_t(out.sets_.size());
            out.sets_.push_back(sets_[r.set]);
        }
        out.runs_.push_back({{b - range.location, e - b}, moved[r.set]});
    }
    return out;
}

bool operator==(const AttributedString& a, const AttributedString& b) {
    if (a.utf16_ != b.utf16_ || a.runs_.size() != b.runs_.size()) return false;
    for (std::size_t i = 0; i < a.runs_.size(); ++i)
        if (a.runs_[i].range != b.runs_[i].range || a.sets_[a.runs_[i].set] != b.sets_[b.runs_[i].set]) return false;
    return true;
}

Size AttributedString::size() const { return textlayout::size(*this, 0); }

Rect AttributedString::boundingRect(Size s, unsigned) const {
    Size m = textlayout::size(*this, s.width);
    return Rect(0, 0, m.width, m.height);
}

void AttributedString::drawAtPoint(GraphicsContext& ctx, Point p) const {
    ctx.record("drawText", {p.x, p.y}, text_);
    auto rec = ctx.recorder();
    ctx.setRecorder(nullptr);
    double h = textlayout::height(*this, 0);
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
    Rect s = r.standardized();
    textlayout::draw(ctx, *this, {s.minX(), ctx.isFlipped() ? s.minY() : s.maxY()}, s.width());
    ctx.restoreGState();
    ctx.setRecorder(rec);
}

// ---- pango -----------------------------------------------------------------------------------

cairo_font_options_t* sharedFontOptions() {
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
std::atomic<int> gFontGeneration{0};

struct ThreadState {
    PangoContext* ctx = nullptr;
    int generation = -1;
    ~ThreadState() {
        if (ctx) g_object_unref(ctx);
    }
};
thread_local ThreadState tls;

std::mutex gMetricsMutex;
}  // namespace

void fontsChanged() { gFontGeneration.fetch_add(1); }

PangoContext* context() {
    int gen = gFontGeneration.load();
    if (tls.ctx && tls.generation == gen) return tls.ctx;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (tls.ctx) {
        if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
        g_object_unref(tls.ctx);
    }
    tls.ctx = pango_font_map_create_context(map);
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
        std::lock_guard lock(gMetricsMutex);
        if (auto it = cache.find(key); it != cache.end()) {
            const Metrics& m = it->second;
            return {m.ascent * font.pointSize(), m.descent * font.pointSize(), m.height * font.pointSize()};
        }
    }
    Font big = font.withSize(100);
    PangoFontMetrics* pm = pango_context_get_metrics(context(), big.pangoDescription(), nullptr);
    Metrics unit{pango_font_metrics_get_ascent(pm) / double(PANGO_SCALE) / 100,
                 pango_font_metrics_get_descent(pm) / double(PANGO_SCALE) / 100,
                 pango_font_metrics_get_height(pm) / double(PANGO_SCALE) / 100};
    pango_font_metrics_unref(pm);
    if (unit.height <= 0) unit.height = unit.ascent + unit.descent;
    {
        std::lock_guard lock(gMetricsMutex);
        cache[key] = unit;
    }
    return {unit.ascent * font.pointSize(), unit.descent * font.pointSize(), unit.height * font.pointSize()};
}

namespace {
guint16 c16(double v) { return guint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

void applyParagraph(PangoLayout* layout, const ParagraphStyle& p, double width) {
    switch (p.alignment) {
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Justified: pango_layout_set_justify(layout, TRUE); break;
    default: break;
    }
    if (p.lineSpacing > 0) pango_layout_set_spacing(layout, int(p.lineSpacing * PANGO_SCALE));
    if (p.lineHeightMultiple > 0) pango_layout_set_line_spacing(layout, float(p.lineHeightMultiple));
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
    bool plain = runs.size() <= 1 && (runs.empty() || (!runs[0].attributes.foregroundColor && !runs[0].attributes.backgroundColor &&
                                                       !runs[0].attributes.kern && !runs[0].attributes.baselineOffset &&
                                                       !runs[0].attributes.underlineStyle && !runs[0].attributes.strikethroughStyle));
    if (plain) return layout;
    // UTF-16 positions to byte offsets.
    const std::u16string& u = text.utf16();
    std::vector<std::size_t> byteAt(u.size() + 1, s.size());
    std::size_t b = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        byteAt[i] = b;
        char16_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size()) {
            byteAt[++i] = b;
            b += 4;
        } else {
            b += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    PangoAttrList* list = pango_attr_list_new();
    auto add = [&](PangoAttribute* a, const Range& r) {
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
            if (c.alphaComponent() < 1) add(pango_attr_foreground_alpha_new(std::max<guint16>(1, c16(c.alphaComponent()))), run.range);
        }
        if (a.backgroundColor && !a.backgroundColor->isPattern()) {
            const Color& c = *a.backgroundColor;
            add(pango_attr_background_new(c16(c.redComponent()), c16(c.greenComponent()), c16(c.blueComponent())), run.range);
        }
        if (a.kern) add(pango_attr_letter_spacing_new(int(*a.kern * PANGO_SCALE)), run.range);
        if (a.baselineOffset) add(pango_attr_rise_new(int(*a.baselineOffset * PANGO_SCALE)), run.range);
        if (a.underlineStyle && *a.underlineStyle) add(pango_attr_underline_new(*a.underlineStyle == 9 ? PANGO_UNDERLINE_DOUBLE : PANGO_UNDERLINE_SINGLE), run.range);
        if (a.strikethroughStyle && *a.strikethroughStyle) add(pango_attr_strikethrough_new(TRUE), run.range);
    }
    pango_layout_set_attributes(layout, list);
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
        const double room = width - logical.width / double(PANGO_SCALE);
        dx = pango_layout_get_alignment(layout) == PANGO_ALIGN_CENTER ? room / 2 : room;
    }
    cairo_t* cr = ctx.cairo();
    bool flipped = ctx.isFlipped();
    ctx.drawWithEffects([&] {
        cairo_translate(cr, topLeft.x + dx, topLeft.y);
        if (!flipped) cairo_scale(cr, 1, -1);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_layout(cr, layout);
        cairo_new_path(cr);
    });
}

}  // namespace textsupport

namespace textlayout {

Size size(const AttributedString& text, double width) {
    PangoLayout* layout = textsupport::makeLayout(text, width);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

double height(const AttributedString& text, double width) { return size(text, width).height; }

std::size_t lineCount(const AttributedString& text, double width) {
    if (text.length() == 0) return 0;
    const double w = std::isfinite(width) && width > 0 ? std::min(width, kMaxLayoutWidth) : 0;
    PangoLayout* layout = textsupport::makeLayout(text, w);
    // Word wrapping whatever the text's own paragraph style says (no truncation, no clipping).
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    if (w > 0) {
        pango_layout_set_width(layout, int(std::max(1.0, w) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(layout, -1);
    }
    int lines = pango_layout_get_line_count(layout);
    // pango opens an empty last line after a final line break; the platform's layout does not.
    if (lines > 1) {
        PangoLayoutLine* last = pango_layout_get_line_readonly(layout, lines - 1);
        if (last && last->length == 0) --lines;
    }
    g_object_unref(layout);
    return lines > 0 ? static_cast<std::size_t>(lines) : 0;
}

void draw(GraphicsContext& ctx, const AttributedString& text, Point topLeft, double width) {
    PangoLayout* layout = textsupport::makeLayout(text, width);
    textsupport::drawLayout(ctx, layout, topLeft, width);
    g_object_unref(layout);
}

}  // namespace textlayout

}  // namespace plat
