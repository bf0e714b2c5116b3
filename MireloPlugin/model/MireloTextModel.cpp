/*
 * Turns a design's text object into a model with character and paragraph runs, and that model into
 * an attributed string. decode counts the text's characters once and hands the count to the two
 * run decoders, which get their ranges from rangeOf and give back null for a run they cannot use.
 * Ranges are stored as decoded; clampedRange brings them inside the text at the time of use. The
 * model owns its runs, and each run points back weakly. The constructors register the key-value
 * names, and the font functions serve generateAttributedString, which tries installed fonts, then
 * the brand book's file, then the system font.
 */
#include "model/MireloTextModel.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <utility>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "model/LayerSlab.h"
#include "model/ModelRuntime.h"
#include "model/TextRenderings.h"
#include "model/ValueReadings.h"

namespace mirelo {

namespace r = readings;

// Clamps both ends separately, so the result fits the text whatever the input. With count 5,
// location 2 and length 10 give {2, 3}; location 8 and length -3 give {5, 0}, because the end may
// not fall before the start.
plat::Range clampedRange(const TextRange& range, std::size_t count) {
    const __int128 n = static_cast<__int128>(count);
    const __int128 start = std::clamp<__int128>(range.location, 0, n);
    // The sum is taken in 128 bits: location and length are arbitrary 64-bit values whose sum
    // could overflow.
    const __int128 end = std::clamp<__int128>(static_cast<__int128>(range.location) + range.length, start, n);
    return plat::Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

namespace {

// The readings below read either source of a design's objects alike (ValueReadings.h).

// A run's range from its "from" and "to" over a text of `count` characters; nothing when the
// run cannot cover anything.
template <class Object>
std::optional<TextRange> rangeOf(Object json, std::int64_t count) {
    // A missing "from" means the start of the text and a missing "to" its end, so a run with
    // neither covers the whole text.
    const std::int64_t from = r::integer(r::member(json, "from")).value_or(0);
    const std::int64_t to = r::integer(r::member(json, "to")).value_or(count);
    if (from == INT64_MAX || from >= to || count == 0) return std::nullopt;
    const std::int64_t location = std::max<std::int64_t>(from, 0);
    // The length is cut to what the text has left: from 2 to 8 over 5 characters gives min(3, 6) =
    // 3. A start past the end is kept with a negative length: from 8 to 10 over 5 gives min(-3, 2)
    // = -3, which clampedRange later makes empty. The 128-bit difference cannot overflow, and
    // since the minimum is at most count - location, the cast back to 64 bits loses nothing.
    const __int128 length =
        std::min(static_cast<__int128>(count) - location, static_cast<__int128>(to) - static_cast<__int128>(from));
    return TextRange{location, static_cast<std::int64_t>(length)};
}

// Sizes, indents and spacings arrive wrapped in an object, with the number under "innerValue".
template <class Value>
std::optional<double> innerValue(Value value) { return r::number(r::member(value, "innerValue")); }

// Builds one character run, or null when the style object is missing or the range is unusable; the
// list loop in decode skips a null. The count is passed in, so that the text is not measured again
// for each run.
template <class Object>
std::shared_ptr<TextStyleModel> decodeTextRun(const SharedText& textKey, std::int64_t count, Object json,
                                              const std::shared_ptr<MireloTextModel>& parent) {
    const auto style = r::object(r::member(json, "textStyle"));
    if (!style) return nullptr;
    auto range = rangeOf(json, count);
    if (!range) return nullptr;
    auto run = LayerSlab::makeShared<TextStyleModel>(textKey, *range, parent);
    // The keys and the names bound below match by position, so a key added or moved here must be
    // added or moved there too.
    static constexpr std::string_view kKeys[] = {"fontName",   "fontFamily", "fontStyleName", "letterSpacing",
                                                 "fontPostScriptName", "lineSpacing", "fontWeight", "color", "size"};
    const auto [fontName, fontFamily, fontStyleName, letterSpacing, postScriptName, lineSpacing, fontWeight, color,
                size] = r::membersOf(style, kKeys);
    run->fontName = r::text(fontName);
    run->fontFamily = r::text(fontFamily);
    run->fontStyleName = r::text(fontStyleName);
    run->letterSpacing = r::number(letterSpacing);
    run->postScriptName = r::text(postScriptName);
    // Without a PostScript name of its own the run takes fontName, since generateAttributedString
    // looks fonts up by postScriptName alone.
    if (!run->postScriptName) run->postScriptName = run->fontName;
    run->lineSpacing = r::number(lineSpacing);
    // Line spacing comes in two forms: a plain number, tried first, or an object with the number
    // under "innerValue".
    if (!run->lineSpacing) run->lineSpacing = innerValue(lineSpacing);
    run->fontWeight = r::text(fontWeight);
    if (const auto object = r::object(color)) run->color = RGBAColorModel::decode(object);
    run->sizeInDp = innerValue(size);
    return run;
}

// Works like decodeTextRun, but its style has two levels: the alignment sits in the outer
// "paragraphStyle" object, the indents and spacings in a second "paragraphStyle" inside it.
template <class Object>
std::shared_ptr<ParagraphStyleModel> decodeParagraphRun(const SharedText& textKey, std::int64_t count, Object json,
                                                        const std::shared_ptr<MireloTextModel>& parent) {
    const auto style = r::object(r::member(json, "paragraphStyle"));
    if (!style) return nullptr;
    auto range = rangeOf(json, count);
    if (!range) return nullptr;
    auto run = LayerSlab::makeShared<ParagraphStyleModel>(textKey, *range, parent);
    if (auto name = r::text(r::member(style, "align"))) {
        // An unknown alignment name leaves the field's default, justify.
        if (auto align = paragraphStyleAlignFromName(*name)) run->alignment = *align;
    }
    using P = ParagraphStyleModel;
    static constexpr std::string_view kKeys[] = {"firstLineIndent",        "startIndent",        "endIndent",
                                                 "spaceBefore",            "spaceAfter",         "impliedFirstLineIndent",
                                                 "impliedStartIndent",     "impliedEndIndent",   "impliedSpaceBefore",
                                                 "impliedSpaceAfter"};
    // Entry i receives the value of kKeys[i], so both tables must keep the same order and the same
    // length; the loop below indexes this one by the number of values.
    static constexpr std::optional<double> P::*kFields[] = {
        &P::firstLineIndent,    &P::startIndent,      &P::endIndent,          &P::spaceBefore,
        &P::spaceAfter,         &P::impliedFirstLineIndent, &P::impliedStartIndent, &P::impliedEndIndent,
        &P::impliedSpaceBefore, &P::impliedSpaceAfter};
    const auto values = r::membersOf(r::member(style, "paragraphStyle"), kKeys);
    for (std::size_t i = 0; i < values.size(); ++i) (*run).*kFields[i] = innerValue(values[i]);
    return run;
}

// Counts user-perceived characters, the unit of the decoded "from" and "to".
std::int64_t characterCountOf(const std::string& text) {
    return static_cast<std::int64_t>(plat::text::characterCount(text));
}

plat::Value boxedRange(const TextRange& range) { return plat::Value(boxed(range)); }

// Registers "range" by hand, because the kv conversions have no overload for TextRange. It travels
// boxed, and a value that holds no boxed TextRange leaves the stored range unchanged.
template <class C>
void rangeProperty(const std::string& cls) {
    plat::runtime::addProperty(
        cls, "range", [](const plat::Object& o) { return boxedRange(static_cast<const C&>(o).range); },
        [](plat::Object& o, const plat::Value& v) {
            if (auto range = unboxed<TextRange>(v)) static_cast<C&>(o).range = *range;
        });
}

// Runs its body once per process: the static's initializer is thread-safe, and later calls just
// pass it. Every constructor here calls it, so the names are in place before an instance can be
// asked for them.
void registerMireloTextModelNames() {
    static const bool registered = [] {
        {
            using M = MireloTextModel;
            const std::string n = M::kClassName;
            kv::field(n, "textKey", &M::textKey);
            kv::field(n, "textStyleName", &M::textStyleName);
            // The run lists and the two computed values are readers without a setter, so key-value
            // access cannot replace them.
            kv::reader<M>(n, "textStyleItems", [](const M& m) { return m.textStyleItems; });
            kv::reader<M>(n, "paragraphStyleItems", [](const M& m) { return m.paragraphStyleItems; });
            kv::reader<M>(n, "textAttributedString", [](const M& m) { return boxed(m.textAttributedString()); });
            kv::reader<M>(n, "shouldUseAttributedText", [](const M& m) { return m.shouldUseAttributedText(); });
        }
        {
            using T = TextStyleModel;
            const std::string n = T::kClassName;
            kv::field(n, "parent", &T::parent);
            kv::field(n, "textKey", &T::textKey);
            rangeProperty<T>(n);
            kv::field(n, "color", &T::color);
            // The true marks the field read-only by name; size, letter spacing and line spacing
            // have it, the other fields of the run can be set.
            kv::field(n, "sizeInDp", &T::sizeInDp, true);
            kv::field(n, "fontName", &T::fontName);
            kv::field(n, "fontFamily", &T::fontFamily);
            kv::field(n, "fontStyleName", &T::fontStyleName);
            kv::field(n, "fontWeight", &T::fontWeight);
            kv::field(n, "postScriptName", &T::postScriptName);
            kv::field(n, "letterSpacing", &T::letterSpacing, true);
            kv::field(n, "lineSpacing", &T::lineSpacing, true);
        }
        {
            using P = ParagraphStyleModel;
            const std::string n = P::kClassName;
            kv::field(n, "parent", &P::parent);
            kv::field(n, "textKey", &P::textKey);
            rangeProperty<P>(n);
        }
        detail::registerTextRenderingNames();
        return true;
    }();
    (void)registered;
}

}  // namespace

// ---- Runs ----

TextStyleModel::TextStyleModel(SharedText textKey, TextRange range, const std::shared_ptr<MireloTextModel>& parent)
    : parent(parent), textKey(std::move(textKey)), range(range) {
    // The parent is held weakly because the model owns its runs through shared pointers; a strong
    // pointer back would keep both alive for good.
    registerMireloTextModelNames();
}

std::shared_ptr<TextStyleModel> TextStyleModel::fromJSON(const SharedText& textKey, const boost::json::object& json,
                                                         const std::shared_ptr<MireloTextModel>& parent) {
    // Measures the text on every call. For a whole list of runs, decode is cheaper, as it measures
    // once.
    return decodeTextRun(textKey, characterCountOf(textKey), &json, parent);
}

ParagraphStyleModel::ParagraphStyleModel(SharedText textKey, TextRange range,
                                         const std::shared_ptr<MireloTextModel>& parent)
    : parent(parent), textKey(std::move(textKey)), range(range) {
    registerMireloTextModelNames();
}

ParagraphStyleModel::ParagraphStyleModel(const ParagraphStyleModel& other)
    : plat::Object(), parent(other.parent), textKey(other.textKey), range(other.range), alignment(other.alignment) {
    // Registration is repeated here because a copy does not pass through the other constructor.
    registerMireloTextModelNames();
}

std::shared_ptr<ParagraphStyleModel> ParagraphStyleModel::fromJSON(const SharedText& textKey,
                                                                   const boost::json::object& json,
                                                                   const std::shared_ptr<MireloTextModel>& parent) {
    return decodeParagraphRun(textKey, characterCountOf(textKey), &json, parent);
}

// ---- The model ----

MireloTextModel::MireloTextModel(SharedText textKey) : textKey(std::move(textKey)) { registerMireloTextModelNames(); }

// Null for a missing or empty "textKey"; otherwise a model whose two run lists are both set, even
// if empty. The lists stay absent just in a model made straight from the constructor, and
// generateAttributedString and shouldUseAttributedText test for that.
template <class Source>
std::shared_ptr<MireloTextModel> MireloTextModel::decode(Source json) {
    auto textKey = r::text(r::member(json, "textKey"));
    if (!textKey || textKey->empty()) return nullptr;
    auto model = LayerSlab::makeShared<MireloTextModel>(std::move(*textKey));
    model->textStyleName = r::text(r::member(json, "textStyleName"));
    // Counted from the model's own text, as the local textKey has been moved from by now.
    const std::int64_t count = characterCountOf(model->textKey);

    std::vector<std::shared_ptr<TextStyleModel>> textRuns;
    if (const auto list = r::list(r::member(json, "textStyleRange"))) {
        // The element count is an upper bound, as elements that are no objects and runs that
        // decode to null are left out.
        textRuns.reserve(r::elementCount(list));
        for (auto element : r::elements(list)) {
            const auto object = r::object(element);
            if (!object) continue;
            if (auto run = decodeTextRun(model->textKey, count, object, model)) textRuns.push_back(std::move(run));
        }
    }
    std::vector<std::shared_ptr<ParagraphStyleModel>> paragraphRuns;
    if (const auto list = r::list(r::member(json, "paragraphStyleRange"))) {
        paragraphRuns.reserve(r::elementCount(list));
        for (auto element : r::elements(list)) {
            const auto object = r::object(element);
            if (!object) continue;
            if (auto run = decodeParagraphRun(model->textKey, count, object, model)) {
                paragraphRuns.push_back(std::move(run));
            }
        }
    }
    model->textStyleItems = std::move(textRuns);
    model->paragraphStyleItems = std::move(paragraphRuns);
    return model;
}

// The template's body is in this file, so other files can link against just these two
// instantiations; a further source type needs its own line here.
template std::shared_ptr<MireloTextModel> MireloTextModel::decode(const boost::json::object*);
template std::shared_ptr<MireloTextModel> MireloTextModel::decode(const IndexedValue*);
std::shared_ptr<MireloTextModel> MireloTextModel::fromJSON(const boost::json::object& json) { return decode(&json); }

plat::AttributedString MireloTextModel::textAttributedString() const {
    plat::TextAttributes attributes;
    attributes.font = plat::Font::systemFont(11);
    return plat::AttributedString(textKey.str(), attributes);
}

// For a single run the test is whether a spacing is present, not its value: a letter spacing of 0
// still gives true.
bool MireloTextModel::shouldUseAttributedText() const {
    if (!textStyleItems) return false;
    if (textStyleItems->size() > 1) return true;
    return textStyleItems->size() == 1 && (textStyleItems->front()->letterSpacing || textStyleItems->front()->lineSpacing);
}

// Starts from the plain text and adds one set of attributes per character run, leaving out what
// the run does not specify. Without a run list the plain text is returned as it is.
plat::AttributedString MireloTextModel::generateAttributedString(const MireloProjectBrandbook* brandbook) const {
    plat::AttributedString result(textKey.str());
    if (!textStyleItems) return result;
    const std::size_t length = result.length();
    // A text holds few fonts over many ranges: each name and size is looked up once (asking the
    // system's font list costs about a millisecond).
    std::map<std::pair<std::string, double>, std::optional<plat::Font>> fonts;
    // Looks a font up on the first request for a name and size and keeps the answer. A name that
    // is not installed is tried in the brand book, and the system font of the same size takes over
    // if that yields nothing.
    const auto fontOf = [&](const std::string& name, double size) {
        auto [found, added] = fonts.try_emplace({name, size});
        if (added) {
            if (isFontNameInstalledInSystem(name)) {
                found->second = plat::Font::named(name, size);
            } else {
                found->second = loadFontWithName(name, size, brandbook);
                if (!found->second) found->second = plat::Font::systemFont(size);
            }
        }
        return found->second;
    };
    for (std::size_t i = 0; i < textStyleItems->size(); ++i) {
        const auto& run = (*textStyleItems)[i];
        // Character positions used as UTF-16 positions, as the platform does.
        const plat::Range range = clampedRange(run->range, length);
        if (range.length == 0) continue;
        plat::TextAttributes attributes;
        // Paragraph runs are paired with character runs by index, not by range: the i-th alignment
        // is applied over the i-th character run. A character run without a counterpart gets no
        // paragraph style, and so no line height either.
        if (paragraphStyleItems && i < paragraphStyleItems->size()) {
            plat::ParagraphStyle paragraph;
            // The cast carries the bare number across, so both enums must give each alignment the
            // same value.
            paragraph.alignment = static_cast<plat::TextAlignment>((*paragraphStyleItems)[i]->alignment);
            if (run->lineSpacing && *run->lineSpacing > 0) {
                // Equal minimum and maximum fix the line height at exactly the line spacing,
                // whatever the font's own height.
                paragraph.minimumLineHeight = *run->lineSpacing;
                paragraph.maximumLineHeight = *run->lineSpacing;
            }
            attributes.paragraphStyle = paragraph;
        }
        if (run->color) attributes.foregroundColor = run->color->calibratedColor();
        if (run->postScriptName && run->sizeInDp) attributes.font = fontOf(*run->postScriptName, *run->sizeInDp);
        // Letter spacing is a percentage of the font size, so it needs the size to become a
        // length: size 20 with spacing 5 gives a kern of 1.
        if (run->letterSpacing && run->sizeInDp) attributes.kern = *run->sizeInDp * *run->letterSpacing / 100;
        result.addAttributes(attributes, range);
    }
    return result;
}

// ---- Fonts ----

namespace {

// Asks fontconfig's current configuration for fonts whose one given property, such as the
// PostScript name, matches. The file is the sole property requested, since just the number of hits
// matters.
bool anyFontWith(const char* object, const std::string& name) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    const bool found = fonts && fonts->nfont > 0;
    // The pattern, the object set and the returned font set all belong to this function, and each
    // is released once on the way out, even when a later step yielded null.
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

// An empty name is answered without a query; the full name is tried only after the PostScript name
// finds nothing.
bool isFontNameInstalledInSystem(const std::string& name) {
    if (name.empty()) return false;
    return anyFontWith(FC_POSTSCRIPT_NAME, name) || anyFontWith(FC_FULLNAME, name);
}

// Each check ends the search with nothing, and the caller then picks the fallback. The id is
// checked before it becomes part of the path.
std::optional<plat::Font> loadFontWithName(const std::string& name, double size,
                                           const MireloProjectBrandbook* brandbook) {
    if (!brandbook || !brandbook->id || !plat::fs::isSafePathComponent(*brandbook->id)) return std::nullopt;
    // Null entries are skipped and the first match decides: if it has no file name, later entries
    // of the same name are not tried.
    auto font = std::find_if(brandbook->fonts.begin(), brandbook->fonts.end(),
                             [&](const auto& f) { return f && f->postScriptName == name; });
    if (font == brandbook->fonts.end() || !(*font)->fileName) return std::nullopt;
    const std::string& fileName = *(*font)->fileName;
    // Both come from the service: each must stay one component inside the brand-font folder.
    if (!plat::fs::isSafePathComponent(fileName)) return std::nullopt;
    const std::string path = plat::fs::homeFolder() + "/.orvelt/brandbooks/" + *brandbook->id + "/" + fileName;
    bool isDirectory = false;
    // A directory with the font's name exists too, so it is ruled out separately.
    if (!plat::fs::exists(path, &isDirectory) || isDirectory) return std::nullopt;
    return plat::Font::fromFile(path, size);
}

}  // namespace mirelo
