/*
 * Builds the two text panels in code, fills them, and applies their text to the views selected in
 * Interface Builder. Constructing a panel registers its nib loader, make stores the inputs and
 * then loads the view, and for the run panel updateView afterwards sets constants, texts and
 * frames. Labels bound by key follow the panel's properties through observations that the panel
 * owns. Both apply buttons take one path: prepareTextImportApply reads the selection and obtains a
 * coordinator, one item is built for each view, and runTextImportApply calls the coordinator.
 * Button actions swallow exceptions, while applyToSelection lets them reach its caller.
 */
#include "inspector/TextInspectorViewController.h"

#include <algorithm>
#include <cstdio>

#include "Marionet/ActionBudget.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IDEDocuments.h"
#include "ibautomation/commands/AttributedTextCommand.h"
#include "inspector/ApplyTextStyle.h"
#include "inspector/InspectorViews.h"
#include "inspector/ORVBubbleView.h"
#include "inspector/ValuePanelSupport.h"
#include "model/CodeGeneration.h"
#include "runtime/Runtime.h"
#include "utilities/FilesystemUtils.h"
#include "utilities/WindowingExtensions.h"

namespace mirelo {

// Declared in the named namespace because the header makes this function a friend: a version
// inside the unnamed namespace would be a different function without access to bindings_ and the
// private labels. A friend declaration alone would also not make the name visible to
// registerTextPanelOnce.
std::vector<plat::ObjectPtr> loadTextInspectorNib(const plat::ObjectPtr& owner);

namespace {

using TextPanel_ = TextInspectorViewController;

// The controls keep a margin of 12 on both sides of this width: the copy buttons start at 196 and
// are 52 wide, so they end at 248, and 260 - 248 = 12.
constexpr double kTextInspectorWidth = 260;

// The panel's view: flipped, so the layout reads top down, and handing the pointer's entering
// and leaving to the panel that owns its tracking area.
class TextInspectorView final : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVTextInspectorView"; }
    bool isFlipped() const override { return true; }
    void mouseEntered(const plat::Event&) override {
        if (auto owner = panel.lock()) owner->mouseEntered();
    }
    void mouseExited(const plat::Event&) override {
        if (auto owner = panel.lock()) owner->mouseExited();
    }
    // Weak, so the view does not keep its panel alive; pointer events that arrive after the panel
    // is gone do nothing.
    std::weak_ptr<TextPanel_> panel;
};

// The unit of the design's texts, by the type of the layer's topmost ancestor.
std::string textPanelUnit(const LayerPtr& layer) { return layer ? designTextUnitText(layer->root()) : ""; }

// The formatter's text, "%.1f" when it gives none.
std::string textPanelNumber(const DecimalFormatter& formatter, double value) {
    // An empty text counts as no text here, so a label does not end up showing a bare unit. In the
    // fallback 14.5 becomes "14.5" and 17 becomes "17.0".
    if (auto text = formatter.stringFromNumber(value); text && !text->empty()) return *text;
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "%.1f", value);
    return fallback;
}

plat::AttributedString textPanelCopyTitle(const plat::Font& font, const plat::Color& color) {
    return plat::AttributedString("Copy", plat::TextAttributes::withFont(font, color));
}

// Runs from each panel's constructor, but the static initialiser does its work just once per
// process. It has to come before the view is loaded, since the properties are observed by name and
// the nib is found by name.
void registerTextPanelOnce() {
    static const bool registered = [] {
        const std::string name = TextPanel_::kClassName;
        auto text = [](const std::optional<std::string>& value) {
            // A missing string becomes an empty Value, which the bound label then shows as an
            // empty text.
            return value ? plat::Value(*value) : plat::Value();
        };
        plat::runtime::addProperty(name, "textStyleName", [text](const plat::Object& o) {
            return text(static_cast<const TextPanel_&>(o).textStyleName());
        });
        plat::runtime::addProperty(name, "nameOfColor", [text](const plat::Object& o) {
            return text(static_cast<const TextPanel_&>(o).nameOfColor());
        });
        plat::runtime::addProperty(name, "sizeStringValue", [text](const plat::Object& o) {
            return text(static_cast<const TextPanel_&>(o).sizeStringValue());
        });
        plat::runtime::addProperty(name, "description", [](const plat::Object& o) {
            return plat::Value(static_cast<const TextPanel_&>(o).description());
        });
        plat::Nib::registerNib(TextPanel_::kNibName, loadTextInspectorNib);
        return true;
    }();
    (void)registered;
}

