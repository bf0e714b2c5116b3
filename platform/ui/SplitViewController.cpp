/*
 * Keeps a split view's panes in step with the child controllers: loading adds the children already
 * there, and later additions append theirs once the view exists.
 */
#include "ui/SplitViewController.h"

namespace plat {

void SplitViewController::loadView() {
    auto split = std::make_shared<SplitView>(Rect(0, 0, 600, 400));
    split->setVertical(true);
    setView(split);
    for (auto& child : children()) split->addArrangedSubview(child->view());
}

void SplitViewController::addSplitViewItem(const ViewControllerPtr& child) {
    addChild(child);
    if (isViewLoaded())
        if (auto split = splitView()) split->addArrangedSubview(child->view());
}

}  // namespace plat
