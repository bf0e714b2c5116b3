#pragma once
// What the inspector service and the section builders set on each kind of panel. The panels
// themselves (view, dimensions, corners, constraints, asset, fill, colour, shadow, border, gradient
// and gradient stop) adopt these and register their scenes in the "ORVInspector" storyboard; the
// builders only go through these interfaces, so a section is made the same way whichever panel
// class a scene gives.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "inspector/InspectorViews.h"
#include "inspector/ORVInspectorViewController.h"
#include "model/ColorItem.h"
#include "model/Layer.h"
#include "model/StyleModel.h"
#include "service/BundleItem.h"
#include "snippets/CodeProperties.h"

namespace mirelo {

// The design's colour names: lower-case hex text ("#ff8100") to name.
using ColorNames = std::map<std::string, std::string>;

// The name of a colour shown in a section: the design's own name, else the named-colour table's
// exact entry, else the nearest named colour.
std::optional<std::string> colorName(const RGBAColorModel& color, const ColorNames& designNames);

// What a colour panel is showing the colour of (no section makes a text one).
enum class FillInspectorState { text, shape, border, shadow };

// Given to the asset panel by the window's content controller. Without a content controller
// behind it (tests), importing does nothing and there is no plugin.
class ImageInspectorDelegate {
public:
    virtual ~ImageInspectorDelegate() = default;
    // Opens the asset import window for the open design.
    virtual void importAssets() {}
    // The plugin of the content controller's window.
    virtual std::shared_ptr<InspectorPlugin> inspectorPlugin() const { return nullptr; }
};

// A panel whose content sits in a view with a line under it.
class BorderedPanel {
public:
    virtual ~BorderedPanel() = default;
    virtual std::shared_ptr<ORVBorderedView> borderedView() const = 0;
};
void setBorderedStyle(const std::shared_ptr<ORVInspectorViewController>& panel, BorderedViewStyle style);

// "SizeInspector": the View section's panel.
class SizePanel {
public:
    virtual ~SizePanel() = default;
    virtual void setBundleIdentifier(const std::string& bundleId) = 0;
    virtual void configure(const LayerPtr& layer, const LayerPtr& rootLayer) = 0;
    virtual void setShapeFileURL(const std::optional<std::string>& url) = 0;
    virtual void updateView() = 0;
};

// "ConstraintsViewController".
class ConstraintsPanel {
public:
    virtual ~ConstraintsPanel() = default;
    virtual void setLayer(const LayerPtr& layer) = 0;
    virtual void update() = 0;
};

// "RadiusViewController".
class RadiusPanel {
public:
    virtual ~RadiusPanel() = default;
    virtual void configure(const LayerPtr& layer, const std::shared_ptr<CornerRadiusConverter>& converter,
                           int unitIndex, bool useUnitTable) = 0;
};

// "ImageInspector": the asset panel; the bundle item is set before its view loads.
class ImagePanel {
public:
    virtual ~ImagePanel() = default;
    virtual void setBundleItem(const MireloBundleItemPtr& bundle) = 0;
    virtual void setDelegate(const std::shared_ptr<ImageInspectorDelegate>& delegate) = 0;  // held weakly
    virtual void setLayer(const LayerPtr& layer) = 0;
    virtual void update() = 0;
};

// The text panel (not the attributed-text panel). Apply-all runs text and asset panels first.
class TextPanel {
public:
    virtual ~TextPanel() = default;
};

// "FillViewController": one colour with its name, copy and apply.
class FillPanel {
public:
    virtual ~FillPanel() = default;
    virtual void configure(const RGBAColorModelPtr& color, const std::optional<std::string>& name,
                           MireloColorMode mode, FillInspectorState state) = 0;
};

// "ColorInspector": a border's plain colour.
class ColorPanel {
public:
    virtual ~ColorPanel() = default;
    virtual void setColor(const RGBAColorModelPtr& color, const std::optional<std::string>& name) = 0;
};

// "ShadowInspector".
class ShadowPanel {
public:
    virtual ~ShadowPanel() = default;
    virtual void setShadow(const std::shared_ptr<Shadow>& shadow, const LayerPtr& rootLayer) = 0;
    virtual void setColorViewController(const std::shared_ptr<ORVInspectorViewController>& panel) = 0;
};

// "BorderInspector".
class BorderPanel {
public:
    virtual ~BorderPanel() = default;
    virtual void setBorder(const std::shared_ptr<Border>& border, const LayerPtr& rootLayer, const CodeUnit& unit) = 0;
    virtual void setColorViewController(const std::shared_ptr<plat::ViewController>& panel) = 0;
    virtual void setGradientViewController(const std::shared_ptr<ORVInspectorViewController>& panel) = 0;
};

// "GradientInspector": a preview strip over one stop panel per colour.
class GradientPanel {
public:
    virtual ~GradientPanel() = default;
    // Appends the stop panel and adds its view to the panel's stack.
    virtual void addStopPanel(const std::shared_ptr<ORVInspectorViewController>& stop) = 0;
    virtual void showPreview(const Gradient& gradient) = 0;
};

// "GradientColorViewController": one stop.
class GradientColorPanel {
public:
    virtual ~GradientColorPanel() = default;
    virtual void configure(const RGBAColorModelPtr& color, const std::optional<std::string>& name,
                           std::optional<std::int64_t> location) = 0;
};

}  // namespace mirelo
