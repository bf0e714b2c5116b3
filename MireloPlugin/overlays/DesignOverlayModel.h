#pragma once
// The state of one Simulator overlay: the design laid over the Simulator window, its picture, how
// it is drawn, and the geometry of the Simulator's content. The drawing view, the parameter panels
// and the design chooser share one model and follow it by key-value observation: every write
// through a property tells the observers of that key, on the writing thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "graphics/Geometry.h"
#include "graphics/Image.h"
#include "service/BundleItem.h"

namespace mirelo {

class SimulatorOverlayHost;

enum class OverlayStretchingMode { fill = 0, fitWidth = 1, fitHeight = 2, unscaled = 3 };
enum class OverlayAlignmentMode { left = 0, center = 1, right = 2 };
enum class OverlayVerticalAlignmentMode { top = 0, center = 1, bottom = 2 };
// Nothing for a raw value outside the enumeration.
std::optional<OverlayStretchingMode> overlayStretchingMode(long raw);
std::optional<OverlayAlignmentMode> overlayAlignmentMode(long raw);
std::optional<OverlayVerticalAlignmentMode> overlayVerticalAlignmentMode(long raw);

// Compositing codes of the blending choices (the platform's clear, copy and difference).
namespace OverlayBlending {
constexpr long clear = 0, copy = 1, difference = 23;
}

struct BlendingChoice {
    long blending;
    bool invert;
};
// The parameters panel's four choices: app, design, inverted design, difference.
inline constexpr BlendingChoice kBlendingModes[4] = {
    {OverlayBlending::clear, false}, {OverlayBlending::copy, false}, {OverlayBlending::copy, true},
    {OverlayBlending::difference, false}};

using SnapshotGetter = std::function<std::optional<plat::Image>()>;

// What the view, the panels and the chooser use of the model. Writes notify the key's observers.
class DesignOverlayModelProtocol : public plat::Object {
public:
    virtual plat::Rect frame() const = 0;
    virtual void setFrame(plat::Rect frame) = 0;
    // Null when there is no picture.
    virtual plat::Image layerImage() const = 0;
    virtual double alpha() const = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual double portion() const = 0;
    virtual void setPortion(double portion) = 0;
    virtual long blendingMode() const = 0;
    virtual void setBlendingMode(long mode) = 0;
    virtual bool invert() const = 0;
    virtual void setInvert(bool invert) = 0;
    virtual bool scrolling() const = 0;
    virtual void setScrolling(bool scrolling) = 0;
    virtual OverlayStretchingMode stretchingMode() const = 0;
    virtual void setStretchingMode(OverlayStretchingMode mode) = 0;
    virtual OverlayAlignmentMode alignMode() const = 0;
    virtual void setAlignMode(OverlayAlignmentMode mode) = 0;
    virtual OverlayVerticalAlignmentMode valignMode() const = 0;
    virtual void setValignMode(OverlayVerticalAlignmentMode mode) = 0;
    virtual double zoomLevel() const = 0;
    virtual void setZoomLevel(double zoom) = 0;
    virtual double xAdjustment() const = 0;
    virtual void setXAdjustment(double x) = 0;
    virtual double yAdjustment() const = 0;
    virtual void setYAdjustment(double y) = 0;
    virtual plat::Size originalContentSize() const = 0;
    virtual void setOriginalContentSize(plat::Size size) = 0;
    virtual plat::Point scrollOffset() const = 0;
    virtual void setScrollOffset(plat::Point offset) = 0;
    virtual std::shared_ptr<SimulatorOverlayHost> pluginController() const = 0;
    virtual void setPluginController(std::weak_ptr<SimulatorOverlayHost> controller) = 0;
    virtual SnapshotGetter snapshotGetter() const = 0;
    virtual void setSnapshotGetter(SnapshotGetter getter) = 0;
    virtual MireloBundleItemPtr selectedBundleItem() const = 0;
    // Stores the item, then loads its picture off the main thread; the picture lands on the main
    // queue while the item is still the one chosen (no picture until then).
    virtual void setSelectedBundleItem(MireloBundleItemPtr item) = 0;
    // The first blending choice matching the mode and inversion, 0 when none does.
    virtual long blendingModeButtonIndex() const = 0;
    // Writes the choice's mode, then its inversion; callers pass 0 to 3.
    virtual void setBlendingModeButtonIndex(long index) = 0;
};

class DesignOverlayModel final : public DesignOverlayModelProtocol {
public:
    DesignOverlayModel();
    std::string className() const override { return "DesignOverlayModel"; }

