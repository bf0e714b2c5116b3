/*
 * Defines the nested classes of ShapeModel as a tree: a path holds components, a component holds
 * subpaths, a subpath holds points, and one bounds class serves both the path and a component's
 * origin. Members are const and children sit behind shared pointers to const, so owners can share
 * a subtree without copying it. An enclosing class has to be defined before the classes nested in
 * it, and the forward declarations suffice there because children are held by shared pointer.
 */
#pragma once
// The parts of a vector shape's data: the layer it came from and its path of components, each an
// operation on subpaths of anchor points with optional control points. Made whole and never
// changed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Geometry.h"
#include "model/ShapeModel.h"

namespace mirelo {

// Const members rule out assignment, so another name, id or index means making a new object.
class ShapeModel::ShapeLayerModel : public plat::Object {
public:
    ShapeLayerModel(std::string name, std::int64_t id, std::int64_t index)
        : name(std::move(name)), id(id), index(index) {}
    std::string className() const override { return "ShapeLayerModel"; }

    const std::string name;
    const std::int64_t id;
    const std::int64_t index;
};

class ShapeModel::ShapePathModel : public plat::Object {
public:
    class ShapePathBounds;
    class ShapePathComponent;

    // Null bounds and an empty component list are stored as they come, so a reader has to test
    // before it dereferences.
    ShapePathModel(std::shared_ptr<const ShapePathBounds> bounds,
                   std::vector<std::shared_ptr<const ShapePathComponent>> pathComponents, bool defaultFill)
        : bounds(std::move(bounds)), pathComponents(std::move(pathComponents)), defaultFill(defaultFill) {}
    std::string className() const override { return "ShapePathModel"; }

    const std::shared_ptr<const ShapePathBounds> bounds;
    const std::vector<std::shared_ptr<const ShapePathComponent>> pathComponents;
    const bool defaultFill;
};

class ShapeModel::ShapePathModel::ShapePathBounds : public plat::Object {
public:
    // The order is top, left, bottom, right, and not origin and size: (10, 20, 110, 220) spans 100
    // from top to bottom and 200 from left to right. Four doubles in another order would compile
    // just as well.
    ShapePathBounds(double top, double left, double bottom, double right)
        : top(top), left(left), bottom(bottom), right(right) {}
    std::string className() const override { return "ShapePathBounds"; }

    const double top, left, bottom, right;
};

class ShapeModel::ShapePathModel::ShapePathComponent : public plat::Object {
public:
    class ShapeSubpathListKey;
    class ShapePathOrigin;

    // The operation stays plain text and is not checked here, so code that acts on it has to cope
    // with a word it does not know.
    ShapePathComponent(std::string shapeOperation, std::shared_ptr<const ShapePathOrigin> origin,
                       std::vector<std::shared_ptr<const ShapeSubpathListKey>> subpathListKeys)
        : shapeOperation(std::move(shapeOperation)), origin(std::move(origin)), subpathListKeys(std::move(subpathListKeys)) {}
    std::string className() const override { return "ShapePathComponent"; }

    const std::string shapeOperation;
    const std::shared_ptr<const ShapePathOrigin> origin;
    const std::vector<std::shared_ptr<const ShapeSubpathListKey>> subpathListKeys;
};

class ShapeModel::ShapePathModel::ShapePathComponent::ShapeSubpathListKey : public plat::Object {
public:
    class ShapePoint;

    // Whether the subpath is closed is the caller's word and is not worked out from the points:
    // equal first and last anchors do not make it closed.
    ShapeSubpathListKey(bool closedSubpath, std::vector<std::shared_ptr<const ShapePoint>> points)
        : closedSubpath(closedSubpath), points(std::move(points)) {}
    std::string className() const override { return "ShapeSubpathListKey"; }

    const bool closedSubpath;
    const std::vector<std::shared_ptr<const ShapePoint>> points;
};

class ShapeModel::ShapePathModel::ShapePathComponent::ShapeSubpathListKey::ShapePoint : public plat::Object {
public:
    // Either control point may be absent without the other. An absent one differs from one at (0,
    // 0), which is a real position.
    ShapePoint(plat::Point anchor, std::optional<plat::Point> forward, std::optional<plat::Point> backward)
        : anchor(anchor), forward(forward), backward(backward) {}
    std::string className() const override { return "ShapePoint"; }

    const plat::Point anchor;
    const std::optional<plat::Point> forward;
    const std::optional<plat::Point> backward;
};

class ShapeModel::ShapePathModel::ShapePathComponent::ShapePathOrigin : public plat::Object {
public:
    ShapePathOrigin(std::string type, std::shared_ptr<const ShapePathBounds> bounds)
        : type(std::move(type)), bounds(std::move(bounds)) {}
    std::string className() const override { return "ShapePathOrigin"; }

    const std::string type;
    const std::shared_ptr<const ShapePathBounds> bounds;
};

}  // namespace mirelo
