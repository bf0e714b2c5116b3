/*
 * Turns an SVG file into one drawable shape and answers questions about its stroke and fill. The
 * parser leaves the attribute texts in its delegate; processFile takes them out, checks that the
 * stroke numbers are finite, and builds a path from the path data. The attributes stay as text, so
 * the SVGAttributes getters read them again on each call and supply a default where one is absent
 * or its keyword unknown.
 */
#include "Vectrine/SVGService.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "foundation/Log.h"

#include "Numbers.h"
#include "SVGParser.h"
#include "Vectrine/SVGPath.h"

namespace Vectrine {

plat::LineCap SVGAttributes::lineCapStyle() const {
    if (strokeLinecapAttribute == "round") return plat::LineCap::Round;
    if (strokeLinecapAttribute == "square") return plat::LineCap::Square;
    return plat::LineCap::Butt;
}

plat::LineJoin SVGAttributes::lineJoinStyle() const {
    if (strokeLinejoinAttribute == "round") return plat::LineJoin::Round;
    if (strokeLinejoinAttribute == "bevel") return plat::LineJoin::Bevel;
    return plat::LineJoin::Miter;
}

double SVGAttributes::miterLimit() const {
    return strokeMiterlimitAttribute ? detail::strtodC(*strokeMiterlimitAttribute) : 4.0;
}

std::vector<double> SVGAttributes::dashPattern() const {
    std::vector<double> lengths;
    if (!strokeDasharrayAttribute) return lengths;
    std::string_view rest = *strokeDasharrayAttribute;
    // Each turn reads up to the next comma, so "1,,2" gives 1, 0, 2 and an empty attribute gives a
    // single 0. The size test bounds the list however many commas follow.
    while (lengths.size() < maxDashes) {
        std::size_t comma = rest.find(',');
        lengths.push_back(detail::strtodC(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return lengths;
}

double SVGAttributes::lineDashPhase() const {
    return strokeDashoffsetAttribute ? detail::strtodC(*strokeDashoffsetAttribute) : 0.0;
}

bool SVGAttributes::usesEvenOddFillRule() const { return fillRuleAttribute == "evenodd"; }

SVGServiceImp::SVGServiceImp() : svgParser(std::make_unique<SVGParser>()) {}
SVGServiceImp::~SVGServiceImp() = default;

std::optional<SVGItem> SVGServiceImp::processFile(const std::string& path) {
    // Calls on one object share the parser and its delegate, so the lock is held from the reset of
    // the result until it has been moved out.
    std::lock_guard lock(mutex_);
    SVGParserDelegate& delegate = svgParser->parserDelegate;
    delegate.result = SVGAttributes{};
    bool readable = svgParser->parse(path, maxFileBytes);
    struct stat info {};
    // A failed parse gives no cause here, so the size is looked up afterwards to log this one.
    if (!readable && ::stat(path.c_str(), &info) == 0 && std::size_t(info.st_size) > maxFileBytes)
        plat::log("SVG shape refused: the file is larger than " + std::to_string(maxFileBytes >> 20) + " MiB");
    SVGAttributes attributes = std::move(delegate.result);
    delegate.result = SVGAttributes{};
    if (!readable || !attributes.dAttribute) return std::nullopt;
    // A stroke number that is not finite ("1e400") has no drawing and no code: the file is refused
    // here rather than written as "inf" by a later reader.
    const auto finite = [](double v) { return std::isfinite(v); };
    const auto dashes = attributes.dashPattern();
    if (!finite(attributes.miterLimit()) || !finite(attributes.lineDashPhase()) ||
        !std::all_of(dashes.begin(), dashes.end(), finite))
        return std::nullopt;
    SVGPath parsed(*attributes.dAttribute);
    if (parsed.isTruncated()) {
        plat::log("SVG shape refused: its path data has more than " + std::to_string(SVGPath::maxCommands) + " commands");
        return std::nullopt;
    }
    std::optional<plat::Path> built = parsed.buildPath();
    if (!built) return std::nullopt;
    return SVGItem(std::move(attributes), std::move(*built));
}

}  // namespace Vectrine
