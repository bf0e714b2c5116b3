/*
 * Runs the dialog shown when an image set of the asset's name already exists, letting the user
 * replace it, import under another name or cancel. loadView builds the controls and viewDidLoad
 * styles them. Both import actions look for the asset catalog near the open document, have the
 * collision service write the image set, and set it on the target view only after the writing
 * succeeded. Each action ends in close(), which also stops the modal loop, except when a new name
 * is refused.
 */
#include "assets/import/ORVAssetCollisionController.h"

#include <sys/stat.h>

#include <filesystem>

#include "Marionet/ActionBudget.h"
#include "assets/import/AssetImport.h"
#include "assets/import/ImportWindowRunner.h"
#include "common/ORVAlertService.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "graphics/GraphicsContext.h"
#include "ibautomation/IDEDocuments.h"
#include "inspector/InspectorFonts.h"
#include "ui/Application.h"
#include "ui/SystemColors.h"
#include "ui/Window.h"

namespace mirelo {

namespace fs = std::filesystem;

namespace {

// The rounded outline the dialog's views draw inside their bounds inset by 1 point.
void strokeCollisionOutline(plat::GraphicsContext& ctx, const plat::Rect& bounds, double radius,
                            const plat::Color& color, double width) {
    ctx.setStrokeColor(color);
    ctx.setLineWidth(width);
    // The inset keeps the line inside the view: a stroke 1.5 wide reaches 0.75 outside its path,
    // which is less than the 1 point of inset.
    ctx.stroke(plat::Path::roundedRect(bounds.insetBy(1, 1), radius, radius));
}

bool collisionHasSuffix(const std::string& text, const std::string& suffix) {
    // The length is tested first because the subtraction is unsigned and would wrap for a shorter
    // text. For "Images.xcassets", 15 characters against 9, the comparison starts at index 6.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// lstat looks at the entry itself, so a symbolic link counts as existing even when its target does
// not.
bool collisionEntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// ---- drawn views -------------------------------------------------------------------------------

void ORVAssetCollisionPlaceholderView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    // The dash pattern is graphics state; without the save and restore it would carry over to
    // whatever is drawn next in this context.
    ctx.saveGState();
    ctx.setLineDash(0, {6, 6});
    strokeCollisionOutline(ctx, bounds(), 4, plat::Color::lightGray(), 1.5);
    ctx.restoreGState();
}

void ORVAssetCollisionWarningView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    // Same inset and radius as the outline drawn below, so the white fill ends exactly under the
    // line.
    const auto path = plat::Path::roundedRect(bounds().insetBy(1, 1), 2, 2);
    ctx.setFillColor(plat::Color::white());
    ctx.fill(path);
    strokeCollisionOutline(ctx, bounds(), 2, plat::Color::lightGray(), 1.0);
}

void ORVAssetCollisionButton::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    // The base class draws the button first, so the outline lies on top of it.
    plat::Button::draw(ctx, dirty);
    strokeCollisionOutline(ctx, bounds(), 4, plat::Color::gray(), 1.2);
}

void ORVAssetCollisionImportButton::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::Button::draw(ctx, dirty);
    strokeCollisionOutline(ctx, bounds(), 4, plat::keyboardFocusIndicatorColor(), 1.5);
}

// ---- controller --------------------------------------------------------------------------------

ORVAssetCollisionController::~ORVAssetCollisionController() { forgetImportWindowObserver(windowObserver); }

