/*
 * Reads and writes a view's border, corner radius, shadow and alpha. The layer values are runtime
 * attributes addressed by key path, while alpha belongs to the view itself. On the container route
 * the getters unwrap stored values with storedNumber, storedColor and storedSize, and the setters
 * go through applyInContainer; on the XML route both use the IBXMLCoding helpers. Getters pick
 * container values by position, so the order of the key paths they ask for matters. In Xcode's
 * inspector, alpha is the only one of these typed into a field.
 */
#include "ibautomation/commands/LayerCommands.h"

#include <vector>

#include "Marionet/BasicControls.h"
#include "Marionet/XCIDEWindow.h"
#include "foundation/Log.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/OutlineRows.h"
#include "ibautomation/commands/IBXMLCoding.h"
#include "model/RGBAColorModel.h"

namespace mirelo {
namespace {

// The container and XML routes share these key paths, so both address the same attributes.
// CALayer's own borderColor and shadowColor hold CGColor values, which a runtime attribute of type
// colour does not supply; the colours therefore go by key paths with other names.
const std::string kBorderWidth = "layer.borderWidth", kBorderColor = "layer.UIBorderColor",
                  kCornerRadius = "layer.cornerRadius", kShadowColor = "layer.UIShadowColor",
                  kShadowOffset = "layer.shadowOffset", kShadowRadius = "layer.shadowRadius",
                  kShadowOpacity = "layer.shadowOpacity";

std::string optionalText(const std::optional<double>& v) { return v ? shortestText(*v) : "nil"; }
std::string optionalText(const std::optional<plat::Color>& c) { return c ? c->description() : "nil"; }
std::string optionalText(const std::optional<plat::Size>& s) { return s ? sizeText(*s) : "nil"; }

// A number may be held directly or boxed in an archiver object, so both forms are tried. Anything
// else counts as no number.
std::optional<double> storedNumber(const plat::Value& value) {
    if (auto n = value.number()) return n;
    if (auto boxed = value.objectAs<ArchiverStorageNumber>()) return boxed->number().number();
    return std::nullopt;
}
std::optional<plat::Color> storedColor(const plat::Value& value) {
    if (auto archived = value.objectAs<ArchivedColor>()) return archived->color;
    return std::nullopt;
}
// ArchivedValue can hold other kinds of value too, so finding the object is not enough: its
// content must also be a size.
std::optional<plat::Size> storedSize(const plat::Value& value) {
    auto archived = value.objectAs<ArchivedValue>();
    if (!archived) return std::nullopt;
    if (auto size = std::get_if<plat::Size>(&archived->value)) return *size;
    return std::nullopt;
}

std::string runtimeAttributeXPath(const std::string& keyPath, const std::string& rest) {
    return "userDefinedRuntimeAttributes/userDefinedRuntimeAttribute[@keyPath=" + plat::xpathLiteral(keyPath) + "]" + rest;
}
// The number a runtime attribute of type "number" holds in the "value" of its value element.
std::optional<double> runtimeNumber(const plat::XMLNode& element, const std::string& keyPath) {
    // The star accepts a child of any name, because a number can be stored as an "integer" or a
    // "real" element. The shadow setter, for one, writes its opacity as an integer.
    auto value = firstElementOf(element, runtimeAttributeXPath(keyPath, "[@type='number']/*"));
    return value ? xmlNumber(*value, "value") : std::nullopt;
}
// No test of the type attribute is made here: the step to a "color" child already leaves out
// entries holding another kind of value.
std::optional<plat::Color> runtimeColor(const plat::XMLNode& element, const std::string& keyPath) {
    auto value = firstElementOf(element, runtimeAttributeXPath(keyPath, "/color"));
    return value ? colorWithXMLElement(*value) : std::nullopt;
}

using ContainerAttributes = std::vector<std::pair<std::string, plat::Value>>;

std::string attributesText(const ContainerAttributes& attributes) {
    std::string text = "{";
    for (const auto& [keyPath, value] : attributes) {
        // Before the first entry the text is just the opening brace, so a length above 1 means
        // that a separator is due.
        if (text.size() > 1) text += ", ";
        auto object = value.object();
        text += keyPath + ": " + (object ? object->description() : optionalText(value.number()));
    }
    return text + "}";
}

// Writes the runtime attributes of the view in the container: Applied when something changed.
BubbleState applyInContainer(IBObjectContainer& container, const plat::Value& view, const ContainerAttributes& attributes,
                             const std::string& logPrefix) {
    plat::log(logPrefix + attributesText(attributes));
    // The container's answer only tells changed from unchanged and leaves no room for failure, so
    // callers have to make sure that the object exists before they come here.
    const bool changed = container.applyAttributes(attributes, view);
    plat::log(std::string("result: ") + (changed ? "true" : "false"));
    return changed ? BubbleState::Applied : BubbleState::AlreadyApplied;
}

// Boxes the colour in the same class that storedColor unwraps, so a stroke or shadow colour
// written here can be read by the getters.
plat::Value colorValue(const plat::Color& color) { return plat::Value(std::make_shared<ArchivedColor>(color)); }

// The view of an identifier, of any class, or nothing after the usual log line.
plat::Value anyObject(IBObjectContainer& container, const std::string& id) {
    // The value returned may hold no object. The setters test for that and report Failed before
    // they apply anything.
    auto object = container.objectForObjectID(id);
    if (!object.object()) plat::log("couldn't find object '" + id + "'");
    return object;
}

}  // namespace

// ---- Stroke ----

void GetStrokeAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": with object '" + id + "'");
    auto object = container.objectForObjectID(id);
    if (object.object()) {
        // The width is asked for first and the colour second; front() and back() below rely on
        // this order.
        auto values = container.getAttributes({kBorderWidth, kBorderColor}, object);
        if (values && !values->empty()) {
            auto width = storedNumber(values->front());
            auto color = storedColor(values->back());
            // On this route the stroke is both or nothing: a width without a colour is answered
            // with two empty values.
            if (width && color) {
                plat::log("result: " + optionalText(width) + ", " + optionalText(color));
                return callback(width, color);
            }
        }
    }
    plat::log("couldn't find object '" + id + " or needed attributes'");
    callback(std::nullopt, std::nullopt);
}

void GetStrokeAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running readXML " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return callback(std::nullopt, std::nullopt);
    // Width and colour are read independently, so this route can answer one without the other,
    // unlike the container route.
    auto width = runtimeNumber(*element, kBorderWidth);
    auto color = runtimeColor(*element, kBorderColor);
    plat::log("result: " + optionalText(width) + ", " + optionalText(color));
    callback(width, color);
}

void SetStrokeAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": " + color.description() + ", " + shortestText(thickness) + " with object '" +
              id + "'");
    auto object = anyObject(container, id);
    if (!object.object()) return report(callback, BubbleState::Failed);
    // The width goes in as a plain number, while the colour has to be boxed as an object first.
    report(callback, applyInContainer(container, object, {{kBorderColor, colorValue(color)}, {kBorderWidth, plat::Value(thickness)}},
                                      "applying "));
}

void SetStrokeAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + ": " + color.description() + ", " + shortestText(thickness) +
              " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    // Both entries are written in any case; the result only decides between the two reports.
    const bool already = applyUserDefinedRuntimeAttributes(
        {{kBorderColor, {IBUserDefinedAttributeType::color, color}},
         {kBorderWidth, {IBUserDefinedAttributeType::number, thickness}}},
        *element);
    report(callback, already ? BubbleState::AlreadyApplied : BubbleState::Applied);
}

// Xcode's inspectors offer no stroke, radius or shadow to type into.
void SetStrokeAXIBCommand::run(Marionet::XCIDEWindow&) { report(callback, BubbleState::Applied); }

// ---- Corner radius ----

void GetRadiusAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": with object '" + id + "'");
    auto object = container.objectForObjectID(id);
    if (object.object()) {
        auto values = container.getAttributes({kCornerRadius}, object);
        if (values && !values->empty()) {
            // A stored value that is no number ends like a missing one, with the log line below
            // and an empty answer.
            if (auto radius = storedNumber(values->front())) {
                plat::log("result: " + optionalText(radius));
                return callback(radius);
            }
        }
    }
    plat::log("couldn't find object '" + id + "' or attributes");
    callback(std::nullopt);
}

void GetRadiusAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running readXML " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return callback(std::nullopt);
    // Empty when the entry is missing, when its type is not "number" or when its value cannot be
    // read as a decimal number; the callback gets the same answer for all three.
    auto radius = runtimeNumber(*element, kCornerRadius);
    plat::log("result: " + optionalText(radius));
    callback(radius);
}

void SetRadiusAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": " + shortestText(value) + " with object '" + id + "'");
    auto object = anyObject(container, id);
    if (!object.object()) return report(callback, BubbleState::Failed);
    report(callback, applyInContainer(container, object, {{kCornerRadius, plat::Value(value)}}, "applying attributes "));
}

void SetRadiusAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + ": " + shortestText(value) + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    // True only when the old value element equals the new one as XML, so the same radius stored in
    // another form is reported as Applied.
    const bool already =
        applyUserDefinedRuntimeAttributes({{kCornerRadius, {IBUserDefinedAttributeType::number, value}}}, *element);
    report(callback, already ? BubbleState::AlreadyApplied : BubbleState::Applied);
}

void SetRadiusAXIBCommand::run(Marionet::XCIDEWindow&) { report(callback, BubbleState::Applied); }

// ---- Shadow ----

namespace {
// The stored opacity folded into the colour's alpha.
plat::Color withOpacity(const plat::Color& color, double opacity) {
    plat::log("has alpha: " + shortestText(color.alphaComponent()));
    // The two factors multiply: a colour alpha of 0.5 with a stored opacity of 0.5 gives 0.25.
    // With the opacity of 1 that the shadow setter stores, the colour's alpha comes back
    // unchanged.
    return color.withAlpha(opacity * color.alphaComponent());
}
}  // namespace

void GetShadowAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    auto object = container.objectForObjectID(id);
    if (object.object()) {
        // The values are picked by index below, so the order is fixed. Opacity comes last because
        // it is the optional one: three values are enough for a shadow.
        auto values = container.getAttributes({kShadowColor, kShadowOffset, kShadowRadius, kShadowOpacity}, object);
        if (values && values->size() >= 3) {
            auto color = storedColor((*values)[0]);
            auto offset = storedSize((*values)[1]);
            auto radius = storedNumber((*values)[2]);
            // Colour, offset and radius are needed together; if one of them cannot be read, all
            // three are answered as empty.
            if (color && offset && radius) {
                // Without a fourth value, or with one that is no number, the colour keeps its own
                // alpha.
                if (values->size() == 4)
                    if (auto opacity = storedNumber((*values)[3])) color = withOpacity(*color, *opacity);
                plat::log("result: " + optionalText(color) + ", offset: " + optionalText(offset) +
                          ", radius: " + optionalText(radius));
                return callback(color, offset, radius);
            }
        }
    }
    plat::log("couldn't find object '" + id + "' or attributes");
    callback(std::nullopt, std::nullopt, std::nullopt);
}

void GetShadowAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running readXML " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return callback(std::nullopt, std::nullopt, std::nullopt);
    // Each part is looked up on its own and passed on even when others are missing, so a shadow
    // without an offset still gives its colour and radius here.
    auto opacity = runtimeNumber(*element, kShadowOpacity);
    auto radius = runtimeNumber(*element, kShadowRadius);
    auto color = runtimeColor(*element, kShadowColor);
    std::optional<plat::Size> offset;
    if (auto size = firstElementOf(*element, runtimeAttributeXPath(kShadowOffset, "/size"))) {
        // An offset needs both numbers; with only one of them readable it stays empty instead of
        // being filled with 0.
        auto width = xmlNumber(*size, "width"), height = xmlNumber(*size, "height");
        if (width && height) offset = plat::Size{*width, *height};
    }
    // Opacity is not an argument of the callback. It reaches the caller only through the colour's
    // alpha, so without a colour it is just logged.
    if (opacity && color) color = withOpacity(*color, *opacity);
    plat::log("result: opacity: " + optionalText(opacity) + ", radius: " + optionalText(radius) +
              ", offset: " + optionalText(offset) + ", " + optionalText(color));
    callback(color, offset, radius);
}

void SetShadowAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + ": " + color.description() + ", offset: " + sizeText(offset) +
              ", blur: " + shortestText(blur) + " with object '" + id + "'");
    auto object = anyObject(container, id);
    if (!object.object()) return report(callback, BubbleState::Failed);
    // The colour's alpha already carries the transparency, so the opacity is stored as 1. It
    // cannot be left out: a CALayer's shadow opacity is 0 by default, which draws no shadow.
    // Storing another value would fade the colour a second time.
    report(callback, applyInContainer(container, object,
                                      {{kShadowColor, colorValue(color)},
                                       {kShadowOffset, plat::Value(std::make_shared<ArchivedValue>(offset))},
                                       {kShadowRadius, plat::Value(blur)},
                                       {kShadowOpacity, plat::Value(1)}},
                                      "applying attributes "));
}

void SetShadowAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + ": " + color.description() + ", offset: " + sizeText(offset) +
              ", blur: " + shortestText(blur) + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    // The list becomes a map sorted by key path, so new entries are added as layer.UIShadowColor,
    // layer.shadowOffset, layer.shadowOpacity, layer.shadowRadius, not in the order written here.
    // The int64_t selects the variant's integer form, which gives an "integer" element with value
    // "1"; an existing opacity stored as a "real" therefore counts as different.
    const bool already = applyUserDefinedRuntimeAttributes(
        {{kShadowColor, {IBUserDefinedAttributeType::color, color}},
         {kShadowOffset, {IBUserDefinedAttributeType::size, offset}},
         {kShadowRadius, {IBUserDefinedAttributeType::number, blur}},
         {kShadowOpacity, {IBUserDefinedAttributeType::number, std::int64_t(1)}}},
        *element);
    report(callback, already ? BubbleState::AlreadyApplied : BubbleState::Applied);
}

void SetShadowAXIBCommand::run(Marionet::XCIDEWindow&) { report(callback, BubbleState::Applied); }

// ---- Alpha ----

namespace {
// The element's "alpha": a missing or empty attribute is 1, a text that is no number reads 1.
double elementAlpha(const plat::XMLNode& element) {
    auto text = element.attribute("alpha");
    // A UIView has an alpha of 1 unless told otherwise, so an absent attribute stands for an
    // opaque view and not for an unknown value.
    if (!text || text->empty()) return 1.0;
    return xmlNumber(element, "alpha").value_or(1.0);
}
}  // namespace

void GetAlphaAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + ": with object '" + viewID() + "'");
    // Alpha is a property of the archived view class, so this asks for a view through viewObject
    // instead of fetching runtime attributes from an object of any class.
    auto view = viewObject(container);
    if (!view) return callback(std::nullopt);
    plat::log("result: " + shortestText(view->alpha()));
    callback(view->alpha());
}

void GetAlphaAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running readXML " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return callback(std::nullopt);
    // Once the element is found the answer has a value, as elementAlpha falls back to 1; an empty
    // answer here means that there is no view element.
    callback(elementAlpha(*element));
}

void SetAlphaAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + ": " + shortestText(alpha) + " with object '" + viewID() + "'");
    auto view = viewObject(container);
    if (!view) return report(callback, BubbleState::Failed);
    // The comparison is exact, with no tolerance, so a stored 0.3000001 differs from 0.3 and is
    // overwritten.
    if (view->alpha() == alpha) {
        plat::log("already applied");
        return report(callback, BubbleState::AlreadyApplied);
    }
    view->setAlpha(alpha);
    report(callback, BubbleState::Applied);
}

void SetAlphaAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running XML command " + className() + ": " + shortestText(alpha) + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    // The attribute must exist as well as match. elementAlpha gives 1 for a missing one, so
    // without the first test, setting 1 on such an element would count as done; as it stands, the
    // attribute is written and Applied is reported.
    if (element->attribute("alpha") && elementAlpha(*element) == alpha) return report(callback, BubbleState::AlreadyApplied);
    element->setAttribute("alpha", xmlNumberText(alpha));
    report(callback, BubbleState::Applied);
}

void SetAlphaAXIBCommand::run(Marionet::XCIDEWindow& window) {
    // The order matters: the inspector shows whatever is selected, so the row comes first, then
    // the attributes tab, then the wait for the view group, and only after that is its field
    // looked up.
    selectOutlineRow(viewID(), window);
    auto inspector = showInspectorTab(window, Marionet::XCInspectorRadioButton::attributes);
    auto group = inspector->group(Marionet::InspectorGroupEqualTo::view);
    group->waitToAppear(2.0);
    auto field = group->textField("Alpha");
    // The field's present value is not read first, so this route reports Applied even when the
    // alpha was already the one asked for.
    field->setValue(inspectorNumberText(alpha), false);
    report(callback, BubbleState::Applied);
}

}  // namespace mirelo
