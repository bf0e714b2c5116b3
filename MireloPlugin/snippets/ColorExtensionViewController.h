#pragma once
// The modal "Color pallete" window: a project's colours as a UIColor extension in the chosen
// language, to copy. Failures are logged, never shown.
#include <memory>
#include <string>
#include <vector>

#include "model/ColorItem.h"
#include "snippets/CodeWindowController.h"
#include "ui/Controls.h"

namespace mirelo {

class ColorExtensionViewController : public CodeWindowController {
public:
    static constexpr const char* kClassName = "ColorExtensionViewController";
    static constexpr const char* kNibName = "ColorExtensionViewController";
    static constexpr const char* kTitle = "Color pallete";
    // Over the layout of that name; none when no layout has it.
    static std::shared_ptr<ColorExtensionViewController> make(const std::string& nibName, std::vector<ColorItemPtr> colors);
    ColorExtensionViewController(std::string nibName, std::vector<ColorItemPtr> colors);
    std::string className() const override { return kClassName; }

    std::shared_ptr<plat::TextView> extensionTextView;
    std::weak_ptr<plat::PopUpButton> languagePopUpButton;
    const std::vector<ColorItemPtr> colors;
    // Item i is the snippet language of raw value i.
    const std::vector<std::string> langs{"Swift 2.3", "Swift 3/4", "Obj-C"};

    virtual void copyCode();
    virtual void selectLanguage(const std::shared_ptr<plat::PopUpButton>& popUp);
    // Loads the view and shows the Swift 3 extension.
    virtual void prepare();
    // Prepares, then runs the window modally until it closes.
    virtual void showWindow();
    virtual void close();

    void actionCopy(const plat::ObjectPtr& sender);
    void actionSelectLanguage(const plat::ObjectPtr& sender);
    void actionClose(const plat::ObjectPtr& sender);
};

}  // namespace mirelo
