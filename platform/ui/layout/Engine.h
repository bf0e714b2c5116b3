#pragma once
// The layout engine over the views' constraint records. Each active constraint is solved in one
// scope: the nearest common ancestor of the views it names, or, for a constraint on one view's own
// size, that view's superview. A scope's pass gives frames to the views that do not translate
// their autoresizing mask into constraints (their intrinsic content sizes held by hugging and
// compression resistance); views that do translate keep the frames their code and autoresizing
// give them and count as fixed. The scope's own size is an edit variable: the scope's frame is its
// superview's to decide, and a window's resize only moves that variable.
#include <map>
#include <optional>
#include <vector>

#include "graphics/Geometry.h"
#include "ui/View.h"

namespace plat::layout {

using ScopeMap = std::map<const View*, std::vector<ConstraintPtr>>;

// The active constraints of the subtree, each under its scope.
ScopeMap constraintsByScope(View& root);

// Frames for the views the scope's constraints move; false when nothing was moved.
bool solveScope(View& scope, const std::vector<ConstraintPtr>& constraints);

// The smallest size the view's own constraints allow (a width of 0 or more is held), or nothing
// when no constraint under the view moves one of its descendants.
std::optional<Size> constrainedFittingSize(const View& view, double width = -1);

}  // namespace plat::layout
