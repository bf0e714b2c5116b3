/*
 * Lower-cases texts for searching and sorting, so that case makes no difference; the sort key is
 * also composed afterwards.
 */
#include "browser/ListOrder.h"

#include "foundation/Text.h"

namespace mirelo {

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    // An empty part is found in any text.
    return plat::text::lowercased(text).find(plat::text::lowercased(part)) != std::string::npos;
}

std::optional<std::string> nameSortKey(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    return plat::text::composed(plat::text::lowercased(*name));
}

}  // namespace mirelo