// A label showing the panel's property of that name, now and after every change.
std::shared_ptr<plat::TextField> textPanelBoundLabel(
    const std::shared_ptr<TextPanel_>& panel, const std::string& key, plat::Rect frame,
    std::vector<std::unique_ptr<plat::runtime::Observation>>& bindings) {
    auto label = plat::TextField::label("", frame);
    std::weak_ptr<plat::TextField> weak = label;
    // The Initial option delivers the present value as soon as the observation is made, so a label
    // is filled while the nib loads. Later updates need a willChange and didChange pair for the
    // key, as the two setters send. The label is captured weakly, so the observation does not keep
    // it alive.
    bindings.push_back(std::make_unique<plat::runtime::Observation>(
        panel, key, plat::runtime::ObservingOptionNew | plat::runtime::ObservingOptionInitial,
        [weak](plat::Object&, const plat::runtime::KeyValueChange& change) {
            if (auto shown = weak.lock()) shown->setStringValue(change.newValue.stringValue().value_or(""));
        }));
    return label;
}

// What the apply of both text panels needs before the import coordinator takes over: the views
// selected in Interface Builder, read in a read-only transaction, and the coordinator. Nothing
// when the apply does nothing; a Failed bubble beside a pressed button when there is no Interface
// Builder document or nothing is selected.
// An apply that Xcode did not answer ends with the bubble saying so beside the pressed button.
void sayWhenNotAnswered(const plat::ObjectPtr& sender) {
    // A null sender, as applyToSelection passes, gives no button here, so an apply without a
    // pressed button shows no bubble.
    auto button = std::dynamic_pointer_cast<plat::Button>(sender);
    if (button && Marionet::ActionBudget::refusedBy()) showResultBubble(button, BubbleState::Failed);
}

// When prepareTextImportApply returns one of these, views has at least one entry and coordinator
// is not null, so the callers use both without checking.
struct TextImportApply {
    std::vector<std::shared_ptr<ORVIBView>> views;
    std::shared_ptr<ImportCoordinator> coordinator;
};
std::optional<TextImportApply> prepareTextImportApply(ORVInspectorViewController& panel,
                                                      const plat::ObjectPtr& sender) {
    // Captures the sender by reference, which is fine because the lambda is only called inside
    // this function. Without a button it does nothing.
    auto failed = [&sender] {
        if (auto button = std::dynamic_pointer_cast<plat::Button>(sender))
            showResultBubble(button, BubbleState::Failed);
    };
    auto plugin = panel.plugin();
    if (!plugin) return std::nullopt;
    auto ide = plugin->ideService();
    // Casting a null pointer gives null, so a missing service, a missing document and a document
    // of another kind all end in the same Failed bubble.
    if (!std::dynamic_pointer_cast<ORVIBDocument>(ide ? ide->document() : nullptr)) {
        failed();
        return std::nullopt;
    }
    // While a batch is being sent the applies wait for nothing: they do nothing.
    const auto target = editableIBDocument(plugin);
    if (!target) {
        sayWhenNotAnswered(sender);
        return std::nullopt;
    }
    TextImportApply apply;
    {
        // The final true asks for the read-only transaction. The inner block lets go of this
        // service before the coordinator is made, so the reading is not still held here when the
        // coordinator starts its own work on the document; only the list of views leaves the
        // block.
        auto reading = AXIBService::service(target.document->url(), target.hostWindow, target.delegate, true);
        apply.views = reading->selectedViews();
    }
    if (apply.views.empty()) {
        failed();
        return std::nullopt;
    }
    // The host supplies the factory, and it may be unset. An unset factory or a null result ends
    // the apply quietly, with no bubble, unlike an empty selection.
    const auto& make = InspectorHost::shared().makeImportCoordinator;
    apply.coordinator = make ? make(panel.self(), ide) : nullptr;
    if (!apply.coordinator) return std::nullopt;
    return apply;
}

