#pragma once
// Bezier paths stored as keyed archives in the design data file.
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/Object.h"
#include "graphics/Path.h"

namespace mirelo {

// A decoded "NSBezierPath".
class ArchivedBezierPath : public plat::Object {
public:
    std::string className() const override { return "NSBezierPath"; }
    plat::Path path;
};

// Registers the classes a path archive names ("NSBezierPath", "NSData", "NSMutableData") with the
// keyed unarchiver's registry. Runs once; unarchiveBezierPath calls it.
void registerArchivedPathClasses();

// A bezier path from a keyed archive whose root object is a bezier path. Only registered classes
// are decoded and every reference is checked; anything else gives nothing.
std::optional<plat::Path> unarchiveBezierPath(const std::vector<std::uint8_t>& archive);

}  // namespace mirelo
