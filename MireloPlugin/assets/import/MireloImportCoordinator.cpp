/*
 * Applies a design's assets, text styles and texts to Interface Builder views. What the project
 * already has is queued at once, each view within withWritableIBTransaction, and the rest is
 * gathered for one import window whose close callback queues it after a successful import. A
 * cancel is noted in a shared flag and thrown once the window's show returns. Results arrive as
 * BubbleState values: failures become alerts on the main queue, and after a font import Missing
 * leads to another attempt. Handlers hold the coordinator through shared_from_this, so it has to
 * be owned by a shared pointer, as make ensures.
 */
#include "assets/import/MireloImportCoordinator.h"

#include <algorithm>
#include <cmath>

#include "assets/import/AssetMatching.h"
#include "assets/import/IBTransaction.h"
#include "cache/ContentPages.h"
#include "common/ORVAlertService.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Text.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/AttributedTextCommand.h"
#include "inspector/ApplyTextStyle.h"

namespace mirelo {

namespace {

constexpr const char* kFailedToApplyText = "Failed to apply the text";
constexpr const char* kTextApplyImpossible =
    "Text can't be applied to this type of view. Only labels and buttons are supported at the moment";
constexpr const char* kFontRetriesFailed = "Failed to apply imported fonts, try again, please";
// Attempts after a font import: the first (0) and 15 retries.
constexpr int kLastFontAttempt = 15;
constexpr double kFontRetryDelay = 0.5;

// A FontsViewController as the coordinator opens it.
class FontsWindowAdapter final : public FontImportWindow {
public:
    explicit FontsWindowAdapter(std::shared_ptr<FontsViewController> window) : window_(std::move(window)) {}
    void setIDEService(std::shared_ptr<ORVIDEService> ideService) override { window_->ideService = std::move(ideService); }
    void setCloseCallback(std::function<void(const FontsImportResult&)> callback) override {
        window_->closeCallback = std::move(callback);
    }
    void show(std::vector<FontItemPtr> fonts, std::shared_ptr<MireloProjectBrandbook> brandbook,
              std::vector<FontItemPtr> forcedFonts) override {
        window_->loadViewIfNeeded();
        window_->show(std::move(fonts), std::move(brandbook), std::move(forcedFonts));
    }

private:
    std::shared_ptr<FontsViewController> window_;
};

// Takes the object as the storyboard made it, and passes over one that is no view controller.
void loadViewOf(const plat::ObjectPtr& object) {
    if (auto controller = std::dynamic_pointer_cast<plat::ViewController>(object)) controller->loadViewIfNeeded();
}

// "Open Sans" with "Semibold" gives "OpenSans-Semibold"; nothing without either name.
std::optional<std::string> fontKeyOf(const TextStyleModel& style) {
    // The PostScript name wins and is used as it is. Without it, the family alone also gives a
    // key: "Open Sans" with no style name becomes "OpenSans".
    if (style.postScriptName) return style.postScriptName;
    if (!style.fontFamily) return std::nullopt;
    std::string key = *style.fontFamily + (style.fontStyleName ? "-" + *style.fontStyleName : std::string());
    key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    return key;
}

std::vector<std::shared_ptr<TextStyleModel>> textStylesOf(const Layer& layer) {
    if (!layer.textModel() || !layer.textModel()->textStyleItems) return {};
    return *layer.textModel()->textStyleItems;
}

// Result handlers may use this from whatever queue they are called on; the message is moved into
// the block, so it outlives the caller.
void showOnMain(std::string message) {
    plat::DispatchQueue::main()->async([message = std::move(message)] { MireloImportCoordinator::showError(message); });
}

}  // namespace

// Queues one layer's text and is meant to be called while the Interface Builder transaction is
// held. Depending on the text model it either pushes an attributed text command or hands the first
// text style to applyTextStyle.
void applyText(const std::shared_ptr<AXIBViewProxy>& view, const Layer& layer, const MireloProjectBrandbook* brandbook,
               std::function<void(BubbleState)> callback, const TextStyleApplier& applyTextStyle) {
    auto report = [&](BubbleState state) {
        if (callback) callback(state);
    };
    // Missing shows no alert in textResultHandler, but applyWithRetries answers it with another
    // attempt.
    if (!layer.bounds) return report(BubbleState::Missing);
    const auto styles = textStylesOf(layer);
    if (styles.empty() || !styles.front()) return report(BubbleState::Missing);
    const auto& model = *layer.textModel();
    if (model.shouldUseAttributedText()) {
        // The callback is not called on this path, so a text applied as an attributed string takes
        // no part in the retries.
        activeIBService()->commands.push_back(std::make_shared<SetAttributedTextAXIBCommand>(
            view, nullptr, model.generateAttributedString(brandbook)));
        return;
    }
    const ParagraphStyleModel* paragraph = nullptr;
    if (model.paragraphStyleItems && !model.paragraphStyleItems->empty())
        paragraph = model.paragraphStyleItems->front().get();
    double multiplier = layer.multiplier();
    // The negated comparison also catches NaN, for which every comparison is false; zero, negative
    // and infinite values fall back to 1 as well. Bounds 200 wide with a multiplier of 2 give a
    // size 100 wide.
    if (!(multiplier > 0) || !std::isfinite(multiplier)) multiplier = 1;
    const plat::Size size{layer.bounds->width() / multiplier, layer.bounds->height() / multiplier};
    if (applyTextStyle)
        applyTextStyle(view, *styles.front(), paragraph, styles.front()->postScriptName, std::move(callback), size);
    else
        report(BubbleState::Failed);
}

namespace {

// The design's text models are shared objects; one not held by a shared pointer gives none, which
// the inspector's applier reports as Missing.
template <class Model>
std::shared_ptr<Model> sharedTextModel(const Model& model) {
    // The constness is cast away because the inspector's applier takes pointers to mutable models.
    // The static cast holds since the object is already known to be a Model.
    return std::static_pointer_cast<Model>(std::const_pointer_cast<plat::Object>(model.weak_from_this().lock()));
}

}  // namespace

// Shared ownership is required: the apply methods call shared_from_this, which throws for an
// object that no shared pointer owns.
std::shared_ptr<MireloImportCoordinator> MireloImportCoordinator::make(std::shared_ptr<plat::ViewController> presenter,
                                                                       std::shared_ptr<ORVIDEService> ideService) {
    return std::make_shared<MireloImportCoordinator>(std::move(presenter), std::move(ideService));
}

MireloImportCoordinator::MireloImportCoordinator(std::shared_ptr<plat::ViewController> presenter,
                                                 std::shared_ptr<ORVIDEService> ideService)
    : presenter(std::move(presenter)), ideService(std::move(ideService)) {
    applyTextStyle = [](const std::shared_ptr<AXIBViewProxy>& view, const TextStyleModel& textStyle,
                        const ParagraphStyleModel* paragraphStyle, const std::optional<std::string>& postScriptName,
                        std::function<void(BubbleState)> callback, plat::Size size) {
        ::mirelo::applyTextStyle(view, sharedTextModel(textStyle),
                                 paragraphStyle ? sharedTextModel(*paragraphStyle) : nullptr, postScriptName,
                                 std::move(callback), size);
    };
    // Reads the member because the parameter of the same name has been moved from. Capturing the
    // service rather than this also keeps the stored function from pointing back at its owner.
    fontPresence = [ide = this->ideService](const MireloProjectBrandFont& font) {
        return FontImporter{ide}.presence(font);
    };
}

void MireloImportCoordinator::showError(const std::string& message) {
    ORVAlertService::showAlert("Error!", message, nullptr, plat::AlertStyle::Critical, {}, false, nullptr);
}

std::shared_ptr<AssetImportWindow> MireloImportCoordinator::makeAssetController() const {
    auto board = plat::Storyboard::named(kAssetStoryboard);
    auto made = board ? board->instantiateController(kAssetIdentifier) : nullptr;
    auto window = std::dynamic_pointer_cast<AssetImportWindow>(made);
    if (!window) return nullptr;
    // Set before the view is loaded, so that the controller's loading code can already use it.
    window->setIDEService(ideService);
    loadViewOf(made);
    return window;
}

std::shared_ptr<FontImportWindow> MireloImportCoordinator::makeFontsController() const {
    auto board = plat::Storyboard::named(kFontsFile);
    auto made = board ? board->instantiateInitialController() : nullptr;
    // A storyboard controller that implements FontImportWindow itself is used directly. Otherwise
    // a FontsViewController, from the storyboard or newly made, is wrapped in the adapter, so
    // unlike makeAssetController this does not return null.
    std::shared_ptr<FontImportWindow> window = std::dynamic_pointer_cast<FontImportWindow>(made);
    if (!window) {
        auto fonts = std::dynamic_pointer_cast<FontsViewController>(made);
        if (!fonts) fonts = std::make_shared<FontsViewController>();
        // Points at the controller really used, as loadViewOf below has to load that one and not
        // the adapter, which is no view controller.
        made = fonts;
        window = std::make_shared<FontsWindowAdapter>(fonts);
    }
    window->setIDEService(ideService);
    loadViewOf(made);
    return window;
}

// ---- assets ------------------------------------------------------------------------------------

void MireloImportCoordinator::queueAsset(const std::shared_ptr<AXIBViewProxy>& view, const std::string& name) {
    // Capturing by reference is fine because the lambda runs before withWritableIBTransaction
    // returns, or not at all when no transaction can be had.
    withWritableIBTransaction(ideService, [&] { view->setAsset(name, assetResultHandler(name)); });
}

std::function<void(BubbleState)> MireloImportCoordinator::assetResultHandler(const std::string& name) {
    // Holds the coordinator until the result has come.
    return [self = shared_from_this(), name](BubbleState state) {
        if (state == BubbleState::Failed) showOnMain("Failed to apply the asset \"" + name + "\"");
        if (state == BubbleState::ApplyImpossible)
            showOnMain("The asset \"" + name + "\" can't be applied to this kind of view");
    };
}

// Works in two passes: assets whose image set in the project matches are queued at once, and the
// others go together into one import window. A cancel is thrown at the very end, so what the first
// pass queued stays queued.
void MireloImportCoordinator::applyAssets(const std::vector<ViewLayerPair>& pairs,
                                          const MireloBundleItemPtr& bundleItem) {
    if (!bundleItem) return;
    struct Missing {
        ORVAssetLocalPtr asset;
        std::shared_ptr<AXIBViewProxy> view;
        LayerPtr layer;
    };
    MireloAssetImporter importer(ideService);
    std::vector<Missing> missing;
    for (const auto& pair : pairs) {
        if (!pair.layer || !pair.layer->name || !pair.view) continue;
        auto asset = std::make_shared<ORVAssetLocal>(pair.layer, *bundleItem);
        auto remote = importer.findAsset(asset->name);
        // A set of the same name is not enough. If its content differs from the design's asset,
        // the asset counts as missing and goes to the import window.
        if (!remote || !importer.isSame(*asset, *remote)) {
            missing.push_back({asset, pair.view, pair.layer});
            continue;
        }
        queueAsset(pair.view, *pair.layer->name);
    }
    if (missing.empty()) return;

    auto window = makeAssetController();
    if (!window) {
        plat::log("The asset import window is not available: " + std::to_string(missing.size()) +
                  " asset(s) missing from the project were not applied");
        return;
    }
    window->setRootLayer(missing.front().layer->root());
    // Shared between this call and the close callback. The callback only records the cancel, so
    // the exception is thrown from here and does not pass through the window's own code.
    auto cancelled = std::make_shared<bool>(false);
    // The copied list shares its asset objects with the window, which is why a name changed there
    // is seen here. Any result other than Imported queues nothing.
    window->setCloseCallback([self = shared_from_this(), missing, cancelled](const AssetsImportResult& result) {
        if (std::holds_alternative<AssetsImportResult::Cancelled>(result.value)) *cancelled = true;
        const auto* imported = std::get_if<AssetsImportResult::Imported>(&result.value);
        if (!imported) return;
        // Only the sets the window wrote exist now; the name is read again, as the window may
        // have changed it.
        for (const auto& entry : missing) {
            const std::string name = entry.asset->name;
            // Canonical equality lets names match when they differ only in Unicode composition,
            // such as an accented letter stored as one code point or as a letter plus a combining
            // accent.
            const bool written = std::any_of(imported->assets.begin(), imported->assets.end(),
                                             [&](const std::string& n) { return plat::text::canonicallyEqual(n, name); });
            if (written) self->queueAsset(entry.view, name);
        }
    });
    std::vector<ORVAssetLocalPtr> forced;
    for (const auto& entry : missing) forced.push_back(entry.asset);
    window->show(bundleItem, forced);
    if (*cancelled) throw MireloImportCoordinatorError::cancelled;
}

// ---- texts -------------------------------------------------------------------------------------

std::function<void(BubbleState)> MireloImportCoordinator::textResultHandler() {
    // The body does not use the captured coordinator; the capture keeps it alive as long as the
    // handler exists.
    return [self = shared_from_this()](BubbleState state) {
        if (state == BubbleState::Failed) showOnMain(kFailedToApplyText);
        if (state == BubbleState::ApplyImpossible) showOnMain(kTextApplyImpossible);
    };
}

// Returns the first brandbook font that matches in either of two ways, ignoring case: by
// PostScript name, or by family and style name together. "Inter-Bold" matches "inter-bold". The
// book's order decides, so an earlier match by family and style comes before a later one by
// PostScript name.
std::shared_ptr<MireloProjectBrandFont> MireloImportCoordinator::brandFontOf(const TextStyleModel& style,
                                                                            const MireloProjectBrandbook* brandbook) const {
    if (!brandbook) return nullptr;
    auto lower = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string>(plat::text::lowercased(*text)) : std::nullopt;
    };
    const auto postScriptName = lower(style.postScriptName), family = lower(style.fontFamily),
               styleName = lower(style.fontStyleName);
    for (const auto& font : brandbook->fonts) {
        if (!font) continue;
        const auto fontPostScriptName = lower(font->postScriptName), fontFamily = lower(font->family),
                   subfamily = lower(font->subfamily);
        if (postScriptName && fontPostScriptName && *postScriptName == *fontPostScriptName) return font;
        if (family && styleName && fontFamily && subfamily && *family == *fontFamily && *styleName == *subfamily)
            return font;
    }
    return nullptr;
}