// Lays out a fixed 420 by 300 view with y counting down. The three buttons share the row at y 256:
// Cancel from 12 to 132, Replace from 150 to 270, Import from 288 to 408. The root view owns the
// controls; the members set at the end serve the later methods, which lock them before use.
void ORVAssetCollisionController::loadView() {
    const double w = 420, h = 300;
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, w, h));
    root->setFlipped(true);
    auto warningPanel = std::make_shared<ORVAssetCollisionWarningView>(plat::Rect(12, 12, w - 24, 44));
    auto warning = plat::TextField::label("The asset catalog already has an image set of this name.",
                                          plat::Rect(20, 24, w - 40, 20));
    warning->setDrawsBackground(false);
    auto sourceFrame = std::make_shared<ORVAssetCollisionPlaceholderView>(plat::Rect(40, 72, 140, 120));
    auto source = std::make_shared<plat::ImageView>(plat::Rect(4, 4, 132, 112));
    sourceFrame->addSubview(source);
    auto targetFrame = std::make_shared<ORVAssetCollisionPlaceholderView>(plat::Rect(w - 180, 72, 140, 120));
    auto target = std::make_shared<plat::ImageView>(plat::Rect(4, 4, 132, 112));
    targetFrame->addSubview(target);
    auto renamed = plat::TextField::label("Import as:", plat::Rect(40, 208, 80, 20));
    renamed->setDrawsBackground(false);
    auto name = std::make_shared<plat::TextField>(plat::Rect(124, 206, w - 164, 22));
    auto cancel = std::make_shared<ORVAssetCollisionButton>(plat::Rect(12, h - 44, 120, 30), "Cancel");
    auto replace = std::make_shared<ORVAssetCollisionButton>(plat::Rect(150, h - 44, 120, 30), "Replace");
    auto import = std::make_shared<ORVAssetCollisionImportButton>(plat::Rect(w - 132, h - 44, 120, 30), "Import");
    auto me = std::static_pointer_cast<ORVAssetCollisionController>(self());
    cancel->setTargetAction(me, &ORVAssetCollisionController::cancelAction);
    // The Escape key, so that it acts as Cancel.
    cancel->setKeyEquivalent("\x1b");
    replace->setTargetAction(me, &ORVAssetCollisionController::replaceAction);
    import->setTargetAction(me, &ORVAssetCollisionController::importAction);
    // The warning panel comes before its label because later subviews are drawn over earlier ones,
    // and the label lies within the panel's area.
    for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{warningPanel, warning, sourceFrame, targetFrame, renamed,
                                                             name, cancel, replace, import})
        root->addSubview(v);
    setView(root);
    importButton = import;
    cancelButton = cancel;
    replaceButton = replace;
    warningLabel = warning;
    renamedToLabel = renamed;
    sourceImageView = source;
    targetImageView = target;
    assetNameTextField = name;
}

void ORVAssetCollisionController::viewDidLoad() {
    plat::ViewController::viewDidLoad();
    auto me = std::static_pointer_cast<ORVAssetCollisionController>(self());
    // Return in the name field imports.
    if (auto field = assetNameTextField.lock()) field->setTargetAction(me, &ORVAssetCollisionController::importAction);
    if (auto button = importButton.lock())
        styleButton(*button, "Import", plat::keyboardFocusIndicatorColor(), plat::Color::darkGray(), inspectorBoldFont());
    if (auto button = cancelButton.lock())
        styleButton(*button, "Cancel", plat::Color::black(), plat::Color::darkGray(), inspectorMediumFont());
    if (auto button = replaceButton.lock())
        styleButton(*button, "Replace", plat::Color::black(), plat::Color::darkGray(), inspectorMediumFont());
}

// Both titles share font and centring and differ only in colour. With MomentaryChange the button
// shows the alternate title while it is pressed.
void ORVAssetCollisionController::styleButton(plat::Button& button, const std::string& title, const plat::Color& color,
                                              const plat::Color& alternateColor, const plat::Font& font) {
    plat::ParagraphStyle centred;
    centred.alignment = plat::TextAlignment::Center;
    auto attributes = plat::TextAttributes::withFont(font, color);
    attributes.paragraphStyle = centred;
    button.setAttributedTitle(plat::AttributedString(title, attributes));
    attributes.foregroundColor = alternateColor;
    button.setAttributedAlternateTitle(plat::AttributedString(title, attributes));
    button.setButtonType(plat::ButtonType::MomentaryChange);
}

// Climbs from the document's folder and searches the whole tree below each ancestor, returning the
// first catalog met. For /work/App/Views/Main.storyboard it searches /work/App/Views, then
// /work/App, and goes on to /work only if no .xcodeproj was seen. Gives nullopt without a
// document, a URL or a path.
std::optional<std::string> ORVAssetCollisionController::findAssetCatalogPath(
    const std::shared_ptr<ORVIDEService>& ideService) {
    auto document = ideService ? ideService->document() : nullptr;
    auto url = document ? document->url() : std::nullopt;
    if (!url || url->path().empty()) return std::nullopt;
    // Normalised first, so that each parent_path() step really goes up one folder and is not spent
    // on a "." or ".." part.
    fs::path folder = fs::path(url->path()).lexically_normal();
    std::size_t levels = 0;
    for (const auto& part : folder)
        if (!part.empty() && part != "/") ++levels;
    for (std::size_t level = 0; level < levels; ++level) {
        const fs::path parent = folder.parent_path();
        // The root folder is its own parent, so there is nowhere further to climb.
        if (parent == folder) break;
        folder = parent;
        // Depth first; directory links are not entered, so the search stays below the folder.
        std::error_code error;
        // Errors go into the code and not into an exception: a folder that cannot be opened merely
        // ends the search at this level, and the climb goes on.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
        bool holdsProject = false;
        std::size_t seen = 0;
        // increment(error) is used because ++ would throw on a failure. The entry limit applies to
        // each level separately.
        for (; !error && it != end && seen < kMaxCatalogSearchEntries; it.increment(error), ++seen) {
            const fs::path& entry = it->path();
            // Kept apart from the walk's own error, so that one entry that cannot be checked does
            // not end the loop.
            std::error_code linkError;
            if (it->is_symlink(linkError)) continue;
            if (collisionHasSuffix(entry.string(), ".xcassets")) return entry.string();
            // Only noted, not acted on: a catalog may still turn up later in the same tree.
            if (entry.extension() == ".xcodeproj") holdsProject = true;
        }
        if (seen >= kMaxCatalogSearchEntries)
            plat::log("Asset catalog search: more than " + std::to_string(kMaxCatalogSearchEntries) + " entries below " +
                      folder.string() + ", the rest not looked at");
        // A project without a catalog ends the search, since climbing further could pick up the
        // catalog of a different project.
        if (holdsProject) return std::nullopt;
    }
    return std::nullopt;
}

