/*
 * Shows a layer's colours and applies them to the views selected in Interface Builder. A panel's
 * setColor passes the model through applicableColor and keeps the result as originalColor, which
 * applying and checking read. A pressed Apply on a shape's fill or in the apply-colour panel opens
 * a popover that asks whether the colour is for text or background; a call without a sender skips
 * the popover. Background changes and colour reads are queued as commands on the active service,
 * and a check answers through its completion. The apply-colour panel holds no colour itself but
 * takes it from the colour panel it is given.
 */
#include "inspector/ORVFillViewController.h"

#include "common/BubbleView.h"
#include "ibautomation/commands/ColourCommands.h"
#include "inspector/AppliedRules.h"
#include "inspector/InspectorFonts.h"
#include "inspector/InspectorViews.h"
#include "inspector/ValuePanelSupport.h"
#include "snippets/SnippetLanguage.h"
#include "ui/Pasteboard.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

std::shared_ptr<AXIBViewProxy> fillPanelProxy(const std::shared_ptr<ORVIBView>& view) {
    return std::dynamic_pointer_cast<AXIBViewProxy>(view);
}

// Queues a background colour read whose answer is the colour rule's.
void queueBackgroundColorCheck(const std::shared_ptr<ORVIBView>& view, const plat::Color& expected,
                               const std::function<void(bool)>& completion) {
    // The completion is called in either case: at once with false when there is no service,
    // otherwise from the queued read.
    auto service = activeIBService();
    if (!service) return completion(false);
    // The expected colour and the completion are captured by value, since the answer may come
    // after this call has returned and after the panel has moved on to another colour.
    service->commands.push_back(std::make_shared<GetBackgroundColorAXIBCommand>(
        fillPanelProxy(view),
        [expected, completion](const std::optional<plat::Color>& read) { completion(applied::color(read, expected)); }));
}

// Shows the popover under the pressed control, its controller given the colour to apply.
void showFillPopover(const std::shared_ptr<plat::Popover>& popover,
                     const std::shared_ptr<ORVFillPopoverController>& controller, const plat::Color& color,
                     const plat::ObjectPtr& sender) {
    auto anchor = std::dynamic_pointer_cast<plat::View>(sender);
    // The controller needs the popover to close it after applying. It holds it weakly, so the two
    // do not keep each other alive.
    controller->popover = popover;
    // The colour is fixed when the popover opens: a later setColor on the panel does not change
    // what an open popover applies.
    controller->color = plat::Color::deviceRGB(color.redComponent(), color.greenComponent(), color.blueComponent(),
                                               color.alphaComponent());
    // A sender that is not a view leaves no anchor, and the popover is then shown with an empty
    // rectangle.
    popover->show(anchor ? anchor->bounds() : plat::Rect{}, anchor, plat::RectEdge::MaxY);
}

// The colour panel's view, which hands its mouse-up to the panel.
class ColorPanelRootView final : public plat::View {
public:
    using plat::View::View;
    // Weak because the controller owns this view; a strong pointer back would keep both alive for
    // good.
    std::weak_ptr<ORVColorViewController> panel;
    void mouseUp(const plat::Event& event) override {
        if (auto p = panel.lock()) p->mouseUp(event);
    }
};

}  // namespace

// Registers the builder of the popover's content under its nib name, so it has to run before that
// nib is first asked for. The builder wires both buttons and the outlets to the owner it receives;
// an owner of another class still gets the view back, but with buttons that have no target.
void registerFillPopoverNib() {
    plat::Nib::registerNib(kFillPopoverNib, [](const plat::ObjectPtr& owner) -> std::vector<plat::ObjectPtr> {
        auto controller = std::dynamic_pointer_cast<ORVFillPopoverController>(owner);
        auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 200, 76});
        auto text = std::make_shared<ORVInspectorButton>(plat::Rect{12, 42, 176, 24}, "Apply as text color");
        auto background = std::make_shared<ORVInspectorButton>(plat::Rect{12, 10, 176, 24}, "Apply as background color");
        root->addSubview(text);
        root->addSubview(background);
        if (controller) {
            text->setTargetAction(controller, &ORVFillPopoverController::applyTextColor);
            background->setTargetAction(controller, &ORVFillPopoverController::applyBackgroundColor);
            controller->textColorButton = text;
            controller->backgroundColorButton = background;
            controller->setView(root);
        }
        return {root};
    });
}

