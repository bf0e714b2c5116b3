/*
 * Builds the panels that each show one value of a design element, plus the colour swatch one of
 * them draws. In every panel loadView starts from a shared root with an enable checkbox and adds
 * labels or image views. The view tree keeps these alive, and the controller holds mostly weak
 * pointers to them. updateFromValue then reads value() and writes into those views; when the value
 * is of another kind, the old content stays. A constant initialised at load time registers a
 * factory for each controller, so the storyboard can create panels by identifier.
 */
#include "inspector/LayerEffectPanels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "common/ShellResources.h"
#include "foundation/Files.h"
#include "graphics/Gradient.h"
#include "graphics/Path.h"
#include "inspector/ExportedAssetImages.h"
#include "model/MireloTextModel.h"
#include "model/ModelRuntime.h"
#include "model/RGBAColorModel.h"
#include "model/StyleModel.h"
#include "service/BundleItem.h"
#include "snippets/CodeProperties.h"
#include "utilities/ColorUtils.h"
#include "utilities/WindowingExtensions.h"

namespace mirelo {

namespace {

constexpr double kEffectPanelWidth = 240;
constexpr double kEffectRowHeight = 26;

// Components are stored as 0–255 and divided down to 0–1, while alpha is passed on as it stands:
// red 51 becomes 0.2.
plat::Color effectColor(const RGBAColorModel& color) {
    return plat::Color::rgb(color.red / 255, color.green / 255, color.blue / 255, color.alpha);
}

// Whole numbers without a fraction, others with one digit, in the user's locale; "%.1f" when the
// formatter gives nothing.
std::string effectNumberText(double value) {
    // An empty text counts as no answer too, so a label is not left showing a bare unit such as
    // "pt".
    if (auto text = DecimalFormatter::forCurrentThread()->stringFromNumber(static_cast<float>(value));
        text && !text->empty())
        return *text;
    char buffer[64];
    // This fallback keeps the fraction of whole numbers, so 375 gives "375.0" here. The size
    // argument cuts off a very long number instead of running past the buffer.
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// One digit is kept even for whole numbers, and the suffix brings its own space if one is wanted:
// 4 with "pt" gives "4.0pt", 17 with " pt" gives "17.0 pt".
std::string effectOneDecimal(double value, const char* suffix) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f%s", value, suffix);
    return buffer;
}

// Callers keep the result in a weak pointer, so it is the root's hold on its subview that keeps
// the label alive after loadView returns.
std::shared_ptr<plat::TextField> addEffectLabel(const plat::ViewPtr& root, plat::Rect frame) {
    auto label = plat::TextField::label("", frame);
    root->addSubview(label);
    return label;
}

std::shared_ptr<plat::ImageView> addEffectImageView(const plat::ViewPtr& root, plat::Rect frame) {
    auto view = std::make_shared<plat::ImageView>(frame);
    root->addSubview(view);
    return view;
}

// A panel row: the checkbox at the left; the values to its right.
plat::ViewPtr effectPanelRoot(LayerEffectViewController& panel, double height = kEffectRowHeight) {
    // The checkbox spans 8 to 88 across, which is why the panels place their values from 92 on.
    // Its y is measured from the panel's height, so it stays 4 points below the top: y is 4 in a
    // 26-point row and 70 in a 92-point panel.
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, kEffectPanelWidth, height));
    root->addSubview(panel.makeEnableButton(plat::Rect(8, height - 22, 80, 18)));
    return root;
}

// A pointer that was not yet assigned, or whose label is gone, is passed over. That lets
// updateFromValue and setName run before loadView; the text is then dropped, not kept for later.
void setEffectText(const std::weak_ptr<plat::TextField>& field, const std::string& text) {
    if (auto f = field.lock()) f->setStringValue(text);
}

}  // namespace

ORVLayerEffectView::ORVLayerEffectView(plat::Rect frame) : plat::View(frame) { setWantsLayer(true); }