// Runs the coordinator's apply; the user's cancelling an import window is the edit's cancelling.
template <class Body>
void runTextImportApply(Body&& body) {
    // Only the cancelled value is translated, so callers meet one kind of cancelling whether it
    // came from an import window or from the edit. Other coordinator errors pass through
    // unchanged.
    try {
        body();
    } catch (MireloImportCoordinatorError error) {
        if (error == MireloImportCoordinatorError::cancelled) throw ORVIBDocumentEditError::cancelled;
        throw;
    }
}

}  // namespace

// The nib "TextInspectorViewController": the style name, size, colour row, spacing text, the
// run's text with its copy button, and the apply button, top down.
std::vector<plat::ObjectPtr> loadTextInspectorNib(const plat::ObjectPtr& owner) {
    // An owner of another type gets no objects and no view.
    auto panel = std::dynamic_pointer_cast<TextPanel_>(owner);
    if (!panel) return {};
    auto root = std::make_shared<TextInspectorView>(plat::Rect{0, 0, kTextInspectorWidth, 190});
    root->panel = panel;
    // The observations go into the panel rather than the view, because the panel's destructor must
    // be able to end them.
    auto& bindings = panel->bindings_;

    auto styleName = textPanelBoundLabel(panel, "textStyleName", {12, 8, 236, 16}, bindings);
    auto size = textPanelBoundLabel(panel, "sizeStringValue", {12, 30, 100, 16}, bindings);
    auto swatch = std::make_shared<plat::View>(plat::Rect{12, 52, 16, 16});
    auto colorNameLabel = textPanelBoundLabel(panel, "nameOfColor", {34, 52, 150, 16}, bindings);
    auto rgba = plat::TextField::label("", {34, 70, 150, 16});
    auto copyColor = std::make_shared<ORVInspectorCopyButton>(plat::Rect{196, 52, 52, 16}, "Copy");
    copyColor->setBordered(false);
    // Starts hidden; mouseEntered shows it and mouseExited hides it again. The button for the
    // run's text stays visible.
    copyColor->setHidden(true);
    copyColor->setTargetAction(panel, &TextPanel_::actionCopyColor);
    auto spacing = plat::TextField::label("", {12, 90, 236, 34});
    auto textView = std::make_shared<plat::TextView>(plat::Rect{12, 130, 180, 17});
    auto copyText = std::make_shared<ORVInspectorCopyButton>(plat::Rect{196, 130, 52, 16}, "Copy");
    copyText->setBordered(false);
    copyText->setTargetAction(panel, &TextPanel_::actionCopyText);
    auto apply = std::make_shared<ORVInspectorButton>(plat::Rect{168, 156, 80, 24}, "Apply");
    apply->setTargetAction(panel, &TextPanel_::actionApply);
    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{styleName, size, swatch, colorNameLabel, rgba,
                                                             copyColor, spacing, textView, copyText, apply})
        root->addSubview(v);
    growWithPanel({styleName, spacing, textView});
    keepToPanelRight({copyColor, copyText, apply});

    using plat::LayoutAttribute;
    using plat::LayoutRelation;
    // The three constraints hold starting values only. updateView changes their constants, and
    // layoutFromConstraints turns the constants into frames.
    auto top = plat::LayoutConstraint::make(size, LayoutAttribute::Top, LayoutRelation::Equal, root,
                                            LayoutAttribute::Top, 1, 8);
    auto middle = plat::LayoutConstraint::make(textView, LayoutAttribute::Top, LayoutRelation::Equal, rgba,
                                               LayoutAttribute::Bottom, 1, 8);
    auto height = plat::LayoutConstraint::make(textView, LayoutAttribute::Height, LayoutRelation::Equal,
                                               nullptr, LayoutAttribute::NotAnAttribute, 1, 17);
    // The panel's constraint outlets are weak, so the root has to hold these constraints after the
    // function returns. If they were not added, updateView would find empty outlets and report the
    // programming error.
    for (const auto& constraint : {top, middle, height}) root->addConstraint(constraint);

    // The text view is the one outlet held strongly; the others are weak and rely on the view
    // tree. An outlet left out here makes updateView fail its check, except for the apply button,
    // the size label and the colour name label, which are skipped when absent.
    panel->keyTextView = textView;
    panel->textColorView = swatch;
    panel->textViewHeightConstraint = height;
    panel->copyColorButton = copyColor;
    panel->copyTextButton = copyText;
    panel->applyButton = apply;
    panel->topLayoutConstraint = top;
    panel->middleLayoutConstraint = middle;
    panel->rgbaLabel = rgba;
    panel->spacingAttributesLabel = spacing;
    panel->sizeLabel_ = size;
    panel->colorNameLabel_ = colorNameLabel;
    panel->setView(root);
    return {root};
}

