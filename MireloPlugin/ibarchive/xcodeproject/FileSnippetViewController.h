#pragma once
// The modal "Snippet" window: a piece of generated code in a chosen language, copied or saved as
// a ready-made file into a group of the open Xcode project (through the group chooser).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "snippets/CodeWindowController.h"
#include "ui/Controls.h"

namespace mirelo {

class FileSnippetViewController : public CodeWindowController {
public:
    static constexpr const char* kStoryboard = "ORVInspector";
    static constexpr const char* kIdentifier = "FileSnippetViewController";
    static constexpr const char* kTitle = "Snippet";
    // Registers the scene of the storyboard "ORVInspector"; the only way the controller is made.
    static void registerInStoryboard();

    std::string className() const override { return "FileSnippetViewController"; }

    std::shared_ptr<plat::TextView> sourceTextView;
    std::weak_ptr<plat::PopUpButton> langPopUpButton;
    std::weak_ptr<plat::Button> addFileButton;
    std::weak_ptr<plat::TextField> languageLabel;
    std::shared_ptr<SnippetProviderProtocol> snippetProvider;
    std::shared_ptr<FileNameProtocol> fileNameProvider;
    std::optional<SnippetLanguage> language;
    std::optional<bool> enableLanguageChooser;
    std::weak_ptr<XcodeProjectPlugin> plugin;
    std::vector<std::string> langs;

    void prepare();
    // Shows the controller in its own window titled "Snippet" and runs it modally until the
    // session ends.
    void runModal();
    void actionClose(const plat::ObjectPtr& sender);
    void actionCopy(const plat::ObjectPtr& sender);
    void actionSelectLanguage(const plat::ObjectPtr& sender);
    void actionAddFile(const plat::ObjectPtr& sender);

    void loadView() override;
    // The window it runs in, while it runs.
    plat::WindowPtr snippetWindow() const { return codeWindow(); }
};

}  // namespace mirelo