void ORVLayerEffectView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    // The layer is dereferenced just below, so it has to be there before the first property is
    // set.
    if (!layer()) setWantsLayer(true);
    // The checkerboard is the layer's background, so it shows through a translucent colour and
    // stands alone when there is nothing to fill.
    layer()->backgroundColor = checkerboardColor(GRID_SIZE);
    layer()->cornerRadius = RADIUS;
    layer()->borderColor = plat::Color::darkGray();
    layer()->borderWidth = BORDER_WIDTH;

    const plat::Rect b = bounds();
    const plat::Path swatch = plat::Path::roundedRect(b, RADIUS, RADIUS);
    if (mode == ORVLayerEffectViewMode::gradient) {
        // A gradient needs two stops or more, each at a finite location.
        const bool made = colors && locations && colors->size() >= 2 && colors->size() == locations->size() &&
                          std::all_of(locations->begin(), locations->end(), [](double l) { return std::isfinite(l); });
        // Without this check the gradient would be built from lists that do not pair up. A single
        // stop, for instance, fails the size test, and the swatch then shows just the checkerboard
        // and the inner shadow.
        if (made) {
            std::vector<plat::Color> generic;
            // Every stop is rebuilt in the same RGB space so that the blend runs between like
            // components.
            for (const auto& c : *colors)
                generic.push_back(plat::Color::genericRGB(c.redComponent(), c.greenComponent(), c.blueComponent(),
                                                          c.alphaComponent()));
            // The gradient is not bounded by a shape of its own, so the rounded path clips it;
            // without the clip it would fill the square corners. Restoring the state removes the
            // clip before the shadow is drawn.
            ctx.saveGState();
            ctx.beginPath();
            ctx.addPath(swatch);
            ctx.clip();
            // At −90°: from the top edge down to the bottom edge.
            ctx.drawLinearGradient(plat::Gradient(generic, *locations), {b.midX(), b.maxY()}, {b.midX(), b.minY()}, 0);
            ctx.restoreGState();
        }
    } else if (color) {
        ctx.setFillColor(*color);
        ctx.fill(swatch);
    }

    // The soft inner shadow along the edge.
    ctx.saveGState();
    // Keeps the blurred shadow from spilling outside the swatch's rectangle.
    ctx.clipToRect(swatch.boundingBox());
    ctx.clearShadow();
    // Set before the outer layer begins, so the finished shadow is faded once as a whole instead
    // of each step being faded separately.
    ctx.setAlpha(SHADOW_OPACITY);
    ctx.beginTransparencyLayer();
    // The swatch is laid as a black shape over its own blurred shadow. Source-out keeps the black
    // only where that shadow is not opaque, which is near the edge, and so leaves a soft inner
    // rim. Shadow and blend mode must be set before the inner layer begins, because they apply
    // when that layer is composited.
    ctx.setShadow({0, 0}, SHADOW_BLUR, plat::Color::black());
    ctx.setBlendMode(plat::CompositeOp::SourceOut);
    ctx.beginTransparencyLayer();
    ctx.setFillColor(plat::Color::black());
    ctx.fill(swatch);
    ctx.endTransparencyLayer();
    ctx.endTransparencyLayer();
    ctx.restoreGState();
}

void LayerColorViewController::loadView() {
    auto root = effectPanelRoot(*this);
    auto swatch = std::make_shared<ORVLayerEffectView>(plat::Rect(92, 4, 18, 18));
    root->addSubview(swatch);
    // The controller's pointer is weak; the root owns the swatch from the addSubview call on.
    colorView = swatch;
    nameLabel = addEffectLabel(root, plat::Rect(116, 4, 120, 18));
    setView(root);
}

