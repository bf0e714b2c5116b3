/*
 * Turns path elements, numbers, points, colours and lists into source text for the chosen
 * language. A path element is first copied into a fixed three-point form, and its statement is
 * then assembled from a table of text pieces with the points written between them. Points, colours
 * and number lists all reach the same number writer, so a double reads alike wherever it appears.
 * The append functions only add to the end of the caller's text, and their string-returning
 * partners run them on an empty one. Tables here are indexed by the numeric value of enums, so a
 * language without a row has to be turned away before the lookup.
 */
#include "CodeForms.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Quillary {

// Starts from a zeroed element, so points that the kind does not use stay at 0, 0, as all three do
// for a closed subpath.
PathElement pathElement(const plat::PathElement& e) {
    PathElement element{};
    using T = plat::PathElement::Type;
    switch (e.type) {
        case T::MoveToPoint: element.kind = PathElement::Kind::moveToPoint; break;
        case T::AddLineToPoint: element.kind = PathElement::Kind::addLineToPoint; break;
        case T::AddQuadCurveToPoint: element.kind = PathElement::Kind::addQuadCurveToPoint; break;
        case T::AddCurveToPoint: element.kind = PathElement::Kind::addCurveToPoint; break;
        case T::CloseSubpath: element.kind = PathElement::Kind::closeSubpath; break;
    }
    // Both bounds matter: the source list may hold fewer than three points, and the target array
    // has room for no more.
    for (size_t i = 0; i < e.points.size() && i < 3; ++i) element.points[i] = e.points[i];
    return element;
}

// Keeps the order of the path, one entry for each element; an empty path gives an empty list.
std::vector<PathElement> pathElements(const plat::Path& path) {
    std::vector<PathElement> elements;
    elements.reserve(path.elements().size());
    for (const auto& e : path.elements()) elements.push_back(pathElement(e));
    return elements;
}

// NaN, infinity and zero are settled first because the range test further down does not suit them:
// zero lies below 1e-4 and would come out in exponent form as "0e+00". The sign of a negative zero
// is kept.
void appendNumberCode(std::string& out, double value) {
    if (std::isnan(value)) { out += "nan"; return; }
    if (std::isinf(value)) { out += value < 0 ? "-inf" : "inf"; return; }
    if (value == 0) { out += std::signbit(value) ? "-0.0" : "0.0"; return; }
    // Room enough for both notations: the longest texts have a sign, 17 digits, a point and either
    // leading zeros or an exponent, about 24 characters, and the added ".0" goes only to whole
    // values, which are shorter.
    char buffer[40];
    double magnitude = std::fabs(value);
    if (magnitude >= 1e-4 && magnitude < 1e16) {
        // Shortest fixed notation has the shortest digits here; whole values get their ".0".
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
        // 12 is written as "12" and becomes "12.0", while 0.5 already has its point and stays as
        // it is.
        if (std::find(buffer, end, '.') == end) {
            *end++ = '.';
            *end++ = '0';
        }
        out.append(buffer, std::size_t(end - buffer));
        return;
    }
    // Below 1e-4 and from 1e16 up: "1e-05", "1.5e-05", "1e+16", as python3 writes them.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    out.append(buffer, std::size_t(end - buffer));
}

std::string numberCode(double value) {
    std::string out;
    appendNumberCode(out, value);
    return out;
}

// Swift 2 and Objective-C share the CGPointMake form; only Swift 3 labels the coordinates. The
// point (1, 2.5) gives "CGPoint(x: 1.0, y: 2.5)" or "CGPointMake(1.0, 2.5)".
void appendPointCode(std::string& out, plat::Point point, CodeGeneratorLang lang) {
    if (lang == CodeGeneratorLang::css) return;
    out += lang == CodeGeneratorLang::swift3 ? "CGPoint(x: " : "CGPointMake(";
    appendNumberCode(out, point.x);
    out += lang == CodeGeneratorLang::swift3 ? ", y: " : ", ";
    appendNumberCode(out, point.y);
    out.push_back(')');
}

std::string pointCode(plat::Point point, CodeGeneratorLang lang) {
    std::string out;
    appendPointCode(out, point, lang);
    return out;
}

