#pragma once
// Layers with rectangles, a flipped drawing context that records, and the English locale the
// distance texts are checked in.
#include <unicode/locid.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/AttributedString.h"
#include "graphics/BitmapContext.h"
#include "graphics/GraphicsContext.h"
#include "model/Layer.h"

namespace measurefixtures {

inline mirelo::LayerPtr layer(double x, double y, double w, double h, std::optional<std::string> id = std::nullopt) {
    auto l = std::make_shared<mirelo::Layer>();
    l->bounds = std::make_shared<mirelo::Bounds>(x, x + w, y, y + h);
    l->identifier = std::move(id);
    return l;
}

inline mirelo::LayerPtr rootLayer(double w, double h, std::string type, std::string baseline) {
    auto l = layer(0, 0, w, h, "root");
    l->type = std::move(type);
    l->baseline = std::move(baseline);
    return l;
}

// A view's context: y downward, text upright, every call kept.
class FlippedCanvas {
public:
    explicit FlippedCanvas(int width = 400, int height = 400) : bitmap(width, height) {
        auto& ctx = bitmap.context();
        ctx.translate(0, height);
        ctx.scaleBy(1, -1);
        ctx.setFlipped(true);
        ctx.setRecorder(recorder);
    }
    plat::GraphicsContext& context() { return bitmap.context(); }
    plat::BitmapContext bitmap;
    std::shared_ptr<plat::GraphicsContext::Recorder> recorder = std::make_shared<plat::GraphicsContext::Recorder>();

    struct Segment {
        plat::Point from, to;
    };
    // Straight lines as drawn: each moveTo with the lineTo after it.
    std::vector<Segment> segments() const {
        std::vector<Segment> out;
        const auto& calls = recorder->calls;
        for (std::size_t i = 0; i + 1 < calls.size(); ++i)
            if (calls[i].name == "moveTo" && calls[i + 1].name == "lineTo")
                out.push_back({{calls[i].numbers[0], calls[i].numbers[1]},
                               {calls[i + 1].numbers[0], calls[i + 1].numbers[1]}});
        return out;
    }
    // Texts drawn, in order, by either text drawing call.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& c : recorder->calls)
            if (c.name == "drawText" || c.name == "drawTextInRect") out.push_back(c.text);
        return out;
    }
    std::vector<plat::GraphicsContext::Call> named(const std::string& name) const { return recorder->named(name); }
};

// The tag of a distance from its drawn text: 2 points of red on either side, as high as the text.
inline plat::Rect distanceTag(const plat::GraphicsContext::Call& drawnText) {
    auto attributes = plat::TextAttributes::withFont(plat::Font::boldSystemFont(10));
    plat::Size size = plat::AttributedString(drawnText.text, attributes).size();
    return plat::Rect(drawnText.numbers.at(0) - 2, drawnText.numbers.at(1), size.width + 4, size.height);
}

class EnglishLocale {
public:
    EnglishLocale() : previous_(icu::Locale::getDefault()) { set(icu::Locale("en_US")); }
    ~EnglishLocale() { set(previous_); }

private:
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }
    icu::Locale previous_;
};

}  // namespace measurefixtures
