/*
 * Shows one layer's drawing code in a modal window and generates it anew when the mode or language
 * changes. showWindow calls prepare, which builds the view, loads the layer's SVG into `source`
 * and `contextOptions`, fills the pop-up and shows the first snippet. Later clicks go through
 * changeMode or selectLanguage to snippet, which works from the loaded source without reading the
 * file again. A shape too large is refused by file size, by element count or by the length of its
 * code.
 */
#include "snippets/ShapeViewController.h"

#include <filesystem>

#include "foundation/Log.h"
#include "snippets/CodeIdentifiers.h"
#include "snippets/LayerCodeStyle.h"
#include "snippets/SyntaxHighlighter.h"
#include "ui/SystemColors.h"
#include "utilities/AppIdentity.h"

namespace mirelo {

namespace {

using ShapeCodeWindow = ShapeViewController;

// An entry's position doubles as the raw value of its SnippetLanguage: drawingEntry casts the enum
// to an index, and the pop-up's index is cast back. The playground list is the start of the
// drawing list for the same reason, so reordering either would show one language under another's
// title.
const std::vector<std::string> kDrawingLangs{"Swift 2", "Swift 3/4", "Obj-C"};
const std::vector<std::string> kPlayLangs{"Swift 2", "Swift 3/4"};

Quillary::CodeGeneratorLang generatorLanguage(SnippetLanguage language) {
    switch (language) {
    case SnippetLanguage::swift: return Quillary::CodeGeneratorLang::swift2;
    case SnippetLanguage::swift3: return Quillary::CodeGeneratorLang::swift3;
    case SnippetLanguage::objC: return Quillary::CodeGeneratorLang::objc;
    case SnippetLanguage::css: return Quillary::CodeGeneratorLang::css;
    }
    // A value cast from an integer can lie outside the cases above; it gets Swift 3.
    return Quillary::CodeGeneratorLang::swift3;
}

// The code fills the window above the mode and language choice; copy and close below.
std::vector<plat::ObjectPtr> loadShapeNib(const plat::ObjectPtr& owner) {
    auto shape = std::dynamic_pointer_cast<ShapeCodeWindow>(owner);
    if (!shape) return {};
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 600, 440));
    shape->sourceTextView = CodeWindowController::addCodeTextView(*root, plat::Rect(16, 52, 568, 340));
    auto mode = std::make_shared<plat::SegmentedControl>(plat::Rect(16, 402, 220, 26));
    mode->setSegmentCount(2);
    mode->setLabel("Drawing code", 0);
    mode->setLabel("Playground", 1);
    mode->setTargetAction(shape, &ShapeCodeWindow::actionChangeMode);
    auto popUp = std::make_shared<plat::PopUpButton>(plat::Rect(444, 402, 140, 26));
    popUp->setTargetAction(shape, &ShapeCodeWindow::actionSelectLanguage);
    auto copy = std::make_shared<plat::Button>(plat::Rect(16, 12, 100, 28), "Copy");
    copy->setTargetAction(shape, &ShapeCodeWindow::actionCopy);
    auto close = std::make_shared<plat::Button>(plat::Rect(484, 12, 100, 28), "Close");
    close->setTargetAction(shape, &ShapeCodeWindow::actionClose);
    for (const plat::ViewPtr& view : {plat::ViewPtr(mode), plat::ViewPtr(popUp), plat::ViewPtr(copy), plat::ViewPtr(close)})
        root->addSubview(view);
    shape->setView(root);
    shape->modeSegmentedControl = mode;
    shape->langPopUpButton = popUp;
    // The pop-up shows whatever the controller sets as its entries.
    shape->setLangs(shape->langs());
    return {root};
}

// The constructor calls this because the nib has to be known before the view is loaded; the static
// keeps it to one registration however many controllers are made.
void registerShapeNib() {
    static const bool registered = [] {
        plat::Nib::registerNib(ShapeCodeWindow::kNibName, loadShapeNib);
        return true;
    }();
    (void)registered;
}

}  // namespace

// snippet gives this one result to both the generator and the highlighter, so that the name in the
// code is the name that gets coloured.
std::string shapeCodeName(const Layer& layer) {
    // The names the drawing code itself declares or calls beside the shape's.
    static const std::vector<std::string_view> kDrawingCodeNames = {"abs",      "colorSpace", "context", "fabs",
                                                                    "gradient", "outside",    "rect",    "view"};
    return identifierName(layer.variableName().value_or(""), "path", kDrawingCodeNames);
}