namespace {

// The pieces of one statement around its points, per language (Swift 3, Swift 2, Objective-C).
struct StatementForm {
    const char* head;       // after the receiver
    const char* control;    // before the (first) control point
    const char* control2;   // before the second control point
    const char* tail;
};

const StatementForm& statementForm(PathElement::Kind kind, CodeGeneratorLang lang) {
    // Rows follow the order of PathElement::Kind and columns that of CodeGeneratorLang, so
    // reordering either enum means reordering this table. There is no column for css, whose index
    // 3 would read past the row; callers must return before asking for it.
    static const StatementForm forms[5][3] = {
        {{".move(to: ", "", "", ")"}, {".moveToPoint(", "", "", ")"}, {" moveToPoint: ", "", "", "];"}},
        {{".addLine(to: ", "", "", ")"}, {".addLineToPoint(", "", "", ")"}, {" addLineToPoint: ", "", "", "];"}},
        {{".addQuadCurve(to: ", ", controlPoint: ", "", ")"},
         {".addQuadCurveToPoint(", ", controlPoint: ", "", ")"},
         {" addQuadCurveToPoint: ", " controlPoint: ", "", "];"}},
        {{".addCurve(to: ", ", controlPoint1: ", ", controlPoint2: ", ")"},
         {".addCurveToPoint(", ", controlPoint1: ", ", controlPoint2: ", ")"},
         {" addCurveToPoint: ", " controlPoint1: ", " controlPoint2: ", "];"}},
        {{".close()", "", "", ""}, {".closePath()", "", "", ""}, {" closePath", "", "", "];"}},
    };
    return forms[static_cast<int>(kind)][static_cast<int>(lang)];
}

}  // namespace

// Generated calls name the end point first, whereas the element stores it last, so curves are
// written out of storage order. A quadratic curve with control point (1, 2) and end point (3, 4),
// named "path", gives in Swift 2 "path.addQuadCurveToPoint(CGPointMake(3.0, 4.0), controlPoint:
// CGPointMake(1.0, 2.0))". No line break is added, so separating statements is left to the caller.
void appendStatementCode(std::string& out, const PathElement& element, std::string_view name, CodeGeneratorLang lang) {
    if (lang == CodeGeneratorLang::css) return;
    const StatementForm& form = statementForm(element.kind, lang);
    // Opens the message send that the "];" in every Objective-C tail closes.
    if (lang == CodeGeneratorLang::objc) out.push_back('[');
    out.append(name);
    out += form.head;
    using K = PathElement::Kind;
    switch (element.kind) {
        case K::moveToPoint:
        case K::addLineToPoint:
            appendPointCode(out, element.points[0], lang);
            break;
        case K::addQuadCurveToPoint:
            appendPointCode(out, element.points[1], lang);
            out += form.control;
            appendPointCode(out, element.points[0], lang);
            break;
        case K::addCurveToPoint:
            // The end point of a cubic curve is the third stored point; the two control points
            // follow in their stored order.
            appendPointCode(out, element.points[2], lang);
            out += form.control;
            appendPointCode(out, element.points[0], lang);
            out += form.control2;
            appendPointCode(out, element.points[1], lang);
            break;
        case K::closeSubpath:
            break;
    }
    out += form.tail;
}

std::string statementCode(const PathElement& element, std::string_view name, CodeGeneratorLang lang) {
    std::string out;
    appendStatementCode(out, element, name, lang);
    return out;
}

std::string boolCode(bool value, CodeGeneratorLang lang) {
    switch (lang) {
        case CodeGeneratorLang::objc: return value ? "TRUE" : "FALSE";
        case CodeGeneratorLang::css: return {};
        default: return value ? "true" : "false";
    }
}

namespace {

// One of three names by language; values outside the three known cases have no form.
std::string caseCode(int index, CodeGeneratorLang lang, const char* const (&names)[3][3]) {
    // Keeps both subscripts inside the 3 by 3 table: css would select a fourth row, and an enum
    // value outside 0 to 2 a missing column.
    if (lang == CodeGeneratorLang::css || index < 0 || index > 2) return {};
    return names[static_cast<int>(lang)][index];
}

}  // namespace

