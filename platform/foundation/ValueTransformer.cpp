/*
 * Keeps a process-wide map of shared transformers by name, with one mutex held over each read and
 * change.
 */
#include "foundation/ValueTransformer.h"

#include <map>
#include <mutex>

namespace plat {

namespace {
std::mutex gRegistryMutex;
// Call with gRegistryMutex held. The map is made on first use, so registering during static
// initialisation works.
std::map<std::string, std::shared_ptr<ValueTransformer>>& registry() {
    static std::map<std::string, std::shared_ptr<ValueTransformer>> transformers;
    return transformers;
}
}  // namespace

void ValueTransformer::setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const std::string& name) {
    std::lock_guard lock(gRegistryMutex);
    if (transformer) registry()[name] = std::move(transformer);
    else registry().erase(name);
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(const std::string& name) {
    std::lock_guard lock(gRegistryMutex);
    auto it = registry().find(name);
    // The caller gets shared ownership, so a later replacement or removal leaves its transformer
    // alive.
    return it == registry().end() ? nullptr : it->second;
}

}  // namespace plat
