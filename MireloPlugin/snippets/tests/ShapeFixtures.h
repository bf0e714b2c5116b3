#pragma once
// A star-shaped vector layer of a design bundle, drawn with every kind of style the drawing code
// has a form for, and its SVG file where the bundle keeps it.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/Layer.h"
#include "model/LayerDecoding.h"

namespace mirelo::fixtures {

inline constexpr const char* kStarBundleId = "B1";
inline constexpr const char* kStarPathData =
    "M50 0 L61.8 35.4 L98.5 35.4 L68.8 57.3 L79.4 92.7 L50 70.8 L20.6 92.7 L31.2 57.3 L1.5 35.4 L38.2 35.4 Z";

// Where the layer's drawing is looked for: ~/.orvelt/xbundles/<bundle>/bundle/shapes/<file>.
inline std::string writeShapeSVG(const std::string& fileName, const std::string& svg,
                                 const std::string& bundleId = kStarBundleId) {
    const auto folder = std::filesystem::path(plat::fs::homeFolder()) / ".orvelt/xbundles" / bundleId / "bundle/shapes";
    std::filesystem::create_directories(folder);
    const auto path = folder / fileName;
    std::ofstream(path, std::ios::binary) << svg;
    return path.string();
}

inline std::string starSVG() {
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="93"><path d=")") + kStarPathData +
           R"(" fill-rule="evenodd" stroke-linejoin="round" stroke-linecap="round" stroke-miterlimit="8" stroke-dasharray="6,2"/></svg>)";
}

// "Star 1" of the design data, two points to the pixel: a solid and a linear gradient fill, a
// solid and a radial gradient border, a drop and an inner shadow, turned by 30 degrees. Without a
// name when `name` is absent.
inline LayerPtr starLayer(const std::optional<std::string>& name = std::string("Star 1")) {
    auto object = plat::json::parse(R"({"type": "shapeLayer", "id": "star:1", "baseline": "@2x",
        "bounds": {"top": 0, "left": 0, "bottom": 93, "right": 100},
        "shape": {"type": "rectangle", "rotation": 30},
        "fills": {"items": [
            {"class": "solidColor", "color": {"red": 255, "green": 200, "blue": 0, "alpha": 1}},
            {"class": "gradient", "gradient": {"type": "linear", "from": {"x": 0, "y": 0}, "to": {"x": 100, "y": 93},
             "interfaceIconFrameDimmed": 100, "colors": [{"color": {"red": 255, "alpha": 1}, "location": 0},
                                                           {"color": {"blue": 255, "alpha": 0.5}, "location": 100}]}}]},
        "layerEffects": {
            "borders": {"items": [
                {"position": "inside", "thickness": 4, "fill": {"class": "solidColor", "color": {"green": 128, "alpha": 1}}},
                {"position": "outside", "thickness": 2, "fill": {"class": "gradient", "gradient": {"type": "radial",
                 "from": {"x": 50, "y": 46}, "to": {"x": 80, "y": 86}, "interfaceIconFrameDimmed": 100,
                 "colors": [{"color": {"red": 10, "alpha": 1}, "location": 0}, {"color": {"green": 90, "alpha": 1}, "location": 100}]}}}]},
            "dropShadows": {"items": [{"blurRadius": 6, "spreadRadius": 2, "offset": {"x": 4, "y": 8},
                                       "color": {"red": 0, "green": 0, "blue": 0, "alpha": 0.5}}]},
            "innerShadows": {"items": [{"blurRadius": 4, "offset": {"x": -2, "y": 2},
                                        "color": {"red": 255, "green": 255, "blue": 255, "alpha": 0.75}}]}}})")
                      ->as_object();
    if (name) object["name"] = *name;
    auto layer = Layer::makePrepared();
    return decodeLayer("", layer, object, layer);
}

}  // namespace mirelo::fixtures