// ---- The popover ----

void ORVFillPopoverController::applyTextColor(const plat::ObjectPtr& sender) { applyColor(sender, true); }
void ORVFillPopoverController::applyBackgroundColor(const plat::ObjectPtr& sender) { applyColor(sender, false); }

void ORVFillPopoverController::applyColor(const plat::ObjectPtr& sender, bool asText) {
    // Without a colour the press does nothing, and the popover stays open.
    if (!color) return;
    const plat::Color value = *color;
    auto pressed = std::dynamic_pointer_cast<plat::View>(sender);
    // One reporter is made for the press and shared by the commands of all selected views.
    auto report = resultReporter(pressed);
    applyToSelectedViews(
        pressed,
        [&](const std::shared_ptr<ORVIBView>& view) {
            // Text goes through the view's own setter, a background through a queued command; both
            // carry the same reporter.
            if (asText) return view->setTextColor(value, report);
            activeIBService()->commands.push_back(
                std::make_shared<SetBackgroundColorAXIBCommand>(fillPanelProxy(view), report, value));
        },
        true);
    // Closes whatever the results are, since those arrive through the reporter.
    if (auto shown = popover.lock()) shown->close();
}

// ---- The fill panel ----

void ORVFillViewController::loadView() {
    auto self = std::static_pointer_cast<ORVFillViewController>(shared_from_this());
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 44});
    auto bordered = std::make_shared<ORVBorderedView>(root->bounds());
    auto swatch = std::make_shared<plat::View>(plat::Rect{12, 8, 28, 28});
    auto nameText = panelLabel("", {48, 23, 130, 16});
    auto rgbaText = panelLabel("", {48, 5, 150, 16});
    // The hover area covers the left 190 points, with the swatch, the labels and the copy button
    // inside it, and ends before Apply at 196, so it does not lie over that button.
    auto hover = std::make_shared<ORVInspectorHoverView>(plat::Rect{0, 0, 190, 44});
    auto copy = std::make_shared<ORVInspectorCopyButton>(plat::Rect{140, 10, 44, 24}, "Copy");
    // Hidden until the tracking that setColor sets up on the hover area takes over.
    copy->setHidden(true);
    copy->setTargetAction(self, &ORVFillViewController::copyAction);
    hover->addSubview(copy);
    auto apply = std::make_shared<ORVInspectorButton>(plat::Rect{196, 10, 54, 24}, "Apply");
    apply->setTargetAction(self, &ORVFillViewController::applyAction);
    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{bordered, swatch, nameText, rgbaText, hover, apply})
        root->addSubview(v);
    growWithPanel({bordered});
    keepToPanelRight({apply});
    // The outlets are weak, and the view tree under root owns the controls. They are assigned
    // after the controls have their superviews, and root itself is handed to setView last.
    borderedViewOutlet = bordered;
    colorView = swatch;
    nameLabel = nameText;
    rgbaLabel = rgbaText;
    copyView = hover;
    copyButton = copy;
    applyButton = apply;
    setView(root);
}

void ORVFillViewController::viewDidLoad() {
    if (auto copy = copyButton.lock()) styleCopyButton(*copy);
}

void ORVFillViewController::configure(const RGBAColorModelPtr& c, const std::optional<std::string>& name,
                                      MireloColorMode mode, FillInspectorState state) {
    // The state outlives this call: it later decides whether Apply opens the popover, whether
    // apply queues a command and which colour checkApplied reads.
    inspectorState = state;
    // A border's or shadow's colour is applied by its own panel: this one never shows an apply.
    if (state == FillInspectorState::border || state == FillInspectorState::shadow)
        if (auto apply = applyButton.lock()) apply->setHidden(true);
    setColor(c, name, mode);
}

