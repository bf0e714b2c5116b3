#pragma once
// Value transformers and the process-wide registry of them by name (bindings look them up).
#include <memory>
#include <string>

#include "foundation/Value.h"

namespace plat {

class ValueTransformer : public Object {
public:
    std::string className() const override { return "NSValueTransformer"; }
    virtual Value transformedValue(const Value& value) const { return value; }

    // Replaces any transformer of that name; null removes it.
    static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const std::string& name);
    static std::shared_ptr<ValueTransformer> valueTransformerForName(const std::string& name);
};

}  // namespace plat
