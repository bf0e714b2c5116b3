#pragma once
// Counted nouns and marker texts for the bindings of interface documents ("14 designs",
// "shared with me", "*"). The application registers one of each kind under its name.
#include <memory>
#include <string>

#include "foundation/ValueTransformer.h"

namespace mirelo {

enum class TransformerType { design = 0, version = 1, versionsNumeric = 2, sharedMe = 3, divider = 4 };

class MireloValueTransformer final : public plat::ValueTransformer {
public:
    MireloValueTransformer() = default;
    explicit MireloValueTransformer(TransformerType type) : transformerType(type) {}
    std::string className() const override { return "MireloValueTransformer"; }

    static std::string transformedValueClass() { return "NSString"; }
    static bool allowsReverseTransformation() { return false; }

    TransformerType transformerType = TransformerType::versionsNumeric;

    // A value of another type than the kind expects comes back unchanged; none gives none.
    plat::Value transformedValue(const plat::Value& value) const override;
};

}  // namespace mirelo
