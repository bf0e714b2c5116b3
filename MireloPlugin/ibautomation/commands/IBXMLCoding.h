#pragma once
// The storyboard and XIB vocabulary of values: how a colour, number, text, geometry, attributed
// text, font or paragraph style becomes one Interface Builder XML element, how some are read
// back, how a view's user-defined runtime attributes are written and compared, and how a keyed
// child is found. Every element and attribute name the XML route uses outside command-specific
// property keys is given here. Nothing here keeps state; numbers in the document are read only
// by xmlNumber.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/XMLDocument.h"
#include "graphics/AttributedString.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/Geometry.h"
#include "ibautomation/AXIBCommand.h"

namespace mirelo {

// A value with an XML form. Double stands for both double-precision and graphics floats.
using IBXMLValue = std::variant<plat::Color, std::string, std::int64_t, double, plat::Size, plat::Point, plat::Rect,
                                plat::AttributedString, plat::Font, plat::ParagraphStyle>;

// A new element, not attached to any document of the caller's, carrying "key" = `key`: the root
// of a small document of its own, attached with XMLNode::appendCopy/replaceChildWithCopy.
plat::XMLNode xmlElement(const IBXMLValue& value, std::string_view key);

// The text numbers are written with: the shortest text reading back the same double, ".0" after
// whole numbers, exponent form for very small or large magnitudes ("1e-05").
std::string xmlNumberText(double value);
// The attribute as a number: a whole decimal text only ("5", "-0.5", "1e-05"); nothing for a
// missing attribute, " 5", "inf", "0x10", "5px".
std::optional<double> xmlNumber(const plat::XMLNode& element, std::string_view attribute);

// A "color" element read back (its "key" is not looked at); nothing for a node that is no
// element, a colour space not known here, a missing or non-numeric component.
std::optional<plat::Color> colorWithXMLElement(const plat::XMLNode& node);

// The first "rect" child keyed `key` with four numeric "x", "y", "width", "height"; nothing
// otherwise. Throws the XPath error of the query.
std::optional<plat::Rect> rectForKey(const plat::XMLNode& element, std::string_view key);

// Runtime attributes by key path: their type and the value, if any.
using IBRuntimeAttributes = std::map<std::string, std::pair<IBUserDefinedAttributeType, std::optional<IBXMLValue>>>;
// Writes each entry under the view element's "userDefinedRuntimeAttributes" (made when missing)
// and answers whether every one already had exactly the value given. Throws the first failing
// XPath query; entries written before it stay written.
bool applyUserDefinedRuntimeAttributes(const IBRuntimeAttributes& attributes, plat::XMLNode& viewElement);

// The index of the first node that is an element whose "key" is `key`.
std::optional<std::size_t> indexOfChild(const std::vector<plat::XMLNode>& nodes, std::string_view key);

}  // namespace mirelo
