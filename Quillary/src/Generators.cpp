/*
 * Gathers the values of one drawing element and renders them through the template for it. Each
 * call fills its own TemplateValues, and the template supplies the code around them. Fills and
 * borders share generatePaint, which picks one of three template names by the kind of paint; both
 * kinds of shadow share generateShadow. Path code is appended to the caller's text in place, while
 * the other generators return a string for the caller to join.
 */
#include "Generators.h"

#include <cmath>

#include "CodeForms.h"

namespace Quillary {

std::string ContextCodeGenerator::generate(const CodeGeneratorOptions& options, const TemplateRepository& repository) const {
    double angle = options.contextOptions ? options.contextOptions->angle() : 0.0;
    TemplateValues values;
    // NaN compares unequal to 0, so it counts as rotated.
    values.set("isRotated", angle != 0);
    values.set("angle", angle);
    return renderTemplate("context", std::move(values), repository);
}

std::string PlayCodeGenerator::generate(const plat::Path& path, std::string snippet, const TemplateRepository& repository) const {
    // Only the size of the box is handed on; its origin does not reach the template.
    plat::Rect box = path.boundingBox();
    TemplateValues values;
    values.set("width", box.size.width);
    values.set("height", box.size.height);
    values.set("snippet", std::move(snippet));
    return renderTemplate("play", std::move(values), repository);
}

void PathCodeGenerator::append(std::string& out, const plat::Path& path, const CodeGeneratorOptions& options, const TemplateRepository& repository) const {
    TemplateValues values;
    values.set("name", options.name);
    values.set("snippet", std::string());
    const auto& stroke = options.borderOptions;
    // Without border options the path gets no even-odd rule, butt caps and miter joins.
    values.set("usesEvenOddFillRule", boolCode(stroke && stroke->usesEvenOddFillRule(), options.lang));
    values.set("lineCapStyle", lineCapCode(stroke ? stroke->lineCapStyle() : plat::LineCap::Butt, options.lang));
    values.set("lineJoinStyle", lineJoinCode(stroke ? stroke->lineJoinStyle() : plat::LineJoin::Miter, options.lang));
    // The lambda holds references to the arguments, which is sound because appendTemplate runs it
    // before this method returns. It runs once for each place where the template prints the key,
    // so its state is local and every run starts afresh.
    WrittenValue snippet{"snippet", [&](std::string& text) {
        const auto& elements = path.elements();
        // Statements run to some 200 characters (a cubic curve in Swift 3); pages never written
        // cost nothing.
        std::size_t room = text.size() + elements.size() * (200 + options.name.size()) + 4096;
        // With an empty text, 100 elements and a name of 10 characters, room is 100 * 210 + 4096 =
        // 25096. The test matters because, before C++20, reserving less than the capacity may
        // shrink the string.
        if (room > text.capacity()) text.reserve(room);
        bool first = true;
        for (const auto& e : elements) {
            // The line break goes before each statement but the first, so three elements give two
            // breaks and none trails.
            if (!first) text.push_back('\n');
            first = false;
            appendStatementCode(text, pathElement(e), options.name, options.lang);
        }
    }};
    appendTemplate(out, "path", std::move(values), repository, &snippet);
}

namespace {

// Template names of one paint, solid, linear and radial.
struct PaintTemplates {
    const char* solid;
    const char* linear;
    const char* radial;
};

// Adds the paint's values to those already set and renders its template; the empty text for a
// gradient paint without a gradient.
std::string generatePaint(const CodeGeneratorStyleFill& fill, TemplateValues values, const PaintTemplates& names,
                          CodeGeneratorLang lang, const TemplateRepository& repository) {
    // A solid paint returns from this branch, so a gradient it may also carry is never looked at.
    if (fill.fillType() == CodeGeneratorStyleFillType::solid) {
        ColorComponents c = colorComponents(fill.color());
        values.set("red", c.red);
        values.set("green", c.green);
        values.set("blue", c.blue);
        values.set("alpha", c.alpha);
        return renderTemplate(names.solid, std::move(values), repository);
    }
    auto gradient = fill.gradient();
    if (!gradient) return {};
    // Any gradient type other than linear takes the radial branch and the radial template.
    bool linear = gradient->gradientType() == CodeGeneratorStyleGradientType::linear;
    plat::Point from = gradient->from();
    if (linear) {
        plat::Point to = gradient->to();
        values.set("spx", from.x);
        values.set("spy", from.y);
        values.set("epx", to.x);
        values.set("epy", to.y);
    } else {
        // The start point serves as the centre here; the end point is not read.
        values.set("centerX", from.x);
        values.set("centerY", from.y);
        values.set("radius", gradient->angle());
    }
    values.set("colors", colorsCode(gradient->colors(), lang));
    values.set("locations", locationsCode(gradient->locations(), lang));
    return renderTemplate(linear ? names.linear : names.radial, std::move(values), repository);
}

}  // namespace

std::string FillCodeGenerator::generate(const CodeGeneratorStyleFill& fill, const CodeGeneratorOptions& options, const TemplateRepository& repository) const {
    TemplateValues values;
    values.set("name", options.name);
    return generatePaint(fill, std::move(values), {"fill", "fill_linear_gradient", "fill_radial_gradient"}, options.lang, repository);
}

std::string BorderCodeGenerator::generate(const CodeGeneratorStyleBorder& border, const CodeGeneratorOptions& options, const TemplateRepository& repository) const {
    TemplateValues values;
    values.set("name", options.name);
    values.set("width", border.thickness());
    const auto& stroke = options.borderOptions;
    bool dashed = stroke && stroke->isDashed();
    // Set in both cases, so the template can test it as a section. The other dash values exist
    // only when it is true, so the template should print them inside that section.
    values.set("dash", dashed);
    if (dashed) {
        // One copy of the pattern feeds both the text and the count, so the two agree.
        auto pattern = stroke->dashPattern();
        values.set("dashPhase", stroke->lineDashPhase());
        values.set("dashPattern", dashPatternCode(pattern, options.lang));
        // The cast picks the whole-number alternative of TemplateValue; a plain size_t does not
        // convert to it implicitly.
        values.set("dashCount", static_cast<long long>(pattern.size()));
    }
    auto fill = border.fill();
    // A border without a fill has nothing to be painted with and yields an empty text, whatever
    // its width or dashes.
    if (!fill) return {};
    return generatePaint(*fill, std::move(values), {"border", "border_linear_gradient", "border_radial_gradient"}, options.lang, repository);
}

// Holds only what comes from the shadow itself; generateShadow adds the path's name afterwards.
TemplateValues shadowValues(const CodeGeneratorStyleShadow& shadow) {
    TemplateValues values;
    values.set("offsetX", shadow.offsetX());
    values.set("offsetY", shadow.offsetY());
    values.set("blur", shadow.blurRadius());
    ColorComponents c = colorComponents(shadow.color());
    values.set("red", c.red);
    values.set("green", c.green);
    values.set("blue", c.blue);
    values.set("alpha", c.alpha);
    return values;
}

namespace {

// The template name is the only difference between the two kinds of shadow, so both templates can
// rely on the same keys.
std::string generateShadow(const char* name, const CodeGeneratorStyleShadow& shadow, const CodeGeneratorOptions& options, const TemplateRepository& repository) {
    TemplateValues values = shadowValues(shadow);
    values.set("name", options.name);
    return renderTemplate(name, std::move(values), repository);
}

}  // namespace

std::string ShadowCodeGenerator::generate(const CodeGeneratorStyleShadow& shadow, const CodeGeneratorOptions& options, const TemplateRepository& repository) const {
    return generateShadow("shadow", shadow, options, repository);
}

std::string InnerShadowCodeGenerator::generate(const CodeGeneratorStyleShadow& shadow, const CodeGeneratorOptions& options, const TemplateRepository& repository) const {
    return generateShadow("innershadow", shadow, options, repository);
}

}  // namespace Quillary