TextInspectorViewController::TextInspectorViewController(const std::string& nibName)
    : ORVInspectorViewController(nibName),
      numberFormatter(DecimalFormatter::forCurrentThread(2)) {
    // Must happen before loadViewIfNeeded, which make calls right after construction.
    registerTextPanelOnce();
}

TextInspectorViewController::~TextInspectorViewController() {
    // The labels' observations end before the object they watch.
    bindings_.clear();
}

// The order matters: all inputs are stored before the view is loaded, because loading reads the
// bound properties at once. No change is announced for sizeStringValue anywhere in this class, so
// a run or layer set after loading would leave the size label as it was.
std::shared_ptr<TextInspectorViewController> TextInspectorViewController::make(const std::string& nibName,
                                                                               Inputs inputs) {
    auto panel = std::make_shared<TextInspectorViewController>(nibName);
    panel->setPlugin(inputs.plugin);
    panel->projectItem = std::move(inputs.projectItem);
    panel->bundleItem = std::move(inputs.bundleItem);
    panel->textStyleItem = std::move(inputs.textStyleItem);
    panel->paragraphStyleItem = std::move(inputs.paragraphStyleItem);
    // Written to the field directly, without setTextStyleName: nothing observes the panel yet, and
    // the label picks the name up when the nib loads.
    panel->textStyleName_ = std::move(inputs.textStyleName);
    panel->postscriptName = std::move(inputs.postscriptName);
    panel->namesOfColors = std::move(inputs.namesOfColors);
    panel->layer = std::move(inputs.layer);
    // Kept weakly, so the caller must keep the provider alive. Once it is gone, applyStyle returns
    // without doing anything.
    panel->fontProvider = inputs.fontProvider;
    panel->rootLayer = std::move(inputs.rootLayer);
    panel->isAttributed = inputs.isAttributed;
    panel->baseline = inputs.baseline;
    panel->containerSize = inputs.containerSize;
    panel->loadViewIfNeeded();
    return panel;
}

// The new value has to be stored between the two notifications, because the observation reads the
// property again to fill the label.
void TextInspectorViewController::setTextStyleName(std::optional<std::string> name) {
    plat::runtime::willChangeValueForKey(*this, "textStyleName");
    textStyleName_ = std::move(name);
    plat::runtime::didChangeValueForKey(*this, "textStyleName");
}

void TextInspectorViewController::setNameOfColor(std::optional<std::string> name) {
    plat::runtime::willChangeValueForKey(*this, "nameOfColor");
    nameOfColor_ = std::move(name);
    plat::runtime::didChangeValueForKey(*this, "nameOfColor");
}

std::optional<std::string> TextInspectorViewController::sizeStringValue() const {
    // A missing size gives no value at all rather than a lone unit, so the label stays empty. With
    // a size of 14.5 and a root layer of type "android" the text ends in "sp".
    if (!textStyleItem || !textStyleItem->sizeInDp) return std::nullopt;
    return textPanelNumber(*numberFormatter, *textStyleItem->sizeInDp) + textPanelUnit(layer);
}

