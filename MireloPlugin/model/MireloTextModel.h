#pragma once
// The text of a text layer: the whole text, its character-style runs and its paragraph-style
// runs, decoded from the layer's "text" object; the attributed string built from them; and the
// read-only texts and code names of the runs.
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "graphics/AttributedString.h"
#include "graphics/Font.h"
#include "model/Brandbook.h"
#include "model/RGBAColorModel.h"
#include "model/SharedText.h"
#include "model/TextRecords.h"

namespace mirelo {

class MireloTextModel;
struct IndexedValue;

// A run's part of the text in user-perceived characters, as decoded: a run that starts beyond
// the text keeps its negative length, and every use clamps it to the text first.
struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The part of a text of `count` units that the range covers, inside the text.
plat::Range clampedRange(const TextRange& range, std::size_t count);

class TextStyleModel : public plat::Object {
public:
    static constexpr const char* kClassName = "TextStyleModel";
    TextStyleModel(SharedText textKey, TextRange range, const std::shared_ptr<MireloTextModel>& parent);
    // One element of "textStyleRange"; nothing without a "textStyle" object or with an unusable
    // "from"/"to".
    static std::shared_ptr<TextStyleModel> fromJSON(const SharedText& textKey, const boost::json::object& json,
                                                    const std::shared_ptr<MireloTextModel>& parent);
    std::string className() const override { return kClassName; }

    std::weak_ptr<MireloTextModel> parent;
    SharedText textKey;
    TextRange range;
    RGBAColorModelPtr color;
    std::optional<double> sizeInDp;
    std::optional<std::string> fontName;
    std::optional<std::string> fontFamily;
    std::optional<std::string> fontStyleName;
    std::optional<std::string> fontWeight;
    std::optional<std::string> postScriptName;
    std::optional<double> letterSpacing;  // hundredths of the font size
    std::optional<double> lineSpacing;    // points

    // Renderings, computed on every call.
    std::string text() const;
    bool isSystemFont() const;
    std::string iOSFontWeight() const;
    std::optional<std::string> align() const;
    std::optional<std::string> sizeValueString() const;
    std::optional<std::string> letterSpacingStringValue() const;
    std::optional<std::string> lineSpacingStringValue() const;
    std::optional<std::string> fontStringValue() const;
    // Absent when the range lies outside the text.
    std::optional<plat::AttributedString> textKeyAttributedString() const;
    std::optional<std::string> colorStringValue() const;
};

class ParagraphStyleModel : public plat::Object {
public:
    static constexpr const char* kClassName = "ParagraphStyleModel";
    ParagraphStyleModel(SharedText textKey, TextRange range, const std::shared_ptr<MireloTextModel>& parent);
    // Copies text, parent, range and alignment; the indents and spacings stay absent.
    explicit ParagraphStyleModel(const ParagraphStyleModel& other);
    // One element of "paragraphStyleRange"; nothing without a "paragraphStyle" object or with an
    // unusable "from"/"to".
    static std::shared_ptr<ParagraphStyleModel> fromJSON(const SharedText& textKey, const boost::json::object& json,
                                                         const std::shared_ptr<MireloTextModel>& parent);
    std::string className() const override { return kClassName; }

    std::weak_ptr<MireloTextModel> parent;
    SharedText textKey;
    TextRange range;
    ParagraphStyleAlign alignment = ParagraphStyleAlign::justify;
    std::optional<double> firstLineIndent, startIndent, endIndent, spaceBefore, spaceAfter;
    std::optional<double> impliedFirstLineIndent, impliedStartIndent, impliedEndIndent, impliedSpaceBefore,
        impliedSpaceAfter;

    std::string swiftAlignment() const;   // ".Left"
    std::string swift3Alignment() const;  // ".left", ".justified"
    std::string objcAlignment() const;    // "NSTextAlignmentLeft"
    std::string alignValueString() const; // "Align: left"
};

class MireloTextModel : public plat::Object {
public:
    static constexpr const char* kClassName = "MireloTextModel";
    explicit MireloTextModel(SharedText textKey);
    // The "text" object of a text layer; nothing without a non-empty "textKey" text.
    static std::shared_ptr<MireloTextModel> fromJSON(const boost::json::object& json);
    // The same of either source of a design's objects: `const boost::json::object*` or the
    // `const IndexedValue*` the design decoder made from simdjson's index (made for those two).
    template <class Source>
    static std::shared_ptr<MireloTextModel> decode(Source json);
    std::string className() const override { return kClassName; }

    SharedText textKey;
    std::optional<std::string> textStyleName;
    std::optional<std::vector<std::shared_ptr<TextStyleModel>>> textStyleItems;
    std::optional<std::vector<std::shared_ptr<ParagraphStyleModel>>> paragraphStyleItems;

    // The whole text in the system font of 11 points.
    plat::AttributedString textAttributedString() const;
    // More than one character run, or one with letter or line spacing.
    bool shouldUseAttributedText() const;
    // The text with each run's paragraph style, colour, font and kerning. Ranges are taken as
    // stored, as UTF-16 positions, clamped to the text.
    plat::AttributedString generateAttributedString(const MireloProjectBrandbook* brandbook) const;
};

using MireloTextModelPtr = std::shared_ptr<MireloTextModel>;
using TextStyleModelPtr = std::shared_ptr<TextStyleModel>;
using ParagraphStyleModelPtr = std::shared_ptr<ParagraphStyleModel>;

// An installed font whose PostScript or full name is `name`.
bool isFontNameInstalledInSystem(const std::string& name);
// The brand-book font whose PostScript name is `name`, from
// ~/.orvelt/brandbooks/<brand book id>/<fileName>; nothing when the id or file name is not one
// safe path component, or the file is missing or holds no font.
std::optional<plat::Font> loadFontWithName(const std::string& name, double size,
                                           const MireloProjectBrandbook* brandbook);

}  // namespace mirelo
