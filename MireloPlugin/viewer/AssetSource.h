#pragma once
// Whether a layer is the one an exported asset layer was cut from.
#include "model/Layer.h"

namespace mirelo {

// `source` has the role "assetSource" and `asset` the role "asset", and their identifiers pair:
// in a Sketch design "<id>-asset" belongs to "<id>"; elsewhere "asset:<path>:<n>" belongs to the
// layer named by the path's last component.
bool isAssetSourceOf(const Layer& source, const Layer& asset);

}  // namespace mirelo
