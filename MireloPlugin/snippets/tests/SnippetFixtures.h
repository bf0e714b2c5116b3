#pragma once
// Layers that carry every kind of code-generation entry, and their property lists.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "model/FontInspectorDelegate.h"
#include "model/Layer.h"
#include "model/ModelRuntime.h"
#include "model/TextCodeForms.h"
#include "snippets/CodeProperties.h"

namespace mirelo::fixtures {

inline boost::json::object jsonObject(const std::string& text) { return plat::json::parse(text)->as_object(); }

inline std::shared_ptr<Fills> colorFill(double red, double alpha) {
    auto fill = std::make_shared<Fills>();
    fill->color = RGBAColorModel::make(red, 128, 0, alpha);
    return fill;
}

inline std::shared_ptr<Fills> gradientFill(const char* type) {
    auto fill = std::make_shared<Fills>();
    fill->gradient = Gradient::fromJSON(jsonObject(std::string(R"({"type": ")") + type + R"(", "radius": 30,
        "from": {"x": 0, "y": 0}, "to": {"x": 10, "y": 20}, "interfaceIconFrameDimmed": 100,
        "colors": [{"color": {"red": 255, "alpha": 1}, "location": 0},
                   {"color": {"blue": 255, "alpha": 0.5}, "location": 100}]})"));
    return fill;
}

inline std::shared_ptr<Border> border(double thickness, std::shared_ptr<Fills> fills) {
    auto b = std::make_shared<Border>();
    b->position = "inside";
    b->thickness = thickness;
    b->fills = std::move(fills);
    return b;
}

inline std::shared_ptr<Shadow> shadow(const char* type) {
    return Shadow::fromJSON(type, jsonObject(R"({"opacity": {"value": 50}, "distance": 4, "blur": 6, "spread": 1,
        "blurRadius": 6, "spreadRadius": 1, "offset": {"x": 2, "y": 4}, "localLightingAngle": {"value": 90},
        "color": {"red": 10, "green": 20, "blue": 30, "alpha": 0.75}})"));
}

// A layer with bounds, a rounded rectangle turned by 15 degrees, blend options, a colour and a
// gradient border, colour, linear and radial fills, a drop and an inner shadow, a text of two
// runs, and an image asset.
inline LayerPtr richLayer() {
    auto layer = std::make_shared<Layer>();
    layer->name = "Card 1";
    layer->originalName = "card_icon";
    layer->type = std::string("asset");
    layer->bounds = std::make_shared<Bounds>(10.0, 110.0, 20.0, 70.0);
    layer->extras().shape = std::make_shared<Shape>();
    layer->shape()->type = ShapeType::rectangle;
    layer->shape()->rotation = 15;
    layer->shape()->rectRounds = std::make_shared<RectangleRounds>(4, 4, 4, 4);
    layer->extras().blendOptions = std::make_shared<BlendOptions>();
    layer->blendOptions()->value = 80;
    layer->blendOptions()->mode = "multiply";
    layer->extras().layerEffects = std::make_shared<LayerEffects>();
    layer->layerEffects()->borders = {border(2, colorFill(200, 1)), border(3, gradientFill("linear"))};
    layer->layerEffects()->shadows = {shadow("dropShadow"), shadow("innerShadow")};
    layer->extras().fills = {colorFill(255, 0.5), gradientFill("linear"), gradientFill("radial")};
    layer->extras().textModel =
        MireloTextModel::fromJSON(jsonObject(R"({"textKey": "Hello world", "textStyleRange": [
        {"to": 5, "textStyle": {"fontPostScriptName": "Avenir-Heavy", "letterSpacing": 5, "size": {"innerValue": 20},
                                "color": {"red": 255, "alpha": 0.5}}},
        {"from": 5, "textStyle": {"fontPostScriptName": "Roboto-Bold", "size": {"innerValue": 14}}}]})"));
    return layer;
}

class FontWindow : public FontInspectorDelegate {
public:
    std::vector<FontItemPtr> fonts;
    std::vector<FontItemPtr> openDesignFonts() const override { return fonts; }
};

// A plain text layer "L<n>" of one run in the font of that PostScript name, centred.
inline LayerPtr plainTextLayer(const std::string& identifier) {
    auto layer = std::make_shared<Layer>();
    layer->type = std::string("textLayer");
    layer->identifier = identifier;
    layer->extras().textModel =
        MireloTextModel::fromJSON(jsonObject(R"({"textKey": "Sign in", "textStyleRange": [
        {"textStyle": {"size": {"innerValue": 17}, "color": {"green": 255}}}],
        "paragraphStyleRange": [{"paragraphStyle": {"align": "center"}}]})"));
    return layer;
}

inline FontItemPtr usedFont(const std::string& postScriptName, const std::string& identifier) {
    auto f = std::make_shared<FontItem>();
    f->postScriptName = postScriptName;
    f->fontStyle = "Semibold";
    f->family = "Family";
    f->usages = std::vector<std::string>{identifier};
    return f;
}

// Entries of every kind: the rich layer's geometry (frame and size), effects, attributed text and
// asset, an oval's radius, a frame to initialise with, and two plain texts, in a custom and in the
// system font.
inline std::vector<CodeGenerationProperty> everyKind(const CodeUnit& unit, bool withSize = true) {
    static FontWindow window;
    window.fonts = {usedFont("Avenir-Heavy", "T1"), usedFont("SFProText-Semibold", "T2")};
    auto layer = richLayer();
    std::vector<CodeGenerationProperty> all;
    auto add = [&all](std::vector<CodeGenerationProperty> more) { all.insert(all.end(), more.begin(), more.end()); };
    add(geometryProperties(*layer, unit, true, 2));
    if (withSize)
        for (auto& entry : geometryProperties(*layer, unit, false, 2))
            if (entry.type == LayerPropertyType::size) all.push_back(entry);
    all.push_back({plat::Value(mirelo::boxed(plat::Rect(1, 2, 30, 40))), LayerPropertyType::initWithFrame, std::nullopt});
    auto oval = std::make_shared<Layer>();
    oval->extras().shape = std::make_shared<Shape>();
    oval->shape()->type = ShapeType::oval;
    oval->shape()->ovalRounds = std::make_shared<OvalRounds>(10, 10);
    for (auto& entry : geometryProperties(*oval, unit, true, 2))
        if (entry.type == LayerPropertyType::radius) all.push_back(entry);
    add(effectProperties(*layer, unit, MireloColorMode::hex, 2));
    add(textProperties(*layer, &window, unit, MireloColorMode::hex));
    static std::vector<LayerPtr> keep;  // the font entries read their layers' identifiers only
    for (const char* id : {"T1", "T2"}) {
        keep.push_back(plainTextLayer(id));
        add(textProperties(*keep.back(), &window, unit, MireloColorMode::rgba));
    }
    add(assetProperty(*layer));
    return all;
}

}  // namespace mirelo::fixtures