// True only for a font that the brandbook lists and the presence check answers with Absent. With
// no brandbook, no matching font or no check set, the text is applied without the font window.
bool MireloImportCoordinator::needsFont(const TextStyleModel& style, const MireloProjectBrandbook* brandbook) const {
    auto font = brandFontOf(style, brandbook);
    return font && fontPresence && std::holds_alternative<FontPresence::Absent>(fontPresence(*font).answer);
}

void MireloImportCoordinator::showFontWindow(const MireloProjectItemPtr& project, const MireloBundleItemPtr& bundleItem,
                                             const std::vector<std::string>& wanted, std::function<void()> imported) {
    const auto projectFonts = project ? project->fonts.get().value_or(std::vector<FontItemPtr>{}) : std::vector<FontItemPtr>{};
    const auto bundleId = bundleItem ? bundleItem->id.get() : std::nullopt;
    // The two lists are filled independently: designFonts by the design's identifier among a
    // font's usages, toImport by PostScript name. A font can be in both, and without a bundle
    // identifier designFonts stays empty.
    std::vector<FontItemPtr> designFonts, toImport;
    for (const auto& font : projectFonts) {
        if (!font) continue;
        if (bundleId && font->usages &&
            std::find(font->usages->begin(), font->usages->end(), *bundleId) != font->usages->end())
            designFonts.push_back(font);
        if (font->postScriptName && std::find(wanted.begin(), wanted.end(), *font->postScriptName) != wanted.end())
            toImport.push_back(font);
    }
    auto window = makeFontsController();
    auto cancelled = std::make_shared<bool>(false);
    // The import action runs inside this callback, whereas a cancel is only noted and thrown after
    // show has returned, as in applyAssets.
    window->setCloseCallback([cancelled, imported = std::move(imported)](const FontsImportResult& result) {
        if (std::holds_alternative<FontsImportResult::Imported>(result.value)) imported();
        if (const auto* failed = std::get_if<FontsImportResult::Failed>(&result.value))
            showOnMain("Failed to apply the text (" + failed->error.description + ")");
        if (std::holds_alternative<FontsImportResult::Cancelled>(result.value)) *cancelled = true;
    });
    window->show(designFonts, project ? project->projectBrandbook.get() : nullptr, toImport);
    if (*cancelled) throw MireloImportCoordinatorError::cancelled;
}

