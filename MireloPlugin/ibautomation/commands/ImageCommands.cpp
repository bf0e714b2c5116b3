/*
 * Sets or checks the image of a button or an image view by three routes: archived objects in a
 * container, the XML document, or Xcode's inspector driven through accessibility. Each route finds
 * the view, compares its current image with the asset name and answers through the callback; the
 * setter writes the view's image only when it differs. The two inspector routes share
 * runImageVariants, which selects the view's outline row and passes the matching field, or null,
 * to the command's own steps.
 */
#include "ibautomation/commands/ImageCommands.h"

#include "Marionet/BasicControls.h"
#include "Marionet/XCIDEWindow.h"
#include "foundation/Log.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/OutlineRows.h"

namespace mirelo {
namespace {

using Marionet::InspectorGroupEqualTo;

// A view without an image never matches. The second argument is dereferenced, so it must not be
// null.
bool sameImage(const std::shared_ptr<MyCustomResource>& current, const std::shared_ptr<MyCustomResource>& image) {
    return current && current->isEqual(*image);
}

// The inspector field that shows the view's image, or null when the view shows none (neither an
// image view's nor a button's section).
std::shared_ptr<Marionet::AXTextField> imageField(Marionet::XCIDEWindow& window, bool from13) {
    // The groups below are judged by isValid at once, without waiting. Waiting for the view group
    // first gives the inspector time to fill; asked too early, an image view could pass for a view
    // that shows no image.
    auto inspector = showInspectorTab(window, Marionet::XCInspectorRadioButton::attributes);
    inspector->group(InspectorGroupEqualTo::view)->waitToAppear(2.0);
    if (auto imageView = inspector->group(InspectorGroupEqualTo::imageView); imageView->isValid())
        return imageView->textField("Image");
    auto button = inspector->group(InspectorGroupEqualTo::button);
    if (!button->isValid()) return nullptr;
    // A button may show its image in a configuration field or in a field that depends on the
    // chosen state. The first is tried only when from13 is set, and a button without it falls
    // through to the second.
    if (from13) {
        auto configured = button->textField("Button Configuration Ib Inspected Image");
        if (configured->isValid()) return configured;
    }
    // The state has to be chosen before the field is taken, so that "Normal Image" stands for the
    // default state and not for whichever state was selected before.
    button->popUpButton("State Configuration")->chooseMenuItem("Default");
    return button->textField("Normal Image");
}

// A value that cannot be read is taken as different.
std::optional<std::string> fieldValue(Marionet::AXTextField& field) {
    // An unreadable field gives an empty optional, which equals no asset name: a check then
    // answers false, and the setter goes on to write the field.
    try {
        return field.value();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Both variants run the same steps and differ only in the from13 flag given to imageField. Each
// selects the row itself, so neither depends on the other having run. The steps must cope with a
// null field, which stands for a view without an image section.
template <class Steps>
void runImageVariants(Marionet::XCIDEWindow& window, const std::string& viewID, const Steps& steps) {
    runAXVariant(
        window,
        [&] {
            selectOutlineRow(viewID, window);
            steps(imageField(window, true));
        },
        [&] {
            selectOutlineRow(viewID, window);
            steps(imageField(window, false));
        });
}

}  // namespace

void SetAssetAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + ": '" + assetName + "' with object '" + viewID() + "'");
    auto view = viewObject(container);
    if (!view) return report(callback, BubbleState::Failed);
    auto image = MyCustomResource::initWithName(assetName);
    plat::log("here's our image " + image->description());
    if (auto button = std::dynamic_pointer_cast<IBUIButton>(view)) {
        plat::log("the object is a button");
        if (sameImage(button->ibInspectedNormalImage(), image)) {
            plat::log("already applied");
            return report(callback, BubbleState::AlreadyApplied);
        }
        // The title is cleared only along with a new image, so a button that already shows the
        // asset keeps its title.
        button->setIbInspectedNormalTitle(plat::Value(std::string()));
        button->setIbInspectedNormalImage(image);
        // The container is given the same image under the property's name. That name has to match
        // the setter just used: "ibInspectedNormalImage" for a button, "image" for an image view.
        container.setEvaluatedValue(plat::Value(image), "ibInspectedNormalImage", plat::Value(view));
        return report(callback, BubbleState::Applied);
    }
    if (auto imageView = std::dynamic_pointer_cast<IBUIImageView>(view)) {
        plat::log("the object is an image view");
        if (sameImage(imageView->image(), image)) {
            plat::log("already applied");
            return report(callback, BubbleState::AlreadyApplied);
        }
        imageView->setImage(image);
        // The content mode changes only together with the image; an image view that already has
        // the asset keeps the mode it had.
        imageView->setContentMode(1);
        container.setEvaluatedValue(plat::Value(image), "image", plat::Value(view));
        return report(callback, BubbleState::Applied);
    }
    plat::log("ooopsie! the object is a " + view->className());
    report(callback, BubbleState::ApplyImpossible);
}

void SetAssetAXIBCommand::run(plat::XMLDocument& xml) {
    const std::string id = viewID();
    plat::log("running XML command " + className() + ": " + assetName + " with object '" + id + "'");
    auto element = viewElement(xml);
    if (!element) return report(callback, BubbleState::Failed);
    std::optional<plat::XMLNode> root;
    // The root is needed because the resource list hangs from the document, not from the view.
    // Without it the command fails before anything has been changed.
    if (auto documents = xml.nodes("/document"); !documents.empty() && documents.front().isElement())
        root = documents.front();
    if (!root) {
        plat::log("couldn't find object '" + id + "'");
        return report(callback, BubbleState::Failed);
    }
    // Only buttons and image views show an image: any other view leaves the document as it was.
    const std::string name = element->name();
    if (name != "button" && name != "imageView") return report(callback, BubbleState::ApplyImpossible);

    // With several "resources" elements the last one is used, and one is added when there is none.
    auto resourceLists = root->nodes("resources");
    plat::XMLNode resources =
        !resourceLists.empty() && resourceLists.back().isElement() ? resourceLists.back() : root->addChild("resources");
    // Looking the name up first keeps a second view with the same asset from adding a second
    // entry. This step comes before the comparison below, so a view that already names the asset
    // still gets a missing entry.
    if (resources.nodes("image[@name=" + plat::xpathLiteral(assetName) + "]").empty()) {
        auto image = resources.addChild("image");
        image.setAttribute("name", assetName);
    }
    // A button's image belongs to its normal state element, while an image view carries the
    // attribute itself. The check command reads from the same two places.
    plat::XMLNode target = name == "button" ? normalStateElement(*element) : *element;
    if (auto current = target.attribute("image"); current && *current == assetName)
        return report(callback, BubbleState::AlreadyApplied);
    target.setAttribute("image", assetName);
    report(callback, BubbleState::Applied);
}

void SetAssetAXIBCommand::run(Marionet::XCIDEWindow& window) {
    runImageVariants(window, viewID(), [&](const std::shared_ptr<Marionet::AXTextField>& field) {
        if (!field) return report(callback, BubbleState::ApplyImpossible);
        if (fieldValue(*field) == assetName) return report(callback, BubbleState::AlreadyApplied);
        field->setValue(assetName, false);
        report(callback, BubbleState::Applied);
    });
}

void CheckImageAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + ": " + assetName + " with object '" + viewID() + "'");
    auto view = viewObject(container);
    if (!view) return callback(false);
    auto image = MyCustomResource::initWithName(assetName);
    // Stays null when the view has no image, which sameImage answers with false. A missing view or
    // one of another class answers false as well, so the callback cannot tell these cases apart.
    std::shared_ptr<MyCustomResource> current;
    if (auto button = std::dynamic_pointer_cast<IBUIButton>(view)) {
        plat::log("the object is a button");
        current = button->ibInspectedNormalImage();
    } else if (auto imageView = std::dynamic_pointer_cast<IBUIImageView>(view)) {
        plat::log("the object is an image view");
        current = imageView->image();
    } else {
        plat::log("oh oh oh! the object is not of our expectation: " + view->className());
        return callback(false);
    }
    callback(sameImage(current, image));
}

void CheckImageAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running readXML " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) return callback(false);
    std::optional<std::string> current;
    // The state is only looked up here, not made, so a check leaves the document unchanged. Any
    // element other than a button is asked for its own "image" attribute.
    if (element->name() == "button") {
        if (auto state = firstElementOf(*element, "state[@key='normal']")) current = state->attribute("image");
    } else {
        current = element->attribute("image");
    }
    plat::log("result: " + current.value_or("nil"));
    // An empty optional is unequal to every string, so a missing image answers false even for an
    // empty asset name.
    callback(current == assetName);
}

void CheckImageAXIBCommand::run(Marionet::XCIDEWindow& window) {
    runImageVariants(window, viewID(), [&](const std::shared_ptr<Marionet::AXTextField>& field) {
        // The null test has to stand first, as the field is dereferenced after it.
        callback(field && fieldValue(*field) == assetName);
    });
}

}  // namespace mirelo
