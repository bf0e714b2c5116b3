#pragma once
// Whether a layer is the one an exported asset layer was cut from.
#include "model/Layer.h"

namespace mirelo {

inline bool isAssetSourceOf(const Layer& source, const Layer& asset) { return source.isAssetSourceOf(asset); }

}  // namespace mirelo