void LayerColorViewController::updateFromValue() {
    auto swatch = colorView.lock();
    if (swatch) {
        const plat::Value& shown = value();
        // The kinds are tried in turn: a plain colour, a Gradient, then a GradientConverter. A
        // value of none of these leaves the swatch as it was, but the name is still refreshed at
        // the end.
        if (auto color = shown.objectAs<RGBAColorModel>()) {
            swatch->color = effectColor(*color);
            swatch->mode = ORVLayerEffectViewMode::solid;
            swatch->setNeedsDisplay(true);
        } else {
            std::vector<plat::Color> stops;
            std::vector<double> locations;
            // Tells a gradient without usable stops from a value that is no gradient at all. The
            // first must still switch the mode, so that the swatch drops the former colour and
            // shows the checkerboard; the second must change nothing.
            bool isGradient = false;
            if (auto gradient = shown.objectAs<Gradient>()) {
                isGradient = true;
                for (const auto& stop : gradient->colors) {
                    // A stop without a colour is dropped together with its location. The two lists
                    // must stay equally long, or draw refuses the gradient.
                    if (!stop || !stop->color) continue;
                    stops.push_back(effectColor(*stop->color));
                    locations.push_back(stop->location);
                }
            } else if (auto converter = shown.objectAs<GradientConverter>()) {
                isGradient = true;
                for (const auto& stop : converter->colors) {
                    if (!stop || !stop->color) continue;
                    stops.push_back(effectColor(*stop->color));
                    locations.push_back(stop->location);
                }
            }
            if (isGradient) {
                // Replaces both lists together. The solid colour may stay set from before; draw
                // ignores it in gradient mode.
                swatch->colors = std::move(stops);
                swatch->locations = std::move(locations);
                swatch->mode = ORVLayerEffectViewMode::gradient;
                swatch->setNeedsDisplay(true);
            }
        }
    }
    // Without a name the label is cleared, so it does not keep the name of an earlier value.
    if (isViewLoaded()) setEffectText(nameLabel, name.value_or(""));
}

// The title is stored first, so one given before the view exists is not lost: updateFromValue
// writes it into the label after loading.
void LayerColorViewController::setName(const std::string& title) {
    name = title;
    setEffectText(nameLabel, title);
}

void LayerFrameViewController::loadView() {
    auto root = effectPanelRoot(*this);
    // Four columns with 2-point gaps fill the space right of the checkbox: the last one ends at
    // 202 + 36 = 238 of the panel's 240 points.
    xLabel = addEffectLabel(root, plat::Rect(92, 4, 34, 18));
    yLabel = addEffectLabel(root, plat::Rect(128, 4, 34, 18));
    wLabel = addEffectLabel(root, plat::Rect(164, 4, 36, 18));
    hLabel = addEffectLabel(root, plat::Rect(202, 4, 36, 18));
    setView(root);
}

void LayerFrameViewController::updateFromValue() {
    // The four labels are written together or not at all, so they describe the same rectangle.
    auto frame = unboxed<plat::Rect>(value());
    if (!frame) return;
    setEffectText(xLabel, effectNumberText(frame->origin.x) + "pt");
    setEffectText(yLabel, effectNumberText(frame->origin.y) + "pt");
    setEffectText(wLabel, effectNumberText(frame->size.width) + "pt");
    setEffectText(hLabel, effectNumberText(frame->size.height) + "pt");
}

void LayerRotationViewController::loadView() {
    auto root = effectPanelRoot(*this);
    rotateLabel = addEffectLabel(root, plat::Rect(92, 4, 140, 18));
    setView(root);
}

void LayerRotationViewController::updateFromValue() {
    // The number is printed as it comes, sign included: -45 gives "-45°". When value() yields no
    // integer the label keeps its last text.
    if (auto degrees = value().integer()) setEffectText(rotateLabel, std::to_string(*degrees) + "°");
}

void LayerRadiusViewController::loadView() {
    auto root = effectPanelRoot(*this);
    radiusLabel = addEffectLabel(root, plat::Rect(92, 4, 140, 18));
    setView(root);
}

void LayerRadiusViewController::updateFromValue() {
    // One radius stands for the corner: only the converter's horizontal value is read.
    if (auto radius = value().objectAs<CornerRadiusConverter>()) setEffectText(radiusLabel, effectOneDecimal(radius->horizontal, "pt"));
}

void LayerOpacityViewController::loadView() {
    auto root = effectPanelRoot(*this);
    opacityLabel = addEffectLabel(root, plat::Rect(92, 4, 140, 18));
    setView(root);
}

