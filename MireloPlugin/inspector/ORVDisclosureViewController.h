#pragma once
// One collapsible section of the inspector column: a header with the title and a Show/Hide
// toggle, and the disclosed content under it. Its panels take part in apply-all and in showing
// and hiding apply buttons.
#include <memory>
#include <string>
#include <vector>

#include "inspector/InspectorViews.h"
#include "inspector/ORVInspectorViewController.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class ORVDisclosureViewController : public plat::ViewController, public Inspectable {
public:
    static constexpr double kHeaderHeight = 24;
    static constexpr double kWidth = 260;

    std::string className() const override { return "ORVDisclosureViewController"; }
    // The section as its storyboard scene lays it out: the header across the top, the title at
    // its left and the toggle at its right.
    void loadView() override;
    // The title in the bold interface font; the toggle reads "Hide".
    void viewDidLoad() override;

    std::weak_ptr<plat::View> headerView;
    std::weak_ptr<plat::TextField> headerLabel;
    std::weak_ptr<plat::Button> toogleButton;
    // Made by the first collapse, then kept.
    std::shared_ptr<plat::LayoutConstraint> closingConstraint;
    bool isClosed = false;
    plat::ViewPtr disclosedView() const { return disclosedView_; }
    // Takes the place of the previous content, which leaves its superview; then lays it out.
    void setDisclosedView(const plat::ViewPtr& view);

    std::vector<InspectorPanelPtr> viewControllers() const override { return viewControllers_; }
    void setViewControllers(std::vector<InspectorPanelPtr> controllers) override {
        viewControllers_ = std::move(controllers);
    }
    void appendViewController(const InspectorPanelPtr& panel) { viewControllers_.push_back(panel); }

    // Puts the content under the header, full width, its bottom pinned weakly to the section's.
    void layoutDisclosedView();
    // Collapses an open section or opens a collapsed one; a double click does nothing.
    void toogleAction(const plat::ObjectPtr& sender);

private:
    plat::AttributedString toggleTitle(const std::string& text) const;

    plat::ViewPtr disclosedView_;
    std::vector<InspectorPanelPtr> viewControllers_;
};

// The panel that lists a section's panels from the top.
class ORVStackViewController : public ORVInspectorViewController {
public:
    std::string className() const override { return "ORVStackViewController"; }
    void loadView() override;
    std::weak_ptr<ORVStackView> stackView;
};

}  // namespace mirelo
