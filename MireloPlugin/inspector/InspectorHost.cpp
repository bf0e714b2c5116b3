/*
 * Keeps the one host object, made on first use, and reads the CSS options, with defaults when a
 * link is missing.
 */
#include "inspector/InspectorHost.h"

namespace mirelo {

InspectorHost& InspectorHost::shared() {
    static InspectorHost host;
    return host;
}

CSSConfig inspectorCSSConfig(const std::shared_ptr<InspectorPlugin>& plugin) {
    auto storage = plugin ? plugin->localStorage() : nullptr;
    return storage ? storage->cssConfig() : CSSConfig{};
}

}  // namespace mirelo
