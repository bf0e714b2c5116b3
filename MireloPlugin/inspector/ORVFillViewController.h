#pragma once
// One colour of the selected layer: the fill panel (a shape's fill, a border's or a shadow's
// colour) with its swatch, colour text, name, copy and apply; the popover its apply opens, which
// applies the colour as text or background colour; the apply-colour panel that applies a colour
// panel's colour; and the colour panel that shows a colour by its components and copies its code.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Notification.h"
#include "inspector/InspectorButtons.h"
#include "inspector/InspectorViews.h"
#include "inspector/PanelInterfaces.h"
#include "ui/Popover.h"

namespace mirelo {

inline constexpr const char* kFillPopoverNib = "ORVFillPopoverController";
inline constexpr const char* kColorCopiedMessage = "Color info was copied to a clipboard";
inline constexpr const char* kListerDragType = "listerDragType";

// The popover of a fill panel's apply: the colour as text colour or as background colour.
class ORVFillPopoverController : public ORVInspectorViewController {
public:
    ORVFillPopoverController() : ORVInspectorViewController(kFillPopoverNib) { ++alive(); }
    ~ORVFillPopoverController() override { --alive(); }
    std::string className() const override { return "ORVFillPopoverController"; }
    // The controllers alive: none outlives its fill panel.
    static int live() { return alive().load(); }
    // Weak: the popover holds this controller as its content, and its owner holds the popover.
    std::weak_ptr<plat::Popover> popover;
    std::optional<plat::Color> color;
    std::weak_ptr<ORVInspectorButton> textColorButton, backgroundColorButton;

    void applyTextColor(const plat::ObjectPtr& sender);
    void applyBackgroundColor(const plat::ObjectPtr& sender);

private:
    static std::atomic<int>& alive() {
        static std::atomic<int> count{0};
        return count;
    }
    // Each selected view gets the colour, a bubble by the pressed button per result; then the
    // popover closes, whatever happened.
    void applyColor(const plat::ObjectPtr& sender, bool asText);
};

class ORVFillViewController : public ORVInspectorViewController,
                              public AppliableInspectorViewController,
                              public CheckingInspectorViewController,
                              public FillPanel,
                              public BorderedPanel {
public:
    std::string className() const override { return "ORVFillViewController"; }
    std::string description() const override { return "Fill Color"; }
    void loadView() override;
    // "Copy" in the brand colour.
    void viewDidLoad() override;

    std::optional<FillInspectorState> inspectorState;
    std::weak_ptr<ORVBorderedView> borderedViewOutlet;
    std::weak_ptr<plat::View> colorView;
    std::weak_ptr<plat::TextField> nameLabel, rgbaLabel;
    std::weak_ptr<ORVInspectorButton> applyButton;
    std::weak_ptr<ORVInspectorCopyButton> copyButton;
    std::weak_ptr<ORVInspectorHoverView> copyView;
    std::optional<plat::Color> originalColor;
    RGBAColorModelPtr color;
    std::optional<MireloColorMode> colorMode;

    std::shared_ptr<ORVBorderedView> borderedView() const override { return borderedViewOutlet.lock(); }
    // FillPanel: the colour in the mode, for a section of that kind.
    void configure(const RGBAColorModelPtr& color, const std::optional<std::string>& name, MireloColorMode mode,
                   FillInspectorState state) override;
    void setColor(const RGBAColorModelPtr& color, const std::optional<std::string>& name, MireloColorMode mode);
    // The design gave a colour no XIB can hold: it is shown as none and the apply stays hidden.
    bool colorRefused() const { return colorRefused_; }

    // Made on first use and kept.
    std::shared_ptr<ORVFillPopoverController> popoverController();
    std::shared_ptr<plat::Popover> popover();

    void copyAction(const plat::ObjectPtr& sender);
    // A shape's colour from its button toggles the popover; otherwise the background colour of
    // each selected view (a shape's only).
    void applyAction(const plat::ObjectPtr& sender);
    void showApplyButton(bool show) override;
    void apply(const std::shared_ptr<ORVIBView>& view, bool showResult) override;
    void applyToSelection() override { applyAction(nullptr); }
    void checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) override;

private:
    std::shared_ptr<ORVFillPopoverController> popoverController_;
    std::shared_ptr<plat::Popover> popover_;
    bool colorRefused_ = false;
};

