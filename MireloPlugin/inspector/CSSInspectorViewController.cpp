/*
 * Generates the CSS of a layer, shows it coloured in a text view and fits the panel's height to
 * it. setLayer and the options popover both lead to regenerateCSS, which collects the properties,
 * runs the generator, stores the plain text in code and refreshes the view. Copying, the snippet
 * window and colouring all read that stored text, so they follow the last generation. make has to
 * load the view before setLayer is called for the first code to appear in it.
 */
#include "inspector/CSSInspectorViewController.h"

#include <algorithm>
#include <cmath>

#include "dispatch/Dispatch.h"
#include "foundation/Text.h"
#include "graphics/AttributedString.h"
#include "inspector/ORVInspectorService.h"
#include "inspector/SnippetWindows.h"
#include "snippets/CSSConfigViewController.h"
#include "snippets/CodeGenerator.h"
#include "snippets/CodeProperties.h"
#include "snippets/SyntaxHighlighter.h"
#include "utilities/FilesystemUtils.h"
#include "utilities/MireloRegex.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

// White space in the pattern includes line breaks, so one match swallows blank lines together with
// the indentation after them: "a {\n\n    b;\n}" becomes "a {\nb;\n}". Spaces before the first
// line break are kept.
std::string cssWithoutIndentation(const std::string& text) {
    static const auto lineStarts = RegularExpression::compile("\\n\\s*", 0);
    return plat::text::fromUTF16(lineStarts->replacingMatches(plat::text::toUTF16(text), u"\n"));
}

void CSSInspectorViewController::registerInStoryboard() {
    plat::Storyboard::registerController(kInspectorStoryboard, kIdentifier,
                                         [] { return std::make_shared<CSSInspectorViewController>(); });
}

std::shared_ptr<CSSInspectorViewController> CSSInspectorViewController::make(
    const std::shared_ptr<InspectorPlugin>& plugin,
    const std::shared_ptr<FontInspectorDelegate>& fontProvider) {
    // Initialising a function-local static runs the registration once, on the first call, even
    // when several threads arrive together.
    static const bool registered = (registerInStoryboard(), true);
    (void)registered;
    auto storyboard = plat::Storyboard::named(kInspectorStoryboard);
    auto panel = storyboard ? storyboard->instantiate<CSSInspectorViewController>(kIdentifier) : nullptr;
    if (!panel) ibProgrammingError("Storyboard \"ORVInspector\" has no scene \"CSSInspector\"");
    panel->fontProvider = fontProvider;
    panel->setPlugin(plugin);
    // Loading now creates the text view; regenerateCSS would otherwise store the code and return
    // before showing it.
    panel->loadViewIfNeeded();
    return panel;
}

void CSSInspectorView::layout() {
    // The code wraps differently at a new width, so its height is measured again on layout. The
    // panel is held weakly because the controller owns this view.
    if (auto shown = panel.lock()) shown->fitCodeHeight();
}

void CSSInspectorViewController::loadView() {
    auto self = std::static_pointer_cast<CSSInspectorViewController>(shared_from_this());
    // The sizes fit together: 12 + 236 + 12 gives the width of 260, and the text's origin at 44
    // plus 8 points above it make up the 52 of kChromeHeight.
    auto root = std::make_shared<CSSInspectorView>(plat::Rect{0, 0, 260, kChromeHeight + kCodeMinimumHeight});
    root->panel = self;
    auto text = std::make_shared<plat::TextView>(plat::Rect{12, 44, kCodeWidth, kCodeMinimumHeight});
    // The code takes the panel's width and height; the buttons stay along its bottom.
    text->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    text->setEditable(false);
    auto copy = std::make_shared<ORVInspectorCopyButton>(plat::Rect{12, 10, 60, 24}, "Copy");
    copy->setTargetAction(self, &CSSInspectorViewController::copyAction);
    auto snippetFile = std::make_shared<ORVInspectorButton>(plat::Rect{80, 10, 80, 24}, "Snippet");
    snippetFile->setTargetAction(self, &CSSInspectorViewController::snippetAction);
    auto setup = std::make_shared<plat::Button>(plat::Rect{168, 10, 80, 24}, "Options");
    setup->setTargetAction(self, &CSSInspectorViewController::actionSetup);
    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{text, copy, snippetFile, setup})
        root->addSubview(v);
    // Kept in a member because fitCodeHeight changes its constant whenever the code or the width
    // changes.
    heightConstraint_ = plat::LayoutConstraint::make(root, plat::LayoutAttribute::Height, plat::LayoutRelation::Equal,
                                                     nullptr, plat::LayoutAttribute::NotAnAttribute, 1,
                                                     kChromeHeight + kCodeMinimumHeight);
    root->addConstraint(heightConstraint_);
    sourceTextView = text;
    copyButton = copy;
    snippetButton = snippetFile;
    setupButton = setup;
    setView(root);
}

double CSSInspectorViewController::rootMultiplier() const { return rootLayer ? rootLayer->multiplier() : 1; }