void ORVFillViewController::setColor(const RGBAColorModelPtr& given, const std::optional<std::string>& name,
                                     MireloColorMode mode) {
    // From here on the panel works with the checked colour only; the given one serves just to tell
    // a refusal from no colour at all.
    const auto c = applicableColor(given);
    color = c;
    colorMode = mode;
    // True only when a colour was given and turned down. showApplyButton reads it, so a later
    // request to show the buttons cannot bring Apply back for this colour.
    colorRefused_ = given && !c;
    trackCopyArea(copyView.lock(), copyButton.lock());
    // A colour no XIB can hold is shown as none: no text, no swatch, no apply.
    if (colorRefused_) {
        originalColor.reset();
        if (auto apply = applyButton.lock()) apply->setHidden(true);
    }
    if (c) {
        if (auto label = rgbaLabel.lock()) label->setStringValue(c->colorValueString(mode));
        // Two forms of one colour: originalColor is what gets applied and compared, while the
        // swatch is drawn from components scaled from 0-255 to 0-1. A red of 51 becomes 51 / 255 =
        // 0.2; alpha is already a fraction and stays as it is.
        originalColor = deviceColorOf(*c);
        if (auto swatch = colorView.lock())
            addColorSwatch(*swatch, plat::Color::rgb(c->red / 255, c->green / 255, c->blue / 255, c->alpha));
    }
    // An unnamed colour hides the label and also clears its text, so no earlier name is left in
    // it.
    if (auto label = nameLabel.lock()) {
        label->setHidden(!name);
        label->setStringValue(name.value_or(""));
    }
}

std::shared_ptr<ORVFillPopoverController> ORVFillViewController::popoverController() {
    // Made at the first request and then kept. The plugin is handed over only at that moment, so
    // it must be set on the panel before the popover is first used.
    if (!popoverController_) {
        popoverController_ = std::make_shared<ORVFillPopoverController>();
        popoverController_->setPlugin(plugin());
    }
    return popoverController_;
}

std::shared_ptr<plat::Popover> ORVFillViewController::popover() {
    // One popover serves the panel for its whole life, which lets applyAction ask whether it is
    // already shown.
    if (!popover_) {
        popover_ = std::make_shared<plat::Popover>();
        popover_->setContentViewController(popoverController());
    }
    return popover_;
}

void ORVFillViewController::copyAction(const plat::ObjectPtr&) {
    // A refused colour has been stored as null, so there is nothing to copy for it either.
    if (!color) return;
    FilesystemUtils::copyToPasteboard(colorCopyText(*color, colorMode));
}

void ORVFillViewController::applyAction(const plat::ObjectPtr& sender) {
    if (!originalColor) return;
    const bool shape = inspectorState == FillInspectorState::shape;
    // A shape's colour can become a text or a background colour, so a press asks through the
    // popover, and a second press closes it again. Without a sender there is no control to anchor
    // to, and the call goes on to the direct path below.
    if (shape && sender) {
        auto shown = popover();
        if (shown->isShown()) return shown->close();
        return showFillPopover(shown, popoverController(), *originalColor, sender);
    }
    auto pressed = std::dynamic_pointer_cast<plat::View>(sender);
    applyToSelectedViews(pressed, [&](const std::shared_ptr<ORVIBView>& view) { apply(view, false); }, sender != nullptr);
}

void ORVFillViewController::showApplyButton(bool show) {
    // For a border or a shadow the call is ignored, so the button that configure hid stays hidden.
    if (inspectorState != FillInspectorState::text && inspectorState != FillInspectorState::shape) return;
    // With show true and a refused colour this is !(true && false), so the button is hidden; it
    // appears only when asked for and when the colour can be applied.
    if (auto apply = applyButton.lock()) apply->setHidden(!(show && !colorRefused_));
}