// Needs the view loaded and every outlet checked below connected. The steps run in order:
// constants first, then the texts that decide the height, then the frames, and last the colour
// row, which a run without a colour leaves untouched.
void TextInspectorViewController::updateView() {
    auto top = topLayoutConstraint.lock();
    auto middle = middleLayoutConstraint.lock();
    auto height = textViewHeightConstraint.lock();
    auto copyColor = copyColorButton.lock();
    auto copyText = copyTextButton.lock();
    auto rgba = rgbaLabel.lock();
    auto spacing = spacingAttributesLabel.lock();
    auto swatch = textColorView.lock();
    if (!top || !middle || !height || !copyColor || !copyText || !rgba || !spacing || !swatch || !keyTextView)
        ibProgrammingError("TextInspectorViewController: an outlet is not connected");

    const auto& run = textStyleItem;
    // The style name occupies 8 to 24, so the size row moves down to 30 when there is a name and
    // takes the top place at 8 when there is none.
    top->constant = textStyleName_ ? 30 : 8;
    // The gap is counted from the bottom of the rgba label. The spacing label starts 4 below that
    // and is 34 high, so it ends at 38 and a gap of 52 clears it; without spacing values the gap
    // shrinks to 8.
    middle->constant = run && (run->lineSpacing || run->letterSpacing) ? 52 : 8;
    copyColor->setAttributedTitle(textPanelCopyTitle(kKeyFont, kBrandColor));
    copyText->setAttributedTitle(textPanelCopyTitle(kKeyFont, kBrandColor));
    // Removing the previous area first keeps a repeated call from leaving two areas, which would
    // report the pointer twice.
    if (trackingArea) view()->removeTrackingArea(trackingArea);
    trackingArea = std::make_shared<plat::TrackingArea>(
        view()->bounds(),
        plat::TrackingOptions::MouseEnteredAndExited | plat::TrackingOptions::MouseMoved |
            plat::TrackingOptions::ActiveAlways | plat::TrackingOptions::InVisibleRect,
        std::weak_ptr<plat::Object>(shared_from_this()));
    view()->addTrackingArea(trackingArea);
    keyTextView->setFont(kKeyFont);

    // Each part appears only when its value is set. Line spacing carries the design's text unit
    // and ends its line, while letter spacing is a percentage, so with both set the label shows
    // two lines.
    std::string spacingText;
    if (run && run->lineSpacing)
        spacingText += "Line spacing: " + textPanelNumber(*numberFormatter, *run->lineSpacing) +
                       textPanelUnit(layer) + "\n";
    if (run && run->letterSpacing)
        spacingText += "Letter spacing: " + textPanelNumber(*numberFormatter, *run->letterSpacing) + "%";
    spacing->setStringValue(spacingText);

    if (run) {
        const auto text = run->textKeyAttributedString();
        const std::string plain = text ? text->string() : std::string();
        keyTextView->setString(plain);
        // The height is measured for the text view's present width and never goes below 17, so an
        // empty text still gets a full row.
        height->constant =
            std::max(textHeight(kKeyFont, plain, keyTextView->frame().width()), kMinTextViewHeight);
    }
    // Has to follow the three constants, which it reads, and precede the return below, so that a
    // run without a colour is laid out too.
    layoutFromConstraints();

    if (!run || !run->color) return;
    // Goes through the setter so that the bound label hears of the change; assigning nameOfColor_
    // directly would leave the label empty.
    setNameOfColor(colorName(*run->color, namesOfColors));
    auto owner = plugin();
    rgba->setStringValue(run->color->colorValueString(owner ? owner->colorMode() : MireloColorMode::rgba));
    swatch->setWantsLayer(false);
    // The view must be layer backed before the next lines use its layer.
    swatch->setWantsLayer(true);
    swatch->layer()->backgroundColor = run->color->cgColor();
    swatch->layer()->cornerRadius = 4;
    keyTextView->setEditable(false);
}

void TextInspectorViewController::layoutFromConstraints() {
    // The stand-in keeps constraints as records: the frames are set from their constants here.
    const double sizeTop = topLayoutConstraint.lock()->constant;
    // Moves a view vertically and keeps its x, which growWithPanel and keepToPanelRight may depend
    // on. An absent outlet is skipped.
    auto place = [](const std::shared_ptr<plat::View>& v, double top) {
        if (v) v->setFrameOrigin({v->frame().minX(), top});
    };
    place(sizeLabel_.lock(), sizeTop);
    place(textColorView.lock(), sizeTop + 22);
    place(colorNameLabel_.lock(), sizeTop + 22);
    place(copyColorButton.lock(), sizeTop + 22);
    place(rgbaLabel.lock(), sizeTop + 40);
    place(spacingAttributesLabel.lock(), sizeTop + 60);
    // 56 is the rgba label's offset of 40 plus its height of 16, so the middle constant starts at
    // that label's bottom. With a style name and no spacing the text begins at 30 + 56 + 8 = 94.
    const double textTop = sizeTop + 56 + middleLayoutConstraint.lock()->constant;
    const double textHeight = textViewHeightConstraint.lock()->constant;
    keyTextView->setFrame({keyTextView->frame().minX(), textTop, keyTextView->frame().width(), textHeight});
    place(copyTextButton.lock(), textTop);
    auto apply = applyButton.lock();
    place(apply, textTop + textHeight + 8);
    // The panel ends 10 below the apply button. For a text at 94 with height 17 the button sits at
    // 119, ends at 143, and the panel is 153 high. Without a button the text's bottom is used.
    view()->setFrameSize(
        {view()->frame().width(), (apply ? apply->frame().maxY() : textTop + textHeight) + 10});
    // The area was created from the bounds before this resize, so its rectangle is brought up to
    // date.
    if (trackingArea) trackingArea->rect = view()->bounds();
}

