/*
 * Turns typed values into keyed Interface Builder XML elements and reads numbers, colours and
 * rectangles back. xmlElement picks the form by the variant's held type through ElementOfValue,
 * and the values nested in an attributed string use the same helpers, so a colour or font looks
 * alike at either level. applyUserDefinedRuntimeAttributes writes through the same path and
 * compares old and new values as XML nodes, not as typed values. New elements are built in small
 * documents of their own, which is why they are copied into the target tree.
 */
#include "ibautomation/commands/IBXMLCoding.h"

#include <cmath>
#include <string>

#include "model/RGBAColorModel.h"
#include "model/ValueReadings.h"

namespace mirelo {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The attributes other than "key" are set together, as one dictionary of texts.
plat::XMLNode keyedElement(std::string_view name, std::string_view key, const Attributes& attributes = {}) {
    auto element = plat::XMLDocument::create(name)->rootElement();
    element.setAttribute("key", key);
    for (const auto& [attribute, value] : attributes) element.setAttribute(attribute, value);
    return element;
}

// The name chosen here also decides which components colorElement writes. Any space without a case
// of its own is labelled "deviceRGB", so colorWithXMLElement rebuilds such a colour as a device
// RGB one.
std::string colorSpaceName(const plat::Color& color) {
    switch (color.space()) {
        case plat::ColorSpace::CalibratedGray: return "calibratedWhite";
        case plat::ColorSpace::DeviceGray: return "deviceWhite";
        case plat::ColorSpace::CalibratedRGB: return "calibratedRGB";
        default: return "deviceRGB";
    }
}

plat::XMLNode colorElement(const plat::Color& color, std::string_view key) {
    // The space name and the component attributes have to agree with what colorWithXMLElement
    // expects: "white" for the two gray names, "red", "green" and "blue" for the RGB ones. A name
    // added on one side needs its counterpart on the other.
    const std::string space = colorSpaceName(color);
    Attributes attributes{{"colorSpace", space}};
    if (space == "calibratedWhite" || space == "deviceWhite") {
        attributes.emplace_back("white", xmlNumberText(color.whiteComponent()));
    } else {
        // Every other space by its red, green and blue: CMYK by the naive conversion, a pattern as
        // black, both keeping their alpha.
        attributes.emplace_back("red", xmlNumberText(color.redComponent()));
        attributes.emplace_back("green", xmlNumberText(color.greenComponent()));
        attributes.emplace_back("blue", xmlNumberText(color.blueComponent()));
    }
    // Alpha is written even for an opaque colour, because the reader rejects a colour element
    // without it.
    attributes.emplace_back("alpha", xmlNumberText(color.alphaComponent()));
    return keyedElement("color", key, attributes);
}

// There is no default label, so a compiler can warn when an enumerator is added. Natural leaves
// the switch and shares the final return with any value outside the enumeration.
std::string alignmentText(plat::TextAlignment alignment) {
    switch (alignment) {
        case plat::TextAlignment::Left: return "left";
        case plat::TextAlignment::Center: return "center";
        case plat::TextAlignment::Right: return "right";
        case plat::TextAlignment::Justified: return "justified";
        case plat::TextAlignment::Natural: break;
    }
    return "natural";
}

// Word wrapping is the fallback here, reached by its own case and by a value outside the
// enumeration.
std::string lineBreakModeText(plat::LineBreakMode mode) {
    switch (mode) {
        case plat::LineBreakMode::WordWrapping: break;
        case plat::LineBreakMode::CharWrapping: return "charWrapping";
        case plat::LineBreakMode::Clipping: return "clipping";
        case plat::LineBreakMode::TruncatingHead: return "truncatingHead";
        case plat::LineBreakMode::TruncatingTail: return "truncatingTail";
        case plat::LineBreakMode::TruncatingMiddle: return "truncatingMiddle";
    }
    return "wordWrapping";
}

std::string writingDirectionText(plat::WritingDirection direction) {
    switch (direction) {
        case plat::WritingDirection::LeftToRight: return "leftToRight";
        case plat::WritingDirection::RightToLeft: return "rightToLeft";
        case plat::WritingDirection::Natural: break;
    }
    return "natural";
}

// All five attributes are written even when they hold default values, so natural alignment or word
// wrapping is spelled out instead of left to be inferred.
plat::XMLNode paragraphStyleElement(const plat::ParagraphStyle& style, std::string_view key) {
    return keyedElement("paragraphStyle", key,
                        {{"alignment", alignmentText(style.alignment)},
                         {"lineBreakMode", lineBreakModeText(style.lineBreakMode)},
                         {"baseWritingDirection", writingDirectionText(style.baseWritingDirection)},
                         {"tighteningFactorForTruncation", shortestText(style.tighteningFactorForTruncation)},
                         {"allowsDefaultTighteningForTruncation",
                          style.allowsDefaultTighteningForTruncation ? "YES" : "NO"}});
}

// Makes one "fragment" per non-empty run, in run order: the run's text as a string keyed
// "content", followed by an "attributes" element with its formatting. The attributes element is
// there even when the run has none of the four handled values.
plat::XMLNode attributedStringElement(const plat::AttributedString& text, std::string_view key) {
    auto element = keyedElement("attributedString", key);
    for (const auto& run : text.runs()) {
        // An empty run would give a fragment without text. If all runs are empty, the result is an
        // element without fragments.
        if (run.range.length == 0) continue;
        auto fragment = element.addChild("fragment");
        auto content = fragment.addChild("string");
        content.setAttribute("key", "content");
        content.setStringValue(text.substring(run.range).string());
        // Only the values with an XML form; numbers, links and other texts are left out.
        auto attributes = fragment.addChild("attributes");
        const auto& values = run.attributes;
        if (values.foregroundColor) attributes.appendCopy(colorElement(*values.foregroundColor, "NSColor"));
        if (values.backgroundColor) attributes.appendCopy(colorElement(*values.backgroundColor, "NSBackgroundColor"));
        // The font form is defined only in ElementOfValue, which is declared further down, so this
        // goes through the public xmlElement and the font is wrapped in an IBXMLValue on the way.
        if (values.font) attributes.appendCopy(xmlElement(*values.font, "NSFont"));
        if (values.paragraphStyle) attributes.appendCopy(paragraphStyleElement(*values.paragraphStyle, "NSParagraphStyle"));
    }
    return element;
}

// Visitor with one overload for each alternative of IBXMLValue. A type added to the variant needs
// its own overload here, or the visit fails to compile or slips into an overload it happens to
// convert to. The key is only a view, so its text has to live until the visit is over.
struct ElementOfValue {
    std::string_view key;
    plat::XMLNode operator()(const plat::Color& color) const { return colorElement(color, key); }
    plat::XMLNode operator()(const std::string& text) const {
        auto element = keyedElement("string", key);
        element.setStringValue(text);
        return element;
    }
    // The number is written twice, as the "value" attribute and as the element's text. xmlNumber
    // reads the attribute, so the two must stay the same.
    plat::XMLNode operator()(std::int64_t number) const {
        const std::string text = std::to_string(number);
        auto element = keyedElement("integer", key, {{"value", text}});
        element.setStringValue(text);
        return element;
    }
    // A whole double is still a "real": 1.0 gives value "1.0", while the integer 1 gives an
    // "integer" element with value "1". The alternative a caller puts in the variant therefore
    // decides the element, and the two do not compare equal.
    plat::XMLNode operator()(double number) const { return keyedElement("real", key, {{"value", xmlNumberText(number)}}); }
    plat::XMLNode operator()(const plat::Size& size) const {
        return keyedElement("size", key, {{"width", xmlNumberText(size.width)}, {"height", xmlNumberText(size.height)}});
    }
    plat::XMLNode operator()(const plat::Point& point) const {
        return keyedElement("point", key, {{"x", xmlNumberText(point.x)}, {"y", xmlNumberText(point.y)}});
    }
    // Width and height are written as magnitudes, so a width of -4 becomes "4.0"; the origin is
    // written as stored.
    plat::XMLNode operator()(const plat::Rect& rect) const {
        return keyedElement("rect", key,
                            {{"x", xmlNumberText(rect.origin.x)},
                             {"y", xmlNumberText(rect.origin.y)},
                             {"width", xmlNumberText(std::fabs(rect.size.width))},
                             {"height", xmlNumberText(std::fabs(rect.size.height))}});
    }
    plat::XMLNode operator()(const plat::AttributedString& text) const { return attributedStringElement(text, key); }
    plat::XMLNode operator()(const plat::Font& font) const {
        return keyedElement("font", key, {{"name", font.fontName()}, {"size", xmlNumberText(font.pointSize())}});
    }
    plat::XMLNode operator()(const plat::ParagraphStyle& style) const { return paragraphStyleElement(style, key); }
};

// The first node an XPath query relative to `context` finds, when it is an element.
std::optional<plat::XMLNode> firstElement(const plat::XMLNode& context, const std::string& xpath) {
    // Only the first match counts: when it is not an element the answer is nothing, even if an
    // element follows. An XPath error is not caught here and reaches the caller.
    auto found = context.nodes(xpath);
    if (found.empty() || !found.front().isElement()) return std::nullopt;
    return found.front();
}

}  // namespace