// Shows a colour by its red, green, blue, alpha and opacity, and copies it as Swift or
// Objective-C code (a double click copies too).
class ORVColorViewController : public plat::ViewController, public ColorPanel, public BorderedPanel {
public:
    ~ORVColorViewController() override;
    std::string className() const override { return "ORVColorViewController"; }
    void loadView() override;
    // Follows "ORVLanguageDidChange"; hides the location and name labels while absent.
    void viewDidLoad() override;

    std::weak_ptr<ORVBorderedView> borderedViewOutlet;
    std::weak_ptr<plat::TextField> colorNameLabel, locationLabel;
    std::weak_ptr<plat::View> colorView;
    std::weak_ptr<plat::TextField> redLabel, greenLabel, blueLabel, alphaLabel, opacityLabel;
    bool isSwift = true;
    std::optional<plat::Color> originalColor;
    std::optional<double> location;

    const RGBAColorModelPtr& color() const { return color_; }
    void setColor(const RGBAColorModelPtr& color);
    // The design gave a colour no XIB can hold: it is shown as none and applied by no panel.
    bool colorRefused() const { return colorRefused_; }
    const std::optional<std::string>& name() const { return name_; }
    void setName(const std::optional<std::string>& name);
    // ColorPanel.
    void setColor(const RGBAColorModelPtr& color, const std::optional<std::string>& name) override {
        setColor(color);
        setName(name);
    }
    std::shared_ptr<ORVBorderedView> borderedView() const override { return borderedViewOutlet.lock(); }

    // The code of the colour in the panel's language; none without a colour.
    std::optional<std::string> colorCode() const;
    void copyAction(const plat::ObjectPtr& sender);
    // A double click copies, with the bubble at the click; other clicks do nothing.
    void mouseUp(const plat::Event& event);
    void languageDidChange(const plat::Notification& notification);

private:
    // The code under the string type beside the lister type; the bubble at `position` (in the
    // coordinates of the panel view's superview).
    bool copyCode(plat::Point position);

    RGBAColorModelPtr color_;
    bool colorRefused_ = false;
    std::optional<std::string> name_;
    std::optional<plat::NotificationCenter::Token> observer_;
};

// Applies the colour of its colour panel as background colour, through the same popover from its
// button. Nothing places it in a section.
class ORVApplyColorViewController : public ORVInspectorViewController,
                                    public AppliableInspectorViewController,
                                    public CheckingInspectorViewController,
                                    public BorderedPanel {
public:
    std::string className() const override { return "ORVApplyColorViewController"; }
    std::string description() const override { return "Fill Color"; }
    void loadView() override;

    std::weak_ptr<ORVBorderedView> borderedViewOutlet;
    std::shared_ptr<ORVColorViewController> colorViewController;
    std::shared_ptr<plat::Popover> popover;
    std::shared_ptr<ORVFillPopoverController> popoverController;
    std::weak_ptr<ORVInspectorButton> applyColorButton;

    std::shared_ptr<ORVBorderedView> borderedView() const override { return borderedViewOutlet.lock(); }
    void applyColorAction(const plat::ObjectPtr& sender);
    void showApplyButton(bool show) override;
    void apply(const std::shared_ptr<ORVIBView>& view, bool showResult) override;
    void applyToSelection() override { applyColorAction(nullptr); }
    void checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) override;
};

// Builds the popover's layout for its controller (the nib "ORVFillPopoverController").
void registerFillPopoverNib();

}  // namespace mirelo