void ORVFillViewController::apply(const std::shared_ptr<ORVIBView>& view, bool) {
    // Only the shape state queues a background colour. The null in the command's reporter place
    // means that no bubble is fed from here, unlike the popover's commands.
    if (!originalColor || inspectorState != FillInspectorState::shape) return;
    if (auto service = activeIBService())
        service->commands.push_back(
            std::make_shared<SetBackgroundColorAXIBCommand>(fillPanelProxy(view), nullptr, *originalColor));
}

// Each path calls the completion, directly or through the queued read, so a caller that waits for
// the answers of several panels can count on this one. A border or a shadow is answered with
// false, as is a panel without a colour.
void ORVFillViewController::checkApplied(const std::shared_ptr<ORVIBView>& view, std::function<void(bool)> completion) {
    if (!originalColor) return completion(false);
    if (inspectorState == FillInspectorState::shape) return queueBackgroundColorCheck(view, *originalColor, completion);
    if (inspectorState != FillInspectorState::text) return completion(false);
    auto service = activeIBService();
    if (!service) return completion(false);
    // Copied for the callback, which must not depend on this panel still existing or still holding
    // the same colour.
    const plat::Color expected = *originalColor;
    service->commands.push_back(std::make_shared<GetTextColorAXIBCommand>(
        fillPanelProxy(view),
        [expected, completion](const std::optional<plat::Color>& read) { completion(applied::color(read, expected)); }));
}

// ---- The colour panel ----

ORVColorViewController::~ORVColorViewController() {
    // Empty when the view was never loaded, because viewDidLoad does the registering.
    if (observer_) plat::NotificationCenter::defaultCenter().removeObserver(*observer_);
}

void ORVColorViewController::loadView() {
    auto root = std::make_shared<ColorPanelRootView>(plat::Rect{0, 0, 260, 64});
    // Connects double clicks to copying: the root view passes its mouse-up on to the controller's
    // mouseUp.
    root->panel = std::static_pointer_cast<ORVColorViewController>(shared_from_this());
    auto bordered = std::make_shared<ORVBorderedView>(root->bounds());
    auto swatch = std::make_shared<plat::View>(plat::Rect{12, 28, 28, 28});
    root->addSubview(bordered);
    root->addSubview(swatch);
    // Each call adds a label to the root and fills the weak outlet passed last. keepToPanelRight
    // below locks locationLabel, so it has to come after these calls.
    addPanelLabel(*root, "", {48, 40, 150, 16}, colorNameLabel);
    addPanelLabel(*root, "", {200, 40, 50, 16}, locationLabel);
    addPanelLabel(*root, "", {12, 6, 40, 16}, redLabel);
    addPanelLabel(*root, "", {56, 6, 40, 16}, greenLabel);
    addPanelLabel(*root, "", {100, 6, 40, 16}, blueLabel);
    addPanelLabel(*root, "", {144, 6, 40, 16}, alphaLabel);
    addPanelLabel(*root, "", {188, 6, 40, 16}, opacityLabel);
    growWithPanel({bordered});
    keepToPanelRight({locationLabel.lock()});
    borderedViewOutlet = bordered;
    colorView = swatch;
    setView(root);
}

// The notification centre keeps the callback, so it captures the panel weakly. A strong capture
// would keep the panel alive, and the destructor that removes the observer would not run.
void ORVColorViewController::viewDidLoad() {
    std::weak_ptr<ORVColorViewController> weak = std::static_pointer_cast<ORVColorViewController>(shared_from_this());
    observer_ = plat::NotificationCenter::defaultCenter().addObserver(
        kLanguageDidChangeNotification, nullptr, nullptr, [weak](const plat::Notification& n) {
            if (auto self = weak.lock()) self->languageDidChange(n);
        });
    // Location and name may have been set before the labels existed, so their visibility is
    // settled here once more.
    if (auto label = locationLabel.lock()) label->setHidden(!location);
    if (auto label = colorNameLabel.lock()) label->setHidden(!name_);
}

