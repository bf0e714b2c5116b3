/*
 * Converts paragraph alignments from integers and texts and back to text, and registers the fields
 * of the brand-book and text records by name with kv. Every record constructor here runs the same
 * registration, so the names of all eight classes are in place once a record of any one of them
 * has been constructed. Alignments are registered through readers that return their number, so a
 * lookup by name yields 0 to 3 rather than the enumerator.
 */
#include "model/TextRecords.h"

#include "model/ModelRuntime.h"

namespace mirelo {

std::optional<ParagraphStyleAlign> paragraphStyleAlignFromInteger(std::int64_t value) {
    // The range test has to come before the cast: the enum has a fixed underlying type, so it
    // would hold 4 or -1 without complaint, and such a value matches no case in the switches over
    // it. 2 gives center, 4 gives none.
    if (value < 0 || value > 3) return std::nullopt;
    return static_cast<ParagraphStyleAlign>(value);
}

std::optional<ParagraphStyleAlign> paragraphStyleAlignFromName(std::string_view name) {
    if (name == "justify" || name == "justifyAll") return ParagraphStyleAlign::justify;
    if (name == "center" || name == "justifyCenter") return ParagraphStyleAlign::center;
    if (name == "left" || name == "justifyLeft") return ParagraphStyleAlign::left;
    if (name == "right" || name == "justifyRight") return ParagraphStyleAlign::right;
    return std::nullopt;
}

std::string alignName(ParagraphStyleAlign align) {
    switch (align) {
        case ParagraphStyleAlign::left: return "left";
        case ParagraphStyleAlign::right: return "right";
        case ParagraphStyleAlign::center: return "center";
        case ParagraphStyleAlign::justify: return "justify";
    }
    // Reached only by a value outside the four enumerators, which a cast elsewhere could produce.
    return "justify";
}

namespace {

std::int64_t alignValue(ParagraphStyleAlign align) { return static_cast<std::int64_t>(align); }

void registerTextRecordsNames() {
    // A function-local static is initialised once, even when several threads construct their first
    // records together, so the names are registered a single time however many records are made.
    static const bool registered = [] {
        {
            using C = BrandbookColor;
            kv::field("BrandbookColor", "id", &C::id);
            kv::field("BrandbookColor", "name", &C::name);
            kv::field("BrandbookColor", "hex", &C::hex);
        }
        {
            using C = BrandbookFont;
            const std::string n = "BrandbookFont";
            kv::field(n, "id", &C::id);
            kv::field(n, "name", &C::name);
            kv::field(n, "url", &C::url);
            kv::field(n, "fileName", &C::fileName);
            kv::field(n, "fullName", &C::fullName);
            kv::field(n, "postScriptName", &C::postScriptName);
            kv::field(n, "family", &C::family);
            kv::field(n, "subfamily", &C::subfamily);
        }
        {
            using C = TextStyleSize;
            kv::field("TextStyleSize", "sizeValue", &C::sizeValue);
            kv::field("TextStyleSize", "sizeUnits", &C::sizeUnits);
        }
        {
            using C = TextStyleItem;
            const std::string n = "TextStyleItem";
            kv::field(n, "layerId", &C::layerId);
            kv::field(n, "postScriptName", &C::postScriptName);
            kv::field(n, "textKey", &C::textKey);
            kv::field(n, "lineSpacing", &C::lineSpacing);
            kv::field(n, "letterSpacing", &C::letterSpacing);
            // A reader in place of a member pointer, so that the name gives the number: an item
            // with the default alignment reads as 2.
            kv::reader<C>(n, "alignment", [](const C& c) { return alignValue(c.alignment); });
            kv::field(n, "brandbookID", &C::brandbookID);
            kv::field(n, "isBrandbook", &C::isBrandbook);
            kv::field(n, "fontName", &C::fontName);
            kv::field(n, "fontStyleName", &C::fontStyleName);
            kv::field(n, "rgbColor", &C::rgbColor);
            kv::field(n, "textSize", &C::textSize);
        }
        kv::reader<ParagraphStyleItem>("ParagraphStyleItem", "align",
                                       [](const ParagraphStyleItem& c) { return alignValue(c.align); });
        // The lambda returns by value, so it hands out a copy of the vector, whose pointers still
        // share the items with the record.
        kv::reader<TextStyleRange>("TextStyleRange", "textStyleItems",
                                   [](const TextStyleRange& c) { return c.textStyleItems; });
        kv::reader<ParagraphStyleRange>("ParagraphStyleRange", "paragraphStyleItems",
                                        [](const ParagraphStyleRange& c) { return c.paragraphStyleItems; });
        {
            using C = TextItem;
            kv::field("TextItem", "textKey", &C::textKey);
            kv::field("TextItem", "textStyleRange", &C::textStyleRange);
            kv::field("TextItem", "paragraphStyleRange", &C::paragraphStyleRange);
        }
        return true;
    }();
    (void)registered;
}

}  // namespace

// Registering in the constructor means that no instance exists before its names do; after the
// first call it costs little more than the test of the static.
BrandbookColor::BrandbookColor() { registerTextRecordsNames(); }
BrandbookFont::BrandbookFont() { registerTextRecordsNames(); }
TextStyleSize::TextStyleSize() { registerTextRecordsNames(); }
TextStyleItem::TextStyleItem() { registerTextRecordsNames(); }
ParagraphStyleItem::ParagraphStyleItem() { registerTextRecordsNames(); }
TextStyleRange::TextStyleRange() { registerTextRecordsNames(); }
ParagraphStyleRange::ParagraphStyleRange() { registerTextRecordsNames(); }
TextItem::TextItem() { registerTextRecordsNames(); }

}  // namespace mirelo
