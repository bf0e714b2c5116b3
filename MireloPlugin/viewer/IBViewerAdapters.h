#pragma once
// The preview panel and the canvas as the artboard drop and conflict detection of Interface
// Builder automation reach them (ibautomation/drop/IBCollaborators.h). Both hold what they adapt
// weakly and do nothing once it is gone.
#include <memory>

#include "ibautomation/drop/IBCollaborators.h"
#include "viewer/LayerView.h"
#include "viewer/PreviewPanelController.h"

namespace mirelo {

// Its sections are the inspector's sections of the layer shown; apply-all's are the sections of
// its apply-all controller, whose plugin is apply-all's.
IBPreviewPanelPtr ibPreviewPanel(const std::shared_ptr<PreviewPanelController>& panel);
// The layer view's image: its current layer; a selection makes the layer current and the only
// chosen one and redraws the canvas.
std::shared_ptr<IBCanvasSelection> ibCanvasSelection(const std::shared_ptr<LayerView>& canvas);

}  // namespace mirelo
