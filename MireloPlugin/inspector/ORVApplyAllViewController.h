#pragma once
// Apply-all: every applicable panel of the selected layer's sections applies its value to the
// views selected in Interface Builder, inside one edit transaction, so that all commands run as
// one batch.
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "foundation/Notification.h"
#include "inspector/ORVInspectorViewController.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

// The panels of the sections that can apply, in order: each section itself when it can, then its
// panels.
std::vector<InspectorPanelPtr> applicablePanels(const std::vector<InspectablePtr>& sections);
// Asset and text panels first, the one collected last first; the others after them in order.
void orderForApplyAll(std::vector<InspectorPanelPtr>& panels);
// Runs applyToSelection of each panel in apply-all's order, inside one transaction of the plugin's
// Interface Builder document; stops at the first that fails (what was queued before still goes).
// Nothing without a plugin or an Interface Builder document, or while a batch runs. With no view
// chosen in Interface Builder, the pressed button (when given) shows "Please select views".
void applyAllToSelection(const std::vector<InspectablePtr>& sections, const std::shared_ptr<InspectorPlugin>& plugin,
                         const plat::ViewPtr& pressed = nullptr);

// What a selection change of an outline view says about apply buttons: nothing when the outline is
// not Xcode's project navigator ("IDENavigatorOutlineView") or its selected item names no file;
// else whether that file is a storyboard or XIB.
struct NavigatorSelection {
    bool isNavigator = false;
    std::optional<bool> showsInterfaceFile;
};
NavigatorSelection navigatorSelection(const plat::Notification& notification);

class ORVApplyAllViewController : public plat::ViewController {
public:
    std::string className() const override { return "ORVApplyAllViewController"; }
    void loadView() override;

    std::weak_ptr<plat::Button> applyAllButton;
    std::weak_ptr<InspectorPlugin> plugin;
    std::vector<InspectablePtr> controllers;

    void applyAllAction(const plat::ObjectPtr& sender);
    // Every section's applicable panels, from the last section to the first, queue their value
    // for `view`; panels whose class is exactly one of `excluding` are left out.
    void applyAll(const std::shared_ptr<ORVIBView>& view, const std::vector<std::type_index>& excluding,
                  bool showResult);
    void outlineViewSelectionDidChange(const plat::Notification& notification);
    // Enables the button and shows the sections' panels' apply buttons, or the reverse.
    void setApplyAllEnabled(bool enabled);
};

}  // namespace mirelo
