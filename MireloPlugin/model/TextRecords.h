/*
 * Plain data holders for brand-book colours and fonts and for styled text, with the alignment enum
 * they use. A TextItem holds one range object for character styles and one for paragraph styles,
 * and each of these holds its items by shared pointer. Fields are public, and the optional ones
 * tell an absent value from an empty one. Constructing a record also registers the names its
 * fields are looked up by, under the same text that className returns.
 */
#pragma once
// Paragraph alignment of text runs, and the plain text and brand-book records of the model.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Object.h"
#include "model/RGBAColorModel.h"

namespace mirelo {

// The platform's text alignments 0 to 3.
enum class ParagraphStyleAlign : std::int64_t { left = 0, right = 1, center = 2, justify = 3 };

// None for anything outside 0 to 3: 3 gives justify, 4 and -1 give none.
std::optional<ParagraphStyleAlign> paragraphStyleAlignFromInteger(std::int64_t value);
// "justify"/"justifyAll", "center"/"justifyCenter", "left"/"justifyLeft", "right"/"justifyRight";
// exact texts, anything else none.
std::optional<ParagraphStyleAlign> paragraphStyleAlignFromName(std::string_view name);
// "left", "right", "center", "justify".
std::string alignName(ParagraphStyleAlign align);

class BrandbookColor : public plat::Object {
public:
    BrandbookColor();
    std::string className() const override { return "BrandbookColor"; }
    std::optional<std::string> id, name, hex;
};

class BrandbookFont : public plat::Object {
public:
    BrandbookFont();
    std::string className() const override { return "BrandbookFont"; }
    std::optional<std::string> id, name, url, fileName, fullName, postScriptName, family, subfamily;
};

class TextStyleSize : public plat::Object {
public:
    TextStyleSize();
    std::string className() const override { return "TextStyleSize"; }
    std::optional<double> sizeValue;
    std::optional<std::string> sizeUnits;
};

class TextStyleItem : public plat::Object {
public:
    TextStyleItem();
    std::string className() const override { return "TextStyleItem"; }
    // Not optional, unlike the other texts here: an unset id is the empty text.
    std::string layerId;
    std::optional<std::string> postScriptName, textKey;
    std::optional<double> lineSpacing, letterSpacing;
    // Starts as center, not as the enum's zero, left; whoever fills the record has to assign it
    // where another alignment is meant.
    ParagraphStyleAlign alignment = ParagraphStyleAlign::center;
    std::optional<std::string> brandbookID;
    bool isBrandbook = false;
    std::optional<std::string> fontName, fontStyleName;
    // Null until assigned, as is textSize, so both need a test before they are followed.
    std::shared_ptr<RGBAColorModel> rgbColor;
    std::shared_ptr<TextStyleSize> textSize;
};

class ParagraphStyleItem : public plat::Object {
public:
    ParagraphStyleItem();
    std::string className() const override { return "ParagraphStyleItem"; }
    // Starts as center, as TextStyleItem::alignment does.
    ParagraphStyleAlign align = ParagraphStyleAlign::center;
};

class TextStyleRange : public plat::Object {
public:
    TextStyleRange();
    std::string className() const override { return "TextStyleRange"; }
    // Copying the vector copies only the pointers, so a change to an item shows through every
    // copy.
    std::vector<std::shared_ptr<TextStyleItem>> textStyleItems;
};

class ParagraphStyleRange : public plat::Object {
public:
    ParagraphStyleRange();
    std::string className() const override { return "ParagraphStyleRange"; }
    std::vector<std::shared_ptr<ParagraphStyleItem>> paragraphStyleItems;
};

class TextItem : public plat::Object {
public:
    TextItem();
    std::string className() const override { return "TextItem"; }
    std::optional<std::string> textKey;
    // Both ranges start as empty objects of their own, so items can be appended to a new TextItem
    // without creating a range first.
    std::shared_ptr<TextStyleRange> textStyleRange = std::make_shared<TextStyleRange>();
    std::shared_ptr<ParagraphStyleRange> paragraphStyleRange = std::make_shared<ParagraphStyleRange>();
};

}  // namespace mirelo
