#pragma once
// A split view controller: its view is a split view with one pane per child controller, in child
// order.
#include <memory>

#include "ui/Containers.h"
#include "ui/ViewController.h"

namespace plat {

class SplitViewController : public ViewController {
public:
    std::string className() const override { return "NSSplitViewController"; }
    std::shared_ptr<SplitView> splitView() { return std::dynamic_pointer_cast<SplitView>(view()); }
    // Adds the child and its view as the last pane.
    void addSplitViewItem(const ViewControllerPtr& child);
    void loadView() override;
};

}  // namespace plat
