#pragma once
// The asset and text import of a drop onto Interface Builder, through the asset library's import
// coordinator (the one InspectorHost makes): it imports what the project lacks in its windows,
// shown by the canvas, and queues the assets and texts on the drop's open transaction.
#include <functional>
#include <memory>

#include "ibautomation/drop/IBCollaborators.h"
#include "inspector/ImportCoordination.h"

namespace mirelo {

class MireloCanvasController;

// An importer over the coordinator for the open design and project, the fonts coming from
// `fontProvider`.
std::shared_ptr<ArtboardImporter> coordinatorImporter(std::shared_ptr<ImportCoordinator> coordinator,
                                                      MireloBundleItemPtr bundle,
                                                      MireloProjectItemPtr project,
                                                      std::shared_ptr<FontInspectorDelegate> fontProvider);

// The artboard manager's maker for the canvas: at the drop it gathers the plugin's Xcode service,
// the preview panel, the content controller with its project and the canvas's design, and makes
// the coordinator with the canvas as presenter. None when one is missing (the import is skipped)
// or no coordinator maker is registered.
std::function<std::shared_ptr<ArtboardImporter>()> canvasImporterMaker(
    std::weak_ptr<MireloCanvasController> canvas);

}  // namespace mirelo