    plat::Rect frame() const override;
    void setFrame(plat::Rect frame) override;
    plat::Image layerImage() const override;
    double alpha() const override;
    void setAlpha(double alpha) override;
    double portion() const override;
    void setPortion(double portion) override;
    long blendingMode() const override;
    void setBlendingMode(long mode) override;
    bool invert() const override;
    void setInvert(bool invert) override;
    bool scrolling() const override;
    void setScrolling(bool scrolling) override;
    OverlayStretchingMode stretchingMode() const override;
    void setStretchingMode(OverlayStretchingMode mode) override;
    OverlayAlignmentMode alignMode() const override;
    void setAlignMode(OverlayAlignmentMode mode) override;
    OverlayVerticalAlignmentMode valignMode() const override;
    void setValignMode(OverlayVerticalAlignmentMode mode) override;
    double zoomLevel() const override;
    void setZoomLevel(double zoom) override;
    double xAdjustment() const override;
    void setXAdjustment(double x) override;
    double yAdjustment() const override;
    void setYAdjustment(double y) override;
    plat::Size originalContentSize() const override;
    void setOriginalContentSize(plat::Size size) override;
    plat::Point scrollOffset() const override;
    void setScrollOffset(plat::Point offset) override;
    std::shared_ptr<SimulatorOverlayHost> pluginController() const override;
    void setPluginController(std::weak_ptr<SimulatorOverlayHost> controller) override;
    SnapshotGetter snapshotGetter() const override;
    void setSnapshotGetter(SnapshotGetter getter) override;
    MireloBundleItemPtr selectedBundleItem() const override;
    void setSelectedBundleItem(MireloBundleItemPtr item) override;
    long blendingModeButtonIndex() const override;
    void setBlendingModeButtonIndex(long index) override;

    // Key-value access for bindings: numbers, truth values and enumerations by raw value; sizes,
    // points and rectangles as dictionaries of their numbers. A write through setValueForKey stores
    // only; plat::runtime::setValueForKey announces it.
    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;

    // The design picture of an item from the local cache: ".orvelt/xbundles/<id>/bundle/data.json"
    // and its document picture (the overlays' bounded decoder). Null without an item, a safe id, a
    // design or a picture. Off the main thread.
    static plat::Image loadLayerImage(const MireloBundleItemPtr& item);

private:
    // loadLayerImage off the main thread, then setLayerImage if `item` is still chosen.
    void loadLayerImageLater(const MireloBundleItemPtr& item);
    // Stores under the lock and announces the key outside it.
    template <class T>
    void write(T& field, T value, const char* key);
    void setLayerImage(plat::Image image);
    void storeRaw(const plat::Value& value, const std::string& key);

    mutable std::mutex mutex_;
    plat::Rect frame_;
    plat::Image layerImage_;
    double alpha_ = 1.0;
    double portion_ = 0.0;
    long blendingMode_ = OverlayBlending::clear;
    bool invert_ = false;
    bool scrolling_ = false;
    OverlayStretchingMode stretchingMode_ = OverlayStretchingMode::fitWidth;
    OverlayAlignmentMode alignMode_ = OverlayAlignmentMode::center;
    OverlayVerticalAlignmentMode valignMode_ = OverlayVerticalAlignmentMode::top;
    double zoomLevel_ = 1.0;
    double xAdjustment_ = 0.0;
    double yAdjustment_ = 0.0;
    plat::Size originalContentSize_;
    plat::Point scrollOffset_;
    std::weak_ptr<SimulatorOverlayHost> pluginController_;
    SnapshotGetter snapshotGetter_;
    MireloBundleItemPtr selectedBundleItem_;
};

}  // namespace mirelo
