/*
 * Wraps inspector panels in the interface that the Interface Builder side works with. What a panel
 * can do is found by casting it on each call, so the adapter stores nothing but the panel itself.
 * The two ibInspectorSections overloads build the section list: the one for view controllers
 * filters them and hands the rest to the other.
 */
#include "inspector/IBPanelAdapters.h"

#include "inspector/PanelInterfaces.h"

namespace mirelo {

namespace {

class InspectorPanelAdapter final : public IBInspectorPanel {
public:
    explicit InspectorPanelAdapter(InspectorPanelPtr panel) : panel_(std::move(panel)) {}
    bool isAppliable() const override { return appliable() != nullptr; }
    // A panel that cannot be applied makes this a no-op.
    void apply(const std::shared_ptr<ORVIBView>& view) override {
        if (auto target = appliable()) target->apply(view, true);
    }
    bool isImageOrTextPanel() const override {
        return dynamic_cast<const ImagePanel*>(panel_.get()) || dynamic_cast<const TextPanel*>(panel_.get());
    }
    bool isChecking() const override { return checking() != nullptr; }
    // The completion is not called when the panel is no checking one, so a caller that waits for
    // it has to ask isChecking first.
    void checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) override {
        if (auto target = checking()) target->checkApplied(view, std::move(completion));
    }
    // Used without a null check, which holds because ibInspectorPanel makes no adapter for a null
    // panel.
    std::string conflictDescription() const override { return panel_->description(); }

private:
    AppliableInspectorViewController* appliable() const {
        return dynamic_cast<AppliableInspectorViewController*>(panel_.get());
    }
    CheckingInspectorViewController* checking() const {
        return dynamic_cast<CheckingInspectorViewController*>(panel_.get());
    }
    const InspectorPanelPtr panel_;
};

}  // namespace

IBInspectorPanelPtr ibInspectorPanel(const InspectorPanelPtr& panel) {
    if (!panel) return nullptr;
    return std::make_shared<InspectorPanelAdapter>(panel);
}

std::vector<IBInspectorSection> ibInspectorSections(const std::vector<InspectablePtr>& sections) {
    std::vector<IBInspectorSection> adapted;
    for (const auto& section : sections) {
        if (!section) continue;
        IBInspectorSection entry;
        // The section's own panel is null when the section is no ORVInspectorViewController; its
        // child panels are still listed, in their order.
        entry.section = ibInspectorPanel(std::dynamic_pointer_cast<ORVInspectorViewController>(section));
        for (const auto& panel : section->viewControllers())
            if (panel) entry.panels.push_back(ibInspectorPanel(panel));
        adapted.push_back(std::move(entry));
    }
    return adapted;
}

std::vector<IBInspectorSection> ibInspectorSections(const std::vector<std::shared_ptr<plat::ViewController>>& controllers) {
    std::vector<InspectablePtr> sections;
    for (const auto& controller : controllers)
        if (auto section = std::dynamic_pointer_cast<Inspectable>(controller)) sections.push_back(section);
    return ibInspectorSections(sections);
}

}  // namespace mirelo
