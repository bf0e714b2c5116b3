/*
 * Keeps the overlay's state behind one mutex and tells key-value observers when it changes. The
 * plain property setters go through write, which stores under the lock and announces outside it,
 * while the getters hand out copies taken under the same lock. Bindings come in by key:
 * valueForKey reads through the getters, and storeRaw stores and leaves the announcing to its
 * caller, except where it calls a property setter. Choosing an item also starts a background load
 * of its picture, accepted only if that item is still the chosen one when the load ends.
 */
#include "overlays/DesignOverlayModel.h"

#include <cmath>

#include "foundation/Files.h"
#include "graphics/PictureLoader.h"
#include "model/DesignFile.h"
#include "model/LayerQueries.h"
#include "overlays/SimulatorOverlayHost.h"
#include "runtime/KeyValue.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace kvo = plat::runtime;

// The bounds keep the cast to named enumerators: 3 gives unscaled, while 4 and -1 give nothing. A
// new enumerator needs the upper bound raised here and an entry in the pane's "Scale" pop-up.
std::optional<OverlayStretchingMode> overlayStretchingMode(long raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return OverlayStretchingMode(raw);
}

std::optional<OverlayAlignmentMode> overlayAlignmentMode(long raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return OverlayAlignmentMode(raw);
}

std::optional<OverlayVerticalAlignmentMode> overlayVerticalAlignmentMode(long raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return OverlayVerticalAlignmentMode(raw);
}

// The frame is the null rectangle until setFrame or the "frame" key supplies one; the other fields
// start as declared in the class.
DesignOverlayModel::DesignOverlayModel() : frame_(plat::Rect::null()) {}

// Neither announcement may run under mutex_: it is not recursive, so an observer calling a getter
// on the same thread would deadlock. An observer reading during the first call still finds the old
// value. Nothing compares old and new, so writing an equal value is announced too.
template <class T>
void DesignOverlayModel::write(T& field, T value, const char* key) {
    kvo::willChangeValueForKey(*this, key);
    {
        std::lock_guard lock(mutex_);
        std::swap(field, value);
    }
    // The old value (an image, an item, a function) goes here, outside the lock.
    kvo::didChangeValueForKey(*this, key);
}

// The copy is made before the lock is released, so a caller's picture, item or function stays
// valid while another thread replaces the field. Two getter calls in a row take the lock twice and
// may see the state before and after a write.
#define ORV_MODEL_GETTER(type, name, field) \
    type DesignOverlayModel::name() const {  \
        std::lock_guard lock(mutex_);        \
        return field;                        \
    }

ORV_MODEL_GETTER(plat::Rect, frame, frame_)
ORV_MODEL_GETTER(plat::Image, layerImage, layerImage_)
ORV_MODEL_GETTER(double, alpha, alpha_)
ORV_MODEL_GETTER(double, portion, portion_)
ORV_MODEL_GETTER(long, blendingMode, blendingMode_)
ORV_MODEL_GETTER(bool, invert, invert_)
ORV_MODEL_GETTER(bool, scrolling, scrolling_)
ORV_MODEL_GETTER(OverlayStretchingMode, stretchingMode, stretchingMode_)
ORV_MODEL_GETTER(OverlayAlignmentMode, alignMode, alignMode_)
ORV_MODEL_GETTER(OverlayVerticalAlignmentMode, valignMode, valignMode_)
ORV_MODEL_GETTER(double, zoomLevel, zoomLevel_)
ORV_MODEL_GETTER(double, xAdjustment, xAdjustment_)
ORV_MODEL_GETTER(double, yAdjustment, yAdjustment_)
ORV_MODEL_GETTER(plat::Size, originalContentSize, originalContentSize_)
ORV_MODEL_GETTER(plat::Point, scrollOffset, scrollOffset_)
ORV_MODEL_GETTER(SnapshotGetter, snapshotGetter, snapshotGetter_)
ORV_MODEL_GETTER(MireloBundleItemPtr, selectedBundleItem, selectedBundleItem_)
#undef ORV_MODEL_GETTER

std::shared_ptr<SimulatorOverlayHost> DesignOverlayModel::pluginController() const {
    // The model holds the host weakly, so the result is null once the host is gone or if none was
    // set.
    std::lock_guard lock(mutex_);
    return pluginController_.lock();
}

