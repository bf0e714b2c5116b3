#pragma once
// The panels of a text layer: one character run's style (font size, colour and its name, line and
// letter spacing, the run's text), copied as colour text or plain text and applied to the views
// selected in Interface Builder; and a text of several styles, applied as a whole attributed text.
// Both apply through the asset library's import coordinator, which imports missing fonts first.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/AttributedString.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "inspector/ImportCoordination.h"
#include "inspector/InspectorButtons.h"
#include "inspector/ORVInspectorViewController.h"
#include "inspector/PanelInterfaces.h"
#include "model/FontInspectorDelegate.h"
#include "model/Layer.h"
#include "model/MireloTextModel.h"
#include "model/RGBAColorModel.h"
#include "runtime/KeyValue.h"
#include "service/BundleItem.h"
#include "service/ProjectItem.h"
#include "ui/Controls.h"

namespace mirelo {

class TextInspectorViewController : public ORVInspectorViewController,
                                    public AppliableInspectorViewController,
                                    public Inspectable,
                                    public TextPanel {
public:
    static constexpr const char* kNibName = "TextInspectorViewController";
    static constexpr const char* kClassName = "TextInspectorViewController";

    // What the preview panel gives the panel of one run.
    struct Inputs {
        std::shared_ptr<InspectorPlugin> plugin;
        MireloProjectItemPtr projectItem;
        MireloBundleItemPtr bundleItem;
        TextStyleModelPtr textStyleItem;
        ParagraphStyleModelPtr paragraphStyleItem;
        std::optional<std::string> textStyleName;
        std::optional<std::string> postscriptName;
        std::map<std::string, std::string> namesOfColors;
        LayerPtr layer;
        std::shared_ptr<FontInspectorDelegate> fontProvider;  // held weakly
        LayerPtr rootLayer;
        bool isAttributed = false;
        double baseline = 1;
        plat::Size containerSize;
    };
    // Stores the inputs and loads the view from the nib of that name; the caller then calls
    // updateView.
    static std::shared_ptr<TextInspectorViewController> make(const std::string& nibName, Inputs inputs);
    ~TextInspectorViewController() override;
    std::string className() const override { return kClassName; }

    // Outlets.
    std::shared_ptr<plat::TextView> keyTextView;
    std::weak_ptr<plat::View> textColorView;
    std::weak_ptr<plat::LayoutConstraint> textViewHeightConstraint;
    std::weak_ptr<plat::Button> copyColorButton;
    std::weak_ptr<plat::Button> copyTextButton;
    std::weak_ptr<ORVInspectorButton> applyButton;
    std::weak_ptr<plat::LayoutConstraint> topLayoutConstraint;
    std::weak_ptr<plat::LayoutConstraint> middleLayoutConstraint;
    std::weak_ptr<plat::TextField> rgbaLabel;
    std::weak_ptr<plat::TextField> spacingAttributesLabel;

    TextStyleModelPtr textStyleItem;
    ParagraphStyleModelPtr paragraphStyleItem;
    plat::TrackingAreaPtr trackingArea;
    MireloBundleItemPtr bundleItem;
    MireloProjectItemPtr projectItem;
    double baseline = 1;
    std::optional<std::string> postscriptName;
    std::map<std::string, std::string> namesOfColors;
    plat::Size containerSize;
    std::weak_ptr<FontInspectorDelegate> fontProvider;
    const plat::Font kKeyFont = plat::Font::systemFont(11);
    const double kMinTextViewHeight = 17;
    const plat::Color kBrandColor = plat::Color::calibratedRGB(0.259, 0.62, 0.757, 1.0);
    const std::shared_ptr<DecimalFormatter> numberFormatter;
    LayerPtr layer;
    LayerPtr rootLayer;
    bool isAttributed = false;

    // Observable by name ("textStyleName", "nameOfColor", "sizeStringValue", "description").
    const std::optional<std::string>& textStyleName() const { return textStyleName_; }
    void setTextStyleName(std::optional<std::string> name);
    const std::optional<std::string>& nameOfColor() const { return nameOfColor_; }
    void setNameOfColor(std::optional<std::string> name);
    // The run's size with the design's unit ("17pt", "14.5sp"); nothing without a run or size.
    std::optional<std::string> sizeStringValue() const;
    std::string description() const override { return "Font"; }

    // Fills the view; once, after it is loaded.
    void updateView();
    void actionApply(const plat::ObjectPtr& sender);
    void actionCopyColor(const plat::ObjectPtr& sender);
    void actionCopyText(const plat::ObjectPtr& sender);
    void mouseEntered();
    void mouseExited();
    void showApplyButton(bool show) override;

    void apply(const std::shared_ptr<ORVIBView>& view, bool showResult) override;
    void applyToSelection() override;
    std::vector<InspectorPanelPtr> viewControllers() const override { return viewControllers_; }
    void setViewControllers(std::vector<InspectorPanelPtr>) override {}

    // Use make(); public for make_shared.
    explicit TextInspectorViewController(const std::string& nibName);

private:
    void applyStyle(const plat::ObjectPtr& sender);
    void layoutFromConstraints();
    std::vector<InspectorPanelPtr> viewControllers_;
    std::weak_ptr<plat::TextField> sizeLabel_, colorNameLabel_;
    std::optional<std::string> textStyleName_;
    std::optional<std::string> nameOfColor_;
    std::vector<std::unique_ptr<plat::runtime::Observation>> bindings_;
    friend std::vector<plat::ObjectPtr> loadTextInspectorNib(const plat::ObjectPtr& owner);
};

class AttributedTextInspectorViewController : public ORVInspectorViewController,
                                              public AppliableInspectorViewController,
                                              public Inspectable {
public:
    static constexpr const char* kNibName = "AttributedTextInspectorViewController";
    // The layer must carry a text model; its attributed string is made with the project's brand
    // book. Loads the view.
    static std::shared_ptr<AttributedTextInspectorViewController> make(
        const LayerPtr& layer, const std::shared_ptr<FontInspectorDelegate>& fontProvider,
        const MireloBundleItemPtr& bundleItem, const MireloProjectItemPtr& projectItem,
        const std::shared_ptr<InspectorPlugin>& plugin);
    std::string className() const override { return "AttributedTextInspectorViewController"; }

    std::weak_ptr<ORVInspectorButton> applyAttributedTextButton;
    plat::AttributedString attributedString;
    LayerPtr layer;
    MireloBundleItemPtr bundleItem;
    MireloProjectItemPtr projectItem;
    std::weak_ptr<FontInspectorDelegate> fontProvider;

    void actionApplyAttributedText(const plat::ObjectPtr& sender);
    void apply(const std::shared_ptr<ORVIBView>& view, bool showResult) override;
    void applyToSelection() override;
    void showApplyButton(bool show) override;
    std::vector<InspectorPanelPtr> viewControllers() const override { return {}; }
    void setViewControllers(std::vector<InspectorPanelPtr>) override {}

    // Use make(); public for make_shared.
    AttributedTextInspectorViewController();

private:
    void applyText(const plat::ObjectPtr& sender);
};

}  // namespace mirelo
