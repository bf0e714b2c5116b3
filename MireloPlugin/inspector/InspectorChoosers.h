#pragma once
// The two switches beside the inspector: "Details" / "Messages" over the preview panel (messages
// need a signed-in user), and "Assets" / "Colors" / "Fonts" / "Layers" over the design library.
// Each pressed button shows its blue image and selects its tab; the others show their plain one.
#include <memory>
#include <string>
#include <vector>

#include "inspector/InspectorHost.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

enum class PreviewPanelState { messages, preview };

// The preview panel, as the chooser switches it.
class InspectorChooserDelegate {
public:
    virtual ~InspectorChooserDelegate() = default;
    virtual PreviewPanelState previewPanelState() const = 0;
    virtual void setPreviewPanelState(PreviewPanelState state) = 0;
};

// One button of a chooser: its images off and on, and its tab.
struct ChooserTab {
    std::weak_ptr<plat::Button> button;
    const char* offImage;
    const char* onImage;
    const char* tabIdentifier;
};
// Switches to `pressed`'s tab (none: nothing).
void switchChooserTab(const std::vector<ChooserTab>& tabs, const plat::Button* pressed,
                      const std::shared_ptr<plat::TabView>& tabView);

class ORVInspectorChooserViewController : public plat::ViewController {
public:
    std::string className() const override { return "ORVInspectorChooserViewController"; }
    void loadView() override;

    std::weak_ptr<plat::Button> detailsButton, messagesButton;
    std::shared_ptr<plat::TabView> tabView;
    std::weak_ptr<InspectorChooserDelegate> delegate;
    PreviewPanelState state = PreviewPanelState::preview;
    std::weak_ptr<InspectorPlugin> mireloPlugin;

    void detailsAction(const plat::ObjectPtr& sender);
    // Only for a signed-in user; otherwise "Please log in to use messages." and nothing switches.
    void messagesAction(const plat::ObjectPtr& sender);

private:
    std::vector<ChooserTab> tabs() const;
    void setState(PreviewPanelState newState);
};

class ORVChooserViewController : public plat::ViewController {
public:
    std::string className() const override { return "ORVChooserViewController"; }
    void loadView() override;

    std::weak_ptr<plat::Button> assetsButton, colorsButton, fontsButton, layersButton;
    std::shared_ptr<plat::TabView> tabView;

    void assetsAction(const plat::ObjectPtr& sender);
    void colorsAction(const plat::ObjectPtr& sender);
    void fontsAction(const plat::ObjectPtr& sender);
    void layersAction(const plat::ObjectPtr& sender);

private:
    std::vector<ChooserTab> tabs() const;
};

}  // namespace mirelo