// Applies every element once and gathers those reported Missing into a list for the next attempt.
// Each attempt has its own list, kept alive by the handlers and the timer that share it.
template <class Element>
void MireloImportCoordinator::applyWithRetries(const std::vector<Element>& elements, int attempt,
                                               std::function<void(const Element&, std::function<void(BubbleState)>)> applyOne) {
    // Written on the main queue only: every handler moves there first.
    auto retries = std::make_shared<std::vector<Element>>();
    for (const auto& element : elements) {
        applyOne(element, [self = shared_from_this(), retries, element, attempt, applyOne](BubbleState state) {
            plat::DispatchQueue::main()->async([self, retries, element, attempt, applyOne, state] {
                // Failed and ApplyImpossible are final for the element: an alert is shown and it
                // does not join the retry list.
                if (state == BubbleState::Failed) return showError(kFailedToApplyText);
                if (state == BubbleState::ApplyImpossible) return showError(kTextApplyImpossible);
                if (state != BubbleState::Missing) return;
                retries->push_back(element);
                // Only the first Missing of an attempt goes on to start the timer. If three
                // elements report Missing before it fires, one timer runs and the next attempt
                // gets all three. The same test makes the final error appear once per run instead
                // of once per element.
                if (retries->size() != 1) return;
                if (attempt >= kLastFontAttempt) return showError(kFontRetriesFailed);
                plat::DispatchQueue::main()->after(kFontRetryDelay, [self, retries, attempt, applyOne] {
                    // The list is read when the timer fires, so it includes elements added during
                    // the wait.
                    self->applyWithRetries<Element>(*retries, attempt + 1, applyOne);
                });
            });
        });
    }
}

