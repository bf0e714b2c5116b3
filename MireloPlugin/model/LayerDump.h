#pragma once
// A text of every field of a decoded design, one line each, for comparing two decoders of the
// design data file: equal texts mean equal trees, shared records and parent links included.
#include <string>

#include "model/DesignFile.h"
#include "model/Layer.h"

namespace mirelo {

// The record (when present), then every layer depth first in document order. Numbers in their
// shortest exact form, so that a difference in the last bit shows. Walks no deeper than the tree
// is, on a stack of its own.
std::string dumpDesign(const LoadedDesign& design);
std::string dumpLayerTree(const LayerPtr& root);

}  // namespace mirelo
