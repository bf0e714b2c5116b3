/*
 * Builds a design's font entry from decoded data and exposes it to key-value access. A dictionary
 * is first read into a plain Decoded record, and fromDecoded turns that record into a FontItem, so
 * both routes name a font by the same rules. The first construction registers the class's keys
 * with the runtime. The setters at the end announce their change under those keys, while equality
 * and hash go by the font's names and style and leave its files and state out.
 */
#include "model/FontItem.h"

#include <functional>

#include "model/Layer.h"
#include "model/ModelRuntime.h"

namespace mirelo {

namespace {

// One table serves both directions, so a status and its text convert back and forth unchanged as
// long as each text here stays distinct.
constexpr std::pair<FontStatus, const char*> kFontStatusTexts[] = {
    {FontStatus::downloading, "Downloading..."}, {FontStatus::downloaded, "Downloaded"},
    {FontStatus::missing, "Missing"},            {FontStatus::system, "System"},
    {FontStatus::imported, "Imported"},          {FontStatus::partlyImported, "Partly imported"},
};

// A list of texts written through key-value access; anything else clears the field.
std::optional<std::vector<std::string>> fontTextsFromValue(const plat::Value& value) {
    const auto* list = value.array();
    if (!list) return std::nullopt;
    std::vector<std::string> texts;
    // One element that is not a text drops the whole list, so a partly read list is never stored.
    // An empty list still gives a present, empty vector, which differs from a cleared field.
    for (const auto& element : *list) {
        auto text = element.string();
        if (!text) return std::nullopt;
        texts.push_back(*text);
    }
    return texts;
}

std::optional<std::string> fontDictionaryText(const plat::Dictionary& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? std::nullopt : it->second.stringValue();
}

// A list whose elements are all texts; anything else is none.
std::optional<std::vector<std::string>> fontDictionaryTexts(const plat::Dictionary& d, const std::string& key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *it->second.array()) {
        auto text = element.stringValue();
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
    }
    return texts;
}

// Brackets a change with the will and did notices for one key. The change has to run between them,
// and the key has to be the registered one, which may differ from the field's name: setFontStatus
// writes fontStatus but announces "status".
void announced(FontItem& font, const char* key, const std::function<void()>& change) {
    plat::runtime::willChangeValueForKey(font, key);
    change();
    plat::runtime::didChangeValueForKey(font, key);
}

}  // namespace

std::string fontStatusText(FontStatus status) {
    for (const auto& [s, text] : kFontStatusTexts)
        if (s == status) return text;
    return "Missing";
}

// Matches the exact text, case included: "Missing" gives a status, "missing" gives none.
std::optional<FontStatus> fontStatusFromText(std::string_view text) {
    for (const auto& [s, t] : kFontStatusTexts)
        if (text == t) return s;
    return std::nullopt;
}

FontItem::FontItem() {
    // The static's initialiser runs once, at the first construction; later fonts skip it. Until
    // some FontItem has been made, none of these keys is registered from here.
    static const bool registered = [] {
        using C = FontItem;
        const std::string n = kClassName;
        kv::field(n, "title", &C::title);
        plat::runtime::addProperty(
            n, "childrenLayers", [](const plat::Object& o) { return kv::toValue(kv::self<C>(o).childrenLayers); },
            [](plat::Object& o, const plat::Value& v) {
                // Builds the new list aside and then swaps it in whole. Elements that are not
                // layers are skipped, and a value that is not a list leaves no layers, whereas one
                // bad element in a list of texts clears that field.
                std::vector<std::shared_ptr<Layer>> layers;
                if (const auto* list = v.array())
                    for (const auto& element : *list)
                        if (auto layer = element.objectAs<Layer>()) layers.push_back(layer);
                static_cast<C&>(o).childrenLayers = std::move(layers);
            });
        kv::reader<C>(n, "count", [](const C& c) { return c.count(); });
        kv::field(n, "originalName", &C::originalName);
        kv::field(n, "originalStyle", &C::originalStyle);
        kv::field(n, "infoName", &C::infoName);
        kv::field(n, "family", &C::family);
        kv::field(n, "postScriptName", &C::postScriptName);
        kv::field(n, "isBrandbook", &C::isBrandbook);
        kv::field(n, "fontStyle", &C::fontStyle);
        kv::field(n, "fontPath", &C::fontPath);
        kv::field(n, "path", &C::path);
        // Both fields have the same type, so one pointer to member serves for either. The lambdas
        // capture it by value because they outlive the loop variable.
        for (auto member : {&C::usages, &C::notifications}) {
            const char* key = member == &C::usages ? "usages" : "notifications";
            plat::runtime::addProperty(
                n, key, [member](const plat::Object& o) { return kv::toValue(kv::self<C>(o).*member); },
                [member](plat::Object& o, const plat::Value& v) { static_cast<C&>(o).*member = fontTextsFromValue(v); });
        }
        kv::field(n, "error", &C::error);
        kv::field(n, "fontName", &C::fontName);
        kv::field(n, "isChecked", &C::isChecked);
        kv::reader<C>(n, "status", [](const C& c) { return c.status(); });
        kv::field(n, "isEnabled", &C::isEnabled);
        kv::field(n, "filePath", &C::filePath);
        kv::reader<C>(n, "fileName", [](const C& c) { return c.fileName(); });
        kv::method<C>(n, "getFontWholeName", [](const C& c) { return c.getFontWholeName(); });
        return true;
    }();
    (void)registered;
}