std::shared_ptr<ShapeViewController> ShapeViewController::make(LayerPtr layer, std::string bundleId,
                                                               std::optional<double> swiftVersion,
                                                               std::optional<double> baseline) {
    return std::make_shared<ShapeViewController>(std::move(layer), std::move(bundleId), swiftVersion, baseline);
}

// Without a baseline, lengths are divided by 1 and so keep their design values. The SVG file is
// not touched here; that waits for prepare.
ShapeViewController::ShapeViewController(LayerPtr layer, std::string bundleId, std::optional<double> swiftVersion,
                                         std::optional<double> baseline)
    : CodeWindowController(kNibName),
      swiftVersion(swiftVersion),
      svgService(std::make_unique<Vectrine::SVGServiceImp>()),
      codeGeneratorService(std::make_unique<Quillary::CodeGeneratorServiceImp>()),
      baseline(baseline.value_or(1.0)),
      bundleId(std::move(bundleId)),
      layer(std::move(layer)) {
    registerShapeNib();
}

// The list is kept even while there is no pop-up; the nib loader calls this again to fill the new
// one. Nothing in place of a list leaves the pop-up empty.
void ShapeViewController::setLangs(std::optional<std::vector<std::string>> langs) {
    langs_ = std::move(langs);
    if (auto popUp = langPopUpButton.lock()) {
        popUp->removeAllItems();
        if (langs_) popUp->addItems(*langs_);
    }
}

std::string ShapeViewController::errorText() {
    return std::string("// SNIPPET GENERATION ERROR\n"
                       "//\n"
                       "// Unfortunatelly we were unable to generate drawing code for the selected layer.\n"
                       "//\n"
                       "// Please, make sure that:\n"
                       "// 1) this shape does not contain any bitmap images\n"
                       "// 2) the whole design bundle was uploaded without any errors\n"
                       "//\n"
                       "// If the issue persists, please contact us at ") +
           kSupportEmailAddress;
}

std::string ShapeViewController::tooLargeText() {
    return "// This shape is too large to show as code: its drawing code would pass " +
           std::to_string(kMaxShapeCodeBytes / 1024) + " KB.";
}

// A missing layer, URL or parse result returns before `source` is set, and snippet shows the error
// text when it has no source.
void ShapeViewController::loadSource() {
    if (!layer) return;
    auto url = layer->svgURL(bundleId);
    if (!url) return;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(*url, error);
    // On failure file_size returns the largest value of its type, so `error` is tested first: a
    // file whose size cannot be read is not called too large and goes on to the parser. A file of
    // exactly the limit is still parsed.
    tooLarge = !error && bytes > kMaxShapeFileBytes;
    if (tooLarge) return;
    auto item = svgService->processFile(*url);
    if (!item) return;
    auto path = std::make_shared<const plat::Path>(item->path());
    auto style = std::make_shared<LayerCodeStyle>(*layer, item->attributes(), baseline);
    source = std::make_shared<Quillary::CodeGeneratorSource>(std::move(path), std::move(style));
    contextOptions = std::make_shared<LayerContextOptions>(layerCodeRotation(*layer, baseline));
}

// Objective-C wins whatever the Swift version. Otherwise 3.0 and 4.2 give swift3, while 2.3 or no
// version gives swift.
long ShapeViewController::drawingEntry() const {
    if (language == CodeNotation::objC) return static_cast<long>(SnippetLanguage::objC);
    if (swiftVersion && *swiftVersion >= 3.0) return static_cast<long>(SnippetLanguage::swift3);
    return static_cast<long>(SnippetLanguage::swift);
}

void ShapeViewController::show(plat::AttributedString code) {
    if (sourceTextView) showCode(*sourceTextView, std::move(code));
}

// The order matters. view() comes first because loading the nib sets the controls used below, the
// source has to be there before the snippet, and the entries before the selection, since setLangs
// clears the pop-up.
void ShapeViewController::prepare() {
    view();
    loadSource();
    setLangs(kDrawingLangs);
    const long entry = drawingEntry();
    if (auto popUp = langPopUpButton.lock()) popUp->selectItemAt(entry);
    if (auto mode = modeSegmentedControl.lock()) mode->setSelectedSegment(0);
    show(snippet(static_cast<SnippetLanguage>(entry), false));
}

