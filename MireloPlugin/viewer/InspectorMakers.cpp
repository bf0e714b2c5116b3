#include "viewer/InspectorMakers.h"

namespace mirelo {

InspectorMakers& InspectorMakers::shared() {
    static InspectorMakers makers;
    return makers;
}

}  // namespace mirelo
