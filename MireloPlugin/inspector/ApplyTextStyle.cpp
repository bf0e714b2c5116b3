/*
 * Turns the style of one text run into edit commands for an Interface Builder view, appended to
 * the active service's list rather than carried out here. applyTextStyle settles the font name
 * with textStyleFontName, measures the text with textStyleMeasuringFont to decide on wrapping, and
 * queues the font last. The two font helpers meet in the "SF-" prefix: the first writes it for
 * system font names, the second reads it to pick a bundled face over an installed one. Style name
 * patterns are cached per thread, loaded faces behind a mutex.
 */
#include "inspector/ApplyTextStyle.h"

#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include "common/ShellResources.h"
#include "foundation/Text.h"
#include "graphics/AttributedString.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/ColourCommands.h"
#include "ibautomation/commands/FontCommands.h"
#include "ibautomation/commands/FontDescriptions.h"
#include "ibautomation/commands/TextCommands.h"
#include "ibautomation/commands/TextLayoutCommands.h"
#include "model/ApplicableValues.h"
#include "utilities/MireloRegex.h"

namespace mirelo {

namespace {

using TextStylePattern = std::shared_ptr<const RegularExpression>;

// A pattern that does not compile counts as a programming error, so callers use the result without
// a null check.
TextStylePattern compiledTextStylePattern(const std::string& pattern, unsigned options) {
    auto expression = RegularExpression::compile(pattern, options);
    if (!expression) ibProgrammingError("Text style pattern does not compile: " + pattern);
    return expression;
}

// The style name as a literal, case ignored; compiled once per name on each thread.
TextStylePattern styleNameTextStylePattern(const std::string& styleName) {
    thread_local std::map<std::string, TextStylePattern> patterns;
    if (auto it = patterns.find(styleName); it != patterns.end()) return it->second;
    // Dropping the whole cache at 64 names bounds its memory. A pattern handed out earlier
    // survives, since its holder shares ownership of it.
    if (patterns.size() >= 64) patterns.clear();
    // Escaping keeps a character such as "(" or "+" in a style name from being read as pattern
    // syntax.
    auto expression = compiledTextStylePattern(RegularExpression::escapedPattern(styleName),
                                               RegularExpression::CaseInsensitive);
    patterns.emplace(styleName, expression);
    return expression;
}

// With start 0, rfind can match at the very beginning only, so this is a case-sensitive prefix
// test: "SF-Bold" passes, "sf-bold" does not.
bool isSystemFontName(const std::string& name) { return name.rfind("SF", 0) == 0; }

// A run whose range lies inside its text: the routine cuts the text by it and measures that text.
bool runRangeLiesInsideText(const TextStyleModel& run) {
    // The sum is made in 128 bits, so a huge location plus length cannot overflow and pass as
    // small. With 8 characters, location 3 and length 5 pass, length 6 fails, and an empty run at
    // location 8 passes.
    const auto count = static_cast<__int128>(run.textKey.characterCount());
    return run.range.location >= 0 && run.range.length >= 0 &&
           static_cast<__int128>(run.range.location) + run.range.length <= count;
}

void queueTextStyleCommand(std::shared_ptr<AXIBCommand> command) {
    activeIBService()->commands.push_back(std::move(command));
}

std::optional<plat::Font> systemFontResource(const std::string& resourceName, double size) {
    auto bundle = ShellResources::bundle();
    if (!bundle) return std::nullopt;
    auto path = bundle->pathForResource(resourceName, "otf");
    if (!path) path = bundle->pathForResource(resourceName, "ttf");
    if (!path) return std::nullopt;
    // A face is read from its file once; the sizes are made from it.
    static std::mutex mutex;
    static std::map<std::string, std::optional<plat::Font>> faces;
    std::optional<plat::Font> face;
    {
        std::lock_guard lock(mutex);
        auto it = faces.find(*path);
        // A failed read is stored as an empty entry, so that file is not tried again. The lock is
        // held during the read, which keeps two threads from loading one file twice; 12 is just
        // the size of the stored face.
        if (it == faces.end()) it = faces.emplace(*path, plat::Font::fromFile(path, 12)).first;
        face = it->second;
    }
    if (!face) return std::nullopt;
    return face->withSize(size);
}

}  // namespace

// The replacements build on one another, so their order matters. ".SFUIText" with "Medium" becomes
// ".SFUIText Medium", loses its leading dot, and ends as "SF-Medium" once the family word and the
// space after it are replaced.
std::string textStyleFontName(const std::string& fontName, const std::optional<std::string>& fontStyleName) {
    static const TextStylePattern leadingNonWord = compiledTextStylePattern("^\\W*", 0);
    static const TextStylePattern systemFont =
        compiledTextStylePattern("^System\\W*Font\\W*", RegularExpression::CaseInsensitive);
    static const TextStylePattern system =
        compiledTextStylePattern("^System\\W*", RegularExpression::CaseInsensitive);
    static const TextStylePattern sfFamily =
        compiledTextStylePattern("^SF.*?\\b\\W*", RegularExpression::CaseInsensitive);
    // White space and line breaks as the platform's character set has them.
    static const TextStylePattern outerSpace =
        compiledTextStylePattern("^[\\p{Z}\\x{09}-\\x{0D}\\x{85}]+|[\\p{Z}\\x{09}-\\x{0D}\\x{85}]+$", 0);

    const std::string style = fontStyleName.value_or("");
    std::u16string name = plat::text::toUTF16(fontName);
    // The style is removed before it is appended, so a name that already contains it does not
    // carry it twice. An absent and an empty style both leave the name alone.
    if (!style.empty()) name = styleNameTextStylePattern(style)->replacingMatches(name, u"");
    if (!style.empty()) name += u" " + plat::text::toUTF16(style);
    name = outerSpace->replacingMatches(name, u"");
    name = leadingNonWord->replacingMatches(name, u"");
    // The longer "System Font" form goes first: the plain "System" pattern would turn "System Font
    // Bold" into "SF-Font Bold", and "Font" would stay in the name.
    name = systemFont->replacingMatches(name, u"SF-");
    name = system->replacingMatches(name, u"SF-");
    name = sfFamily->replacingMatches(name, u"SF-");
    return plat::text::fromUTF16(name);
}

// A given style name wins even when it is no weight word: "SF-Bold" with "Italic" gives
// "SF-UI-Text-Regular", while "SF-Bold" without a style gives "SF-UI-Text-Bold". Words are
// compared whole, so "semibold" is not taken for "bold".
std::string systemFontResourceName(const std::string& fontName,
                                   const std::optional<std::string>& fontStyleName) {
    std::string word;
    if (fontStyleName) {
        word = *fontStyleName;
    } else {
        const auto dash = fontName.rfind('-');
        word = dash == std::string::npos ? fontName : fontName.substr(dash + 1);
    }
    word = plat::text::lowercased(word);
    // Only these words reach the resource name: nothing of the design's text does.
    static const std::array<const char*, 8> kWeights{"ultralight", "thin", "light", "medium",
                                                     "semibold",   "bold", "heavy", "black"};
    std::string weight = "Regular";
    for (const char* known : kWeights)
        if (word == known) {
            weight = known;
            weight[0] = static_cast<char>(weight[0] - 'a' + 'A');
        }
    return "SF-UI-Text-" + weight;
}

std::optional<plat::Font> textStyleMeasuringFont(const std::string& fontName,
                                                 const std::optional<std::string>& fontStyleName,
                                                 double size) {
    // The finite test comes first because NaN would pass both comparisons after it.
    if (!std::isfinite(size) || size <= 0 || size > kMaxMeasuredFontSize) return std::nullopt;
    if (isSystemFontName(fontName))
        return systemFontResource(systemFontResourceName(fontName, fontStyleName), size);
    return plat::Font::named(fontName, size);
}

void applyTextStyle(const std::shared_ptr<ORVIBView>& view, const TextStyleModelPtr& textStyle,
                    const ParagraphStyleModelPtr& paragraphStyle,
                    const std::optional<std::string>& postScriptName,
                    std::function<void(BubbleState)> callback, plat::Size containerSize) {
    auto proxy = std::dynamic_pointer_cast<AXIBViewProxy>(view);
    // The cast also yields null for a null view, which therefore ends here too.
    if (!proxy) ibProgrammingError("Wrong type of view");
    applyTextStyle(proxy, textStyle, paragraphStyle, postScriptName, std::move(callback), containerSize);
}

void applyTextStyle(const std::shared_ptr<AXIBViewProxy>& view, const TextStyleModelPtr& textStyle,
                    const ParagraphStyleModelPtr& paragraphStyle,
                    const std::optional<std::string>& postScriptName,
                    std::function<void(BubbleState)> callback, plat::Size containerSize) {
    // The callback is captured by reference, so this may be called only before the callback is
    // moved into the font command at the end.
    auto missing = [&callback] {
        if (callback) callback(BubbleState::Missing);
    };
    // From here on a null run stands for both a missing style and a range outside the text.
    const TextStyleModelPtr run = textStyle && runRangeLiesInsideText(*textStyle) ? textStyle : nullptr;
    std::string text;
    if (run) {
        text = run->text();
        queueTextStyleCommand(std::make_shared<SetTextAXIBCommand>(view, nullptr, text));
    }
    // Alignment does not depend on the run, so it is queued before the run is required. Commands
    // queued before a Missing result stay in the list.
    if (paragraphStyle)
        queueTextStyleCommand(
            std::make_shared<SetAlignmentAXIBCommand>(view, nullptr, paragraphStyle->alignment));
    if (!run) return missing();
    // A colour is clamped to a XIB's ranges; one no view can hold is not applied.
    if (const auto color = applicableColor(run->color))
        queueTextStyleCommand(std::make_shared<SetTextColorAXIBCommand>(view, nullptr, color->deviceColor()));

    std::string fontName;
    if (postScriptName) {
        fontName = *postScriptName;
    } else if (run->fontName) {
        fontName = textStyleFontName(*run->fontName, run->fontStyleName);
    } else {
        return missing();
    }
    // A size that is no finite number, not above 0 or beyond any view's (kMaxPanelValue) is no size.
    const std::optional<double> applicable = run->sizeInDp ? panelSize(*run->sizeInDp) : std::nullopt;
    if (!applicable) return missing();
    const double size = *applicable;

    // A text that fits on one line keeps the view's wrapping; one that does not, or that cannot be
    // measured, wraps by words over as many lines as it needs.
    bool wraps = true;
    // Without a measuring font the flag keeps its initial true. One measured line queues no
    // wrapping commands; two or more queue both.
    if (auto font = textStyleMeasuringFont(fontName, run->fontStyleName, size))
        wraps =
            plat::textlayout::lineCount(plat::AttributedString(text, plat::TextAttributes::withFont(*font)),
                                        containerSize.width) >= 2;
    if (wraps) {
        queueTextStyleCommand(
            std::make_shared<SetLineBreakModeAXIBCommand>(view, nullptr, plat::LineBreakMode::WordWrapping));
        queueTextStyleCommand(std::make_shared<SetNumberOfLinesAXIBCommand>(view, nullptr, 0));
    }
    // The font command takes over the callback, so the outcome of the commands before it is not
    // reported to the caller.
    auto description = ibFontDescription(fontName, run, size);
    queueTextStyleCommand(std::make_shared<SetFontAXIBCommand>(
        view, std::move(callback), description.fontDescription, description.weight));
}

}  // namespace mirelo
