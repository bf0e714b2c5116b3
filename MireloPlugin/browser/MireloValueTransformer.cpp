/*
 * Turns a count given as text into a counted noun, or a flag into a marker text, as
 * transformerType selects.
 */
#include "browser/MireloValueTransformer.h"

namespace mirelo {

plat::Value MireloValueTransformer::transformedValue(const plat::Value& value) const {
    switch (transformerType) {
        case TransformerType::design:
        case TransformerType::version:
        case TransformerType::versionsNumeric: {
            const std::string* count = value.string();
            if (!count) return value;
            std::string noun = transformerType == TransformerType::design ? "design" : "version";
            // The count is compared as text: "1" gives "1 design", while "0" and "01" take the
            // plural.
            return plat::Value(*count + " " + noun + (*count == "1" ? "" : "s"));
        }
        case TransformerType::sharedMe:
        case TransformerType::divider: {
            const bool* flag = value.boolValue();
            if (!flag) return value;
            // Only false has a marker; true gives an empty text, not an absent value.
            if (*flag) return plat::Value(std::string());
            return plat::Value(std::string(transformerType == TransformerType::sharedMe ? "shared with me" : "*"));
        }
    }
    return value;
}

}  // namespace mirelo