void MireloImportCoordinator::applyFontStyles(const std::vector<ViewTextStyleItem>& items, int attempt) {
    applyWithRetries<ViewTextStyleItem>(items, attempt, [self = shared_from_this()](const ViewTextStyleItem& item,
                                                                               std::function<void(BubbleState)> handler) {
        // No handler is called for such an item, so it is neither reported nor retried.
        if (!item.view || !item.textStyle) return;
        withWritableIBTransaction(self->ideService, [&] {
            if (self->applyTextStyle)
                self->applyTextStyle(item.view, *item.textStyle, item.paragraphStyle.get(), item.textStyle->postScriptName,
                                     handler, item.size);
        });
    });
}

// Items whose font is present, or not known to be absent, are applied within the loop; the others
// wait for a single font window.
void MireloImportCoordinator::applyTextStyles(const std::vector<ViewTextStyleItem>& items, const MireloProjectItemPtr& project,
                                              const MireloBundleItemPtr& bundleItem,
                                              const std::shared_ptr<FontInspectorDelegate>&) {
    const auto brandbook = project ? project->projectBrandbook.get() : nullptr;
    std::vector<ViewTextStyleItem> waiting;
    for (const auto& item : items) {
        if (!item.view || !item.textStyle) continue;
        if (needsFont(*item.textStyle, brandbook.get())) {
            waiting.push_back(item);
            continue;
        }
        withWritableIBTransaction(ideService, [&] {
            if (applyTextStyle)
                applyTextStyle(item.view, *item.textStyle, item.paragraphStyle.get(), item.textStyle->postScriptName,
                               textResultHandler(), item.size);
        });
    }
    if (waiting.empty()) return;
    std::vector<std::string> wanted;
    // A waiting style without a PostScript name asks for no font of its own in the window, but is
    // still applied after the import.
    for (const auto& item : waiting)
        if (item.textStyle->postScriptName) wanted.push_back(*item.textStyle->postScriptName);
    // The waiting items are captured by value, because the retries go on after this call has
    // returned.
    showFontWindow(project, bundleItem, wanted, [self = shared_from_this(), waiting] { self->applyFontStyles(waiting, 0); });
}

