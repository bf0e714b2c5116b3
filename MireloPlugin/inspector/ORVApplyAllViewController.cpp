/*
 * Collects the panels that can apply and runs them inside one transaction, along two paths.
 * applyAllToSelection serves the button: it reorders the panels and each one finds the selected
 * views itself. applyAll serves a given view: it walks the sections backwards, without that
 * reordering, and can leave out panel classes. The paths also differ on errors: the first keeps
 * what was queued before a failure, the second cancels the transaction. Selection changes in the
 * project navigator switch the apply buttons on and off.
 */
#include "inspector/ORVApplyAllViewController.h"

#include "inspector/ORVBubbleView.h"

#include <algorithm>
#include <typeinfo>

#include "Marionet/ActionBudget.h"
#include "inspector/PanelInterfaces.h"
#include "ui/TableView.h"

namespace mirelo {

std::vector<InspectorPanelPtr> applicablePanels(const std::vector<InspectablePtr>& sections) {
    std::vector<InspectorPanelPtr> panels;
    for (const auto& section : sections) {
        if (!section) continue;
        if (auto self = std::dynamic_pointer_cast<ORVInspectorViewController>(section);
            self && std::dynamic_pointer_cast<AppliableInspectorViewController>(self))
            panels.push_back(self);
        // The cast of a null panel gives null, so null entries drop out here without a test of
        // their own.
        for (const auto& panel : section->viewControllers())
            if (std::dynamic_pointer_cast<AppliableInspectorViewController>(panel)) panels.push_back(panel);
    }
    return panels;
}

// For example colour, text, font, image becomes image, text, colour, font: text passes colour,
// font stays, then image passes all three. Lists of no or one panel are left alone.
void orderForApplyAll(std::vector<InspectorPanelPtr>& panels) {
    const auto goesFirst = [](const InspectorPanelPtr& panel) {
        return std::dynamic_pointer_cast<ImagePanel>(panel) || std::dynamic_pointer_cast<TextPanel>(panel);
    };
    // An insertion sort whose only test is whether the panel being placed goes first: each such
    // panel passes all before it.
    for (std::size_t i = 1; i < panels.size(); ++i) {
        // Held in a copy, because the shifting below overwrites slot i.
        auto placed = panels[i];
        std::size_t j = i;
        while (j > 0 && goesFirst(placed)) {
            panels[j] = panels[j - 1];
            --j;
        }
        panels[j] = placed;
    }
}

namespace {
// Holds the document's transaction around `body`; an error of the body cancels it.
void inOneTransaction(const std::shared_ptr<InspectorPlugin>& plugin, const std::function<void(AXIBService&)>& body) {
    // One user action, whatever the panels ask of Xcode: an Xcode that does not answer costs it
    // one time-out.
    Marionet::ActionBudget action;
    const auto target = editableIBDocument(plugin);
    if (!target) return;
    auto service = target.openTransaction();
    try {
        body(*service);
    } catch (...) {
        // The error ends here: callers are not told, and the cancelled flag is its only trace.
        service->isCancelled = true;
    }
}

// "Main.storyboard" gives "storyboard". A dot before the last slash belongs to a folder, so
// "a.b/file" gives an empty string, as does a name without a dot.
std::string pathExtensionOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return name.substr(dot + 1);
}
}  // namespace

void applyAllToSelection(const std::vector<InspectablePtr>& sections, const std::shared_ptr<InspectorPlugin>& plugin,
                         const plat::ViewPtr& pressed) {
    inOneTransaction(plugin, [&](AXIBService& service) {
        // With no view chosen in Interface Builder nothing is applied, and the button says so as
        // each panel's own Apply does.
        if (pressed && service.selectedViews().empty()) {
            // Without a pressed control this check is skipped and the panels run even on an empty
            // selection. showResultBubble may turn Failed into NotAnswered when Xcode did not
            // reply.
            showResultBubble(pressed, BubbleState::Failed);
            return;
        }
        auto panels = applicablePanels(sections);
        orderForApplyAll(panels);
        for (const auto& panel : panels) {
            try {
                // The cast cannot give null: applicablePanels kept only panels that pass it.
                std::dynamic_pointer_cast<AppliableInspectorViewController>(panel)->applyToSelection();
            } catch (...) {
                // Caught here and not in inOneTransaction, whose handler would cancel the commands
                // the earlier panels have queued.
                return;
            }
        }
    });
}

