#pragma once
// Vector shape data of a layer. The code snippets subsystem defines the two parts; the design
// model only holds lists of shape models and never fills them.
#include <memory>
#include <string>

#include "foundation/Object.h"

namespace mirelo {

class ShapeModel : public plat::Object {
public:
    class ShapeLayerModel;
    class ShapePathModel;

    ShapeModel(std::shared_ptr<ShapeLayerModel> layerModel, std::shared_ptr<ShapePathModel> pathModel)
        : layerModel(std::move(layerModel)), pathModel(std::move(pathModel)) {}
    std::string className() const override { return "ShapeModel"; }

    const std::shared_ptr<ShapeLayerModel> layerModel;
    const std::shared_ptr<ShapePathModel> pathModel;
};

using ShapeModelPtr = std::shared_ptr<ShapeModel>;

}  // namespace mirelo
