/*
 * Shows the popover in which a user picks what code to generate for a layer, and hands the choice
 * to a callback. The model filters and ranks the layer's properties for a view class, keeps a tick
 * for entries or for elements of an array, and gathers the ticked ones. The controller builds its
 * views in code, fills them from the model and puts an effect panel in the stack per value. It
 * then observes the panels' "on" key, so a click on a panel goes to the model by position and
 * updates the Generate button. The model and its displayedProperties have to be set before the
 * view loads, because loading only shows what is there.
 */
#include "snippets/CodeGeneratorPopover.h"

#include <algorithm>
#include <array>

#include "foundation/Log.h"
#include "ui/Window.h"

namespace mirelo {

namespace {

// One table serves both directions of the conversion, so a raw value written by one function is
// read back by the other. A new view type needs a row here and the array's size raised.
constexpr std::array<std::pair<GeneratorViewType, std::string_view>, 6> kGeneratorViewTypes{{
    {GeneratorViewType::UILabel, "UILabel"},
    {GeneratorViewType::UIImageView, "UIImageView"},
    {GeneratorViewType::UIButton, "UIButton"},
    {GeneratorViewType::UITextField, "UITextField"},
    {GeneratorViewType::UITextView, "UITextView"},
    {GeneratorViewType::UIView, "UIView"},
}};

// Objects are the same by identity; texts, numbers and dictionaries have none, so equal ones are.
bool sameGeneratorValue(const plat::Value& a, const plat::Value& b) {
    // An object next to a text or number is never the same: the kinds differ, so the identity test
    // is not reached.
    if (a.kind() == plat::Value::Kind::Object || b.kind() == plat::Value::Kind::Object)
        return a.kind() == b.kind() && a.object() == b.object();
    return a == b;
}

// Used only for the log line in setOn. A value that is neither text, object nor number, such as an
// array, comes out as "nil".
std::string describeGeneratorValue(const plat::Value& value) {
    if (auto text = value.string()) return *text;
    if (auto object = value.object()) return object->className();
    if (auto number = value.number()) return std::to_string(*number);
    return "nil";
}

// The effect panel's storyboard identifier for a kind; none for kinds shown without a panel.
std::optional<std::string> effectPanelIdentifier(LayerPropertyType kind) {
    // There is no default case, so a compiler can warn when a new kind is added to the enum but
    // not here.
    switch (kind) {
        case LayerPropertyType::initialization: return LayerEffectViewController::kClassName;
        case LayerPropertyType::frame: return "LayerFrameViewController";
        case LayerPropertyType::opacity: return "LayerOpacityViewController";
        case LayerPropertyType::rotation: return "LayerRotationViewController";
        case LayerPropertyType::radius: return "LayerRadiusViewController";
        case LayerPropertyType::blendMode: return "LayerBlendingViewController";
        // These five kinds share one colour panel and are the same five as in isColourKind, by
        // which reloadEffects gives the panel a title. Keep the two lists in step, or a colour
        // panel appears without the title that tells it from the others.
        case LayerPropertyType::fill:
        case LayerPropertyType::gradientFill:
        case LayerPropertyType::border:
        case LayerPropertyType::shadows:
        case LayerPropertyType::textColor: return "LayerColorViewController";
        case LayerPropertyType::text: return "LayerTextViewController";
        case LayerPropertyType::font:
        case LayerPropertyType::systemFont: return "LayerFontViewController";
        case LayerPropertyType::textAlign: return "LayerTextAlignViewController";
        case LayerPropertyType::image: return "LayerImageViewController";
        case LayerPropertyType::attributedString: return "LayerAttributedTextViewController";
        // For these kinds reloadEffects logs a line and adds no panel. Their entries stay in
        // displayedProperties, so positions there and in the stack can differ, which is why a
        // PanelPlace stores the property's index.
        case LayerPropertyType::size:
        case LayerPropertyType::initWithFrame:
        case LayerPropertyType::gradientBorder:
        case LayerPropertyType::numberOfLines:
        case LayerPropertyType::attributedText: return std::nullopt;
    }
    // Reached only by a value outside the enumerators, which the switch cannot rule out.
    return std::nullopt;
}

bool isColourKind(LayerPropertyType kind) {
    return kind == LayerPropertyType::fill || kind == LayerPropertyType::gradientFill ||
           kind == LayerPropertyType::border || kind == LayerPropertyType::shadows ||
           kind == LayerPropertyType::textColor;
}

// An array whose elements the user switches one by one.
bool holdsSwitchableElements(const plat::Value& value) {
    auto elements = value.array();
    // Looking at the first element is enough, because setOnAt wraps all elements of an array in
    // one go. An empty array counts as not switchable.
    return elements && !elements->empty() && (*elements)[0].objectAs<ExcludableArrayValue>();
}

}  // namespace

std::string generatorViewTypeRawValue(GeneratorViewType type) {
    for (const auto& [kind, raw] : kGeneratorViewTypes)
        if (kind == type) return std::string(raw);
    // A type missing from the table is given the plain view's name, so callers get a usable class
    // name in any case.
    return "UIView";
}

std::optional<GeneratorViewType> generatorViewTypeFromRawValue(std::string_view raw) {
    // The comparison is exact, so "uilabel" or a name with a space after it gives none.
    for (const auto& [kind, text] : kGeneratorViewTypes)
        if (text == raw) return kind;
    return std::nullopt;
}

// The place of a kind in this list is its rank in the popover. The common kinds take ranks 0 to
// 10, and those added for the type follow from 11 on, so reordering the list reorders the panels.
std::vector<LayerPropertyType> CodeGenerationModel::displayedKinds(GeneratorViewType type) {
    using K = LayerPropertyType;
    std::vector<K> kinds{K::initialization, K::frame, K::size, K::fill, K::gradientFill, K::opacity,
                         K::border, K::radius, K::rotation, K::shadows, K::blendMode};
    std::vector<K> added;
    switch (type) {
        case GeneratorViewType::UILabel:
            added = {K::numberOfLines, K::text, K::textColor, K::font, K::systemFont, K::textAlign,
                     K::attributedString, K::attributedText};
            break;
        case GeneratorViewType::UIImageView: added = {K::image}; break;
        case GeneratorViewType::UIButton:
            added = {K::text, K::textColor, K::image, K::font, K::systemFont, K::textAlign, K::attributedString,
                     K::attributedText};
            break;
        case GeneratorViewType::UITextField:
        case GeneratorViewType::UITextView:
            added = {K::text, K::textColor, K::font, K::systemFont, K::textAlign, K::attributedString, K::attributedText};
            break;
        case GeneratorViewType::UIView: break;
    }
    kinds.insert(kinds.end(), added.begin(), added.end());
    return kinds;
}

std::vector<ExcludableCodeGenerationProperty> CodeGenerationModel::displayedPropertiesFor(GeneratorViewType type) const {
    const auto kinds = displayedKinds(type);
    // A kind that is not shown gets kinds.size(), one past the last rank. For example, text has
    // rank 12 for a UILabel, after numberOfLines at 11, while for a UIView it gets 11, the size of
    // the list, and is dropped below.
    auto position = [&](LayerPropertyType kind) {
        return std::size_t(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
    };
    // Pointers are sorted rather than entries, so values are copied only once, into the result.
    // They stay valid because allProperties does not change in here.
    std::vector<const CodeGenerationProperty*> shown;
    for (const auto& property : allProperties)
        if (position(property.type) < kinds.size()) shown.push_back(&property);
    std::stable_sort(shown.begin(), shown.end(),
                     [&](const auto* a, const auto* b) { return position(a->type) < position(b->type); });
    std::vector<ExcludableCodeGenerationProperty> out;
    out.reserve(shown.size());
    for (const auto* property : shown) {
        ExcludableCodeGenerationProperty entry{property->value, property->userInfo, property->type, true, true};
        if (property->type == LayerPropertyType::initialization) {
            // Entries start enabled and ticked; this one starts unticked, and can be ticked only
            // while the variable has no value yet.
            entry.enabled = !valueDefined;
            entry.on = false;
        } else if (property->type == LayerPropertyType::blendMode) {
            entry.enabled = false;
            entry.on = false;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Whole entries are tried first and array elements only after them, so a value that is both an
// entry and an element switches the entry. Among equal texts or numbers the first one found wins;
// a caller that knows the position should use setOnAt instead.
void CodeGenerationModel::setOn(bool on, const plat::Value& value) {
    for (std::size_t i = 0; i < displayedProperties.size(); ++i) {
        if (sameGeneratorValue(displayedProperties[i].value, value)) {
            setOnAt(on, i, std::nullopt);
            return;
        }
    }
    for (std::size_t i = 0; i < displayedProperties.size(); ++i) {
        auto elements = displayedProperties[i].value.array();
        if (!elements) continue;
        // An array may hold bare values or, once an element has been switched, wrappers. Both
        // forms are tested, so a value is found before and after the wrapping.
        auto found = std::find_if(elements->begin(), elements->end(), [&](const plat::Value& element) {
            if (sameGeneratorValue(element, value)) return true;
            auto wrapper = element.objectAs<ExcludableArrayValue>();
            return wrapper && sameGeneratorValue(wrapper->value, value);
        });
        if (found == elements->end()) continue;
        setOnAt(on, i, std::size_t(found - elements->begin()));
        return;
    }
    plat::log("Couldn't find item for value " + describeGeneratorValue(value));
}

// An index past the end, of the entry or of the element, is ignored. Without an element, or for a
// value that is not an array, the entry's own tick is set.
void CodeGenerationModel::setOnAt(bool on, std::size_t index, std::optional<std::size_t> element) {
    if (index >= displayedProperties.size()) return;
    auto& property = displayedProperties[index];
    auto elements = property.value.array();
    if (!element || !elements) {
        property.on = on;
        return;
    }
    if (*element >= elements->size()) return;
    // The first switch of an element turns the array into wrappers that are all on. For [A, B, C],
    // switching B off gives A on, B off, C on. Order and size are kept, so element positions noted
    // earlier still fit. Only the displayed entry gets the new array; allProperties keeps the bare
    // values.
    if (!holdsSwitchableElements(property.value)) {
        plat::Array wrapped;
        wrapped.reserve(elements->size());
        for (const auto& value : *elements) wrapped.emplace_back(std::make_shared<ExcludableArrayValue>(value, true));
        property.value = plat::Value(std::move(wrapped));
    }
    // The array is fetched again because the entry's value may just have been replaced. The
    // wrapper is shared, so setting its tick changes the element in place.
    if (auto wrapper = (*property.value.array())[*element].objectAs<ExcludableArrayValue>()) wrapper->on = on;
}

std::vector<CodeGenerationProperty> CodeGenerationModel::selectedProperties() const {
    // Worked out before the loop because the attributed text depends on another entry, which may
    // come earlier or later in the list.
    const bool attributedStringOn = std::any_of(displayedProperties.begin(), displayedProperties.end(), [](const auto& p) {
        return p.type == LayerPropertyType::attributedString && p.on;
    });
    std::vector<CodeGenerationProperty> selected;
    for (const auto& property : displayedProperties) {
        // An entry that is off is skipped before its elements are looked at, so ticked elements
        // count only while the array's own entry is on.
        if (!property.on && !(attributedStringOn && property.type == LayerPropertyType::attributedText)) continue;
        if (!holdsSwitchableElements(property.value)) {
            selected.push_back({property.value, property.type, property.userInfo});
            continue;
        }
        // Wrappers are taken off again, so the callback receives plain values: A on, B off, C on
        // gives [A, C]. With no element on, the entry is dropped instead of being handed over with
        // an empty array.
        plat::Array kept;
        for (const auto& element : *property.value.array())
            if (auto wrapper = element.objectAs<ExcludableArrayValue>(); wrapper && wrapper->on) kept.push_back(wrapper->value);
        if (!kept.empty()) selected.push_back({plat::Value(std::move(kept)), property.type, property.userInfo});
    }
    return selected;
}

// The panels are shared and may outlive this controller, so its observer entries have to go before
// it does.
ORVCodeGeneratorViewController::~ORVCodeGeneratorViewController() { stopObservingPanels(); }

namespace {
// The comma expression runs the registration for its side effect while the program's static
// objects are set up; the constant itself carries no information.
const bool gCodeGeneratorSceneRegistered = (ORVCodeGeneratorViewController::registerInStoryboard(), true);
}  // namespace

void ORVCodeGeneratorViewController::registerInStoryboard() {
    plat::Storyboard::registerController(kCodeGeneratorStoryboard, kIdentifier,
                                         [] { return std::make_shared<ORVCodeGeneratorViewController>(); });
}

// Needs the controller to be owned by a shared_ptr already, as the registered factory makes it,
// since shared_from_this is called here for the delegate and the button targets.
void ORVCodeGeneratorViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 260, 360));
    auto self = std::static_pointer_cast<ORVCodeGeneratorViewController>(shared_from_this());
    auto name = std::make_shared<plat::TextField>(plat::Rect(12, 324, 236, 22));
    name->setEditable(true);
    name->setPlaceholderString("Variable name");
    name->setDelegate(std::static_pointer_cast<plat::TextFieldDelegate>(self));
    auto type = std::make_shared<plat::PopUpButton>(plat::Rect(12, 292, 236, 24));
    type->setTargetAction(self, &ORVCodeGeneratorViewController::comboBoxSelectionDidChange);
    auto stack = std::make_shared<plat::StackView>(plat::Rect(0, 48, 260, 236));
    stack->setOrientation(plat::Orientation::Vertical);
    stack->setSpacing(0);
    // The height starts at 0 and is kept in a member, because reloadEffects sets the constant to
    // the summed height of the panels.
    effectsStackViewConstraint = plat::LayoutConstraint::make(stack, plat::LayoutAttribute::Height,
                                                              plat::LayoutRelation::Equal, nullptr,
                                                              plat::LayoutAttribute::NotAnAttribute, 1, 0);
    stack->addConstraint(effectsStackViewConstraint);
    auto language = std::make_shared<plat::PopUpButton>(plat::Rect(12, 12, 90, 24));
    language->addItems(langs);
    auto cancel = std::make_shared<plat::Button>(plat::Rect(108, 12, 66, 24), "Cancel");
    cancel->setTargetAction(self, &ORVCodeGeneratorViewController::cancelAction);
    // The escape character, so the Esc key cancels.
    cancel->setKeyEquivalent("\x1b");
    auto generate = std::make_shared<plat::Button>(plat::Rect(180, 12, 68, 24), "Generate");
    generate->setTargetAction(self, &ORVCodeGeneratorViewController::generateAction);
    // The elements are converted to ViewPtr because a braced list in a range-for needs a single
    // type.
    for (const plat::ViewPtr& view : {plat::ViewPtr(name), plat::ViewPtr(type), plat::ViewPtr(stack),
                                      plat::ViewPtr(language), plat::ViewPtr(cancel), plat::ViewPtr(generate)})
        root->addSubview(view);
    // The members are weak and the view tree owns the controls. This is why the other methods lock
    // them and cope with a control that is gone.
    nameTextField = name;
    typeComboBox = type;
    effectsStackView = stack;
    languagePopUpButton = language;
    cancelButton = cancel;
    generateButton = generate;
    setView(root);
}

void ORVCodeGeneratorViewController::viewDidLoad() {
    if (!model) return;
    if (auto name = nameTextField.lock()) name->setStringValue(model->name);
    if (auto type = typeComboBox.lock()) {
        type->removeAllItems();
        // The items are added in the order of model->types with nothing else between them, because
        // the selected item's index is later used as an index into that vector.
        for (auto kind : model->types) type->addItem(generatorViewTypeRawValue(kind));
        auto at = std::find(model->types.begin(), model->types.end(), model->selectedType);
        // If the selected type is not among the offered ones, the first item is shown.
        type->selectItemAt(at == model->types.end() ? 0 : long(at - model->types.begin()));
    }
    if (auto generate = generateButton.lock()) generate->setEnabled(!model->name.empty());
    // Without a stored language the first item stays chosen.
    if (auto language = languagePopUpButton.lock())
        language->selectItemAt(currentLang ? long(static_cast<std::int64_t>(*currentLang)) : 0);
    reloadEffects();
}

void ORVCodeGeneratorViewController::viewDidAppear() {
    auto name = nameTextField.lock();
    // Focus is requested here and not in viewDidLoad, since a view that has only been loaded need
    // not be in a window yet.
    if (name && name->window()) name->window()->makeFirstResponder(name);
}

// Rebuilds all panels from displayedProperties, so it has to run after that vector is replaced:
// the positions stored in observed_ refer to it.
void ORVCodeGeneratorViewController::reloadEffects() {
    auto stack = effectsStackView.lock();
    if (!model || !stack) return;
    stack->setViews({}, plat::StackViewGravity::Top);
    auto storyboard = plat::Storyboard::named(kCodeGeneratorStoryboard);
    std::vector<PanelPlace> places;
    std::vector<plat::ViewPtr> views;
    double total = 0;
    for (std::size_t index = 0; index < model->displayedProperties.size(); ++index) {
        const auto& property = model->displayedProperties[index];
        std::vector<plat::Value> values;
        // Only an array that starts with an object is spread over several panels. An empty array,
        // or one of texts or numbers, gets a single panel that switches the whole entry.
        const bool isArray = property.value.array() && !property.value.array()->empty() &&
                             (*property.value.array())[0].object();
        if (isArray)
            values = *property.value.array();
        else
            values.push_back(property.value);
        for (std::size_t position = 0; position < values.size(); ++position) {
            const plat::Value& element = values[position];
            auto identifier = effectPanelIdentifier(property.type);
            LayerEffectViewControllerPtr panel;
            if (identifier && storyboard)
                panel = std::dynamic_pointer_cast<LayerEffectViewController>(storyboard->instantiateController(*identifier));
            // A kind without a panel, a storyboard that is not found and a controller of another
            // class all end here. Only this value is skipped; the rest are still shown.
            if (!panel) {
                plat::log("Could not load View Controller for property type " + caseName(property.type));
                continue;
            }
            panel->setBundleItem(bundleItem);
            auto view = panel->view();
            if (property.type == LayerPropertyType::initialization) {
                if (auto button = panel->enableButton.lock()) button->setTitle("Init");
            } else if (isColourKind(property.type)) {
                panel->setName(mirelo::title(property.type));
            }
            // A wrapped element shows the value it wraps.
            auto wrapper = element.objectAs<ExcludableArrayValue>();
            panel->setValue(wrapper ? wrapper->value : element);
            panel->updateFromValue();
            panel->setEnabled(property.enabled);
            if (auto button = panel->enableButton.lock()) button->setEnabled(property.enabled);
            // A wrapped element brings its own tick; a bare one shows the tick of its entry.
            panel->setOn(wrapper ? wrapper->on : property.on);
            views.push_back(view);
            // Stores the position in the model next to the panel, so a click can be traced back
            // even when two panels show equal values.
            places.push_back({panel, index, isArray ? std::optional<std::size_t>(position) : std::nullopt});
            total += view->frame().height();
        }
    }
    stack->setViews(views, plat::StackViewGravity::Top);
    // The former panels are released before observed_ is overwritten, since that list is the only
    // record of which panels are being observed. The new ones are observed only now, after their
    // first setOn, so filling them in does not report changes to the model.
    stopObservingPanels();
    effectViewControllers.emplace();
    for (const auto& place : places) {
        effectViewControllers->push_back(place.panel);
        plat::runtime::addObserver(*place.panel, *this, "on", plat::runtime::ObservingOptionNew);
    }
    observed_ = std::move(places);
    if (effectsStackViewConstraint) effectsStackViewConstraint->constant = total;
}

void ORVCodeGeneratorViewController::stopObservingPanels() {
    // observed_ shares ownership of the panels, so they are still alive here even if the stack has
    // dropped their views. With an empty list this does nothing, so it can be called repeatedly.
    for (const auto& place : observed_) plat::runtime::removeObserver(*place.panel, *this, "on");
    observed_.clear();
}

void ORVCodeGeneratorViewController::observeValueForKeyPath(const std::string& keyPath, plat::Object& object,
                                                            const plat::runtime::KeyValueChange&, void*) {
    if (keyPath != "on" || !model) return;
    // The panel is matched by address, not by value; a change from an object that is not in the
    // list is ignored.
    auto place = std::find_if(observed_.begin(), observed_.end(), [&](const auto& p) { return p.panel.get() == &object; });
    if (place == observed_.end()) return;
    // The panel already holds the new state, so it is read from there and not from the change
    // record.
    model->setOnAt(place->panel->on(), place->property, place->element);
    updateGenerateButton();
}

void ORVCodeGeneratorViewController::updateGenerateButton() {
    auto generate = generateButton.lock();
    if (!generate) return;
    auto name = nameTextField.lock();
    if (!name || name->stringValue().empty()) {
        generate->setEnabled(false);
        return;
    }
    // Asks for the actual result instead of counting ticks, so an array whose elements are all off
    // does not enable the button by itself.
    generate->setEnabled(model && !model->selectedProperties().empty());
}

void ORVCodeGeneratorViewController::controlTextDidChange(plat::TextField&) { updateGenerateButton(); }

void ORVCodeGeneratorViewController::comboBoxSelectionDidChange(const plat::ObjectPtr&) {
    if (!model) return;
    auto type = typeComboBox.lock();
    // A negative index, meaning no selection, is treated as the first item; without the clamp the
    // cast to size_t below would turn it into a huge number.
    const long index = type ? std::max(0L, type->indexOfSelectedItem()) : 0;
    if (std::size_t(index) < model->types.size()) {
        model->selectedType = model->types[std::size_t(index)];
        // The entries are built afresh from allProperties, so ticks set on entries for the former
        // type are not carried over.
        model->displayedProperties = model->displayedPropertiesFor(model->selectedType);
    }
    reloadEffects();
}

void ORVCodeGeneratorViewController::cancelAction(const plat::ObjectPtr&) {
    if (callback) callback(std::nullopt);
}

void ORVCodeGeneratorViewController::generateAction(const plat::ObjectPtr&) {
    // The callback is optional, and without it or a model there is nothing to hand over. Closing
    // the popover is left to whoever set the callback, here and in cancelAction.
    if (!callback || !model) return;
    auto name = nameTextField.lock();
    auto type = typeComboBox.lock();
    const long typeIndex = type ? std::max(0L, type->indexOfSelectedItem()) : 0;
    if (std::size_t(typeIndex) >= model->types.size()) {
        plat::log("ORVCodeGeneratorViewController: no view type to generate for");
        return;
    }
    // Used only when the language button no longer exists; otherwise the selected item decides.
    SnippetLanguage lang = SnippetLanguage::swift;
    if (auto language = languagePopUpButton.lock()) {
        const long index = std::max(0L, language->indexOfSelectedItem());
        // The item's index is read as the language's raw value, the reverse of what viewDidLoad
        // does with currentLang. An index without a language falls back to swift3.
        lang = index >= 4 ? SnippetLanguage::swift3 : snippetLanguageFromRawValue(index).value_or(SnippetLanguage::swift3);
    }
    callback(CodeGeneratorChoice{name ? name->stringValue() : std::string(), model->types[std::size_t(typeIndex)],
                                 model->selectedProperties(), lang});
}

// langs is a plain C++ member, so its key is answered here with an array of texts; other keys go
// to the base class.
plat::Value ORVCodeGeneratorViewController::valueForKey(const std::string& key) const {
    if (key == "langs") {
        plat::Array texts(langs.begin(), langs.end());
        return plat::Value(std::move(texts));
    }
    return plat::ViewController::valueForKey(key);
}

}  // namespace mirelo