// The cap's numeric value picks the column, so the names must stay in the order of plat::LineCap,
// with rows in the order of CodeGeneratorLang.
std::string lineCapCode(plat::LineCap cap, CodeGeneratorLang lang) {
    static const char* const names[3][3] = {{".butt", ".round", ".square"},
                                            {".Butt", ".Round", ".Square"},
                                            {"kCGLineCapButt", "kCGLineCapRound", "kCGLineCapSquare"}};
    return caseCode(static_cast<int>(cap), lang, names);
}

// Depends on the order of plat::LineJoin in the same way as the caps do on theirs.
std::string lineJoinCode(plat::LineJoin join, CodeGeneratorLang lang) {
    static const char* const names[3][3] = {{".miter", ".round", ".bevel"},
                                            {".Miter", ".Round", ".Bevel"},
                                            {"kCGLineJoinMiter", "kCGLineJoinRound", "kCGLineJoinBevel"}};
    return caseCode(static_cast<int>(join), lang, names);
}

// Pattern and grey are tested before red, green and blue are read, so those three are asked only
// of colours that are neither.
ColorComponents colorComponents(const plat::Color& color) {
    if (color.isPattern()) return {0, 0, 0, color.alphaComponent()};
    if (color.isGray()) {
        double w = color.whiteComponent();
        return {w, w, w, color.alphaComponent()};
    }
    return {color.redComponent(), color.greenComponent(), color.blueComponent(), color.alphaComponent()};
}

namespace {

// Writes a CGColor expression, not a bare UIColor. A grey of 0.5 at full alpha gives in Swift 3
// "UIColor(red:0.5, green:0.5, blue:0.5, alpha: 1.0).cgColor".
void appendColorCode(std::string& out, const plat::Color& color, CodeGeneratorLang lang) {
    if (lang == CodeGeneratorLang::css) return;
    ColorComponents c = colorComponents(color);
    bool objc = lang == CodeGeneratorLang::objc;
    out += objc ? "[UIColor colorWithRed:" : "UIColor(red:";
    appendNumberCode(out, c.red);
    out += objc ? " green:" : ", green:";
    appendNumberCode(out, c.green);
    out += objc ? " blue:" : ", blue:";
    appendNumberCode(out, c.blue);
    out += objc ? " alpha:" : ", alpha: ";
    appendNumberCode(out, c.alpha);
    out += objc ? "].CGColor" : lang == CodeGeneratorLang::swift3 ? ").cgColor" : ").CGColor";
}

// Objective-C gets a C array literal and Swift an array literal: 0 and 0.5 give "(CGFloat[]){0.0,
// 0.5}" or "[0.0, 0.5]". An empty list still yields its brackets.
std::string numbersCode(const std::vector<double>& numbers, CodeGeneratorLang lang) {
    if (lang == CodeGeneratorLang::css) return {};
    bool objc = lang == CodeGeneratorLang::objc;
    std::string out = objc ? "(CGFloat[]){" : "[";
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i) out += ", ";
        appendNumberCode(out, numbers[i]);
    }
    out += objc ? "}" : "]";
    return out;
}

}  // namespace

std::string colorCode(const plat::Color& color, CodeGeneratorLang lang) {
    std::string out;
    appendColorCode(out, color, lang);
    return out;
}

// An Objective-C array literal takes only objects, so each CGColor is cast to id, and the finished
// array is cast again to the Core Foundation type. The __bridge casts transfer no ownership.
std::string colorsCode(const std::vector<plat::Color>& colors, CodeGeneratorLang lang) {
    if (lang == CodeGeneratorLang::css) return {};
    bool objc = lang == CodeGeneratorLang::objc;
    std::string out = objc ? "(__bridge CFArrayRef)@[" : "[";
    for (size_t i = 0; i < colors.size(); ++i) {
        if (i) out += ", ";
        if (objc) out += "(__bridge id)";
        appendColorCode(out, colors[i], lang);
    }
    out += "]";
    return out;
}

std::string locationsCode(const std::vector<double>& locations, CodeGeneratorLang lang) {
    return numbersCode(locations, lang);
}

std::string dashPatternCode(const std::vector<double>& pattern, CodeGeneratorLang lang) {
    return numbersCode(pattern, lang);
}

}  // namespace Quillary