// Values are stored as given, without clamping: the ranges are set on the pane's sliders, not
// here. Observers and bindings find a property by its key text, so it must match the spelling in
// valueForKey and storeRaw.
void DesignOverlayModel::setFrame(plat::Rect v) { write(frame_, v, "frame"); }
void DesignOverlayModel::setLayerImage(plat::Image v) { write(layerImage_, std::move(v), "layerImage"); }
void DesignOverlayModel::setAlpha(double v) { write(alpha_, v, "alpha"); }
void DesignOverlayModel::setPortion(double v) { write(portion_, v, "portion"); }
void DesignOverlayModel::setBlendingMode(long v) { write(blendingMode_, v, "blendingMode"); }
void DesignOverlayModel::setInvert(bool v) { write(invert_, v, "invert"); }
void DesignOverlayModel::setScrolling(bool v) { write(scrolling_, v, "scrolling"); }
void DesignOverlayModel::setStretchingMode(OverlayStretchingMode v) { write(stretchingMode_, v, "stretchingMode"); }
void DesignOverlayModel::setAlignMode(OverlayAlignmentMode v) { write(alignMode_, v, "alignMode"); }
void DesignOverlayModel::setValignMode(OverlayVerticalAlignmentMode v) { write(valignMode_, v, "valignMode"); }
void DesignOverlayModel::setZoomLevel(double v) { write(zoomLevel_, v, "zoomLevel"); }
void DesignOverlayModel::setXAdjustment(double v) { write(xAdjustment_, v, "xAdjustment"); }
void DesignOverlayModel::setYAdjustment(double v) { write(yAdjustment_, v, "yAdjustment"); }
void DesignOverlayModel::setOriginalContentSize(plat::Size v) {
    write(originalContentSize_, v, "originalContentSize");
}
void DesignOverlayModel::setScrollOffset(plat::Point v) { write(scrollOffset_, v, "scrollOffset"); }
void DesignOverlayModel::setPluginController(std::weak_ptr<SimulatorOverlayHost> v) {
    write(pluginController_, std::move(v), "pluginController");
}

// Not announced to observers. The swap leaves the previous function in the parameter, which
// outlives the lock guard, so whatever it captured is released after the mutex is free.
void DesignOverlayModel::setSnapshotGetter(SnapshotGetter getter) {
    std::lock_guard lock(mutex_);
    snapshotGetter_.swap(getter);
}

// The item must be stored before the load starts, because the load's completion compares its item
// with the stored one.
void DesignOverlayModel::setSelectedBundleItem(MireloBundleItemPtr item) {
    write(selectedBundleItem_, item, "selectedBundleItem");
    loadLayerImageLater(item);
}

void DesignOverlayModel::loadLayerImageLater(const MireloBundleItemPtr& item) {
    // The picture of the design chosen before goes at once; observers hear of a change only.
    if (layerImage()) setLayerImage({});
    if (!item) return;
    // The design's data file and its picture are read and decoded on a pictures' queue.
    std::weak_ptr<plat::Object> weak = weak_from_this();
    // The first function does the slow work and touches no model state; the second takes the
    // result, and holds the model weakly so that a pending load does not keep it alive.
    plat::loadPictureWith([item] { return plat::Picture::made(loadLayerImage(item)); },
                          [weak, item](plat::Picture picture) {
                              auto me = std::static_pointer_cast<DesignOverlayModel>(weak.lock());
                              // If A is chosen and then B, A's picture may arrive last; it is
                              // dropped here because the stored item is B.
                              if (!me || me->selectedBundleItem() != item) return;
                              // A failed load is announced only if it removes a picture, not when
                              // there was none.
                              if (picture.image || me->layerImage()) me->setLayerImage(picture.image);
                          });
}

plat::Image DesignOverlayModel::loadLayerImage(const MireloBundleItemPtr& item) {
    if (!item) return {};
    auto id = item->id.get();
    // The id names a folder of the cache: one that is no single safe component reads nothing.
    if (!id || !isSafeDesignId(*id)) return {};
    std::string path = appendingPathComponent(plat::fs::homeFolder(), ".orvelt/xbundles/" + *id + "/bundle/data.json");
    auto design = loadDesign(path);
    auto picture = documentImage(design.root, true, plat::PictureKind::overlay);
    // Either there is no document picture or it holds a null image; both come out as a null image,
    // meaning no picture.
    if (!picture || !*picture) return {};
    // One unit per pixel, whatever density the file declares.
    plat::Image image = picture->copy();
    // A picture of 750 by 1334 pixels gets a size of 750 by 1334 units, even if it declared 375 by
    // 667.
    image.setSize(plat::Size{double(image.pixelWidth()), double(image.pixelHeight())});
    return image;
}

long DesignOverlayModel::blendingModeButtonIndex() const {
    long mode;
    bool inverted;
    {
        // Both fields are read under one lock; the two getters would allow a write to fall between
        // them.
        std::lock_guard lock(mutex_);
        mode = blendingMode_;
        inverted = invert_;
    }
    // Mode copy with inversion matches entry 2, and difference without inversion entry 3.
    // Difference with inversion matches none and gives 0, the same index as "App".
    for (long i = 0; i < 4; ++i)
        if (kBlendingModes[i].blending == mode && kBlendingModes[i].invert == inverted) return i;
    return 0;
}

void DesignOverlayModel::setBlendingModeButtonIndex(long index) {
    if (index < 0 || index > 3) return;
    // The index is derived from two fields, so its announcement encloses both writes: once
    // observers hear that it has changed, mode and inversion are both in place. storeRaw announces
    // those two keys itself, through their setters.
    kvo::willChangeValueForKey(*this, "blendingModeButtonIndex");
    storeRaw(plat::Value(index), "blendingModeButtonIndex");
    kvo::didChangeValueForKey(*this, "blendingModeButtonIndex");
}

