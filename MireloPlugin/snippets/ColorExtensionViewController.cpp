/*
 * Builds the window that shows a project's colours as code and keeps its text in step with the
 * chosen language. make registers the layout builder and returns a controller only if the
 * requested layout exists; loading the view then runs the builder, which hands the controller its
 * text view and pop-up. showWindow prepares the Swift 3 code before it starts the modal run,
 * during which the pop-up and buttons come in through the action methods. Code reaches the text
 * view only when generation succeeds.
 */
#include "snippets/ColorExtensionViewController.h"

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "snippets/ColorExtensionGenerator.h"

namespace mirelo {

namespace {

using Palette = ColorExtensionViewController;

// The code over the language pop-up, copy and close below.
std::vector<plat::ObjectPtr> loadPaletteNib(const plat::ObjectPtr& owner) {
    auto palette = std::dynamic_pointer_cast<Palette>(owner);
    if (!palette) return {};
    // y grows upwards: the buttons span 12 to 40, the code 52 to 352 and the pop-up 360 to 386 of
    // the 400 points. The code and Close both end at x 504, which leaves the same 16-point margin
    // as on the left.
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 520, 400));
    palette->extensionTextView = CodeWindowController::addCodeTextView(*root, plat::Rect(16, 52, 488, 300));
    root->addSubview(plat::TextField::label("Language:", plat::Rect(16, 364, 80, 20)));
    auto popUp = std::make_shared<plat::PopUpButton>(plat::Rect(100, 360, 140, 26));
    popUp->setTargetAction(palette, &Palette::actionSelectLanguage);
    auto copy = std::make_shared<plat::Button>(plat::Rect(16, 12, 100, 28), "Copy");
    copy->setTargetAction(palette, &Palette::actionCopy);
    auto close = std::make_shared<plat::Button>(plat::Rect(404, 12, 100, 28), "Close");
    close->setTargetAction(palette, &Palette::actionClose);
    for (const plat::ViewPtr& view : {plat::ViewPtr(popUp), plat::ViewPtr(copy), plat::ViewPtr(close)}) root->addSubview(view);
    palette->setView(root);
    // The controller's reference is weak, so the view tree has to keep the button alive.
    palette->languagePopUpButton = popUp;
    return {root};
}

void registerPaletteNib() {
    // The initialiser of the static runs once, so further calls of make register nothing again.
    static const bool registered = [] {
        plat::Nib::registerNib(Palette::kNibName, loadPaletteNib);
        return true;
    }();
    (void)registered;
}

}  // namespace

std::shared_ptr<Palette> ColorExtensionViewController::make(const std::string& nibName, std::vector<ColorItemPtr> colors) {
    registerPaletteNib();
    // Has to follow the registration, or the first call with kNibName could find no layout.
    if (!plat::Nib::exists(nibName)) return nullptr;
    return std::make_shared<Palette>(nibName, std::move(colors));
}

// The parameter hides the member of the same name: the inner colors is the argument, moved into a
// const member.
ColorExtensionViewController::ColorExtensionViewController(std::string nibName, std::vector<ColorItemPtr> colors)
    : CodeWindowController(std::move(nibName)), colors(std::move(colors)) {}

void ColorExtensionViewController::copyCode() {
    if (!extensionTextView) {
        plat::log("ColorExtensionViewController ERROR: can't get string from TextView");
        return;
    }
    copyPlainText(*extensionTextView);
}

void ColorExtensionViewController::selectLanguage(const std::shared_ptr<plat::PopUpButton>& popUp) {
    // A null pop-up, which is also what actionSelectLanguage passes for a sender of another type,
    // counts as -1, no item's index.
    const long index = popUp ? popUp->indexOfSelectedItem() : -1;
    auto language = snippetLanguageFromRawValue(index);
    if (!language) {
        plat::log("ColorExtensionViewController ERROR: actionSelectLanguage");
        return;
    }
    auto generator = ColorExtensionGenerator::make(plat::Bundle::main());
    if (!generator) {
        plat::log("ColorExtensionViewController ERROR: can't initialize ColorExtensionGenerator");
        plat::log("ColorExtensionViewController ERROR: can't generate code");
        return;
    }
    auto code = generator->generate(colors, *language);
    if (!code) {
        plat::log("ColorExtensionViewController ERROR: can't generate code");
        return;
    }
    // Each failure above returns early and leaves the earlier text on view.
    if (extensionTextView) showCode(*extensionTextView, std::move(*code));
}

void ColorExtensionViewController::prepare() {
    // Loading the view fills extensionTextView and languagePopUpButton, so it has to come before
    // either is used.
    view();
    if (auto popUp = languagePopUpButton.lock()) {
        popUp->addItems(langs);
        // Selected by raw value, which must be the index of "Swift 3/4" in langs to agree with the
        // code generated below.
        popUp->selectItemAt(static_cast<long>(SnippetLanguage::swift3));
    }
    auto generator = ColorExtensionGenerator::make(plat::Bundle::main());
    if (!generator) {
        plat::log("ColorExtensionViewController ERROR: can't initialize ColorExtensionGenerator");
        return;
    }
    auto code = generator->generate(colors, SnippetLanguage::swift3);
    if (!code) return;
    if (extensionTextView) showCode(*extensionTextView, std::move(*code));
}

void ColorExtensionViewController::showWindow() {
    // prepare reports no result: when generation fails, the window still opens.
    prepare();
    runInModalWindow(kTitle);
}

void ColorExtensionViewController::close() { closeModalWindow(); }

void ColorExtensionViewController::actionCopy(const plat::ObjectPtr&) { copyCode(); }

void ColorExtensionViewController::actionSelectLanguage(const plat::ObjectPtr& sender) {
    selectLanguage(std::dynamic_pointer_cast<plat::PopUpButton>(sender));
}

void ColorExtensionViewController::actionClose(const plat::ObjectPtr&) { close(); }

}  // namespace mirelo