void TextInspectorViewController::mouseEntered() {
    if (auto button = copyColorButton.lock()) button->setHidden(false);
}

void TextInspectorViewController::mouseExited() {
    if (auto button = copyColorButton.lock()) button->setHidden(true);
}

void TextInspectorViewController::showApplyButton(bool show) {
    // Only the visibility changes: layoutFromConstraints still counts a hidden button, so the
    // panel keeps its height.
    if (auto button = applyButton.lock()) button->setHidden(!show);
}

void TextInspectorViewController::actionCopyColor(const plat::ObjectPtr&) {
    if (!textStyleItem || !textStyleItem->color) return;
    const auto& color = *textStyleItem->color;
    auto owner = plugin();
    const MireloColorMode mode = owner ? owner->colorMode() : MireloColorMode::rgba;
    std::string text;
    // Hex mode copies the bare hex text. Any other mode, including the rgba default used without a
    // plugin, copies a colour expression in Swift or Objective-C according to the chosen code
    // notation.
    if (mode == MireloColorMode::hex)
        text = color.getColorHexString();
    else
        text = codeNotation() == CodeNotation::swift ? color.swiftCode() : color.objcCode();
    FilesystemUtils::copyToPasteboard(text);
}

void TextInspectorViewController::actionCopyText(const plat::ObjectPtr&) {
    if (!textStyleItem) return;
    const auto text = textStyleItem->textKeyAttributedString();
    FilesystemUtils::copyToPasteboard(text ? text->string() : std::string());
}

void TextInspectorViewController::actionApply(const plat::ObjectPtr& sender) {
    try {
        applyStyle(sender);
    } catch (...) {
        // The button's apply ends with the user's cancelling or the coordinator's error: nothing
        // more to show, unless Xcode did not answer.
        sayWhenNotAnswered(sender);
    }
}

void TextInspectorViewController::applyToSelection() {
    // For a run of an attributed text, applying to the selection does nothing, since one run's
    // style would be set on the whole view. The panel's own button does not look at this flag.
    if (isAttributed) return;
    applyStyle(nullptr);
}

void TextInspectorViewController::apply(const std::shared_ptr<ORVIBView>& view, bool) {
    if (isAttributed) return;
    // Styles the one given view directly, without selection, action budget or import coordinator.
    // It passes containerSize, whereas applyStyle passes the layer's size in points.
    applyTextStyle(view, textStyleItem, paragraphStyleItem, postscriptName, nullptr, containerSize);
}

void TextInspectorViewController::applyStyle(const plat::ObjectPtr& sender) {
    // All requirements are checked before Interface Builder is asked anything; a missing font
    // provider, run or layer size ends the apply without a bubble.
    const auto size = layer ? layer->sizeInPoints() : std::nullopt;
    if (!fontProvider.lock() || !textStyleItem || !size) return;
    // One user action: an Xcode that does not answer costs it one time-out.
    Marionet::ActionBudget action;
    auto prepared = prepareTextImportApply(*this, sender);
    if (!prepared) return;
    std::vector<TextStyleApplyItem> items;
    // Every selected view gets the same run, paragraph style and size, and the whole list goes to
    // the coordinator in one call.
    for (const auto& view : prepared->views)
        items.push_back({view, textStyleItem, paragraphStyleItem, *size});
    runTextImportApply([&] { prepared->coordinator->applyTextStyles(items, projectItem, bundleItem); });
}

