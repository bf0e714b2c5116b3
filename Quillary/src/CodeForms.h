#pragma once
// The language forms of numbers, points, path statements, flags, line caps and joins, colours and
// lists. Each appends to a text the caller keeps, so that long paths are written in one buffer.
// "css" has none of these forms: they give the empty text for it.
#include <string>
#include <string_view>
#include <vector>

#include "Quillary/CodeGeneratorService.h"
#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Path.h"

namespace Quillary {

// One element of a path, points in Core Graphics order (control points before the end point).
struct PathElement {
    enum class Kind { moveToPoint, addLineToPoint, addQuadCurveToPoint, addCurveToPoint, closeSubpath };
    Kind kind;
    plat::Point points[3];
};

PathElement pathElement(const plat::PathElement& element);
std::vector<PathElement> pathElements(const plat::Path& path);

// Shortest text that reads back as the same double, as python3 repr writes it: whole values keep
// ".0", exponent form below 1e-4 and from 1e16 up, "nan", "inf", "-inf".
void appendNumberCode(std::string& out, double value);
std::string numberCode(double value);

void appendPointCode(std::string& out, plat::Point point, CodeGeneratorLang lang);
std::string pointCode(plat::Point point, CodeGeneratorLang lang);

void appendStatementCode(std::string& out, const PathElement& element, std::string_view name, CodeGeneratorLang lang);
std::string statementCode(const PathElement& element, std::string_view name, CodeGeneratorLang lang);

std::string boolCode(bool value, CodeGeneratorLang lang);
std::string lineCapCode(plat::LineCap cap, CodeGeneratorLang lang);
std::string lineJoinCode(plat::LineJoin join, CodeGeneratorLang lang);

// A colour read as red, green, blue and alpha: a grey gives its white level three times, a pattern
// 0, 0, 0 with its alpha.
struct ColorComponents {
    double red, green, blue, alpha;
};
ColorComponents colorComponents(const plat::Color& color);

std::string colorCode(const plat::Color& color, CodeGeneratorLang lang);
std::string colorsCode(const std::vector<plat::Color>& colors, CodeGeneratorLang lang);
std::string locationsCode(const std::vector<double>& locations, CodeGeneratorLang lang);
std::string dashPatternCode(const std::vector<double>& pattern, CodeGeneratorLang lang);

}  // namespace Quillary
