/*
 * Keeps one process-wide set of inspector makers and, through its binder, derives a window's own
 * set from it.
 */
#include "viewer/InspectorMakers.h"

namespace mirelo {

InspectorMakers& InspectorMakers::shared() {
    static InspectorMakers makers;
    return makers;
}

InspectorMakers InspectorMakers::forPlugin(const std::shared_ptr<PreviewPanelPlugin>& plugin) {
    const auto& makers = shared();
    return makers.bind ? makers.bind(plugin) : makers;
}

}  // namespace mirelo
