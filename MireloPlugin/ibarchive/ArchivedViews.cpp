/*
 * Models the objects of an interface archive: views and their parts as keyed storage, and geometry
 * values, colours, resources and attributed strings as types of their own. View accessors keep no
 * fields; they read and write archive keys, with frames held as text and numbers stored beside a
 * type code. registerViewClasses tells the runtime how to allocate, decode and encode these
 * classes, and the factory methods trigger registration before they build anything. Values and
 * colours that cannot be understood are kept as generic storage, so their keys survive a round
 * trip.
 */
#include "ibarchive/ArchivedViews.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "ibarchive/ObjectContainer.h"
#include "runtime/Runtime.h"

namespace mirelo {

namespace rt = plat::runtime;
using plat::Value;

// ---- geometry texts ----

namespace {

// Writes the shortest text that reads back as the same double, whatever the locale: 0.1 gives
// "0.1" and 44.0 gives "44". Infinity and NaN come out as words, which readPair refuses.
std::string number(double value) {
    if (value == 0) return "0";  // no "-0"
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Reads "{a, b}" at `at`; moves `at` past it.
bool readPair(const std::string& text, std::size_t& at, double& a, double& b) {
    auto skip = [&] {
        while (at < text.size() && text[at] == ' ') ++at;
    };
    // Skips blanks, then consumes exactly `c`; on a mismatch the position stays at the offending
    // character.
    auto expect = [&](char c) {
        skip();
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    };
    // from_chars takes no leading blanks, hence the skip. It does accept "inf" and "nan", so
    // finiteness is checked separately.
    auto read = [&](double& out) {
        skip();
        const char* begin = text.data() + at;
        auto result = std::from_chars(begin, text.data() + text.size(), out);
        if (result.ec != std::errc() || !std::isfinite(out)) return false;
        at += std::size_t(result.ptr - begin);
        return true;
    };
    // The short circuit fixes the reading order. On failure `at`, `a` and `b` may be partly
    // changed, so callers must drop them.
    return expect('{') && read(a) && expect(',') && read(b) && expect('}');
}

}  // namespace

// These three texts are both the archived form and the basis of equality: a point gives "{10, 20}"
// and a rectangle "{{0, 0}, {300, 44}}". The readers below must accept whatever they write.
std::string pointText(const plat::Point& p) { return "{" + number(p.x) + ", " + number(p.y) + "}"; }
std::string sizeText(const plat::Size& s) { return "{" + number(s.width) + ", " + number(s.height) + "}"; }
std::string rectText(const plat::Rect& r) { return "{" + pointText(r.origin) + ", " + sizeText(r.size) + "}"; }

// The whole text has to be used up: "{1, 2}" is read, but "{1, 2}x" and even a trailing blank give
// nothing.
std::optional<plat::Point> pointFromText(const std::string& text) {
    std::size_t at = 0;
    double x, y;
    if (!readPair(text, at, x, y) || at != text.size()) return std::nullopt;
    return plat::Point{x, y};
}

// A size has the same written form as a point, so x becomes the width and y the height.
std::optional<plat::Size> sizeFromText(const std::string& text) {
    auto p = pointFromText(text);
    if (!p) return std::nullopt;
    return plat::Size{p->x, p->y};
}

// For "{{0, 0}, {300, 44}}" the outer brace is taken by hand, readPair takes each inner pair, and
// the comma and the last brace are checked here. Unlike a point, a rectangle may not begin with a
// blank.
std::optional<plat::Rect> rectFromText(const std::string& text) {
    std::size_t at = 0;
    double x, y, w, h;
    if (text.empty() || text[0] != '{') return std::nullopt;
    ++at;
    if (!readPair(text, at, x, y)) return std::nullopt;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size() || text[at++] != ',') return std::nullopt;
    if (!readPair(text, at, w, h)) return std::nullopt;
    while (at < text.size() && text[at] == ' ') ++at;
    // The closing brace must be the last character. At the end of the text the length test already
    // fails, so text[at] is not read out of bounds.
    if (at + 1 != text.size() || text[at] != '}') return std::nullopt;
    return plat::Rect{{x, y}, {w, h}};
}

// ---- NSValue and NSColor ----

std::string ArchivedValue::description() const {
    // The prefix keeps the kinds apart: a point {1, 2} and a size {1, 2} have the same numbers but
    // different descriptions, and so are not equal.
    if (auto* p = std::get_if<plat::Point>(&value)) return "NSPoint: " + pointText(*p);
    if (auto* s = std::get_if<plat::Size>(&value)) return "NSSize: " + sizeText(*s);
    return "NSRect: " + rectText(std::get<plat::Rect>(value));
}

// Comparing descriptions keeps equality in step with hash(), which is taken from the same text; 0
// and -0 are equal in both.
bool ArchivedValue::isEqual(const plat::Object& other) const {
    auto* that = dynamic_cast<const ArchivedValue*>(&other);
    return that && that->description() == description();
}

std::size_t ArchivedValue::hash() const { return std::hash<std::string>()(description()); }

namespace {

// The number written under NSColorSpace. Decoding reads the same four: 1 and 2 lead to RGB
// components, 3 and 4 to a white value. Both calibrated and generic gray become 3, so a generic
// gray is read back through calibratedWhite. Spaces not listed are written as 1.
int colorSpaceCode(plat::ColorSpace space) {
    switch (space) {
        case plat::ColorSpace::DeviceRGB: return 2;
        case plat::ColorSpace::CalibratedGray:
        case plat::ColorSpace::GenericGray: return 3;
        case plat::ColorSpace::DeviceGray: return 4;
        default: return 1;
    }
}

// Alpha is left out when it is 1, and the reader tells the cases apart by counting: red 0.5, green
// 0, blue 1 with alpha 0.25 gives "0.5 0 1 0.25", and with alpha 1 just "0.5 0 1".
std::string componentsText(std::initializer_list<double> components, double alpha) {
    std::string text;
    for (double c : components) text += (text.empty() ? "" : " ") + number(c);
    if (alpha != 1) text += " " + number(alpha);
    return text;
}

}  // namespace

std::string ArchivedColor::description() const {
    if (color.isGray()) return "NSColor white " + componentsText({color.whiteComponent()}, color.alphaComponent());
    return "NSColor rgb " +
           componentsText({color.redComponent(), color.greenComponent(), color.blueComponent()}, color.alphaComponent());
}

// The description does not mention the colour space, so its code is compared too: calibrated and
// device RGB with the same components differ. Carried keys play no part.
bool ArchivedColor::isEqual(const plat::Object& other) const {
    auto* that = dynamic_cast<const ArchivedColor*>(&other);
    return that && colorSpaceCode(that->color.space()) == colorSpaceCode(color.space()) &&
           that->description() == description();
}

// Leaves out the space code. Equal colours still hash alike; colours that differ only in space
// merely collide.
std::size_t ArchivedColor::hash() const { return std::hash<std::string>()(description()); }

bool ArchivedAttributedString::isEqual(const plat::Object& other) const {
    auto* that = dynamic_cast<const ArchivedAttributedString*>(&other);
    return that && that->text == text;
}

// Hashes the characters alone, so strings that differ only in attributes collide and are told
// apart by isEqual.
std::size_t ArchivedAttributedString::hash() const { return std::hash<std::string>()(text.string()); }

namespace {

// The dictionary may have been decoded as a plain or as a mutable one, and both are looked into.
// Only the foreground colour is taken over; with no dictionary or no ArchivedColor in it the
// attributes stay empty.
plat::TextAttributes attributesOfArchived(const Value& dictionary) {
    plat::TextAttributes attributes;
    Value color;
    if (auto* plain = dictionary.dictionary()) {
        if (auto it = plain->find("NSColor"); it != plain->end()) color = it->second;
    } else if (auto mutableDictionary = dictionary.objectAs<rt::MutableDictionary>()) {
        color = mutableDictionary->objectForKey(Value("NSColor"));
    }
    if (auto archived = color.objectAs<ArchivedColor>()) attributes.foregroundColor = archived->color;
    return attributes;
}

// The counterpart of attributesOfArchived: without a colour the result is an empty dictionary, not
// an empty value.
Value archivedAttributes(const plat::TextAttributes& attributes) {
    plat::Dictionary dictionary;
    if (attributes.foregroundColor)
        dictionary.emplace("NSColor", Value(std::make_shared<ArchivedColor>(*attributes.foregroundColor)));
    return Value(dictionary);
}

// Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC
// 0x02. The loop tests at its end so that 0 still writes one byte.
void appendBase128(plat::Data& bytes, std::size_t number) {
    do {
        const auto low = std::uint8_t(number & 0x7f);
        number >>= 7;
        bytes.push_back(number ? std::uint8_t(low | 0x80) : low);
    } while (number);
}

// The next number, or nothing at the end or past ten bytes.
std::optional<std::size_t> readBase128(const plat::Data& bytes, std::size_t& at) {
    // Rebuilds the number from the low end: 0xAC 0x02 gives 44 + (2 << 7) = 300. The bound of 70
    // allows ten shifts, 0 to 63, which keeps each shift within a 64-bit number. `at` moves even
    // when nothing is returned.
    std::size_t number = 0;
    for (int shift = 0; at < bytes.size() && shift < 70; shift += 7) {
        const std::uint8_t byte = bytes[at++];
        number |= std::size_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return number;
    }
    return std::nullopt;
}

// Two archived forms are handled. Text of one style stores a single dictionary; text of several
// stores a list of dictionaries plus NSAttributeInfo, a run of (length, index) pairs in base 128.
void registerAttributedStringClass() {
    rt::ArchivableClass attributed;
    attributed.name = "NSAttributedString";
    attributed.chain = {"NSObject"};
    attributed.initWithCoder = [](const plat::ObjectPtr&, rt::NSKeyedUnarchiver1& coder) -> Value {
        plat::AttributedString text(coder.decodeObjectForKey("NSString").stringValue().value_or(""));
        const Value attributes = coder.decodeObjectForKey("NSAttributes");
        const Value info = coder.decodeObjectForKey("NSAttributeInfo");
        // The absence of run data marks the single form: one dictionary covers the whole text.
        if (!info.data()) {
            text.setAttributes(attributesOfArchived(attributes), {0, text.length()});
            return Value(std::make_shared<ArchivedAttributedString>(std::move(text)));
        }
        plat::Array list;
        if (auto* plain = attributes.array()) list = *plain;
        else if (auto mutableArray = attributes.objectAs<rt::MutableArray>()) list = mutableArray->array();
        // Runs past the text or naming no dictionary end the reading: the rest keeps no attributes.
        std::size_t at = 0, location = 0;
        while (location < text.length()) {
            const auto length = readBase128(*info.data(), at);
            const auto index = readBase128(*info.data(), at);
            // `location` is below the text length here, so the subtraction cannot wrap, whereas
            // adding a huge length to `location` could. A run of length 0 passes without
            // advancing, but it uses up bytes, so the loop still ends.
            if (!length || !index || *index >= list.size() || *length > text.length() - location) break;
            text.setAttributes(attributesOfArchived(list[*index]), {location, *length});
            location += *length;
        }
        return Value(std::make_shared<ArchivedAttributedString>(std::move(text)));
    };
    // Ties the encoder to this C++ type, which is what the static_cast in encodeWithCoder relies
    // on.
    attributed.type = std::type_index(typeid(ArchivedAttributedString));
    attributed.encodeWithCoder = [](const plat::Object& self, rt::NSKeyedArchiver& coder) {
        const auto& text = static_cast<const ArchivedAttributedString&>(self).text;
        coder.encodeObjectForKey(Value(text.string()), "NSString");
        const auto& runs = text.runs();
        // No run or one run takes the single form. NSAttributeInfo must stay unwritten here, since
        // the decoder chooses the form by its presence.
        if (runs.size() <= 1) {
            coder.encodeObjectForKey(archivedAttributes(runs.empty() ? plat::TextAttributes{} : runs.front().attributes),
                                     "NSAttributes");
            return;
        }
        plat::Array dictionaries;
        plat::Data info;
        // Runs of equal attributes share a dictionary, found among those of the same colour's hash:
        // a text of many colours does not compare each run with every dictionary before it.
        std::unordered_multimap<std::size_t, std::size_t> byHash;
        // Runs of 5 red, 3 uncoloured and 2 red characters give two dictionaries and the pairs (5,
        // 0), (3, 1), (2, 0), that is the bytes 5 0 3 1 2 0.
        for (const auto& run : runs) {
            const Value dictionary = archivedAttributes(run.attributes);
            const auto& colour = run.attributes.foregroundColor;
            const std::size_t hash = colour ? ArchivedColor(*colour).hash() : 0;
            // The list's size stands for "not found", and is also the index the dictionary gets if
            // it is appended.
            std::size_t index = dictionaries.size();
            for (auto [it, end] = byHash.equal_range(hash); it != end; ++it) {
                // The hash only narrows the search; different colours can share one, so the
                // dictionaries themselves are compared.
                if (dictionaries[it->second] == dictionary) {
                    index = it->second;
                    break;
                }
            }
            if (index == dictionaries.size()) {
                dictionaries.push_back(dictionary);
                byHash.emplace(hash, index);
            }
            appendBase128(info, run.range.length);
            appendBase128(info, index);
        }
        coder.encodeObjectForKey(Value(dictionaries), "NSAttributes");
        coder.encodeObjectForKey(Value(info), "NSAttributeInfo");
    };
    rt::registerArchivableClass(attributed);
}

}  // namespace

// ---- IBUIView ----

void IBUIView::initWithFrame(const plat::Rect& frame, const std::string& targetRuntime) {
    // Sets the starting keys of a new view. Alpha is not among them, so alpha() answers 1.0 until
    // someone sets it.
    setObjectForKeyedSubscript(Value(rectText(frame)), "NSFrame");
    setObjectForKeyedSubscript(Value(targetRuntime), "targetRuntimeIdentifier");
    setNumber(Value(true), typecode::kTrue, "useAutomaticPreferredMaxLayoutWidth");
    setNumber(Value(47), typecode::kReal, "preferredMaxLayoutWidth");
    setNumber(Value(256), typecode::kInt8, "NSvFlags");
    setNumber(Value(false), typecode::kFalse, "IBUIOpaque");
    // A new view has mode 4, whereas a view whose archive lacks this key reads as mode 0.
    setNumber(Value(4), typecode::kInt8, "IBUIContentMode");
}

std::shared_ptr<IBUIView> IBUIView::viewWithClassName(const std::string& name, const plat::Rect& frame,
                                                      const std::string& targetRuntime) {
    // Must come before the allocation, which finds classes by their registered name.
    registerArchiveClasses();
    auto view = std::dynamic_pointer_cast<IBUIView>(rt::allocClassNamed(name));
    // A name that does not lead to an IBUIView gives null, so callers have to check the result.
    if (!view) return nullptr;
    view->setClassName(name);
    view->initWithFrame(frame, targetRuntime);
    return view;
}

// A missing or unreadable text gives a default rectangle, not an error.
plat::Rect IBUIView::frame() const {
    auto text = objectForKeyedSubscript("NSFrame").stringValue();
    if (!text) return {};
    return rectFromText(*text).value_or(plat::Rect{});
}

void IBUIView::setFrame(const plat::Rect& frame) { setObjectForKeyedSubscript(Value(rectText(frame)), "NSFrame"); }

// Reads the whole frame, changes one half and writes it back as text. If the stored text could not
// be read, the other half is written as its default.
void IBUIView::setFrameOrigin(const plat::Point& origin) {
    plat::Rect r = frame();
    r.origin = origin;
    setFrame(r);
}

void IBUIView::setFrameSize(const plat::Size& size) {
    plat::Rect r = frame();
    r.size = size;
    setFrame(r);
}

double IBUIView::alpha() const { return numberForKey("IBUIAlpha").value_or(1.0); }
void IBUIView::setAlpha(double alpha) { setNumber(Value(alpha), typecode::kDouble, "IBUIAlpha"); }
// An absent, non-finite or too large number reads as 0.
std::uint64_t IBUIView::contentMode() const { return std::uint64_t(integerOr("IBUIContentMode", 0)); }
void IBUIView::setContentMode(std::uint64_t mode) {
    setNumber(Value(static_cast<long long>(mode)), typecode::kInt8, "IBUIContentMode");
}

std::shared_ptr<IBUIAccessibilityConfiguration> IBUIView::accessibilityConfiguration() const {
    return objectForKeyedSubscript("IBUIAccessibilityConfiguration").objectAs<IBUIAccessibilityConfiguration>();
}
void IBUIView::setAccessibilityConfiguration(const std::shared_ptr<IBUIAccessibilityConfiguration>& configuration) {
    // A null pointer is stored as an empty Value; the other object setters here do the same.
    setObjectForKeyedSubscript(configuration ? Value(configuration) : Value(), "IBUIAccessibilityConfiguration");
}
std::shared_ptr<IBUIView> IBUIView::superview() const {
    return objectForKeyedSubscript("NSSuperview").objectAs<IBUIView>();
}

// Translates a property name into its archive key through the class's table. A flag comes back as
// true or false, but an absent flag gives an empty value, so callers can tell "not set" from "no".
// Names outside the table go to the plain storage.
plat::Value IBUIView::valueForProperty(const std::string& name, std::span<const PropertyKey> properties) const {
    for (const auto& p : properties) {
        if (name != p.property) continue;
        if (!p.flag) return objectForKeyedSubscript(p.key);
        auto n = numberForKey(p.key);
        return n ? Value(*n != 0) : Value();
    }
    return ArchiverStorageObject::valueForKey(name);
}

void IBUIView::setValueForProperty(const plat::Value& value, const std::string& name,
                                   std::span<const PropertyKey> properties) {
    for (const auto& p : properties) {
        if (name != p.property) continue;
        // A value without a number, the empty one included, writes a false flag; it does not
        // remove the key.
        if (p.flag) setBool(value.number().value_or(0) != 0, p.key);
        else setObjectForKeyedSubscript(value, p.key);
        return;
    }
    ArchiverStorageObject::setValueForKey(value, name);
}

std::int64_t IBUIView::integerOr(const std::string& key, std::int64_t absent) const {
    auto n = numberForKey(key);
    // The limit lies just inside the range of a 64-bit integer, about 9.22e18, because converting
    // a double beyond it is undefined. Fractions are cut toward zero: 2.9 gives 2.
    if (!n || !std::isfinite(*n) || std::fabs(*n) > 9.2e18) return absent;
    return std::int64_t(*n);
}

bool IBUIView::boolOr(const std::string& key, bool absent) const {
    auto n = numberForKey(key);
    return n ? *n != 0 : absent;
}

// True and false have separate type codes, so the code has to follow the value on every write.
void IBUIView::setBool(bool value, const std::string& key) {
    setNumber(Value(value), value ? typecode::kTrue : typecode::kFalse, key);
}

// Rows hold the property name, the archive key and whether the value is a flag. The table is
// static because the returned span only points at it.
std::span<const IBUIView::PropertyKey> IBUILabel::properties() {
    static const PropertyKey keys[]{{"text", "IBUIText", false},
                                    {"attributedText", "IBUIAttributedText", false},
                                    {"usesAttributedText", "IBUIUsesAttributedText", true},
                                    {"textColor", "IBUITextColor", false},
                                    {"fontDescription", "IBUIFontDescription", false},
                                    {"enabled", "IBUIEnabled", true}};
    return keys;
}
// Key-value access tries the table first, so "text" reaches IBUIText; a name without a row is
// looked up by the base storage.
Value IBUILabel::valueForKey(const std::string& key) const { return valueForProperty(key, properties()); }
void IBUILabel::setValueForKey(const Value& value, const std::string& key) { setValueForProperty(value, key, properties()); }

// A new button property needs a row here to be reached by its short name; mark it as a flag only
// if it is stored as a number meaning yes or no.
std::span<const IBUIView::PropertyKey> IBUIButton::properties() {
    static const PropertyKey keys[]{{"normalTitle", "IBUINormalTitle", false},
                                    {"normalAttributedTitle", "IBUINormalAttributedTitle", false},
                                    {"hasAttributedTitle", "IBUIHasAttributedTitle", true},
                                    {"normalTitleColor", "IBUINormalTitleColor", false},
                                    {"fontDescription", "IBUIFontDescription", false}};
    return keys;
}
Value IBUIButton::valueForKey(const std::string& key) const { return valueForProperty(key, properties()); }
void IBUIButton::setValueForKey(const Value& value, const std::string& key) { setValueForProperty(value, key, properties()); }

// Uses the same key as the "fontDescription" row of properties(), so typed and key-value access
// see one stored object.
std::shared_ptr<IBUIFontDescription> IBUILabel::fontDescription() const {
    return objectForKeyedSubscript("IBUIFontDescription").objectAs<IBUIFontDescription>();
}
void IBUILabel::setFontDescription(const std::shared_ptr<IBUIFontDescription>& font) {
    setObjectForKeyedSubscript(font ? Value(font) : Value(), "IBUIFontDescription");
}
std::shared_ptr<MyCustomResource> IBUIButton::ibInspectedNormalImage() const {
    return objectForKeyedSubscript("IBUINormalImage").objectAs<MyCustomResource>();
}
void IBUIButton::setIbInspectedNormalImage(const std::shared_ptr<MyCustomResource>& image) {
    setObjectForKeyedSubscript(image ? Value(image) : Value(), "IBUINormalImage");
}
std::shared_ptr<IBUIFontDescription> IBUIButton::fontDescription() const {
    return objectForKeyedSubscript("IBUIFontDescription").objectAs<IBUIFontDescription>();
}
void IBUIButton::setFontDescription(const std::shared_ptr<IBUIFontDescription>& font) {
    setObjectForKeyedSubscript(font ? Value(font) : Value(), "IBUIFontDescription");
}
std::shared_ptr<MyCustomResource> IBUIImageView::image() const {
    return objectForKeyedSubscript("IBUIImage").objectAs<MyCustomResource>();
}
void IBUIImageView::setImage(const std::shared_ptr<MyCustomResource>& image) {
    setObjectForKeyedSubscript(image ? Value(image) : Value(), "IBUIImage");
}

std::shared_ptr<IBUIAccessibilityConfiguration> IBUIAccessibilityConfiguration::initWithLabel(
    const std::string& label, const std::string& hint, const std::string& identifier) {
    // Registration comes first here as in the other factories, so that the object can be archived
    // by its class name as soon as it is returned.
    registerArchiveClasses();
    auto configuration = std::make_shared<IBUIAccessibilityConfiguration>();
    // The three keys are written even when their texts are empty.
    configuration->initWithClassName("IBUIAccessibilityConfiguration", {{"IBUIAccessibilityLabel", Value(label)},
                                                                        {"IBUIAccessibilityHint", Value(hint)},
                                                                        {"IBUIAccessibilityIdentifier", Value(identifier)}});
    return configuration;
}

// Describes a font by type and weight, without name or family; fontDescriptionWithName stores
// those two and no type or weight. Both write "pointSize", not "size".
std::shared_ptr<IBUIFontDescription> IBUIFontDescription::fontDescriptionWithType(std::int64_t type, double pointSize,
                                                                                  std::int64_t weightCategory) {
    registerArchiveClasses();
    auto font = std::make_shared<IBUIFontDescription>();
    font->setClassName("IBUIFontDescription");
    font->setNumber(Value(static_cast<long long>(type)), typecode::kInt8, "type");
    font->setNumber(Value(static_cast<long long>(weightCategory)), typecode::kInt64, "weightCategory");
    font->setNumber(Value(pointSize), typecode::kDouble, "pointSize");
    return font;
}

std::shared_ptr<IBUIFontDescription> IBUIFontDescription::fontDescriptionWithName(const std::string& name,
                                                                                  const std::string& family,
                                                                                  double pointSize) {
    registerArchiveClasses();
    auto font = std::make_shared<IBUIFontDescription>();
    font->setClassName("IBUIFontDescription");
    font->setObjectForKeyedSubscript(Value(family), "family");
    font->setObjectForKeyedSubscript(Value(name), "name");
    font->setNumber(Value(pointSize), typecode::kDouble, "pointSize");
    return font;
}

// A usable "size" wins over "pointSize" and is cut to a whole number: 13.7 reads as 13. If it is
// absent, not finite or too large to convert, "pointSize" is returned with its fraction, or 0 when
// that is missing too.
double IBUIFontDescription::pointSize() const {
    if (auto size = numberForKey("size"); size && std::isfinite(*size) && std::fabs(*size) < 9.2e18)
        return double(std::int64_t(*size));
    return numberForKey("pointSize").value_or(0);
}

// ---- MyCustomResource ----

std::string MyCustomResource::description() const {
    return "<" + std::string("MyCustomResource") + ": " + className_ + " -- \"" + name_ + "\">";
}

// Comparing typeid makes the test symmetric: a subclass object does not equal a plain one with the
// same two names.
bool MyCustomResource::isEqual(const plat::Object& other) const {
    auto* that = dynamic_cast<const MyCustomResource*>(&other);
    return that && typeid(*that) == typeid(*this) && that->className_ == className_ && that->name_ == name_;
}

// The line break separates the parts, so that class "ab" with name "c" does not hash the same text
// as "a" with "bc".
std::size_t MyCustomResource::hash() const { return std::hash<std::string>()(className_ + "\n" + name_); }

// ---- registration ----

void registerViewClasses() {
    using Chain = std::vector<std::string>;
    // A chain lists the superclasses from the nearest up, without the class itself. Order and
    // completeness matter, as the chain is the only ancestry handed over at registration.
    const Chain storage{"ArchiverStorageObject", "NSObject"};
    // Takes the chain by value and puts a class in front of it: IBUIView below storage gives
    // IBUIView, ArchiverStorageObject, NSObject, which is the chain passed for IBUIButton.
    auto below = [](const std::string& name, Chain chain) {
        chain.insert(chain.begin(), name);
        return chain;
    };
    Chain view = below("IBUIView", storage), label = below("IBUILabel", view);
    Chain controller = below("IBUIViewController", storage);
    registerStorageClass<ArchiverStorageObject>("ArchiverStorageObject", {"NSObject"});
    registerStorageClass<IBUIView>("IBUIView", storage);
    registerStorageClass<IBUILabel>("IBUILabel", view);
    // Text fields and text views sit below the label, so their chain starts with IBUILabel.
    registerStorageClass<IBUITextField>("IBUITextField", label);
    registerStorageClass<IBUITextView>("IBUITextView", label);
    registerStorageClass<IBUIButton>("IBUIButton", view);
    registerStorageClass<IBUIImageView>("IBUIImageView", view);
    registerStorageClass<IBUIViewController>("IBUIViewController", storage);
    registerStorageClass<IBUINavigationController>("IBUINavigationController", controller);
    registerStorageClass<IBUITableViewController>("IBUITableViewController", controller);
    registerStorageClass<IBUIAccessibilityConfiguration>("IBUIAccessibilityConfiguration", storage);
    registerStorageClass<IBUIFontDescription>("IBUIFontDescription", storage);

    rt::ArchivableClass resource;
    resource.name = "NSCustomResource";
    resource.chain = {"NSObject"};
    // Decoding fills in the object made here. The value, colour and attributed string classes set
    // no allocator and build their object inside initWithCoder.
    resource.allocate = [] { return std::make_shared<MyCustomResource>(); };
    resource.initWithCoder = [](const plat::ObjectPtr& self, rt::NSKeyedUnarchiver1& coder) -> Value {
        auto r = std::static_pointer_cast<MyCustomResource>(self);
        auto name = coder.decodeObjectForKey("NSResourceName").stringValue();
        auto cls = coder.decodeObjectForKey("NSClassName").stringValue();
        // A missing or non-text name becomes an empty string; the resource is still created.
        r->name_ = name ? *name : std::string();
        r->className_ = cls ? *cls : std::string();
        return Value(r);
    };
    resource.type = std::type_index(typeid(MyCustomResource));
    resource.encodeWithCoder = [](const plat::Object& self, rt::NSKeyedArchiver& coder) {
        auto& r = static_cast<const MyCustomResource&>(self);
        coder.encodeObjectForKey(Value(r.name()), "NSResourceName");
        coder.encodeObjectForKey(Value(r.resourceClassName()), "NSClassName");
    };
    rt::registerArchivableClass(resource);

    rt::ArchivableClass value;
    value.name = "NSValue";
    value.chain = {"NSObject"};
    value.initWithCoder = [](const plat::ObjectPtr&, rt::NSKeyedUnarchiver1& coder) -> Value {
        // 1 is a point, 2 a size and 3 a rectangle, each with its own text key. Another kind, or a
        // text that does not parse, falls through to the generic storage below.
        auto kind = coder.decodeIntegerForKey("NS.special");
        auto text = [&](const char* key) {
            auto v = coder.decodeObjectForKey(key);
            return v.string() ? *v.string() : std::string();
        };
        if (kind == 1) {
            if (auto p = pointFromText(text("NS.pointval"))) return Value(std::make_shared<ArchivedValue>(*p));
        } else if (kind == 2) {
            if (auto s = sizeFromText(text("NS.sizeval"))) return Value(std::make_shared<ArchivedValue>(*s));
        } else if (kind == 3) {
            if (auto r = rectFromText(text("NS.rectval"))) return Value(std::make_shared<ArchivedValue>(*r));
        }
        // Other values stay as they were archived.
        auto kept = std::make_shared<ArchiverStorageObject>();
        kept->initWithCoder(coder);
        kept->setClassName("NSValue");
        return Value(kept);
    };
    value.type = std::type_index(typeid(ArchivedValue));
    // Writes the kind numbers and keys that the decoder above expects; a change to one side needs
    // the same change to the other.
    value.encodeWithCoder = [](const plat::Object& self, rt::NSKeyedArchiver& coder) {
        auto& v = static_cast<const ArchivedValue&>(self).value;
        if (auto* p = std::get_if<plat::Point>(&v)) {
            coder.encodeIntegerForKey(1, "NS.special");
            coder.encodeObjectForKey(Value(pointText(*p)), "NS.pointval");
        } else if (auto* s = std::get_if<plat::Size>(&v)) {
            coder.encodeIntegerForKey(2, "NS.special");
            coder.encodeObjectForKey(Value(sizeText(*s)), "NS.sizeval");
        } else {
            coder.encodeIntegerForKey(3, "NS.special");
            coder.encodeObjectForKey(Value(rectText(std::get<plat::Rect>(v))), "NS.rectval");
        }
    };
    rt::registerArchivableClass(value);

    rt::ArchivableClass color;
    color.name = "NSColor";
    color.chain = {"NSObject"};
    // Gives an ArchivedColor for spaces 1 to 4 with a fitting number of components, and otherwise
    // generic storage, so code that reads colours must expect either.
    color.initWithCoder = [](const plat::ObjectPtr&, rt::NSKeyedUnarchiver1& coder) -> Value {
        auto space = coder.decodeIntegerForKey("NSColorSpace");
        auto components = [&](const char* key) {
            std::vector<double> out;
            std::size_t length = 0;
            // An absent key leaves the length at 0, so the text is empty and no components result.
            const std::uint8_t* bytes = coder.containsValueForKey(key) ? coder.decodeBytesForKey(key, length) : nullptr;
            std::string text(reinterpret_cast<const char*>(bytes ? bytes : reinterpret_cast<const std::uint8_t*>("")), length);
            std::size_t at = 0;
            // Stops at five, one more than any accepted count: too long a list is still seen as
            // too long and refused without reading it all.
            while (at < text.size() && out.size() < 5) {
                while (at < text.size() && (text[at] == ' ' || text[at] == '\0')) ++at;
                if (at >= text.size()) break;
                double d = 0;
                auto r = std::from_chars(text.data() + at, text.data() + text.size(), d);
                // One bad number discards the whole list; a partial one could pass for a shorter
                // valid colour.
                if (r.ec != std::errc() || !std::isfinite(d)) return std::vector<double>{};
                out.push_back(d);
                at = std::size_t(r.ptr - text.data());
            }
            return out;
        };
        // Reads the archive a second time into generic storage, so that keys a plain colour has no
        // place for can be written out again by encodeWithCoder.
        auto carrying = [&](std::shared_ptr<ArchivedColor> read) {
            auto kept = std::make_shared<ArchiverStorageObject>();
            kept->initWithCoder(coder);
            kept->setClassName("NSColor");
            read->carried = std::move(kept);
            return Value(std::move(read));
        };
        if (space == 1 || space == 2) {
            auto c = components("NSRGB");
            // "1 0 0" is opaque and "1 0 0 0.5" has alpha 0.5; other counts go to the generic
            // storage at the end. The white branch works likewise with one or two numbers.
            if (c.size() == 3 || c.size() == 4) {
                double a = c.size() == 4 ? c[3] : 1.0;
                auto rgb = space == 1 ? plat::Color::calibratedRGB(c[0], c[1], c[2], a) : plat::Color::deviceRGB(c[0], c[1], c[2], a);
                return carrying(std::make_shared<ArchivedColor>(rgb));
            }
        } else if (space == 3 || space == 4) {
            auto c = components("NSWhite");
            if (c.size() == 1 || c.size() == 2) {
                double a = c.size() == 2 ? c[1] : 1.0;
                auto grey = space == 3 ? plat::Color::calibratedWhite(c[0], a) : plat::Color::deviceWhite(c[0], a);
                return carrying(std::make_shared<ArchivedColor>(grey));
            }
        }
        // Keeps the whole object under its own class name when the space or the components are not
        // understood.
        auto kept = std::make_shared<ArchiverStorageObject>();
        kept->initWithCoder(coder);
        kept->setClassName("NSColor");
        return Value(kept);
    };
    color.type = std::type_index(typeid(ArchivedColor));
    color.encodeWithCoder = [](const plat::Object& self, rt::NSKeyedArchiver& coder) {
        const plat::Color& c = static_cast<const ArchivedColor&>(self).color;
        int space = colorSpaceCode(c.space());
        coder.encodeIntegerForKey(space, "NSColorSpace");
        std::string text = c.isGray() ? componentsText({c.whiteComponent()}, c.alphaComponent())
                                      : componentsText({c.redComponent(), c.greenComponent(), c.blueComponent()},
                                                       c.alphaComponent());
        // The text is stored as bytes with a closing zero, which the decoder skips along with
        // blanks.
        plat::Data bytes(text.begin(), text.end());
        bytes.push_back(0);
        // The key must agree with the space code written above, because the decoder picks NSRGB or
        // NSWhite by that code.
        coder._encodePropertyList(Value(bytes), c.isGray() ? "NSWhite" : "NSRGB");
        const auto& self_ = static_cast<const ArchivedColor&>(self);
        // Carried keys go back only while the colour is still the one that was read, as they may
        // describe the old colour. The three keys already settled above are left out, so that none
        // is written twice or contradicts them.
        if (self_.carried && self_.color == self_.readAs)
            self_.carried->encodeKeysExcept(coder, {"NSColorSpace", "NSRGB", "NSWhite"});
    };
    rt::registerArchivableClass(color);
    registerAttributedStringClass();
}

}  // namespace mirelo
