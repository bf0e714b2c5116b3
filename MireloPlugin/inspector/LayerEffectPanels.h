#pragma once
// The drag-to-code popover's effect panels, one per kind of value (frame, opacity, rotation,
// corner radius, blend mode, colour or gradient, text, alignment, font, image, attributed text and
// one of its runs), and the colour swatch the colour panel draws. Each is registered in the
// popover's storyboard under its class name.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Color.h"
#include "snippets/LayerEffectViewController.h"
#include "ui/Controls.h"
#include "ui/View.h"

namespace mirelo {

enum class ORVLayerEffectViewMode { solid, gradient };

// A rounded swatch over a checkerboard of 7-point squares, with a soft inner shadow at its edge:
// one colour, or a top-to-bottom gradient.
class ORVLayerEffectView : public plat::View {
public:
    explicit ORVLayerEffectView(plat::Rect frame = {});
    std::string className() const override { return "ORVLayerEffectView"; }

    const double RADIUS = 5.0;
    const int GRID_SIZE = 7;
    const double SHADOW_OPACITY = 0.5;
    const double SHADOW_BLUR = 3.0;
    const double GRADIENT_ANGLE = -90.0;
    const double BORDER_WIDTH = 0.5;
    ORVLayerEffectViewMode mode = ORVLayerEffectViewMode::solid;
    std::optional<plat::Color> color;
    std::optional<std::vector<plat::Color>> colors;
    std::optional<std::vector<double>> locations;

    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class LayerColorViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerColorViewController"; }
    std::weak_ptr<ORVLayerEffectView> colorView;
    std::weak_ptr<plat::TextField> nameLabel;
    std::optional<std::string> name;
    // `name`, and the label's text once the view has loaded.
    void setName(const std::string& title) override;
    void loadView() override;
    // An RGBAColorModel, a Gradient or a GradientConverter; the name in every case.
    void updateFromValue() override;
};

class LayerFrameViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerFrameViewController"; }
    std::weak_ptr<plat::TextField> xLabel, yLabel, wLabel, hLabel;
    void loadView() override;
    // A boxed rectangle: "375pt", "12.5pt".
    void updateFromValue() override;
};

class LayerRotationViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerRotationViewController"; }
    std::weak_ptr<plat::TextField> rotateLabel;
    void loadView() override;
    void updateFromValue() override;  // a whole number: "45°"
};

class LayerRadiusViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerRadiusViewController"; }
    std::weak_ptr<plat::TextField> radiusLabel;
    void loadView() override;
    void updateFromValue() override;  // a CornerRadiusConverter: "4.0pt"
};

class LayerOpacityViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerOpacityViewController"; }
    std::weak_ptr<plat::TextField> opacityLabel;
    void loadView() override;
    void updateFromValue() override;  // a whole number: "80%"
};

class LayerBlendingViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerBlendingViewController"; }
    std::weak_ptr<plat::TextField> blendingLabel;
    void loadView() override;
    void updateFromValue() override;  // a text
};

class LayerTextViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerTextViewController"; }
    std::weak_ptr<plat::TextField> textLabel;
    void loadView() override;
    void updateFromValue() override;  // a text
};

class LayerTextAlignViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerTextAlignViewController"; }
    std::weak_ptr<plat::TextField> textLabel;
    std::weak_ptr<plat::ImageView> alignmentImageView;
    void loadView() override;
    // "Center", "Justified" (shown "Justify"), "Right"; any other text shows "Left".
    void updateFromValue() override;
};

class LayerFontViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerFontViewController"; }
    std::weak_ptr<plat::TextField> familyLabel, styleLabel, sizeLabel;
    void loadView() override;
    // A dictionary with "family" and "style" texts and a number "size" ("17.0 pt"); else nothing.
    void updateFromValue() override;
};

class LayerImageViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerImageViewController"; }
    std::weak_ptr<plat::TextField> namePlaceholder, image1xPlaceholder, image2xPlaceholder, image3xPlaceholder;
    std::weak_ptr<plat::TextField> assetNameTextField;
    std::weak_ptr<plat::ImageView> image1xImageView, image2xImageView, image3xImageView;
    void loadView() override;
    // An asset name: the name, and the exported image of each scale whose file exists.
    void updateFromValue() override;
};

class LayerAttributedTextViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerAttributedTextViewController"; }
    std::shared_ptr<plat::TextView> keyTextView;
    plat::ConstraintPtr viewHeightConstraint;
    const double kTextViewWidth = 183.0;
    const double kTextViewOffset = 43.0;
    void loadView() override;
    // A MireloTextModel: its whole text in the 12-point system font, the panel as tall as it.
    void updateFromValue() override;
};

class LayerAttributedTextAttributeViewController : public LayerEffectViewController {
public:
    std::string className() const override { return "LayerAttributedTextAttributeViewController"; }
    std::weak_ptr<plat::TextField> fontLabel, sizeLabel, alignLabel, letterSpacingLabel, lineSpacingLabel, rgbaLabel;
    std::weak_ptr<plat::View> colorView;
    std::weak_ptr<plat::TextField> textLabel;
    void loadView() override;
    // A TextStyleModel's font, size, spacings, colour and text.
    void updateFromValue() override;
};

// Registers the base panel and every panel above in the popover's storyboard under its class name.
void registerLayerEffectPanels();

}  // namespace mirelo