plat::XMLNode xmlElement(const IBXMLValue& value, std::string_view key) { return std::visit(ElementOfValue{key}, value); }

std::string xmlNumberText(double value) { return shortestText(value); }

// A missing attribute and an unreadable one give the same empty answer. A caller that has to tell
// them apart must look at the attribute itself.
std::optional<double> xmlNumber(const plat::XMLNode& element, std::string_view attribute) {
    auto text = element.attribute(attribute);
    if (!text) return std::nullopt;
    return readings::decimalNumber(*text);
}

// Works in two steps: settle the name of the colour space, then read the components its family
// needs. Components are all or nothing, and no default is filled in for a missing one, not even
// for alpha.
std::optional<plat::Color> colorWithXMLElement(const plat::XMLNode& node) {
    if (!node.isElement()) return std::nullopt;
    auto space = node.attribute("colorSpace");
    // "custom" only points to another attribute: "custom" with customColorSpace "sRGB" is read
    // just as "sRGB" would be. Without that second attribute, space becomes empty and the next
    // check ends the reading.
    if (space && *space == "custom") space = node.attribute("customColorSpace");
    if (!space) return std::nullopt;

    // Returns the values in the order of the names given, since the code below picks them by
    // position. The first missing or non-numeric one stops the reading.
    const auto components = [&](std::initializer_list<const char*> names) -> std::optional<std::vector<double>> {
        std::vector<double> out;
        for (const char* name : names) {
            auto value = xmlNumber(node, name);
            if (!value) return std::nullopt;
            out.push_back(*value);
        }
        return out;
    };
    // The space names fall into families by the components they carry: one white value, four inks,
    // or the red, green and blue handled last. Within a family the name only selects the factory
    // function.
    const bool white = *space == "calibratedWhite" || *space == "deviceWhite" || *space == "genericGamma22GrayColorSpace";
    const bool cmyk = *space == "deviceCMYK" || *space == "genericCMYKColorSpace";
    if (white) {
        auto c = components({"white", "alpha"});
        if (!c) return std::nullopt;
        const auto [w, a] = std::pair((*c)[0], (*c)[1]);
        if (*space == "calibratedWhite") return plat::Color::calibratedWhite(w, a);
        if (*space == "deviceWhite") return plat::Color::deviceWhite(w, a);
        return plat::Color::genericGamma22Gray(w, a);
    }
    if (cmyk) {
        auto c = components({"cyan", "magenta", "yellow", "black", "alpha"});
        if (!c) return std::nullopt;
        const auto& v = *c;
        return *space == "deviceCMYK" ? plat::Color::deviceCMYK(v[0], v[1], v[2], v[3], v[4])
                                      : plat::Color::genericCMYK(v[0], v[1], v[2], v[3], v[4]);
    }
    // The four RGB spaces have factory functions of the same signature, so choosing a pointer here
    // leaves one reading and one call for all of them. An unknown name returns before any
    // component is read, so make is not null when it is called.
    plat::Color (*make)(double, double, double, double) = nullptr;
    if (*space == "deviceRGB") make = &plat::Color::deviceRGB;
    else if (*space == "calibratedRGB") make = &plat::Color::calibratedRGB;
    else if (*space == "sRGB") make = &plat::Color::sRGB;
    else if (*space == "adobeRGB1998") make = &plat::Color::adobeRGB1998;
    else return std::nullopt;
    auto c = components({"red", "green", "blue", "alpha"});
    if (!c) return std::nullopt;
    return make((*c)[0], (*c)[1], (*c)[2], (*c)[3]);
}