void LayerOpacityViewController::updateFromValue() {
    // No scaling is done here, so the value must already be in percent: 80 is shown as "80%",
    // while 1 would read "1%".
    if (auto percent = value().integer()) setEffectText(opacityLabel, std::to_string(*percent) + "%");
}

void LayerBlendingViewController::loadView() {
    auto root = effectPanelRoot(*this);
    blendingLabel = addEffectLabel(root, plat::Rect(92, 4, 140, 18));
    setView(root);
}

void LayerBlendingViewController::updateFromValue() {
    // Shown word for word, without a table of known blend modes, so a new mode needs no change
    // here.
    if (auto text = value().string()) setEffectText(blendingLabel, *text);
}

void LayerTextViewController::loadView() {
    auto root = effectPanelRoot(*this);
    textLabel = addEffectLabel(root, plat::Rect(92, 4, 140, 18));
    setView(root);
}

void LayerTextViewController::updateFromValue() {
    if (auto text = value().string()) setEffectText(textLabel, *text);
}

void LayerTextAlignViewController::loadView() {
    auto root = effectPanelRoot(*this);
    // Image and label are both centred at y 13, so the icon lines up with its text.
    alignmentImageView = addEffectImageView(root, plat::Rect(92, 5, 16, 16));
    textLabel = addEffectLabel(root, plat::Rect(112, 4, 120, 18));
    setView(root);
}

void LayerTextAlignViewController::updateFromValue() {
    auto text = value().string();
    if (!text) return;
    // Title and image name are chosen as a pair and start at the fallback. The comparisons below
    // are case-sensitive, so "center" would still show "Left".
    const char* title = "Left";
    const char* image = "left";
    if (*text == "Center") {
        title = "Center";
        image = "center";
    } else if (*text == "Justified") {
        title = "Justify";
        image = "justify";
    } else if (*text == "Right") {
        title = "Right";
        image = "right";
    }
    setEffectText(textLabel, title);
    if (auto view = alignmentImageView.lock()) view->setImage(ShellResources::image(image));
}

void LayerFontViewController::loadView() {
    auto root = effectPanelRoot(*this);
    familyLabel = addEffectLabel(root, plat::Rect(92, 4, 60, 18));
    styleLabel = addEffectLabel(root, plat::Rect(154, 4, 40, 18));
    sizeLabel = addEffectLabel(root, plat::Rect(196, 4, 42, 18));
    setView(root);
}

void LayerFontViewController::updateFromValue() {
    const plat::Dictionary* font = value().dictionary();
    if (!font) return;
    // Looks a key up without copying: the result points into the dictionary held by the value, and
    // is null when the key is absent.
    auto member = [&](const char* key) -> const plat::Value* {
        auto it = font->find(key);
        return it == font->end() ? nullptr : &it->second;
    };
    const plat::Value* family = member("family");
    const plat::Value* style = member("style");
    const plat::Value* size = member("size");
    // Everything is checked before the first label is written, so the panel cannot mix the family
    // of one font with the size of another.
    if (!family || !family->string() || !style || !style->string() || !size) return;
    // A number, not a flag or a text.
    std::optional<double> points;
    if (auto real = size->real()) points = *real;
    // If the value answers as both a real and an integer, the integer wins because it is read
    // last. A size of 17 becomes 17.0 and is shown as "17.0 pt".
    if (auto integer = size->integer()) points = double(*integer);
    if (!points) return;
    setEffectText(familyLabel, *family->string());
    setEffectText(styleLabel, *style->string());
    setEffectText(sizeLabel, effectOneDecimal(*points, " pt"));
}