void ORVColorViewController::setColor(const RGBAColorModelPtr& given) {
    const auto c = applicableColor(given);
    // color_ feeds the copied code, while originalColor, set further down, is what the
    // apply-colour panel reads.
    color_ = c;
    colorRefused_ = given && !c;
    if (!c) {
        // A colour no XIB can hold is shown as none, and its panel's owner applies nothing.
        if (colorRefused_) originalColor.reset();
        return;
    }
    originalColor = deviceColorOf(*c);
    if (auto swatch = colorView.lock())
        addColorSwatch(*swatch, plat::Color::rgb(c->red / 255, c->green / 255, c->blue / 255, c->alpha));
    // The alpha appears twice, as a fraction and as a whole percentage: 0.5 gives 50 in the
    // opacity label. The table pairs each label with its text so that one loop can skip the labels
    // that do not exist yet.
    const std::pair<std::weak_ptr<plat::TextField>, std::string> texts[] = {
        {redLabel, std::to_string(truncatedInteger(c->red))},
        {greenLabel, std::to_string(truncatedInteger(c->green))},
        {blueLabel, std::to_string(truncatedInteger(c->blue))},
        {alphaLabel, shortestText(c->alpha)},
        {opacityLabel, std::to_string(truncatedInteger(c->alpha * 100))}};
    for (const auto& [field, text] : texts)
        if (auto label = field.lock()) label->setStringValue(text);
}

void ORVColorViewController::setName(const std::optional<std::string>& name) {
    // Stored even without a label, since viewDidLoad reads it to decide whether the label shows.
    name_ = name;
    auto label = colorNameLabel.lock();
    if (!label) return;
    label->setHidden(!name);
    if (name) label->setStringValue(*name);
}

std::optional<std::string> ORVColorViewController::colorCode() const {
    // Without a colour there is no code, and copyCode reports that as false.
    if (!color_) return std::nullopt;
    const std::string r = std::to_string(truncatedInteger(color_->red));
    const std::string g = std::to_string(truncatedInteger(color_->green));
    const std::string b = std::to_string(truncatedInteger(color_->blue));
    const std::string a = shortestText(color_->alpha);
    // Components are written as whole numbers over 255.0, so a red of 51 becomes 51/255.0. The
    // decimal point matters in the Objective-C form, where 51/255 would be an integer division and
    // give 0.
    if (isSwift)
        return "UIColor(red: " + r + "/255.0, green: " + g + "/255.0, blue: " + b + "/255.0, alpha: " + a + ")";
    return "[UIColor colorWithRed: " + r + "/255.0 green: " + g + "/255.0 blue: " + b + "/255.0 alpha: " + a + "]";
}

// Copies the colour as source code in the current language and returns whether there was any to
// copy. The bubble is an extra: without a loaded view or a superview the code is still copied and
// the result is still true. The position is in the coordinates of that superview, which also holds
// the bubble.
bool ORVColorViewController::copyCode(plat::Point position) {
    auto code = colorCode();
    if (!code) return false;
    auto pasteboard = plat::Pasteboard::general();
    // The types must be declared before the text is set, because declaring them starts new
    // pasteboard contents.
    pasteboard->declareTypes({kListerDragType, plat::PasteboardType::String}, shared_from_this());
    pasteboard->setString(*code, plat::PasteboardType::String);
    // isViewLoaded is asked first so that copying does not load the view just to look for a place
    // for the bubble.
    auto container = isViewLoaded() ? view()->superviewPtr() : nullptr;
    if (!container) return true;
    auto bubble = std::make_shared<BubbleView>(container->bounds());
    container->addSubview(bubble);
    bubble->setTitle(std::string(kColorCopiedMessage));
    bubble->setPosition(position);
    return true;
}

