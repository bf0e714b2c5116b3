/*
 * Measures where Interface Builder draws each scene and turns those measurements into canvas
 * positions for archived top objects that have none. Reading the canvas yields frames keyed by
 * scene identifier plus a zoom factor; placing looks those frames up by the identifier of each
 * record list's top object, so the two halves meet only in that key. The geometry has to be read
 * while the canvas still shows the scenes, and the container is changed later without the
 * interface. Scenes that already have a position are not moved, but serve to work out the canvas's
 * scale.
 */
#include "ibautomation/document/CanvasPositions.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "Marionet/XCEditorGroup.h"
#include "foundation/Log.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBDocumentError.h"

namespace mirelo {

namespace {

// Used while fewer than two placed scenes tell the canvas's own scale.
constexpr double kDefaultCanvasScaleX = 0.625;
constexpr double kDefaultCanvasScaleY = 1.085;

// Halves away from zero, as the canvas positions Interface Builder writes.
double wholeCanvasValue(double v) { return std::round(v); }

// A scene known in both systems: its remembered canvas position and its frame as measured. Two of
// these are enough to derive a scale per axis.
struct MeasuredScene {
    plat::Point position;
    plat::Rect frame;
};

// Divides, keeping the fallback where the quotient would not be a finite, non-zero scale.
double canvasScale(double numerator, double denominator, double fallback) {
    // Two scenes with the same canvas x make the denominator 0, and two with the same measured x
    // make the quotient 0; both give the fallback, since callers divide by the result.
    if (denominator == 0 || !std::isfinite(numerator) || !std::isfinite(denominator)) return fallback;
    const double scale = numerator / denominator;
    return std::isfinite(scale) && scale != 0 ? scale : fallback;
}

// The first view or view controller of a list of object records that has an identifier.
std::optional<std::pair<plat::Value, std::string>> topObjectOfRecords(const IBObjectContainer& container,
                                                                       const plat::Array& records) {
    for (const auto& value : records) {
        auto record = value.objectAs<IBObjectRecord>();
        if (!record) continue;
        const plat::Value object = record->object();
        // Records holding other kinds of objects are passed over, and so is a view without an
        // identifier, because the identifier is what finds its frame.
        if (!object.objectAs<IBUIView>() && !object.objectAs<IBUIViewController>()) continue;
        if (auto id = container.objectIDForObject(object).stringValue()) return std::make_pair(object, *id);
    }
    return std::nullopt;
}

// One list of records per group, or the container's own records when it has no groups.
std::vector<plat::Array> recordLists(const IBObjectContainer& container) {
    std::vector<plat::Array> lists;
    if (auto groups = container.groupRecords()) {
        for (const auto& value : groups->array()) {
            auto groupRecord = value.objectAs<IBGroupRecord>();
            auto group = groupRecord ? groupRecord->group() : nullptr;
            auto records = group ? group->objectRecords() : nullptr;
            if (!records) continue;
            plat::Array list = records->array();
            bool onlyRecords = true;
            // One entry that is not an object record drops the whole group, not just that entry.
            for (const auto& r : list) onlyRecords = onlyRecords && r.objectAs<IBObjectRecord>();
            if (onlyRecords) lists.push_back(std::move(list));
        }
        // Once the container has groups its own records are not consulted, even if no group gave a
        // usable list.
        return lists;
    }
    if (auto records = container.objectRecords()) lists.push_back(records->array());
    return lists;
}

}  // namespace

double canvasZoomFactor(const std::string& title) {
    std::string text;
    for (char c : title)
        if (c != '%') text += c;
    // Spaces are trimmed after the percent sign is gone, so "100 %" becomes "100 " and then "100".
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return 1.0;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    char* end = nullptr;
    const float number = std::strtof(text.c_str(), &end);
    // The number must use up the whole text: "75" gives 0.75, while "75 x", zero, negative and
    // non-finite values give 1.0.
    if (end != text.c_str() + text.size() || !std::isfinite(number) || number <= 0) return 1.0;
    return double(number * 0.01f);
}

CanvasSceneGeometry readCanvasSceneFrames(Marionet::XCIBCanvasView& canvas) {
    plat::log("Getting layoutArea");
    const Marionet::Element layoutArea = canvas.layoutArea();
    if (!layoutArea) {
        plat::log("Couldn't get layoutArea");
        throw AXIBDocumentError(AXIBDocumentError::Case::scrollAreaNotFound);
    }
    plat::log("Getting Canvas Scenes");
    const auto scenes = canvas.safely([&](const Marionet::Element&) { return layoutArea->children(); });
    if (!scenes) throw AXIBDocumentError(AXIBDocumentError::Case::noItems);

    CanvasSceneGeometry geometry;
    std::string zoomTitle;
    // The zoom is optional: a title that cannot be read leaves the factor at 1.0 and the frames
    // are still collected.
    try {
        zoomTitle = canvas.scaleMenuButton()->title();
    } catch (const std::exception&) {
    }
    geometry.zoomFactor = canvasZoomFactor(zoomTitle);

    plat::log("Getting Canvas frames by scene id");
    double minX = std::numeric_limits<double>::infinity(), minY = std::numeric_limits<double>::infinity();
    canvas.safely([&](const Marionet::Element&) {
        for (const auto& scene : *scenes) {
            if (!scene) continue;
            auto frame = plat::ax::rectValue(scene->attribute("AXFrame"));
            if (!frame) continue;
            auto id = scene->attribute("AXIdentifier").stringValue();
            if (!id) continue;
            // Frames are stored as read, because the smallest x and y are known only after the
            // last scene. Scenes without a frame or identifier are skipped before they can affect
            // that minimum.
            geometry.frames[*id] = *frame;
            minX = std::min(minX, frame->origin.x);
            minY = std::min(minY, frame->origin.y);
        }
    });
    for (auto& [id, frame] : geometry.frames) {
        // Position and minimum are rounded separately before subtracting, so the result is whole:
        // x 340.6 with a minimum of 99.7 gives 341 - 100 = 241.
        frame = plat::Rect{{wholeCanvasValue(frame.origin.x) - wholeCanvasValue(minX),
                            wholeCanvasValue(frame.origin.y) - wholeCanvasValue(minY)},
                           {wholeCanvasValue(frame.size.width), wholeCanvasValue(frame.size.height)}};
    }
    return geometry;
}

void placeObjectsWithoutCanvasPosition(IBObjectContainer& container, const CanvasSceneGeometry& geometry) {
    std::map<std::string, plat::Value> unplaced;
    std::vector<MeasuredScene> measured;
    for (const auto& records : recordLists(container)) {
        auto top = topObjectOfRecords(container, records);
        if (!top) continue;
        const auto& [object, id] = *top;
        if (auto position = container.persistedLastKnownCanvasPositionForObject(object)) {
            // A placed scene that was not measured says nothing about the scale, but it still
            // keeps its position.
            if (auto frame = geometry.frames.find(id); frame != geometry.frames.end())
                measured.push_back({*position, frame->second});
        } else {
            unplaced[id] = object;
        }
    }
    double sx = kDefaultCanvasScaleX, sy = kDefaultCanvasScaleY;
    if (measured.size() >= 2) {
        const auto& first = measured.front();
        const auto& last = measured.back();
        // The first and last measured scenes, in record order, set the scale: frames 400 apart for
        // positions 640 apart give 0.625.
        sx = canvasScale(last.frame.origin.x - first.frame.origin.x, last.position.x - first.position.x,
                         kDefaultCanvasScaleX);
        sy = canvasScale(last.frame.origin.y - first.frame.origin.y, last.position.y - first.position.y,
                         kDefaultCanvasScaleY);
    }
    const double zoom = std::isfinite(geometry.zoomFactor) && geometry.zoomFactor > 0 ? geometry.zoomFactor : 1.0;
    for (const auto& [id, object] : unplaced) {
        auto frame = geometry.frames.find(id);
        if (frame == geometry.frames.end()) continue;
        // With a zoom of 0.5 and the default scales, a frame at (500, 217) becomes 500 / 0.5 /
        // 0.625 = 1600 and 217 / 0.5 / 1.085 = 400.
        const plat::Point position{wholeCanvasValue(frame->second.origin.x / zoom / sx),
                                   wholeCanvasValue(frame->second.origin.y / zoom / sy)};
        if (std::isfinite(position.x) && std::isfinite(position.y))
            container.setPersistedLastKnownCanvasPosition(position, object);
    }
}

}  // namespace mirelo