// The checks run from cheap to costly, and a failed one returns red text in place of code, so the
// caller shows the result either way.
plat::AttributedString ShapeViewController::snippet(SnippetLanguage requested, bool playMode) {
    // It dereferences the layer, so it may be called only where the layer is known to be set.
    const auto refuse = [this] {
        plat::log("Shape code of layer " + layer->identifier.value_or("") + " not shown: more than " +
                  std::to_string(kMaxShapeCodeBytes) + " bytes");
        return plat::AttributedString(tooLargeText(), plat::TextAttributes::withFont(syntaxFont(), plat::systemRedColor()));
    };
    if (tooLarge && layer) return refuse();
    if (!source || !contextOptions || !layer)
        return plat::AttributedString(errorText(), plat::TextAttributes::withFont(syntaxFont(), plat::systemRedColor()));
    const std::string name = shapeCodeName(*layer);
    // Each element writes the name and eight bytes at least: a shape whose code would pass the cap
    // is refused before any is made.
    const std::size_t elements = source->path() ? source->path()->elements().size() : 0;
    // Dividing the cap avoids a product that could overflow. With a four-letter name an element
    // counts as 12 bytes, so a cap of 1200 bytes would let 100 elements through and refuse 101.
    if (elements > kMaxShapeCodeBytes / (name.size() + 8)) return refuse();
    Quillary::CodeGeneratorOptions options(name, generatorLanguage(requested), playMode, source->style()->borderOptions(),
                                           contextOptions);
    const std::string code = codeGeneratorService->generate(*source, options);
    // The count above is only a lower bound, so code that passed it can still be too long and is
    // measured once made.
    if (code.size() > kMaxShapeCodeBytes) return refuse();
    // The names a layer's code is highlighted with, also under "path": a layer without a name of
    // its own would otherwise show an empty window.
    return syntaxHighlighter(requested)->highlight(code, std::vector<std::string>{"context", name, "demoView"});
}

void ShapeViewController::showWindow() {
    prepare();
    runInModalWindow(kTitle);
}

void ShapeViewController::close() { closeModalWindow(); }

// A missing sender counts as drawing mode. Refilling the pop-up loses the language picked there,
// so the entry is worked out again from the notation and the Swift version.
void ShapeViewController::changeMode(const std::shared_ptr<plat::SegmentedControl>& sender) {
    auto popUp = langPopUpButton.lock();
    if (!sender || sender->selectedSegment() == 0) {
        setLangs(kDrawingLangs);
        const long entry = drawingEntry();
        if (popUp) popUp->selectItemAt(entry);
        show(snippet(static_cast<SnippetLanguage>(entry), false));
        return;
    }
    setLangs(kPlayLangs);
    // The playground list has no Objective-C, so the notation plays no part: version 3.0 or later
    // takes entry 1, an older or missing one entry 0.
    const long entry = swiftVersion && *swiftVersion >= 3.0 ? 1 : 0;
    if (popUp) popUp->selectItemAt(entry);
    // Without a pop-up the index is -1. An index that maps to no language leaves the code on show
    // as it was.
    const long selected = popUp ? popUp->indexOfSelectedItem() : -1;
    auto language = snippetLanguageFromRawValue(selected);
    if (!language) return;
    show(snippet(*language, true));
}

// The index means the same language in both lists, so the mode only decides the playground flag;
// without a mode control it is drawing code.
void ShapeViewController::selectLanguage(const std::shared_ptr<plat::PopUpButton>& sender) {
    auto language = snippetLanguageFromRawValue(sender ? sender->indexOfSelectedItem() : -1);
    if (!language) return;
    auto mode = modeSegmentedControl.lock();
    show(snippet(*language, mode && mode->selectedSegment() != 0));
}

void ShapeViewController::actionClose(const plat::ObjectPtr&) { close(); }

void ShapeViewController::actionCopy(const plat::ObjectPtr&) {
    if (sourceTextView) copyPlainText(*sourceTextView);
}

void ShapeViewController::actionChangeMode(const plat::ObjectPtr& sender) {
    // A sender of another kind becomes null here, which changeMode takes as drawing mode.
    changeMode(std::dynamic_pointer_cast<plat::SegmentedControl>(sender));
}

void ShapeViewController::actionSelectLanguage(const plat::ObjectPtr& sender) {
    selectLanguage(std::dynamic_pointer_cast<plat::PopUpButton>(sender));
}

}  // namespace mirelo