void CSSInspectorViewController::setLayer(const LayerPtr& newLayer, const LayerPtr& newRootLayer) {
    layer = newLayer;
    rootLayer = newRootLayer;
    // A store that was set beforehand is kept; the standard defaults are used only when there is
    // none.
    if (!localStorage)
        localStorage = std::make_shared<PluginDefaultsLocalStorage>(OrveltUserDefaults::standard());
    regenerateCSS(localStorage->cssConfig(), localStorage->colorMode(), rootMultiplier());
}

// The order in which the lists are joined is the order handed to the generator: geometry, effects,
// text, then the asset. Without a layer the earlier code and the shown text stay as they are.
void CSSInspectorViewController::regenerateCSS(const CSSConfig& config, MireloColorMode colorMode,
                                               double multiplier) {
    if (!layer) return;
    const CodeUnit unit = config.isEmUnits ? CodeUnit::em(config.emValue) : CodeUnit::px();
    std::vector<CodeGenerationProperty> properties =
        geometryProperties(*layer, unit, config.isPosition, multiplier);
    for (auto&& list :
         {effectProperties(*layer, unit, colorMode, multiplier),
          textProperties(*layer, fontProvider.lock().get(), unit, colorMode), assetProperty(*layer)})
        properties.insert(properties.end(), list.begin(), list.end());
    const auto generator = CodeGenerator::make();
    const auto text = generator ? generator->generate(properties, std::nullopt, std::nullopt, unit.text(),
                                                      SnippetLanguage::css)
                                : std::nullopt;
    // The code is stored before the view is looked at, so copying works without a loaded view.
    // When generation gives nothing, the code is emptied and the view is cleared by an empty
    // snippet.
    code = text ? std::optional<std::string>(cssWithoutIndentation(*text)) : std::nullopt;
    if (!sourceTextView) return;
    sourceTextView->setAttributedString(snippet(SnippetLanguage::css));
    fitCodeHeight();
}

void CSSInspectorViewController::fitCodeHeight() {
    if (!sourceTextView || !heightConstraint_) return;
    const double codeHeight = sourceTextView->usedHeight();
    // A used height of 200.3 rounds up to 201, gets 4 points of slack and gives 205 + 52 = 257. A
    // height of 10 is raised to 124, giving 176, and anything above 1200 stops at 1252. A height
    // that is not finite leaves the constraint alone.
    if (std::isfinite(codeHeight))
        heightConstraint_->constant =
            kChromeHeight + std::clamp(std::ceil(codeHeight) + 4, kCodeMinimumHeight, kCodeMaximumHeight);
}

// The language argument is ignored, since this panel holds CSS alone.
plat::AttributedString CSSInspectorViewController::snippet(SnippetLanguage) {
    if (!code) return {};
    return CSSSyntaxHighlighter().highlight(*code, std::vector<std::string>{});
}

void CSSInspectorViewController::copyAction(const plat::ObjectPtr&) {
    // The plain text is copied, without the colouring.
    if (code) FilesystemUtils::copyToPasteboard(*code);
}

void CSSInspectorViewController::snippetAction(const plat::ObjectPtr&) {
    // Without code there is nothing to offer.
    if (!code) return;
    auto self = std::static_pointer_cast<CSSInspectorViewController>(shared_from_this());
    makeSnippetWindow(self, SnippetLanguage::css, false, plugin())->runModal();
}

void CSSInspectorViewController::actionSetup(const plat::ObjectPtr& sender) {
    auto anchor = std::dynamic_pointer_cast<plat::View>(sender);
    // The popover needs a view to attach to, so a sender that is no view opens nothing.
    if (!anchor) return;
    // The callback below uses the store without a check, so it has to exist before the popover
    // opens.
    if (!localStorage)
        localStorage = std::make_shared<PluginDefaultsLocalStorage>(OrveltUserDefaults::standard());
    auto options = CSSConfigViewController::make();
    options->loadViewIfNeeded();
    options->configure(localStorage->cssConfig());
    std::weak_ptr<CSSInspectorViewController> weakPanel =
        std::static_pointer_cast<CSSInspectorViewController>(shared_from_this());
    // The presenter keeps the popover's controller while it is shown; the callback does not, so
    // controller and callback do not keep each other alive once it is gone.
    std::weak_ptr<CSSConfigViewController> weakOptions = options;
    options->closeCallback = [weakPanel, weakOptions](const CSSConfig& config) {
        // Queued on the main thread, the work runs after the callback has returned, so the popover
        // is not dismissed from inside its own controller's call. The options are captured by
        // value because the reference may not outlive that call.
        plat::DispatchQueue::main()->async([weakPanel, weakOptions, config] {
            auto panel = weakPanel.lock();
            if (!panel) return;
            if (auto shown = weakOptions.lock()) panel->dismiss(shown);
            // The new options are passed in directly, since the store still holds the old ones at
            // this point.
            panel->regenerateCSS(config, panel->localStorage->colorMode(), panel->rootMultiplier());
            // Stored once the new code shows.
            panel->localStorage->saveCSSConfig(config);
        });
    };
    // With application-defined behaviour the popover does not close by itself on a click
    // elsewhere; the dismiss in the callback closes it.
    presentAsPopover(options, anchor->bounds(), anchor, plat::RectEdge::MinX,
                     plat::PopoverBehavior::ApplicationDefined);
}

}  // namespace mirelo