namespace {
plat::Value sizeValue(plat::Size s) { return plat::Dictionary{{"width", s.width}, {"height", s.height}}; }
plat::Value pointValue(plat::Point p) { return plat::Dictionary{{"x", p.x}, {"y", p.y}}; }
plat::Value rectValue(const plat::Rect& r) {
    return plat::Dictionary{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}
// Gives 0 for a value that is no dictionary, a missing key or an entry that is no number.
double member(const plat::Value& v, const char* key) {
    if (auto d = v.dictionary())
        if (auto it = d->find(key); it != d->end()) return it->second.number().value_or(0);
    return 0;
}
}  // namespace

plat::Value DesignOverlayModel::valueForKey(const std::string& key) const {
    if (key == "frame") return rectValue(frame());
    // Only the presence of a picture is readable by key, as true or an empty value; the image
    // itself comes from layerImage().
    if (key == "layerImage") return layerImage() ? plat::Value(true) : plat::Value();
    if (key == "alpha") return alpha();
    if (key == "portion") return portion();
    if (key == "blendingMode") return blendingMode();
    if (key == "invert") return invert();
    if (key == "scrolling") return scrolling();
    if (key == "stretchingMode") return long(stretchingMode());
    if (key == "alignMode") return long(alignMode());
    if (key == "valignMode") return long(valignMode());
    if (key == "zoomLevel") return zoomLevel();
    if (key == "xAdjustment") return xAdjustment();
    if (key == "yAdjustment") return yAdjustment();
    if (key == "originalContentSize") return sizeValue(originalContentSize());
    if (key == "scrollOffset") return pointValue(scrollOffset());
    if (key == "selectedBundleItem") return plat::Value(selectedBundleItem());
    if (key == "blendingModeButtonIndex") return blendingModeButtonIndex();
    return {};
}

void DesignOverlayModel::setValueForKey(const plat::Value& value, const std::string& key) { storeRaw(value, key); }

// Takes the lock just around each assignment, since the setters and loadLayerImageLater called
// below lock the same mutex. A key without a branch changes nothing; "layerImage" is one, so
// bindings cannot replace the picture.
void DesignOverlayModel::storeRaw(const plat::Value& value, const std::string& key) {
    auto number = value.number();
    auto store = [&](auto& field, auto v) {
        std::lock_guard lock(mutex_);
        field = v;
    };
    if (key == "blendingModeButtonIndex") {
        auto index = value.integerValue();
        if (!index || *index < 0 || *index > 3) return;
        setBlendingMode(kBlendingModes[*index].blending);
        setInvert(kBlendingModes[*index].invert);
        return;
    }
    // A truth value is taken first, then a number, where anything but 0 means on. A value that is
    // neither switches the property off.
    if (key == "invert" || key == "scrolling") {
        bool on = value.boolValue() ? *value.boolValue() : (number && *number != 0);
        store(key == "invert" ? invert_ : scrolling_, on);
        return;
    }
    // The load is started here as well, so choosing an item by key brings its picture just as
    // setSelectedBundleItem does.
    if (key == "selectedBundleItem") {
        auto item = value.objectAs<MireloBundleItem>();
        store(selectedBundleItem_, item);
        loadLayerImageLater(item);
        return;
    }
    // The whole rectangle is replaced, not merged: a dictionary with only "width" sets x, y and
    // height to 0. The size and point below work the same way.
    if (key == "frame") return store(frame_, plat::Rect(member(value, "x"), member(value, "y"), member(value, "width"),
                                                         member(value, "height")));
    if (key == "originalContentSize")
        return store(originalContentSize_, plat::Size{member(value, "width"), member(value, "height")});
    if (key == "scrollOffset") return store(scrollOffset_, plat::Point{member(value, "x"), member(value, "y")});
    if (!number) return;
    // Numbers from a control: a non-finite one leaves the value as it is.
    if (!std::isfinite(*number)) return;
    // The size limit further down comes after the plain doubles and before the conversions to
    // long, which are undefined for a double that long cannot hold. Conversion drops the fraction,
    // so 2.7 as stretchingMode becomes 2, fitHeight.
    if (key == "alpha") store(alpha_, *number);
    else if (key == "portion") store(portion_, *number);
    else if (key == "zoomLevel") store(zoomLevel_, *number);
    else if (key == "xAdjustment") store(xAdjustment_, *number);
    else if (key == "yAdjustment") store(yAdjustment_, *number);
    else if (std::fabs(*number) > 1e9) return;
    else if (key == "blendingMode") store(blendingMode_, long(*number));
    else if (key == "stretchingMode") {
        // A number outside the enumeration, such as 4, leaves the current mode in place;
        // blendingMode above has no such check and takes other codes too.
        if (auto m = overlayStretchingMode(long(*number))) store(stretchingMode_, *m);
    } else if (key == "alignMode") {
        if (auto m = overlayAlignmentMode(long(*number))) store(alignMode_, *m);
    } else if (key == "valignMode") {
        if (auto m = overlayVerticalAlignmentMode(long(*number))) store(valignMode_, *m);
    }
}

}  // namespace mirelo