std::optional<plat::Rect> rectForKey(const plat::XMLNode& element, std::string_view key) {
    // The relative path matches direct children only, so a rect belonging to a nested view is not
    // picked up. The key goes in as an XPath literal, so that a quote in it does not end the
    // expression early.
    auto rect = firstElement(element, "rect[@key=" + plat::xpathLiteral(key) + "]");
    if (!rect) return std::nullopt;
    auto x = xmlNumber(*rect, "x"), y = xmlNumber(*rect, "y");
    auto width = xmlNumber(*rect, "width"), height = xmlNumber(*rect, "height");
    if (!x || !y || !width || !height) return std::nullopt;
    return plat::Rect(*x, *y, *width, *height);
}

// For each key path the old value is read and compared first, then the entry is emptied and
// rebuilt. The comparison affects only the answer; the entry is rewritten whether or not it
// differed. An empty map answers true but still adds the container element when there is none.
bool applyUserDefinedRuntimeAttributes(const IBRuntimeAttributes& attributes, plat::XMLNode& viewElement) {
    auto found = firstElement(viewElement, "userDefinedRuntimeAttributes");
    auto container = found ? *found : viewElement.addChild("userDefinedRuntimeAttributes");
    bool allApplied = true;
    for (const auto& [keyPath, typeAndValue] : attributes) {
        const auto& [type, value] = typeAndValue;
        auto existingEntry = firstElement(container, "userDefinedRuntimeAttribute[@keyPath=" + plat::xpathLiteral(keyPath) + "]");
        auto entry = existingEntry ? *existingEntry : container.addChild("userDefinedRuntimeAttribute");

        // A value kept in a "value" attribute compares as a text, so no typed value equals it.
        std::optional<plat::XMLNode> oldValue;
        // The inline text is turned into a "string" element so that both storage forms can go
        // through one comparison. An inline "5" thus equals the text "5" but not the number 5.
        if (auto inline_ = entry.attribute("value")) {
            oldValue = xmlElement(IBXMLValue(*inline_), "value");
        } else {
            try {
                // Matches a child of any element name, since the name depends on the type of the
                // stored value.
                auto children = entry.nodes("*[@key='value']");
                if (!children.empty()) oldValue = children.front();
            } catch (const plat::XMLError&) {
                // A failed query counts as no value.
            }
        }
        std::optional<plat::XMLNode> newValue;
        if (value) newValue = xmlElement(*value, "value");
        // Values agree when both are absent or when both exist and their nodes are equal. The
        // first test has to come first: past it, an old value implies a new one, so newValue can
        // be dereferenced.
        if (oldValue.has_value() != newValue.has_value() || (oldValue && !oldValue->isEqual(*newValue)))
            allApplied = false;

        // Must come after the comparison, which still needs the old value. Clearing children and
        // attributes alike keeps an old inline "value" from staying beside a new value element.
        for (auto& child : entry.children()) child.detach();
        for (const auto& attribute : entry.attributes()) entry.removeAttribute(attribute.first);
        entry.setAttribute("keyPath", keyPath);
        entry.setAttribute("type", rawValue(type));
        // Without a value the entry ends with just its key path and type, and any former value is
        // gone.
        if (newValue) entry.appendCopy(*newValue);
    }
    return allApplied;
}

// Nodes that are not elements are skipped but still counted, so the index is a position in the
// list as given: for a text node followed by the wanted element, the answer is 1.
std::optional<std::size_t> indexOfChild(const std::vector<plat::XMLNode>& nodes, std::string_view key) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].isElement()) continue;
        if (auto k = nodes[i].attribute("key"); k && *k == key) return i;
    }
    return std::nullopt;
}

}  // namespace mirelo
