/*
 * Builds a window that shows one generated snippet and lets the user switch its language, copy it
 * or add it to a project as a file. The providers and options are set first; runModal() then fills
 * the controls through prepare() and starts the modal session. From then on the pop-up's selected
 * row is the current language: the actions read it through languageAt() and leave the language
 * field as it was.
 */
#include "ibarchive/xcodeproject/FileSnippetViewController.h"

#include "ibarchive/xcodeproject/ProjectGroupChooserViewController.h"

namespace mirelo {

namespace {

// Rows follow the order of langs in prepare(): row 2, "Obj-C", gives objC. Row 1 and any index
// outside the list fall to swift3, the same default prepare() uses.
SnippetLanguage languageAt(long index) {
    switch (index) {
    case 0: return SnippetLanguage::swift;
    case 2: return SnippetLanguage::objC;
    case 3: return SnippetLanguage::css;
    default: return SnippetLanguage::swift3;
    }
}

}  // namespace

void FileSnippetViewController::registerInStoryboard() {
    plat::Storyboard::registerController(kStoryboard, kIdentifier, [] { return std::make_shared<FileSnippetViewController>(); });
}

void FileSnippetViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 560, 420));
    setView(root);
    sourceTextView = std::make_shared<plat::TextView>(plat::Rect(16, 52, 528, 320));
    sourceTextView->setEditable(false);
    auto label = plat::TextField::label("Language:", plat::Rect(16, 384, 80, 20));
    auto popUp = std::make_shared<plat::PopUpButton>(plat::Rect(100, 380, 140, 26));
    // shared_from_this() needs an object already owned by a shared_ptr, as the storyboard factory
    // makes it.
    auto self = std::static_pointer_cast<FileSnippetViewController>(shared_from_this());
    popUp->setTargetAction(self, &FileSnippetViewController::actionSelectLanguage);
    auto copy = std::make_shared<plat::Button>(plat::Rect(16, 12, 100, 28), "Copy");
    copy->setTargetAction(self, &FileSnippetViewController::actionCopy);
    auto addFile = std::make_shared<plat::Button>(plat::Rect(124, 12, 140, 28), "Add file to project");
    addFile->setTargetAction(self, &FileSnippetViewController::actionAddFile);
    auto close = std::make_shared<plat::Button>(plat::Rect(444, 12, 100, 28), "Close");
    close->setTargetAction(self, &FileSnippetViewController::actionClose);
    for (const plat::ViewPtr& v : {plat::ViewPtr(sourceTextView), plat::ViewPtr(label), plat::ViewPtr(popUp), plat::ViewPtr(copy),
                                   plat::ViewPtr(addFile), plat::ViewPtr(close)})
        root->addSubview(v);
    // These members are weak, so the controls last only while something else, here the view tree,
    // holds them; users lock and test them.
    langPopUpButton = popUp;
    addFileButton = addFile;
    languageLabel = label;
}

void FileSnippetViewController::prepare() {
    // Called for its effect: the controls from loadView() must exist before they are filled below.
    view();
    langs = {"Swift 2", "Swift 3/4", "Obj-C"};
    // The CSS row exists only when the snippet starts as CSS, which keeps it at index 3.
    if (language == SnippetLanguage::css) langs.push_back("CSS");
    auto popUp = langPopUpButton.lock();
    if (popUp) {
        popUp->removeAllItems();
        popUp->addItems(langs);
        // The enum's number serves as the row, so its values must match langs and languageAt().
        // The selection matters even when the pop-up is hidden, since actionAddFile() reads it.
        popUp->selectItemAt(long(language.value_or(SnippetLanguage::swift3)));
    }
    bool chooser = enableLanguageChooser.value_or(false);
    if (popUp) popUp->setHidden(!chooser);
    if (auto label = languageLabel.lock()) label->setHidden(!chooser);
    if (auto add = addFileButton.lock()) add->setHidden(!fileNameProvider);
    if (!snippetProvider) return;
    sourceTextView->setAttributedString(snippetProvider->snippet(language.value_or(SnippetLanguage::swift3)));
}

void FileSnippetViewController::runModal() {
    prepare();
    runInModalWindow(kTitle);
}

void FileSnippetViewController::actionClose(const plat::ObjectPtr&) { closeModalWindow(); }

void FileSnippetViewController::actionCopy(const plat::ObjectPtr&) { copyPlainText(*sourceTextView); }

void FileSnippetViewController::actionSelectLanguage(const plat::ObjectPtr&) {
    auto popUp = langPopUpButton.lock();
    if (!popUp || !snippetProvider) return;
    sourceTextView->setAttributedString(snippetProvider->snippet(languageAt(popUp->indexOfSelectedItem())));
}

void FileSnippetViewController::actionAddFile(const plat::ObjectPtr&) {
    auto popUp = langPopUpButton.lock();
    auto button = addFileButton.lock();
    if (!popUp || !button || !fileNameProvider) return;
    SnippetLanguage chosen = languageAt(popUp->indexOfSelectedItem());
    // CSS can't be added as a file; the type choice below covers only Objective-C and Swift.
    if (chosen == SnippetLanguage::css) return;
    std::string name = fileNameProvider->fileName(chosen), path = fileNameProvider->path(chosen);
    int type = chosen == SnippetLanguage::objC ? plat::xcode::FileType::SourceCodeObjC : plat::xcode::FileType::SourceCodeSwift;
    auto chooser = ProjectGroupChooserViewController::make(plugin.lock(), {{path, name}}, type);
    // A weak capture keeps the chooser's callback from prolonging this controller's life; if it is
    // gone, completion does nothing.
    std::weak_ptr<FileSnippetViewController> weak = std::static_pointer_cast<FileSnippetViewController>(shared_from_this());
    chooser->onCompletion = [weak] {
        if (auto self = weak.lock()) self->actionClose(nullptr);
    };
    presentAsPopover(chooser, button->bounds(), button, plat::RectEdge::MinX, plat::PopoverBehavior::Transient);
}

}  // namespace mirelo
