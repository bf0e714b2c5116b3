#include "inspector/InspectorHost.h"

namespace mirelo {

InspectorHost& InspectorHost::shared() {
    static InspectorHost host;
    return host;
}

}  // namespace mirelo