void ORVColorViewController::copyAction(const plat::ObjectPtr& sender) {
    auto control = std::dynamic_pointer_cast<plat::View>(sender);
    // Without a control the bubble goes to the container's origin.
    copyCode(control ? control->frame().origin : plat::Point{0, 0});
}

void ORVColorViewController::mouseUp(const plat::Event& event) {
    // Exactly two: the first click of a double click does nothing, and a third in a row does not
    // copy again.
    if (event.clickCount() != 2) return;
    auto container = isViewLoaded() ? view()->superviewPtr() : nullptr;
    // The event gives a point in the window, while copyCode expects one in the container. Without
    // a container no bubble is shown, so the unconverted point has no effect.
    copyCode(container ? container->convertPointFromWindow(event.locationInWindow()) : event.locationInWindow());
}

// Sets the language that the next colorCode call writes. Only "swift" and "objc" change it; a
// notification without a type, or with another one, leaves the current choice.
void ORVColorViewController::languageDidChange(const plat::Notification& notification) {
    auto type = notification.userInfo.find("type");
    if (type == notification.userInfo.end()) return;
    auto text = type->second.stringValue();
    if (!text) return;
    if (*text == "swift") isSwift = true;
    if (*text == "objc") isSwift = false;
}

// ---- The apply-colour panel ----

void ORVApplyColorViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 36});
    auto bordered = std::make_shared<ORVBorderedView>(root->bounds());
    auto apply = std::make_shared<ORVInspectorButton>(plat::Rect{196, 6, 54, 24}, "Apply");
    apply->setTargetAction(std::static_pointer_cast<ORVApplyColorViewController>(shared_from_this()),
                           &ORVApplyColorViewController::applyColorAction);
    root->addSubview(bordered);
    root->addSubview(apply);
    // The border stretches with the panel while Apply keeps to the right edge.
    growWithPanel({bordered});
    keepToPanelRight({apply});
    borderedViewOutlet = bordered;
    applyColorButton = apply;
    setView(root);
}

void ORVApplyColorViewController::applyColorAction(const plat::ObjectPtr& sender) {
    // The colour panel clears originalColor for a refused colour, so this check also stops such a
    // colour from being applied.
    if (!colorViewController || !colorViewController->originalColor) return;
    const plat::Color value = *colorViewController->originalColor;
    if (sender) {
        // Popover and controller come from outside and are not made here; with either one absent a
        // press does nothing.
        if (!popover || !popoverController) return;
        if (popover->isShown()) return popover->close();
        showFillPopover(popover, popoverController, value, sender);
        // Transient lets a click elsewhere dismiss the popover, besides the second press handled
        // above.
        popover->setBehavior(plat::PopoverBehavior::Transient);
        return;
    }
    // The path without a pressed control: no popover and no question, the colour goes to each
    // selected view as its background.
    applyToSelectedViews(nullptr, [&](const std::shared_ptr<ORVIBView>& view) { apply(view, false); }, false);
}

void ORVApplyColorViewController::showApplyButton(bool show) {
    if (auto apply = applyColorButton.lock()) apply->setHidden(!show);
}

void ORVApplyColorViewController::apply(const std::shared_ptr<ORVIBView>& view, bool) {
    // Read from the colour panel at each call, so apply follows that panel's current colour and
    // not one remembered from an earlier press.
    if (!colorViewController || !colorViewController->originalColor) return;
    if (auto service = activeIBService())
        service->commands.push_back(std::make_shared<SetBackgroundColorAXIBCommand>(
            fillPanelProxy(view), nullptr, *colorViewController->originalColor));
}

void ORVApplyColorViewController::checkApplied(const std::shared_ptr<ORVIBView>& view,
                                               std::function<void(bool)> completion) {
    // Without a colour panel or a colour the answer is false at once; otherwise it comes from the
    // queued background read, compared with the colour held now.
    if (!colorViewController || !colorViewController->originalColor) return completion(false);
    queueBackgroundColorCheck(view, *colorViewController->originalColor, completion);
}

}  // namespace mirelo