void LayerImageViewController::loadView() {
    // At 92 points high the checkbox lands at y 70, level with the name row. Below it the image
    // views take 20 to 64 and their captions 4 to 18, in three columns 48 points apart.
    auto root = effectPanelRoot(*this, 92);
    namePlaceholder = addEffectLabel(root, plat::Rect(92, 70, 40, 16));
    assetNameTextField = addEffectLabel(root, plat::Rect(134, 70, 100, 16));
    image1xPlaceholder = addEffectLabel(root, plat::Rect(92, 4, 40, 14));
    image2xPlaceholder = addEffectLabel(root, plat::Rect(140, 4, 40, 14));
    image3xPlaceholder = addEffectLabel(root, plat::Rect(188, 4, 40, 14));
    // The captions are fixed, so they are set once here; updateFromValue does not touch them.
    if (auto p = image1xPlaceholder.lock()) p->setStringValue("1x");
    if (auto p = image2xPlaceholder.lock()) p->setStringValue("2x");
    if (auto p = image3xPlaceholder.lock()) p->setStringValue("3x");
    if (auto p = namePlaceholder.lock()) p->setStringValue("Name");
    image1xImageView = addEffectImageView(root, plat::Rect(92, 20, 44, 44));
    image2xImageView = addEffectImageView(root, plat::Rect(140, 20, 44, 44));
    image3xImageView = addEffectImageView(root, plat::Rect(188, 20, 44, 44));
    setView(root);
}

void LayerImageViewController::updateFromValue() {
    auto name = value().string();
    if (!name) return;
    setEffectText(assetNameTextField, *name);
    // The name is shown even without a bundle item; the image views then keep what they had.
    if (auto bundle = bundleItem())
        showExportedAssetImages(*bundle, *name, image1xImageView, image2xImageView, image3xImageView);
}

void LayerAttributedTextViewController::loadView() {
    auto root = effectPanelRoot(*this, kTextViewOffset);
    // This view is held by a shared pointer, unlike the labels of the other panels. Its width is
    // the one updateFromValue measures the text with, so the two have to stay the same.
    keyTextView = std::make_shared<plat::TextView>(plat::Rect(8, 4, kTextViewWidth, 14));
    keyTextView->setEditable(false);
    root->addSubview(keyTextView);
    // A fixed height with no second item. It is kept in a member so that updateFromValue can
    // change its constant instead of adding a second, conflicting height.
    viewHeightConstraint = plat::LayoutConstraint::make(root, plat::LayoutAttribute::Height, plat::LayoutRelation::Equal,
                                                        nullptr, plat::LayoutAttribute::NotAnAttribute, 1,
                                                        kTextViewOffset);
    root->addConstraint(viewHeightConstraint);
    setView(root);
}

void LayerAttributedTextViewController::updateFromValue() {
    auto model = value().objectAs<MireloTextModel>();
    if (!model) return;
    const plat::Font font = plat::Font::systemFont(12.0);
    // The offset leaves room for the checkbox row above the text: a text 30 points high makes the
    // panel 30 + 43 = 73 points high.
    const double height = textHeight(font, model->textKey, kTextViewWidth) + kTextViewOffset;
    // The new height goes to both the constraint and the frame, so that they agree. Each is
    // guarded because the value may arrive before loadView has made them; the width is left alone.
    if (viewHeightConstraint) viewHeightConstraint->constant = height;
    if (isViewLoaded()) view()->setFrameSize({view()->frame().width(), height});
    if (keyTextView)
        keyTextView->setAttributedString(plat::AttributedString(model->textKey.str(), plat::TextAttributes::withFont(font)));
}

void LayerAttributedTextAttributeViewController::loadView() {
    auto root = effectPanelRoot(*this, 92);
    fontLabel = addEffectLabel(root, plat::Rect(92, 70, 140, 16));
    sizeLabel = addEffectLabel(root, plat::Rect(92, 52, 60, 16));
    alignLabel = addEffectLabel(root, plat::Rect(156, 52, 76, 16));
    letterSpacingLabel = addEffectLabel(root, plat::Rect(92, 34, 60, 16));
    lineSpacingLabel = addEffectLabel(root, plat::Rect(156, 34, 76, 16));
    auto swatch = std::make_shared<plat::View>(plat::Rect(92, 18, 14, 14));
    root->addSubview(swatch);
    colorView = swatch;
    rgbaLabel = addEffectLabel(root, plat::Rect(110, 16, 122, 16));
    textLabel = addEffectLabel(root, plat::Rect(92, 0, 140, 16));
    setView(root);
}

