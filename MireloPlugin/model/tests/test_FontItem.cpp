/*
 * Checks how font items and brandbook records are built from JSON, and how a font item behaves
 * once built. The decoding tests send one text through both font decoders and hold the two results
 * to the same expectations, except for usages, where the decoders differ. Later tests change
 * fields by key or directly, then read back what is computed from them: status, count, file name,
 * whole name, equality and hash. Key access and observation go through the runtime's key-value
 * functions, so the key strings here are as much a contract as the C++ members.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/Brandbook.h"
#include "model/FontItem.h"
#include "model/Layer.h"
#include "runtime/KeyValue.h"

using namespace mirelo;

namespace {

using Texts = std::optional<std::vector<std::string>>;

// Both decoders over one input.
std::pair<FontItemPtr, FontItemPtr> decodedBothWays(const char* json) {
    // The text must parse and be an object at the top, because both results are dereferenced
    // without a check. The second decoder gets the same parse converted to a value, so a
    // difference between the two fonts comes from conversion or decoding and not from the input.
    auto parsed = plat::json::parse(json);
    auto value = plat::json::toValue(*parsed);
    return {FontItem::initWithJSON(parsed->as_object()), FontItem::initWithDictionary(*value.dictionary())};
}

// Usages have one expectation per decoder because a mixed list splits them: [12, "a"] becomes "12"
// and "a" from JSON but no list at all from a dictionary. The other fields must agree.
struct FontDecodingCase {
    const char* json;
    std::optional<std::string> originalName, fontName, fontStyle, postScriptName, family;
    Texts usagesFromJSON, usagesFromDictionary;
};

TEST(FontItem, BothDecodersReadTheSameKeys) {
    // The form of "info" decides where fontName comes from. Without an object there, it is name, a
    // space and style, with "Unknown" for a name that is no text and nothing for an absent style,
    // hence the trailing space in "Roboto ". With an object, even an empty one, the outer name and
    // style no longer count: {} gives plain "Unknown". An "info" that is a text is treated as
    // absent.
    const std::vector<FontDecodingCase> cases = {
        {R"({"name": 12, "style": "Bold"})", std::nullopt, "Unknown Bold", {}, {}, {}, {}, {}},
        {R"({"name": "Roboto", "usages": [12, "a"]})", "Roboto", "Roboto ", {}, {}, {},
         std::vector<std::string>{"12", "a"}, std::nullopt},
        {R"({"usages": ["x", "y"]})", {}, "Unknown ", {}, {}, {}, std::vector<std::string>{"x", "y"},
         std::vector<std::string>{"x", "y"}},
        {R"({"name": "Roboto", "style": "Bold", "info": {}})", "Roboto", "Unknown", {}, {}, {}, {}, {}},
        {R"({"name": "Roboto", "style": "Bold", "info": "Roboto-Bold"})", "Roboto", "Roboto Bold", {}, {}, {}, {}, {}},
        {R"({"name": "Roboto", "info": {"name": "Roboto Sans", "style": "Bold", "postScriptName": "Roboto-Bold",
             "family": "Roboto"}})",
         "Roboto", "Roboto Sans", "Bold", "Roboto-Bold", "Roboto", {}, {}},
        {R"({"info": {"name": 3, "style": 1, "postScriptName": null}})", {}, "Unknown", {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto [fromJSON, fromDictionary] = decodedBothWays(c.json);
        for (const auto& font : {fromJSON, fromDictionary}) {
            EXPECT_EQ(font->originalName, c.originalName);
            EXPECT_EQ(font->fontName, c.fontName);
            EXPECT_EQ(font->fontStyle, c.fontStyle);
            EXPECT_EQ(font->postScriptName, c.postScriptName);
            EXPECT_EQ(font->family, c.family);
            // These defaults hold for every input above, whichever decoder ran.
            EXPECT_EQ(font->isChecked, 1);
            EXPECT_FALSE(font->isEnabled);
            EXPECT_EQ(font->status(), "Missing");
            EXPECT_EQ(plat::runtime::valueForKey(*font, "status"), plat::Value("Missing"));
        }
        EXPECT_EQ(fromJSON->usages, c.usagesFromJSON);
        EXPECT_EQ(fromDictionary->usages, c.usagesFromDictionary);
    }
}

// "notifications" only as a list of texts, "error" and "style" only as texts.
TEST(FontItem, NotificationsErrorAndStyleOnlyAsTexts) {
    // One element of the wrong type drops the whole notifications list, and a lone text is not
    // wrapped into a list. Numbers are not turned into texts here, unlike the usages read from
    // JSON.
    const struct {
        const char* json;
        Texts notifications;
        std::optional<std::string> error, originalStyle;
    } cases[] = {
        {R"({"notifications": ["a", "b"], "error": "bad", "style": "Bold"})", std::vector<std::string>{"a", "b"}, "bad", "Bold"},
        {R"({"notifications": ["a", 1], "error": 5, "style": 7})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"notifications": "a", "error": ["bad"]})", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto [fromJSON, fromDictionary] = decodedBothWays(c.json);
        for (const auto& font : {fromJSON, fromDictionary}) {
            EXPECT_EQ(font->notifications, c.notifications);
            EXPECT_EQ(font->error, c.error);
            EXPECT_EQ(font->originalStyle, c.originalStyle);
        }
    }
}

// Bindings and other code reach every property by its name; all but count, status and fileName
// are written by plain assignment.
TEST(FontItem, KeyValueNamesReadAndWrite) {
    auto font = FontItem::initWithJSON({});
    auto layer = std::make_shared<Layer>();
    const std::pair<const char*, plat::Value> writable[] = {
        {"title", plat::Value("Roboto")},
        {"childrenLayers", plat::Value(plat::Array{plat::Value(plat::ObjectPtr(layer))})},
        {"originalName", plat::Value("Roboto")},
        {"originalStyle", plat::Value("Bold")},
        {"infoName", plat::Value("Roboto Bold")},
        {"family", plat::Value("Roboto")},
        {"postScriptName", plat::Value("Roboto-Bold")},
        {"isBrandbook", plat::Value(true)},
        {"fontStyle", plat::Value("Bold")},
        {"fontPath", plat::Value("/fonts/Roboto-Bold.ttf")},
        {"path", plat::Value("fonts/Roboto-Bold.ttf")},
        {"usages", plat::Value(plat::Array{plat::Value("d1"), plat::Value("d2")})},
        {"notifications", plat::Value(plat::Array{plat::Value("updated")})},
        {"error", plat::Value("broken")},
        {"fontName", plat::Value("Roboto Bold")},
        {"isChecked", plat::Value(-1)},
        {"isEnabled", plat::Value(true)},
        {"filePath", plat::Value("/brand/Roboto-Bold.ttf")},
    };
    for (const auto& [key, value] : writable) {
        // Each value is read back right after its write, so a key that is accepted but stored
        // nowhere, or under another name, fails with that key in the message.
        plat::runtime::setValueForKey(*font, value, key);
        EXPECT_EQ(plat::runtime::valueForKey(*font, key), value) << key;
    }
    // The round trip alone would pass if keys and members disagreed, so the typed members are read
    // directly too. The layer must come back as the same object.
    EXPECT_EQ(font->childrenLayers, std::vector<std::shared_ptr<Layer>>{layer});
    EXPECT_EQ(font->usages, (std::vector<std::string>{"d1", "d2"}));
    EXPECT_EQ(font->isChecked, -1);
    // The font still holds "d1" and "d2" at this point, so the write has to clear the old list,
    // not just be ignored.
    plat::runtime::setValueForKey(*font, plat::Value(plat::Array{plat::Value(1)}), "usages");
    EXPECT_EQ(font->usages, std::nullopt) << "a list of texts only";

    for (const char* derived : {"count", "status", "fileName"}) plat::runtime::setValueForKey(*font, plat::Value("x"), derived);
    // The font has one entry in childrenLayers by now, yet count stays empty: it goes by children
    // instead.
    EXPECT_EQ(plat::runtime::valueForKey(*font, "count"), plat::Value(""));
    EXPECT_EQ(plat::runtime::valueForKey(*font, "status"), plat::Value("Missing"));
    EXPECT_EQ(plat::runtime::valueForKey(*font, "fileName"), plat::Value("Roboto-Bold.ttf"));
}

TEST(FontItem, DerivedNamesCountAndFileName) {
    auto font = FontItem::initWithJSON(plat::json::parse(R"({"info": {"style": "Italic"}})")->as_object());
    // Decoding an "info" without a name leaves "Unknown" in fontName, so it is cleared to reach
    // the fallback, which is spelled in lower case.
    font->fontName.reset();
    EXPECT_EQ(font->getFontWholeName(), "unknown Italic");
    font->fontStyle.reset();
    EXPECT_EQ(font->getFontWholeName(), "unknown ");
    EXPECT_EQ(plat::runtime::valueForKey(*font, "getFontWholeName"), plat::Value("unknown "));

    EXPECT_EQ(font->count(), "");
    // One shared object fills all three places, and count is still "3": entries are counted, not
    // distinct objects. With no entries the text is empty, not "0".
    font->children.assign(3, std::make_shared<NodeChildren>());
    EXPECT_EQ(plat::runtime::valueForKey(*font, "count"), plat::Value("3"));

    EXPECT_EQ(font->fileName(), std::nullopt);
    font->filePath = "/home/u/.orvelt/brandbooks/b1/Roboto-Bold.ttf";
    EXPECT_EQ(plat::runtime::valueForKey(*font, "fileName"), plat::Value("Roboto-Bold.ttf"));
}

TEST(FontItem, EqualityGoesByStyleNamesAndFamily) {
    const char* json = R"({"name": "Roboto", "info": {"name": "Roboto", "style": "Bold", "postScriptName": "R-B",
                          "family": "Roboto"}})";
    auto [a, b] = decodedBothWays(json);
    // Usages, the check state and the file path may differ between equal fonts, and must stay out
    // of the hash as well, since equal fonts need equal hashes.
    b->usages = std::vector<std::string>{"design"};
    b->setIsChecked(0);
    b->filePath = "/tmp/x.ttf";
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_TRUE(containsFont({b}, *a));
    b->family = "Other";
    EXPECT_FALSE(a->isEqual(*b));
    // An absent family differs from a present one; it does not act as a wildcard.
    b->family.reset();
    EXPECT_FALSE(a->isEqual(*b));
    EXPECT_FALSE(containsFont({b}, *a));
}

TEST(FontItem, StatusTextsAndNotices) {
    EXPECT_EQ(fontStatusFromText("Partly imported"), FontStatus::partlyImported);
    // Lookup is case-sensitive, and an unknown text gives no status instead of a default.
    EXPECT_EQ(fontStatusFromText("partly imported"), std::nullopt);
    EXPECT_EQ(fontStatusFromText("Downloading..."), FontStatus::downloading);
    EXPECT_EQ(fontStatusText(FontStatus::system), "System");

    auto font = FontItem::initWithJSON({});
    std::vector<std::string> seen;
    // Declared after the vector its callback writes to, so it is destroyed first. Registering
    // reports nothing by itself, which is why exactly two texts are expected below.
    plat::runtime::Observation observation(font, "status", plat::runtime::ObservingOptionNew,
                                           [&](plat::Object&, const plat::runtime::KeyValueChange& change) {
                                               seen.push_back(change.newValue.stringValue().value_or("?"));
                                           });
    // The change must be announced under "status", the key of the computed text, although the
    // setter takes the enum value.
    font->setFontStatus(FontStatus::downloaded);
    font->setFontStatus(FontStatus::partlyImported);
    EXPECT_EQ(seen, (std::vector<std::string>{"Downloaded", "Partly imported"}));
}

TEST(Brandbook, RecordsFromJSON) {
    auto book = MireloProjectBrandbook::fromJSON(plat::json::parse(R"({
        "id": "b1", "name": "Brand", "project": "p1", "role": 3, "blobUrlPrefix": "https://blob/",
        "fonts": [{"id": "f1", "fileName": "Roboto-Bold.ttf", "family": "Roboto", "subfamily": "Bold",
                   "url": "https://blob/Roboto-Bold.ttf", "fullName": "Roboto Bold", "storedOn": "s3"}],
        "colors": [{"id": "c1", "name": "Red", "hex": "#ff0000"}, {"hex": 5}]})")->as_object());
    EXPECT_EQ(book->id, "b1");
    EXPECT_EQ(book->name, "Brand");
    EXPECT_EQ(book->project, "p1");
    // A number where a text belongs reads as absent and leaves the other fields intact.
    EXPECT_EQ(book->role, std::nullopt);
    EXPECT_EQ(book->blobUrlPrefix, "https://blob/");
    ASSERT_EQ(book->fonts.size(), 1u);
    EXPECT_EQ(book->fonts[0]->fileName, "Roboto-Bold.ttf");
    EXPECT_EQ(book->fonts[0]->subfamily, "Bold");
    EXPECT_EQ(book->fonts[0]->url, "https://blob/Roboto-Bold.ttf");
    EXPECT_EQ(book->fonts[0]->postScriptName, std::nullopt);
    // The second colour stays in the list although its only field, a numeric hex, is unusable. A
    // bad field costs that field, not the record.
    ASSERT_EQ(book->colors.size(), 2u);
    EXPECT_EQ(book->colors[0]->hex, "#ff0000");
    EXPECT_EQ(book->colors[1]->hex, std::nullopt);

    // One element that is no object empties the whole list.
    auto mixed = MireloProjectBrandbook::fromJSON(
        plat::json::parse(R"({"fonts": [{"id": "f1"}, "f2"], "colors": {"id": "c"}})")->as_object());
    EXPECT_TRUE(mixed->fonts.empty());
    // An object in place of the list gives an empty list too, without failing the rest of the
    // record.
    EXPECT_TRUE(mixed->colors.empty());
    EXPECT_EQ(mixed->id, std::nullopt);
}

}  // namespace
