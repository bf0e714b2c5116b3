#pragma once
// The inspector's panels and sections as the artboard drop and conflict detection of Interface
// Builder automation drive them (ibautomation/drop/IBCollaborators.h).
#include <memory>
#include <vector>

#include "ibautomation/drop/IBCollaborators.h"
#include "inspector/ORVInspectorViewController.h"

namespace mirelo {

// The panel as the drop and the detection see it: appliable and checking as the panel is; the
// asset and text panels (ImagePanel, TextPanel) are the image or text panels; its description
// names its conflicts. Applies are made as apply-all makes them (with results shown).
IBInspectorPanelPtr ibInspectorPanel(const InspectorPanelPtr& panel);
// Each section (a controller that is not Inspectable is left out): the section itself when it is
// a panel, and its panels in order.
std::vector<IBInspectorSection> ibInspectorSections(const std::vector<InspectablePtr>& sections);
std::vector<IBInspectorSection> ibInspectorSections(const std::vector<std::shared_ptr<plat::ViewController>>& controllers);

}  // namespace mirelo
