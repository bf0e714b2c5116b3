#pragma once
// Shared by the viewer's tests: the fixture design written by testing/design-fixture, and small
// layer trees made in code.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "model/DesignFile.h"
#include "model/Layer.h"
#include "testing/TestSupport.h"
#include "testing/design-fixture/DesignFixture.h"

namespace viewertest {

// Writes the fixture design under ~/.orvelt/xbundles/<id>; extra arguments go to the writer.
inline bool writeFixtureDesign(const std::string& id, std::vector<std::string> extra = {}) {
    return orvtest::writeDesignFixture(orvtest::sourceDir(), plat::fs::homeFolder() + "/.orvelt/xbundles", id,
                                       std::move(extra));
}

inline std::string fixtureDataPath(const std::string& id) {
    return plat::fs::homeFolder() + "/.orvelt/xbundles/" + id + "/bundle/data.json";
}

inline mirelo::BoundsPtr edges(double left, double top, double right, double bottom) {
    return std::make_shared<mirelo::Bounds>(left, right, top, bottom);
}

// A layer of the type with complete bounds, appended to the parent when one is given.
inline mirelo::LayerPtr makeLayer(const std::string& type, double left, double top, double right, double bottom,
                                  const mirelo::LayerPtr& parent = nullptr) {
    auto layer = std::make_shared<mirelo::Layer>();
    layer->type = type;
    layer->bounds = edges(left, top, right, bottom);
    if (parent) {
        layer->ancestor = parent;
        parent->layers.push_back(layer);
    }
    return layer;
}

}  // namespace viewertest