std::shared_ptr<FontItem> FontItem::fromDecoded(Decoded d) {
    auto font = std::make_shared<FontItem>();
    font->originalName = std::move(d.name);
    font->originalStyle = std::move(d.style);
    // Provisional name from the design's own name and style: "Inter" and "Bold" give "Inter Bold",
    // and with no style the trailing space stays. It must be built after both originals are set.
    font->fontName = font->originalName.value_or("Unknown") + " " + font->originalStyle.value_or("");
    font->usages = std::move(d.usages);
    font->notifications = std::move(d.notifications);
    font->error = std::move(d.error);
    if (d.info) {
        font->fontStyle = std::move(d.info->style);
        font->postScriptName = std::move(d.info->postScriptName);
        font->family = std::move(d.info->family);
        // Font info, when present, replaces the joined name. The style is then held apart in
        // fontStyle, so getFontWholeName joins "Inter" and "Bold" without repeating the style.
        font->fontName = d.info->name.value_or("Unknown");
    }
    return font;
}

std::shared_ptr<FontItem> FontItem::initWithDictionary(const plat::Dictionary& dictionary) {
    Decoded d;
    d.name = fontDictionaryText(dictionary, "name");
    d.style = fontDictionaryText(dictionary, "style");
    d.error = fontDictionaryText(dictionary, "error");
    d.usages = fontDictionaryTexts(dictionary, "usages");
    d.notifications = fontDictionaryTexts(dictionary, "notifications");
    auto info = dictionary.find("info");
    if (info != dictionary.end() && info->second.dictionary()) {
        const plat::Dictionary& i = *info->second.dictionary();
        d.info = Info{fontDictionaryText(i, "style"), fontDictionaryText(i, "postScriptName"),
                      fontDictionaryText(i, "name"), fontDictionaryText(i, "family")};
    }
    return fromDecoded(std::move(d));
}

void FontItem::setFontStatus(FontStatus status) {
    announced(*this, "status", [&] { fontStatus = status; });
}

void FontItem::setIsChecked(std::int64_t state) {
    announced(*this, "isChecked", [&] { isChecked = state; });
}

void FontItem::setIsEnabled(bool enabled) {
    announced(*this, "isEnabled", [&] { isEnabled = enabled; });
}

// Empty text rather than "0" when there are no children.
std::string FontItem::count() const { return children.empty() ? std::string() : std::to_string(children.size()); }

std::optional<std::string> FontItem::fileName() const {
    if (!filePath) return std::nullopt;
    auto slash = filePath->find_last_of('/');
    // "/fonts/Inter.ttf" gives "Inter.ttf"; a path without a slash is returned whole, and one
    // ending in a slash gives an empty name.
    return slash == std::string::npos ? *filePath : filePath->substr(slash + 1);
}

std::string FontItem::getFontWholeName() const { return fontName.value_or("unknown") + " " + fontStyle.value_or(""); }

// An object of another class fails the cast and is unequal. An absent field equals only another
// absent one, not an empty text.
bool FontItem::isEqual(const plat::Object& other) const {
    const auto* o = dynamic_cast<const FontItem*>(&other);
    return o && fontStyle == o->fontStyle && postScriptName == o->postScriptName && fontName == o->fontName &&
           family == o->family;
}

// Uses only fields that isEqual compares, so equal fonts hash alike; a field added here must be
// compared there too. The shift keeps identical names from cancelling to zero in the exclusive or.
std::size_t FontItem::hash() const {
    std::hash<std::string> h;
    return h(postScriptName.value_or("")) ^ (h(fontName.value_or("")) << 1);
}

// Compares by isEqual, not by address, so a separate object for the same font counts as contained.
// Null entries are passed over.
bool containsFont(const std::vector<FontItemPtr>& fonts, const FontItem& font) {
    for (const auto& f : fonts)
        if (f && f->isEqual(font)) return true;
    return false;
}

}  // namespace mirelo
