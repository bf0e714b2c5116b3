#pragma once
// The drag-to-code popover: the user names a variable, picks the view class the code is for, ticks
// which of the layer's properties the code sets (each shown in an effect panel) and the language,
// and presses generate; the choice goes back through a callback. Its state is a
// CodeGenerationModel. The helper that would open it from a drop on the source editor,
// CodeGeneratorManager, is data only: nothing makes it, so the popover has no caller yet.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Geometry.h"
#include "model/CodeGeneration.h"
#include "runtime/KeyValue.h"
#include "snippets/CodeProperties.h"
#include "snippets/LayerEffectViewController.h"
#include "snippets/SnippetLanguage.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/Popover.h"
#include "ui/ViewController.h"

namespace mirelo {

class FontInspectorDelegate;
class ORVIDEService;
class ORVEditorTextView;

enum class GeneratorViewType { UILabel, UIImageView, UIButton, UITextField, UITextView, UIView };
// "UILabel" ... "UIView".
std::string generatorViewTypeRawValue(GeneratorViewType type);
// Exactly one of the raw values; none for other text.
std::optional<GeneratorViewType> generatorViewTypeFromRawValue(std::string_view raw);

class CodeGenerationModel : public plat::Object {
public:
    std::string className() const override { return "CodeGenerationModel"; }

    std::string name;
    std::vector<GeneratorViewType> types;
    GeneratorViewType selectedType = GeneratorViewType::UIView;
    std::vector<CodeGenerationProperty> allProperties;
    std::vector<ExcludableCodeGenerationProperty> displayedProperties;
    bool valueDefined = false;

    // Switches the displayed entry whose value is `value` (an object by identity; texts and numbers,
    // which have none, by equality), or the element of an array entry that holds it (the array's
    // elements become switchable ones, all on, the first time). Logs when nothing holds it.
    virtual void setOn(bool on, const plat::Value& value);
    // The same for the displayed entry at `property` and, for an array, its element at `element`:
    // the popover knows where each panel's value sits, which equal texts and numbers cannot tell.
    void setOnAt(bool on, std::size_t property, std::optional<std::size_t> element);
    // The entries of allProperties shown for the type, in the type's order of kinds (entries of one
    // kind keep theirs): the initialisation unticked and switchable only without a value, the blend
    // mode unticked and fixed, the others ticked.
    virtual std::vector<ExcludableCodeGenerationProperty> displayedPropertiesFor(GeneratorViewType type) const;
    // The ticked entries (the attributed text too while an attributed string is ticked); an array of
    // switchable elements keeps its ticked values and is left out when none is.
    virtual std::vector<CodeGenerationProperty> selectedProperties() const;

    // The kinds shown for a type, in order.
    static std::vector<LayerPropertyType> displayedKinds(GeneratorViewType type);
};
using CodeGenerationModelPtr = std::shared_ptr<CodeGenerationModel>;

// What a found variable tells.
class CodeGeneratorVariable {
public:
    virtual ~CodeGeneratorVariable() = default;
    virtual std::optional<std::string> variableName() const = 0;
    virtual std::optional<std::string> variableType() const = 0;
    virtual bool hasValue() const = 0;
};

// The variable found at the drop point of the source editor.
struct CodeGeneratorSelection : CodeGeneratorVariable {
    plat::Range textRange;
    plat::Rect boundingRect;
    std::optional<std::string> text;
    std::optional<CodeNotation> notation;
    std::optional<std::string> varName;
    std::optional<std::string> varType;
    bool valueDefined = false;

    std::optional<std::string> variableName() const override { return varName; }
    std::optional<std::string> variableType() const override { return varType; }
    bool hasValue() const override { return valueDefined; }
};

// Data only: the drop helper's state, kept by the event manager and never asked for.
class CodeGeneratorManager {
public:
    std::weak_ptr<FontInspectorDelegate> fontProvider;
    std::shared_ptr<MireloBundleItem> bundleItem;
    std::weak_ptr<ORVIDEService> ideService;
    double baseline = 1.0;
    // A declaration "let|var name: Type" or "Type *name" with an optional assignment.
    const std::string swift_pattern = R"((?:let|var)\s+([A-Za-z_][A-Za-z0-9_]*)\s*(?::\s*([A-Za-z_][A-Za-z0-9_.]*))?\s*(=)?)";
    const std::string objc_pattern = R"(([A-Za-z_][A-Za-z0-9_]*)\s*\*\s*([A-Za-z_][A-Za-z0-9_]*)\s*(=)?)";
    const double TARGET_BUBBLE_OFFSET = 10.0;
    std::shared_ptr<ORVEditorTextView> textView;
    std::optional<CodeGeneratorSelection> selection;
    std::weak_ptr<plat::Popover> popover;
};

// What generate hands back: the variable's name, the class, the ticked properties, the language.
struct CodeGeneratorChoice {
    std::string name;
    GeneratorViewType type;
    std::vector<CodeGenerationProperty> selectedProperties;
    SnippetLanguage lang;
};

class ORVCodeGeneratorViewController : public plat::ViewController,
                                       public plat::TextFieldDelegate,
                                       private plat::runtime::KeyValueObserver {
public:
    static constexpr const char* kIdentifier = "ORVCodeGeneratorViewController";
    std::string className() const override { return kIdentifier; }
    ~ORVCodeGeneratorViewController() override;

    // Registers the popover's scene in its storyboard.
    static void registerInStoryboard();

    CodeGenerationModelPtr model;  // set before the view loads
    std::shared_ptr<MireloBundleItem> bundleItem;
    // Nothing for cancel, else the choice.
    std::function<void(std::optional<CodeGeneratorChoice>)> callback;
    std::weak_ptr<plat::TextField> nameTextField;
    std::weak_ptr<plat::PopUpButton> typeComboBox;
    std::weak_ptr<plat::StackView> effectsStackView;
    plat::ConstraintPtr effectsStackViewConstraint;
    std::optional<std::vector<LayerEffectViewControllerPtr>> effectViewControllers;
    std::weak_ptr<plat::Button> cancelButton, generateButton;
    std::weak_ptr<plat::PopUpButton> languagePopUpButton;
    const std::vector<std::string> langs{"Swift 2", "Swift 3/4", "Obj-C"};
    std::optional<SnippetLanguage> currentLang;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;

    // The effect panels of the displayed properties, one per value (per element of an array).
    void reloadEffects();
    // Off for an empty name; else on exactly when something is ticked.
    void updateGenerateButton();
    void comboBoxSelectionDidChange(const plat::ObjectPtr& sender);
    void cancelAction(const plat::ObjectPtr& sender);
    void generateAction(const plat::ObjectPtr& sender);

    void controlTextDidChange(plat::TextField& field) override;
    plat::Value valueForKey(const std::string& key) const override;

private:
    void observeValueForKeyPath(const std::string& keyPath, plat::Object& object,
                                const plat::runtime::KeyValueChange& change, void* context) override;
    void stopObservingPanels();
    struct PanelPlace {
        LayerEffectViewControllerPtr panel;
        std::size_t property;
        std::optional<std::size_t> element;
    };
    std::vector<PanelPlace> observed_;
};

}  // namespace mirelo