// ---- The attributed text ----

namespace {
std::vector<plat::ObjectPtr> loadAttributedTextNib(const plat::ObjectPtr& owner) {
    auto panel = std::dynamic_pointer_cast<AttributedTextInspectorViewController>(owner);
    if (!panel) return {};
    // The height of 44 is the button's 24 with 10 above and 10 below.
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, kTextInspectorWidth, 44});
    auto caption = plat::TextField::label("Text with several styles", {12, 14, 150, 16});
    root->addSubview(caption);
    growWithPanel({caption});
    auto apply = std::make_shared<ORVInspectorButton>(plat::Rect{168, 10, 80, 24}, "Apply");
    apply->setTargetAction(panel, &AttributedTextInspectorViewController::actionApplyAttributedText);
    root->addSubview(apply);
    keepToPanelRight({apply});
    panel->applyAttributedTextButton = apply;
    panel->setView(root);
    return {root};
}
}  // namespace

AttributedTextInspectorViewController::AttributedTextInspectorViewController()
    : ORVInspectorViewController(kNibName) {
    // The comma expression registers the loader and yields true, so the static makes it happen
    // once, on the first construction and before make loads the view.
    static const bool registered = (plat::Nib::registerNib(kNibName, loadAttributedTextNib), true);
    (void)registered;
}

std::shared_ptr<AttributedTextInspectorViewController> AttributedTextInspectorViewController::make(
    const LayerPtr& layer, const std::shared_ptr<FontInspectorDelegate>& fontProvider,
    const MireloBundleItemPtr& bundleItem, const MireloProjectItemPtr& projectItem,
    const std::shared_ptr<InspectorPlugin>& plugin) {
    // Checked before anything is built, because the text model is dereferenced below to generate
    // the string.
    if (!layer || !layer->textModel())
        ibProgrammingError("AttributedTextInspectorViewController: the layer has no text");
    auto panel = std::make_shared<AttributedTextInspectorViewController>();
    panel->setPlugin(plugin);
    panel->layer = layer;
    panel->fontProvider = fontProvider;
    panel->bundleItem = bundleItem;
    panel->projectItem = projectItem;
    const auto brandbook = projectItem ? projectItem->projectBrandbook.get() : nullptr;
    // Generated once, here. A later change to the layer does not reach attributedString, and
    // without a project the brand book passed is null.
    panel->attributedString = layer->textModel()->generateAttributedString(brandbook.get());
    panel->loadViewIfNeeded();
    return panel;
}

void AttributedTextInspectorViewController::actionApplyAttributedText(const plat::ObjectPtr& sender) {
    try {
        applyText(sender);
    } catch (...) {
        // The exception stops here, so a cancelled or failed apply does not leave the button's
        // action; a bubble appears only when Xcode did not answer.
        sayWhenNotAnswered(sender);
    }
}

void AttributedTextInspectorViewController::applyToSelection() { applyText(nullptr); }

void AttributedTextInspectorViewController::apply(const std::shared_ptr<ORVIBView>& view, bool) {
    auto proxy = std::dynamic_pointer_cast<AXIBViewProxy>(view);
    // Only proxies of Interface Builder views can take an attributed text, so another kind of view
    // is a caller's mistake and not a failed apply.
    if (!proxy) ibProgrammingError("Wrong type of view");
    proxy->setAttributedText(attributedString);
}

void AttributedTextInspectorViewController::showApplyButton(bool show) {
    if (auto button = applyAttributedTextButton.lock()) button->setHidden(!show);
}

void AttributedTextInspectorViewController::applyText(const plat::ObjectPtr& sender) {
    // Declared before the selection is read, so the reading and the coordinator's work share one
    // budget.
    Marionet::ActionBudget action;
    auto prepared = prepareTextImportApply(*this, sender);
    if (!prepared) return;
    std::vector<TextApplyItem> items;
    // The items carry the layer rather than attributedString, which only the apply for a single
    // view uses.
    for (const auto& view : prepared->views) items.push_back({view, layer});
    runTextImportApply(
        [&] { prepared->coordinator->applyTexts(items, projectItem, bundleItem, fontProvider.lock()); });
}

}  // namespace mirelo
