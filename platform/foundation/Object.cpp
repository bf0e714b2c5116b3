/*
 * Base defaults: keyed reads give a default Value, keyed writes do nothing, and the description is
 * the class name.
 */
#include "foundation/Object.h"

#include "foundation/Value.h"

namespace plat {

Value Object::valueForKey(const std::string&) const { return Value(); }

void Object::setValueForKey(const Value&, const std::string&) {}

std::string Object::description() const { return className(); }

}  // namespace plat