void LayerAttributedTextAttributeViewController::updateFromValue() {
    auto style = value().objectAs<TextStyleModel>();
    // From here on each part is optional by itself: a missing one leaves its own label unchanged
    // and does not stop the others.
    if (!style) return;
    if (style->fontName) {
        std::string shown = *style->fontName;
        if (style->fontStyleName) {
            auto lower = [](std::string text) {
                // The cast is needed because tolower is undefined for negative char values, which
                // bytes of non-ASCII names can be.
                for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
                return text;
            };
            // The style is added only when the font name does not already contain it, whatever the
            // case: "HelveticaNeue-Bold" with "bold" stays as it is, while "Helvetica Neue" with
            // "Light" becomes "Helvetica Neue Light". An empty style is found in any name, so no
            // stray space is added.
            if (lower(*style->fontName).find(lower(*style->fontStyleName)) == std::string::npos)
                shown += " " + *style->fontStyleName;
        }
        setEffectText(fontLabel, shown);
    }
    if (auto size = style->sizeValueString()) setEffectText(sizeLabel, *size);
    if (auto spacing = style->letterSpacingStringValue()) setEffectText(letterSpacingLabel, *spacing);
    if (auto spacing = style->lineSpacingStringValue()) setEffectText(lineSpacingLabel, *spacing);
    if (style->color) {
        setEffectText(rgbaLabel, style->color->rgbaString());
        if (auto swatch = colorView.lock()) {
            // The swatch is a plain view, so its layer must be requested before its properties are
            // set.
            swatch->setWantsLayer(true);
            swatch->layer()->backgroundColor = effectColor(*style->color);
            swatch->layer()->cornerRadius = 4.0;
        }
    }
    // Only the characters are taken; the run's own attributes are not applied to the label.
    if (auto text = style->textKeyAttributedString()) setEffectText(textLabel, text->string());
}

namespace {
// The comma expression runs the registration while this constant is initialised, before any panel
// is asked for by name. The storyboard registry must therefore already be usable during static
// initialisation.
const bool gLayerEffectPanelsRegistered = (registerLayerEffectPanels(), true);
}  // namespace

void registerLayerEffectPanels() {
    // Each factory makes a new controller per call, so panels share no state. A new panel class
    // needs its own line below, with the identifier equal to its className().
    auto reg = [](const char* identifier, plat::Storyboard::Factory factory) {
        plat::Storyboard::registerController(kCodeGeneratorStoryboard, identifier, std::move(factory));
    };
    reg(LayerEffectViewController::kClassName, [] { return std::make_shared<LayerEffectViewController>(); });
    reg("LayerColorViewController", [] { return std::make_shared<LayerColorViewController>(); });
    reg("LayerFrameViewController", [] { return std::make_shared<LayerFrameViewController>(); });
    reg("LayerRotationViewController", [] { return std::make_shared<LayerRotationViewController>(); });
    reg("LayerRadiusViewController", [] { return std::make_shared<LayerRadiusViewController>(); });
    reg("LayerOpacityViewController", [] { return std::make_shared<LayerOpacityViewController>(); });
    reg("LayerBlendingViewController", [] { return std::make_shared<LayerBlendingViewController>(); });
    reg("LayerTextViewController", [] { return std::make_shared<LayerTextViewController>(); });
    reg("LayerTextAlignViewController", [] { return std::make_shared<LayerTextAlignViewController>(); });
    reg("LayerFontViewController", [] { return std::make_shared<LayerFontViewController>(); });
    reg("LayerImageViewController", [] { return std::make_shared<LayerImageViewController>(); });
    reg("LayerAttributedTextViewController", [] { return std::make_shared<LayerAttributedTextViewController>(); });
    reg("LayerAttributedTextAttributeViewController",
        [] { return std::make_shared<LayerAttributedTextAttributeViewController>(); });
}

}  // namespace mirelo