// Writes the layer's asset over the existing image set, then points the view at it. When something
// needed is absent, or no catalog is found, nothing is written and the dialog just closes.
void ORVAssetCollisionController::replaceAction(const plat::ObjectPtr&) {
    // One user action: an Xcode that does not answer costs it one time-out.
    Marionet::ActionBudget action;
    // Locked once and held, so the plugin object stays alive for the whole action.
    auto owner = plugin.lock();
    if (layer && imageset && targetView && owner && bundleItem) {
        const auto ide = owner->ideService();
        if (auto catalog = findAssetCatalogPath(ide)) {
            if (ORVAssetCollisionService::replaceImageset(layer, *imageset, *catalog, *bundleItem))
                ORVAssetCollisionService::applyAsset(targetView, layer, ide);
            else
                reportImportError();
        }
    }
    close();
}

void ORVAssetCollisionController::importAction(const plat::ObjectPtr&) {
    Marionet::ActionBudget action;
    auto field = assetNameTextField.lock();
    const std::string name = field ? field->stringValue() : std::string();
    // An unchanged name means the existing set itself, so this becomes a replacement;
    // replaceAction closes the dialog. A layer without a name never takes this path.
    if (layer && layer->name && *layer->name == name) return replaceAction(nullptr);
    auto owner = plugin.lock();
    if (layer && targetView && owner && bundleItem) {
        const auto ide = owner->ideService();
        if (auto catalog = findAssetCatalogPath(ide)) {
            // Another name never overwrites a set of the catalog, nor names a folder outside it:
            // the dialog stays open for a better one.
            const bool safe = plat::fs::isSafePathComponent(name);
            // The name is checked before the path is built from it. "Logo" is refused when the
            // catalog already holds an entry Logo.imageset.
            if (!safe || collisionEntryExists(*catalog + "/" + name + ".imageset")) {
                if (auto label = warningLabel.lock())
                    label->setStringValue(safe ? "The asset catalog already has an image set named \"" + name + "\"."
                                               : "\"" + name + "\" cannot name an image set.");
                // The only exit that keeps the dialog open; the layer has not been changed at this
                // point.
                return;
            }
            // The service calls receive the layer and no separate name, so the new name has to be
            // set before them, and only once the checks have passed.
            layer->name = name;
            if (ORVAssetCollisionService::importAsset(layer, *catalog, *bundleItem, false))
                ORVAssetCollisionService::applyAsset(targetView, layer, ide);
            else
                reportImportError();
        }
    }
    close();
}

// The view keeps its old asset: setting one that was not (wholly) written would show a gap.
void ORVAssetCollisionController::reportImportError() {
    // Both callers close the dialog after this returns.
    ORVAlertService::showAlert("Import assets", "Import error!", nullptr, plat::AlertStyle::Critical, {"OK"}, false, {});
}

// Closes without writing to the catalog or touching the view.
void ORVAssetCollisionController::cancelAction(const plat::ObjectPtr&) { close(); }

void ORVAssetCollisionController::close() {
    forgetImportWindowObserver(windowObserver);
    // The loaded check comes first because asking an unloaded controller for its view would build
    // it just to close it.
    if (auto window = isViewLoaded() ? view()->window() : nullptr) window->close();
    // Called even when there was no window to close, since the modal loop would otherwise keep
    // running.
    plat::Application::shared().stopModal();
}

}  // namespace mirelo