NavigatorSelection navigatorSelection(const plat::Notification& notification) {
    auto outline = std::dynamic_pointer_cast<plat::OutlineView>(notification.object);
    if (!outline || notification.object->className() != "IDENavigatorOutlineView") return {};
    NavigatorSelection selection;
    // Set before the item is looked up, so a navigator with no usable selection still differs from
    // some other outline view.
    selection.isNavigator = true;
    auto item = outline->itemAtRow(outline->selectedRow());
    if (!item) return selection;
    const auto name = item->valueForKey("name").stringValue();
    if (!name) return selection;
    const std::string extension = pathExtensionOf(*name);
    selection.showsInterfaceFile = extension == "storyboard" || extension == "xib";
    return selection;
}

void ORVApplyAllViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 40});
    auto button = std::make_shared<plat::Button>(plat::Rect{70, 8, 120, 24}, "Apply All");
    auto self = std::static_pointer_cast<ORVApplyAllViewController>(shared_from_this());
    button->setTargetAction(self, &ORVApplyAllViewController::applyAllAction);
    root->addSubview(button);
    applyAllButton = button;
    setView(root);
}

void ORVApplyAllViewController::applyAllAction(const plat::ObjectPtr&) {
    applyAllToSelection(controllers, plugin.lock(), applyAllButton.lock());
}

void ORVApplyAllViewController::applyAll(const std::shared_ptr<ORVIBView>& view,
                                         const std::vector<std::type_index>& excluding, bool showResult) {
    const auto included = [&](const InspectorPanelPtr& panel) {
        const auto& shown = *panel;
        // typeid on a reference to a polymorphic object gives its run-time class, so a subclass of
        // an excluded class is still applied.
        const std::type_index kind = typeid(shown);
        return std::find(excluding.begin(), excluding.end(), kind) == excluding.end();
    };
    const auto applyIfIncluded = [&](const InspectorPanelPtr& panel) {
        auto appliable = std::dynamic_pointer_cast<AppliableInspectorViewController>(panel);
        if (appliable && included(panel)) appliable->apply(view, showResult);
    };
    inOneTransaction(plugin.lock(), [&](AXIBService&) {
        // Only the sections run backwards. For sections A and B the order is B, B's panels in
        // their own order, A, A's panels.
        for (auto it = controllers.rbegin(); it != controllers.rend(); ++it) {
            if (!*it) continue;
            if (auto self = std::dynamic_pointer_cast<ORVInspectorViewController>(*it)) applyIfIncluded(self);
            for (const auto& panel : (*it)->viewControllers())
                if (panel) applyIfIncluded(panel);
        }
    });
}

void ORVApplyAllViewController::outlineViewSelectionDidChange(const plat::Notification& notification) {
    const auto selection = navigatorSelection(notification);
    // Tests whether there is an answer, not what it is: another kind of file disables applying,
    // while a selection that names no file leaves the buttons as they were.
    if (selection.showsInterfaceFile) setApplyAllEnabled(*selection.showsInterfaceFile);
}

void ORVApplyAllViewController::setApplyAllEnabled(bool enabled) {
    if (auto button = applyAllButton.lock()) button->setEnabled(enabled);
    for (const auto& section : controllers) {
        if (!section) continue;
        // A panel may still keep its button hidden, as the border panel does while its values are
        // refused.
        for (const auto& panel : section->viewControllers())
            if (panel) panel->showApplyButton(enabled);
    }
}

}  // namespace mirelo