void MireloImportCoordinator::applyTexts(const std::vector<ViewLayerPair>& pairs, const MireloProjectItemPtr& project,
                                         const MireloBundleItemPtr& bundleItem,
                                         const std::shared_ptr<FontInspectorDelegate>&) {
    const auto brandbook = project ? project->projectBrandbook.get() : nullptr;
    // One entry per absent font, not per text: a layer with two absent fonts gives two entries, so
    // both keys reach the window.
    struct Waiting {
        ViewLayerPair pair;
        std::string fontKey;
    };
    std::vector<Waiting> waiting;
    std::vector<ViewLayerPair> ready;
    for (const auto& pair : pairs) {
        if (!pair.view || !pair.layer) continue;
        bool waits = false;
        for (const auto& style : textStylesOf(*pair.layer)) {
            if (!style || !needsFont(*style, brandbook.get())) continue;
            // A style that yields no key does not hold its text back; the layer stays ready unless
            // another of its styles waits.
            if (auto key = fontKeyOf(*style)) {
                waiting.push_back({pair, *key});
                waits = true;
            }
        }
        if (!waits) ready.push_back(pair);
    }
    // Texts that need no font are applied at once, whether or not others wait for the window.
    for (const auto& pair : ready) {
        withWritableIBTransaction(ideService, [&] {
            applyText(pair.view, *pair.layer, brandbook.get(), textResultHandler(), applyTextStyle);
        });
    }
    if (waiting.empty()) return;
    std::vector<std::string> wanted;
    for (const auto& entry : waiting) wanted.push_back(entry.fontKey);
    // Capturing the brandbook's shared pointer keeps the raw pointer given to applyText valid
    // through every retry.
    showFontWindow(project, bundleItem, wanted, [self = shared_from_this(), waiting, brandbook] {
        std::vector<ViewLayerPair> texts;
        for (const auto& entry : waiting) texts.push_back(entry.pair);
        self->applyWithRetries<ViewLayerPair>(texts, 0, [self, brandbook](const ViewLayerPair& pair,
                                                                          std::function<void(BubbleState)> handler) {
            // Entered anew for each text and attempt, since a retry runs from a timer, long after
            // the earlier transaction was let go.
            withWritableIBTransaction(self->ideService, [&] {
                applyText(pair.view, *pair.layer, brandbook.get(), handler, self->applyTextStyle);
            });
        });
    });
}

}  // namespace mirelo
