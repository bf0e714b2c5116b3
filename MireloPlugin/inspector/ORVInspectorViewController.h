#pragma once
// The base of the inspector's panels, the interfaces through which the rest of the application
// drives panels without knowing their kind, and the one way a panel applies its value to the
// views selected in Interface Builder.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "inspector/InspectorHost.h"
#include "model/BubbleState.h"
#include "ui/ViewController.h"

namespace mirelo {

class ORVInspectorViewController : public plat::ViewController {
public:
    using plat::ViewController::ViewController;
    std::string className() const override { return "ORVInspectorViewController"; }

    // The window's plugin, held weakly; set by whoever makes the panel.
    std::shared_ptr<InspectorPlugin> plugin() const { return plugin_.lock(); }
    void setPlugin(const std::shared_ptr<InspectorPlugin>& plugin) { plugin_ = plugin; }

    // Shows (true) or hides the panel's apply buttons; a panel without any ignores it.
    virtual void showApplyButton(bool) {}

protected:
    // The common apply: opens or joins the edit transaction of the Interface Builder document of
    // the plugin's Xcode window, and queues `queue` for each view selected there, in outline
    // order; letting the transaction go sends the batch. Does nothing without a plugin or an
    // Interface Builder document, or while a batch runs; a button pressed without one after a
    // stopped batch left the XIB closed in Xcode (xibLeftClosedByABatch) shows Failed beside it.
    // An empty selection shows Failed beside `pressed` (when given) and queues nothing.
    // From a button (`fromButton`), an error of `queue` cancels the transaction and is dropped;
    // otherwise (apply-all) it is thrown on, leaving what was queued before it to be sent.
    void applyToSelectedViews(const plat::ViewPtr& pressed,
                              const std::function<void(const std::shared_ptr<ORVIBView>&)>& queue, bool fromButton);
    // A command callback that shows the reported state beside `control` on the main queue while
    // this panel still exists; one that does nothing when `showResult` is false.
    std::function<void(BubbleState)> resultReporter(const plat::ViewPtr& control, bool showResult = true);

private:
    std::weak_ptr<InspectorPlugin> plugin_;
};
using InspectorPanelPtr = std::shared_ptr<ORVInspectorViewController>;

// Panels that can apply their value to an Interface Builder view.
class AppliableInspectorViewController {
public:
    virtual ~AppliableInspectorViewController() = default;
    // Queues the value for one view on the transaction the caller holds open; results beside the
    // panel's own apply button only when `showResult`.
    virtual void apply(const std::shared_ptr<ORVIBView>& view, bool showResult) = 0;
    // What the apply button does, for every selected view, without a pressed button. Throws what
    // queuing threw.
    virtual void applyToSelection() = 0;
};

// Panels that can tell whether a view already has their value.
class CheckingInspectorViewController {
public:
    virtual ~CheckingInspectorViewController() = default;
    // Queues the reading commands; the completion gets the answer on the batch's queue.
    virtual void checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) = 0;
};

// Containers of panels: sections, text panels.
class Inspectable {
public:
    virtual ~Inspectable() = default;
    virtual std::vector<InspectorPanelPtr> viewControllers() const = 0;
    virtual void setViewControllers(std::vector<InspectorPanelPtr> controllers) = 0;
};
using InspectablePtr = std::shared_ptr<Inspectable>;

// The Interface Builder document the plugin's window shows, with what a transaction needs of it;
// empty when there is none, it is no Interface Builder document, or a batch is being sent.
struct EditableIBDocument {
    std::shared_ptr<ORVIDEDocument> document;
    std::shared_ptr<Marionet::XCIDEWindow> hostWindow;
    std::shared_ptr<AXIBServiceDelegate> delegate;
    explicit operator bool() const { return document && hostWindow && delegate; }
    // Opens or joins its writable transaction.
    std::shared_ptr<AXIBService> openTransaction() const;
};
EditableIBDocument editableIBDocument(const std::shared_ptr<InspectorPlugin>& plugin);
// The same for the window of an IDE service.
EditableIBDocument editableIBDocument(const std::shared_ptr<ORVIDEService>& ide);

}  // namespace mirelo
