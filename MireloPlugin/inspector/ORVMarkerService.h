#pragma once
// Keeps the view classes a user marked the layers of a design with in
// ~/.orvelt/userdata/<bundle id>/markers.config: one JSON object from layer identifier to the
// Interface Builder class name. The file is written after every change and never read back.
#include <optional>
#include <string>

#include "model/Layer.h"

namespace mirelo {

class ORVMarkerService {
public:
    ORVMarkerService() = delete;
    // Writes the marks of every layer below `rootLayer` (not its own) that has an identifier and a
    // marker; of one identifier met twice, depth first, the later wins. Main thread; failures are
    // swallowed and the markers on the layers stay. Nothing is made, written or removed when the
    // bundle id is not one safe path component, or when something other than a file sits at the
    // file's path.
    static void saveMarkers(const LayerPtr& rootLayer, const std::string& bundleId);

    // The marker file of a bundle: none when the id is not one safe path component.
    static std::optional<std::string> markersPath(const std::string& bundleId);
    // The marks below the root as pretty-printed JSON text (what saveMarkers writes).
    static std::string markersJSON(const Layer& rootLayer);
};

}  // namespace mirelo
